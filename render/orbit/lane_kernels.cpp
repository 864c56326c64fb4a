#include "render/orbit/lane_kernels.h"

#include <algorithm>

#include "render/orbit/cycle_proof.h"
#include "render/orbit/double_step.h"
#include "render/orbit/vector4.h"
#include "render/orbit/vector_step.h"

namespace nebula {

namespace {

using vector4::Doubles;
using vector4::kWidth;
using vector4::Load;
using vector4::Longs;
using vector4::ProvenStep;
using vector4::StepFour;
using vector4::Store;

static_assert(kWidth == kLaneWidth);

[[gnu::always_inline]] inline bool PlainPassesBody(LaneStates& s, std::size_t row, float Nmax) {
  // The loop goes on while n is below Nmax, and a pass at the count's limit
  // is no plain one.
  const Doubles limit =
      Doubles{} + std::min(static_cast<double>(Nmax), static_cast<double>(kCountLimit));
  Longs anySlow{};
  for (std::size_t g = 0; g < kLanes; g += kWidth) {
    Doubles zr, zi, cr, ci, n;
    Load(zr, s.zr + g);
    Load(zi, s.zi + g);
    Load(cr, s.cr + g);
    Load(ci, s.ci + g);
    Load(n, s.n + g);
    ProvenStep step;
    StepFour(zr, zi, cr, ci, step);
    Longs plain = step.proven;
    const Doubles nrd = step.nrd;
    const Doubles nid = step.nid;
    // Certainly not escaping; an overflow to infinity fails this too.
    plain &= nrd * nrd + nid * nid < kEscapeBelow;
    plain &= n < limit;
    const Longs bitsR = (Longs)nrd;
    const Longs bitsI = (Longs)nid;
    Longs savedR, savedI;
    Load(savedR, s.savedR + g);
    Load(savedI, s.savedI + g);
    plain &= ~((bitsR == savedR) & (bitsI == savedI));
    Doubles trapR, trapI, trapRadiusSquared;
    Load(trapR, s.trapR + g);
    Load(trapI, s.trapI + g);
    Load(trapRadiusSquared, s.trapRadiusSquared + g);
    const Doubles dr = nrd - trapR;
    const Doubles di = nid - trapI;
    plain &= dr * dr + di * di >= trapRadiusSquared;  // as TrapDisk::Holds

    Longs active, power, length;
    Load(active, s.active + g);
    Load(power, s.power + g);
    Load(length, s.length + g);
    const Longs apply = plain & active;
    const Longs slow = active & ~plain;
    length += 1;
    const Longs moveOn = apply & (length == power);
    Store(apply ? nrd : zr, s.zr + g);
    Store(apply ? nid : zi, s.zi + g);
    Store(apply ? n + 1 : n, s.n + g);
    Store(moveOn ? bitsR : savedR, s.savedR + g);
    Store(moveOn ? bitsI : savedI, s.savedI + g);
    Store(moveOn ? power + (power >> 2) + 1 : power, s.power + g);  // NextWindow
    Store(moveOn ? Longs{} : (apply ? length : length - 1), s.length + g);
    Store(step.nr, s.rowsR[row] + g);
    Store(step.ni, s.rowsI[row] + g);
    Store(slow, s.slow + g);
    anySlow |= slow;
  }
  std::int64_t any = 0;
  for (std::size_t i = 0; i < kWidth; ++i) any |= anySlow[i];
  return any != 0;
}

NEBULA_AVX2_BUILD bool PlainPassesAvx2(LaneStates& s, std::size_t row, float Nmax) {
  return PlainPassesBody(s, row, Nmax);
}

bool PlainPassesBaseline(LaneStates& s, std::size_t row, float Nmax) {
  return PlainPassesBody(s, row, Nmax);
}

[[gnu::always_inline]] inline void QuickEscapeGroupBody(double cr, const double* ci,
                                                        QuickGroup& group) {
  const Doubles cReal = Doubles{} + cr;
  Doubles cImag;
  Load(cImag, ci);
  Doubles zr = cReal;
  Doubles zi = cImag;
  Longs open = Longs{} - 1;
  Longs escapedAt{};
  Longs made{};
  for (std::size_t k = 0; k < kQuickSteps; ++k) {
    ProvenStep step;
    StepFour(zr, zi, cReal, cImag, step);
    Store(step.nr, group.zr[k]);
    Store(step.ni, group.zi[k]);
    made -= open;
    const Doubles quick = step.nrd * step.nrd + step.nid * step.nid;
    const Longs out = step.proven & (quick >= kEscapeAbove) & (quick < kRootFarFromOverflow);
    escapedAt = (open & out) ? Longs{} + static_cast<std::int64_t>(k + 1) : escapedAt;
    open &= step.proven & (quick < kEscapeBelow);
    std::int64_t any = 0;
    for (std::size_t i = 0; i < kWidth; ++i) any |= open[i];
    if (any == 0) break;
    zr = step.nrd;
    zi = step.nid;
  }
  Store(escapedAt, group.escapedAt);
  Store(made, group.made);
}

NEBULA_AVX2_BUILD void QuickEscapeGroupAvx2(double cr, const double* ci, QuickGroup& group) {
  QuickEscapeGroupBody(cr, ci, group);
}

void QuickEscapeGroupBaseline(double cr, const double* ci, QuickGroup& group) {
  QuickEscapeGroupBody(cr, ci, group);
}

}  // namespace

bool PlainPasses(KernelBuild build, LaneStates& s, std::size_t row, float Nmax) {
  return build == KernelBuild::kAvx2 ? PlainPassesAvx2(s, row, Nmax)
                                     : PlainPassesBaseline(s, row, Nmax);
}

void QuickEscapeGroup(KernelBuild build, double cr, const double* ci, QuickGroup& group) {
  if (build == KernelBuild::kAvx2) return QuickEscapeGroupAvx2(cr, ci, group);
  QuickEscapeGroupBaseline(cr, ci, group);
}

}  // namespace nebula
