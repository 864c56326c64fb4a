#include "render/orbit/lane_kernels.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "render/orbit/cycle_proof.h"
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
using vector4::Floats;
using vector4::Ints;
using vector4::kWidth;
using vector4::Load;
using vector4::Longs;
using vector4::ProvenStep;
using vector4::StepFourWithin;
using vector4::Store;

static_assert(kWidth == kLaneWidth);

// The steps of a group's `lanes` (bits) that the double shortcut leaves
// unproven, made by the exact step where nothing can overflow: every value
// below 2^60 keeps the sums far inside a single's range. `values` holds zr,
// zi, cr and ci; returns the lanes whose step is now known. Rare, but again
// and again in some orbits near a cycle through zero, where a sum cancels
// its terms.
[[gnu::noinline]] std::uint32_t ExtendUnproven(const double (&values)[4][kWidth],
                                               std::uint32_t lanes, float (&nr)[kWidth],
                                               float (&ni)[kWidth]) {
  constexpr double kFar = 0x1p60;
  const auto& [zr, zi, cr, ci] = values;
  std::uint32_t known = 0;
  for (std::size_t i = 0; i < kWidth; ++i) {
    if ((lanes >> i & 1) == 0) continue;
    if (!(std::fabs(zr[i]) < kFar && std::fabs(zi[i]) < kFar && std::fabs(cr[i]) < kFar &&
          std::fabs(ci[i]) < kFar)) {
      continue;
    }
    // Every value is a single held as a double.
    const auto r = static_cast<float>(zr[i]);
    const auto m = static_cast<float>(zi[i]);
    nr[i] = ExtendedReal(r, m, static_cast<float>(cr[i]));
    ni[i] = ExtendedImag(r, m, static_cast<float>(ci[i]));
    known |= std::uint32_t{1} << i;
  }
  return known;
}

// ExtendUnproven on a step's vectors. Only copies go to memory: a vector
// whose address the call took would live there, the lanes' states with it.
[[gnu::always_inline]] inline std::uint32_t ExtendUnprovenLanes(
    const Doubles& zr, const Doubles& zi, const Doubles& cr, const Doubles& ci, std::uint32_t lanes,
    ProvenStep& step) {
  double values[4][kWidth];
  Store(zr, values[0]);
  Store(zi, values[1]);
  Store(cr, values[2]);
  Store(ci, values[3]);
  float nr[kWidth];
  float ni[kWidth];
  Store(step.nr, nr);
  Store(step.ni, ni);
  const std::uint32_t known = ExtendUnproven(values, lanes, nr, ni);
  Load(step.nr, nr);
  Load(step.ni, ni);
  return known;
}

// A group's state between the steps of a block, in locals of its own so
// that it can stay in registers: only the state itself, whose squares the
// next step makes for its sums and for the escape test of this one.
struct GroupState {
  Doubles zr;
  Doubles zi;
};

// What a group's steps read but do not change, read from memory by each.
struct GroupConstants {
  Doubles cr;
  Doubles ci;
  Longs savedR;
  Longs savedI;
  BlockMargins margins;
};

// The squares of a group's state and their sum, the squared modulus: below
// kEscapeBelow, the state surely stays inside (an overflow to infinity fails
// that too).
struct Squares {
  Doubles zr;
  Doubles zi;
  Doubles sum;
};

[[gnu::always_inline]] inline Squares SquaresOf(const GroupState& v) {
  const Doubles zr = v.zr * v.zr;
  const Doubles zi = v.zi * v.zi;
  return {zr, zi, zr + zi};
}

// One step of the group at lane `at`, its states written to `row`. Returns
// its lanes whose step is plain if the new state stays inside, as bits, and
// sets `insideBefore` to those whose state before the step does. Only the
// `going` lanes, busy and plain in every pass before the last, have their
// unproven steps made: no other lane's pass from here on counts.
template <class Form, bool kTraps>
[[gnu::always_inline]] inline std::uint32_t StepGroup(GroupState& v, const GroupConstants& c,
                                                      LaneStates& s, std::size_t at,
                                                      std::uint32_t going, std::size_t row,
                                                      std::uint32_t& insideBefore,
                                                      std::uint32_t& unmade) {
  const Squares squares = SquaresOf(v);
  insideBefore |= Form::Bits((Longs)(squares.sum < kEscapeBelow)) << at;
  ProvenStep proven;
  StepFourWithin(v.zr, v.zi, squares.zr, squares.zi, c.cr, c.ci, c.margins, proven);
  std::uint32_t known = Form::Bits(proven.provenSingles);
  const std::uint32_t unproven = ~known & (going >> at) & 0xf;
  if (unproven != 0) [[unlikely]] {
    known |= ExtendUnprovenLanes(v.zr, v.zi, c.cr, c.ci, unproven, proven);
    unmade |= (unproven & ~known) << at;
  }
  // StepFour's own doubles go unused, and so are not computed.
  const Doubles nrd = Form::Widen(proven.nr);
  const Doubles nid = Form::Widen(proven.ni);
  const Longs repeats = ((Longs)nrd == c.savedR) & ((Longs)nid == c.savedI);
  std::uint32_t outside = ~Form::Bits(repeats);
  if constexpr (kTraps) {
    Doubles trapR, trapI, trapRadiusSquared;
    Load(trapR, s.trapR + at);
    Load(trapI, s.trapI + at);
    Load(trapRadiusSquared, s.trapRadiusSquared + at);
    const Doubles dr = nrd - trapR;
    const Doubles di = nid - trapI;
    outside &= Form::Bits((Longs)(dr * dr + di * di >= trapRadiusSquared));  // as TrapDisk::Holds
  }
  Store(proven.nr, s.GroupReals(row, at));
  Store(proven.ni, s.GroupImags(row, at));
  v.zr = nrd;
  v.zi = nid;
  // The masks' bits combine in integer registers, away from the vector units.
  return (known & outside) << at;
}

// One step of every lane: the lanes whose step is plain if the new state
// stays inside, and in `insideBefore` those whose state before it does; adds
// to `unmade` the going lanes whose step is not known.
template <class Form, bool kTraps>
[[gnu::always_inline]] inline std::uint32_t StepLanes(GroupState& g0, GroupState& g1,
                                                      GroupState& g2, GroupState& g3,
                                                      const GroupConstants (&c)[kLaneGroups],
                                                      LaneStates& s, std::uint32_t going,
                                                      std::size_t row, std::uint32_t& insideBefore,
                                                      std::uint32_t& unmade) {
  static_assert(kLaneGroups == 4);
  insideBefore = 0;
  return StepGroup<Form, kTraps>(g0, c[0], s, 0, going, row, insideBefore, unmade) |
         StepGroup<Form, kTraps>(g1, c[1], s, 4, going, row, insideBefore, unmade) |
         StepGroup<Form, kTraps>(g2, c[2], s, 8, going, row, insideBefore, unmade) |
         StepGroup<Form, kTraps>(g3, c[3], s, 12, going, row, insideBefore, unmade);
}

// Every busy lane steps on to the block's end, but only its passes up to its
// first one that is not plain count: its state is then taken back from the
// row before.
template <class Form>
[[gnu::always_inline]] inline std::uint32_t LaneBlockBody(LaneStates& s, std::size_t firstRow,
                                                          std::size_t steps, float Nmax,
                                                          std::uint8_t* made,
                                                          std::uint32_t& unmade) {
  static_assert(kLanes <= 32 && (kLaneRows & (kLaneRows - 1)) == 0);
  constexpr std::size_t kWrap = kLaneRows - 1;
  // The loop goes on while n is below Nmax, and a pass at the count's limit
  // is no plain one.
  const double limit = std::min(static_cast<double>(Nmax), static_cast<double>(kCountLimit));
  std::uint32_t busy = 0;
  for (std::size_t l = 0; l < kLanes; ++l) {
    if (s.active[l] != 0) busy |= std::uint32_t{1} << l;
  }
  std::uint32_t plainAt[kMostBlockSteps];  // the first `steps` are set below
  GroupState v[kLaneGroups];
  GroupConstants c[kLaneGroups];
  for (std::size_t g = 0; g < kLaneGroups; ++g) {
    const std::size_t at = kWidth * g;
    Load(v[g].zr, s.zr + at);
    Load(v[g].zi, s.zi + at);
    Load(c[g].cr, s.cr + at);
    Load(c[g].ci, s.ci + at);
    Load(c[g].savedR, s.savedR + at);
    Load(c[g].savedI, s.savedI + at);
    // A pass after the first counts only when the one before stayed inside.
    c[g].margins = BlockMarginsFor(v[g].zr, v[g].zi, c[g].cr, c[g].ci);
  }
  GroupState g0 = v[0], g1 = v[1], g2 = v[2], g3 = v[3];
  // Each step tests whether the state it starts from stays inside, which
  // makes the pass before it plain or not.
  std::size_t k = 0;
  std::uint32_t stillGoing = busy;
  std::uint32_t inside = 0;
  unmade = 0;
  // The steps up to `end`, with the trap test or without.
  const auto stepTo = [&]<bool kTraps>(std::size_t end) __attribute__((always_inline)) {
    for (; k < end; ++k) {
      plainAt[k] = StepLanes<Form, kTraps>(g0, g1, g2, g3, c, s, stillGoing, (firstRow + k) & kWrap,
                                           inside, unmade);
      if (k > 0) {
        plainAt[k - 1] &= inside;
        stillGoing &= inside;
      }
      stillGoing &= plainAt[k];
    }
  };
  // The trap disks are tested in the last two steps only: a 2-cycle's disk
  // holds every other state.
  stepTo.template operator()<false>(steps > 2 ? steps - 2 : 0);
  stepTo.template operator()<true>(steps);
  v[0] = g0;
  v[1] = g1;
  v[2] = g2;
  v[3] = g3;
  double endR[kLanes];
  double endI[kLanes];
  std::uint32_t insideAtEnd = 0;
  for (std::size_t g = 0; g < kLaneGroups; ++g) {
    Store(v[g].zr, endR + kWidth * g);
    Store(v[g].zi, endI + kWidth * g);
    insideAtEnd |= Form::Bits((Longs)(SquaresOf(v[g]).sum < kEscapeBelow)) << (kWidth * g);
  }
  plainAt[steps - 1] &= insideAtEnd;

  // The lanes still going have been plain in every pass but maybe the last.
  const std::uint32_t alwaysPlain = stillGoing & insideAtEnd;
  std::fill(made, made + kLanes, static_cast<std::uint8_t>(steps));
  std::uint32_t going = busy & ~alwaysPlain;
  for (std::size_t j = 0; going != 0; ++j) {
    for (std::uint32_t leaving = going & ~plainAt[j]; leaving != 0; leaving &= leaving - 1) {
      made[std::countr_zero(leaving)] = static_cast<std::uint8_t>(j);
    }
    going &= plainAt[j];
  }
  // The cycle finder's window of lane l, its state and length moved on.
  const auto moveWindow = [&s](std::size_t l) {
    if (s.length[l] < s.power[l]) return;
    s.savedR[l] = std::bit_cast<std::int64_t>(s.zr[l]);
    s.savedI[l] = std::bit_cast<std::int64_t>(s.zi[l]);
    s.power[l] = static_cast<std::int64_t>(NextWindow(static_cast<std::uint64_t>(s.power[l])));
    s.length[l] = 0;
  };
  // A group whose four lanes were busy and plain in every pass, with room
  // for them all below the limit, moves on at once: most groups, most
  // blocks. The other lanes take the rules one at a time.
  std::uint32_t oneByOne = busy;
  std::uint32_t fullWindows = 0;
  const Doubles roomyBelow = Doubles{} + (limit - static_cast<double>(steps));
  for (std::size_t g = 0; g < kLaneGroups; ++g) {
    const std::size_t at = kWidth * g;
    if (((busy & alwaysPlain) >> at & 0xf) != 0xf) continue;
    Doubles n;
    Load(n, s.n + at);
    // Room for every pass: n + steps is at most the limit, exactly so in
    // double as every value is a single or a count.
    if (Form::Bits((Longs)(n <= roomyBelow)) != 0xf) continue;
    oneByOne &= ~(std::uint32_t{0xf} << at);
    Store(v[g].zr, s.zr + at);
    Store(v[g].zi, s.zi + at);
    Store(n + static_cast<double>(steps), s.n + at);
    Longs length;
    Longs power;
    Load(length, s.length + at);
    Load(power, s.power + at);
    length += static_cast<std::int64_t>(steps);
    Store(length, s.length + at);
    fullWindows |= Form::Bits((Longs)(length >= power)) << at;
  }
  for (; fullWindows != 0; fullWindows &= fullWindows - 1) {
    moveWindow(static_cast<std::size_t>(std::countr_zero(fullWindows)));
  }
  std::uint32_t stopped = 0;
  for (std::uint32_t lanes = oneByOne; lanes != 0; lanes &= lanes - 1) {
    const auto l = static_cast<std::size_t>(std::countr_zero(lanes));
    // Pass k is plain while n + k is below the limit, which the steps past
    // it leave to be seen here.
    const double room = limit - s.n[l];
    if (!(room > 0)) {
      made[l] = 0;
    } else if (room < static_cast<double>(made[l])) {
      made[l] = static_cast<std::uint8_t>(std::ceil(room));
    }
    const std::size_t m = made[l];
    if (m < steps) stopped |= std::uint32_t{1} << l;
    if (m == 0) continue;
    if (m == steps) {
      s.zr[l] = endR[l];
      s.zi[l] = endI[l];
    } else {
      const std::size_t row = (firstRow + m - 1) & kWrap;
      s.zr[l] = s.RowReal(row, l);
      s.zi[l] = s.RowImag(row, l);
    }
    s.n[l] += static_cast<double>(m);
    s.length[l] += static_cast<std::int64_t>(m);
    moveWindow(l);
  }
  return stopped;
}

NEBULA_AVX2_BUILD std::uint32_t LaneBlockAvx2(LaneStates& s, std::size_t firstRow,
                                              std::size_t steps, float Nmax, std::uint8_t* made,
                                              std::uint32_t& unmade) {
  return LaneBlockBody<Avx2Form>(s, firstRow, steps, Nmax, made, unmade);
}

std::uint32_t LaneBlockBaseline(LaneStates& s, std::size_t firstRow, std::size_t steps, float Nmax,
                                std::uint8_t* made, std::uint32_t& unmade) {
  return LaneBlockBody<BaselineForm>(s, firstRow, steps, Nmax, made, unmade);
}

}  // namespace

std::uint32_t LaneBlock(KernelBuild build, LaneStates& s, std::size_t firstRow, std::size_t steps,
                        float Nmax, std::uint8_t* made, std::uint32_t& unmade) {
  return build == KernelBuild::kAvx2 ? LaneBlockAvx2(s, firstRow, steps, Nmax, made, unmade)
                                     : LaneBlockBaseline(s, firstRow, steps, Nmax, made, unmade);
}

}  // namespace nebula
