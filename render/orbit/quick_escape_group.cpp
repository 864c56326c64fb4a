#include "render/orbit/quick_escape_group.h"

#include <cstdint>

#include "render/orbit/double_step.h"
#include "render/orbit/kernel_forms.h"
#include "render/orbit/vector4.h"
#include "render/orbit/vector_step.h"

namespace nebula {

namespace {

using vector4::Avx2Form;
using vector4::BaselineForm;
using vector4::BlockMargins;
using vector4::BlockMarginsFor;
using vector4::Doubles;
using vector4::kWidth;
using vector4::Load;
using vector4::Longs;
using vector4::ProvenStep;
using vector4::StepFourWithin;
using vector4::Store;

// One chain of quick escapes: four points whose state stays in registers.
struct QuickChain {
  Doubles ci;
  Doubles zr;
  Doubles zi;
};

// The escape tests of a chain's state, as bits from bit `at` on: surely
// inside, and surely out and far from overflowing.
[[gnu::always_inline]] inline void TestQuickChain(const QuickChain& chain, std::size_t at,
                                                  std::uint32_t& inside, std::uint32_t& out,
                                                  auto bits) {
  const Doubles quick = chain.zr * chain.zr + chain.zi * chain.zi;
  inside |= bits((Longs)(quick < kEscapeBelow)) << at;
  out |= bits((quick >= kEscapeAbove) & (quick < kRootFarFromOverflow)) << at;
}

// Step k of a chain; returns its points whose step is proven, as bits.
template <class Form>
[[gnu::always_inline]] inline std::uint32_t StepQuickChain(QuickChain& chain, const Doubles& cr,
                                                           const BlockMargins& margins,
                                                           QuickGroup& group, std::size_t k,
                                                           std::size_t at) {
  const Doubles zrSquared = chain.zr * chain.zr;
  const Doubles ziSquared = chain.zi * chain.zi;
  ProvenStep step;
  StepFourWithin(chain.zr, chain.zi, zrSquared, ziSquared, cr, chain.ci, margins, step);
  Store(step.nr, group.zr[k] + at);
  Store(step.ni, group.zi[k] + at);
  // StepFour's own doubles go unused, and so are not computed.
  chain.zr = Form::Widen(step.nr);
  chain.zi = Form::Widen(step.ni);
  return Form::Bits(step.provenSingles) << at;
}

// Four chains of four points, stepped in turns until every point is done.
// Each step's escape tests are made at the start of the next, from the
// same squares; which points are open and where they escape is kept as
// bits, away from the vector registers.
template <class Form>
[[gnu::always_inline]] inline void QuickEscapeGroupBody(double cr, const double* ci,
                                                        QuickGroup& group) {
  static_assert(kQuickPoints == 4 * kWidth && kQuickPoints <= 32);
  const Doubles cReal = Doubles{} + cr;
  // Each chain is read straight into its registers: a copy through memory
  // in halves would stall the first reads of it.
  const auto chainAt = [cReal, ci](std::size_t at) {
    QuickChain chain;
    Load(chain.ci, ci + at);
    chain.zr = cReal;
    chain.zi = chain.ci;
    return chain;
  };
  QuickChain c0 = chainAt(0), c1 = chainAt(4), c2 = chainAt(8), c3 = chainAt(12);
  // A step after the first counts only when the one before stayed inside.
  BlockMargins margins[4];
  margins[0] = BlockMarginsFor(cReal, c0.ci, cReal, c0.ci);
  margins[1] = BlockMarginsFor(cReal, c1.ci, cReal, c1.ci);
  margins[2] = BlockMarginsFor(cReal, c2.ci, cReal, c2.ci);
  margins[3] = BlockMarginsFor(cReal, c3.ci, cReal, c3.ci);
  const auto bits = [](const Longs& mask) { return Form::Bits(mask); };
  std::uint32_t openAt[kQuickSteps];  // the points open at the start of step k
  std::uint32_t escapesAfter[kQuickSteps] = {};
  std::uint32_t open = (std::uint32_t{1} << kQuickPoints) - 1;
  std::uint32_t proven = 0;
  std::size_t steps = 0;
  for (std::size_t k = 0;; ++k) {
    if (k > 0) {
      std::uint32_t inside = 0;
      std::uint32_t out = 0;
      TestQuickChain(c0, 0, inside, out, bits);
      TestQuickChain(c1, 4, inside, out, bits);
      TestQuickChain(c2, 8, inside, out, bits);
      TestQuickChain(c3, 12, inside, out, bits);
      escapesAfter[k - 1] = open & proven & out;
      open &= proven & inside;
    }
    if (open == 0 || k == kQuickSteps) break;
    openAt[k] = open;
    steps = k + 1;
    proven = StepQuickChain<Form>(c0, cReal, margins[0], group, k, 0) |
             StepQuickChain<Form>(c1, cReal, margins[1], group, k, 4) |
             StepQuickChain<Form>(c2, cReal, margins[2], group, k, 8) |
             StepQuickChain<Form>(c3, cReal, margins[3], group, k, 12);
  }
  for (std::size_t i = 0; i < kQuickPoints; ++i) {
    std::int64_t made = 0;
    std::int64_t escapedAt = 0;
    for (std::size_t k = 0; k < steps; ++k) {
      made += openAt[k] >> i & 1;
      if ((escapesAfter[k] >> i & 1) != 0) escapedAt = static_cast<std::int64_t>(k + 1);
    }
    group.made[i] = made;
    group.escapedAt[i] = escapedAt;
  }
}

NEBULA_AVX2_BUILD void QuickEscapeGroupAvx2(double cr, const double* ci, QuickGroup& group) {
  QuickEscapeGroupBody<Avx2Form>(cr, ci, group);
}

void QuickEscapeGroupBaseline(double cr, const double* ci, QuickGroup& group) {
  QuickEscapeGroupBody<BaselineForm>(cr, ci, group);
}

}  // namespace

void QuickEscapeGroup(KernelBuild build, double cr, const double* ci, QuickGroup& group) {
  if (build == KernelBuild::kAvx2) return QuickEscapeGroupAvx2(cr, ci, group);
  QuickEscapeGroupBaseline(cr, ci, group);
}

}  // namespace nebula
