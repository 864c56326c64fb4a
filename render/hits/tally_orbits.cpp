#include "render/hits/tally_orbits.h"

#include <algorithm>
#include <exception>

#include "render/hits/hit_folder.h"
#include "render/hits/hit_maker.h"
#include "render/hits/record_orbits.h"
#include "render/orbit/cycle_proof.h"

namespace nebula {

namespace {

// The hit of a state whose key is unsure, through Plot's mapping: in order
// with the centre pair's, or in the tally.
void TallyUnsure(const State& z, const HitMaker& maker, TallyTarget& target) {
  const Hit hit = maker.HitOf(z);
  if (hit.offset == HitMaker::kNoHit) return;
  if (maker.OnCentrePair(hit)) {
    target.folded->centre.hits.push_back(hit);
  } else {
    target.tally->Add(hit, 1);
  }
}

// Whether any of bits [first, first + count) may be set: surely not when
// false. The words first / 64 and the next one must be there.
bool MaySet(const std::uint64_t* bits, std::size_t first, std::size_t count) {
  const std::size_t word = first / 64;
  const std::size_t shift = first % 64;
  const std::uint64_t from = bits[word] >> shift | (bits[word + 1] << 1) << (63 - shift);
  const std::uint64_t mask = (std::uint64_t{1} << (count < 64 ? count : 63)) - 1;
  return (count >= 64) | ((from & mask) != 0);
}

// Whether any of bits [first, first + count) is set.
bool AnySet(const std::uint64_t* bits, std::size_t first, std::size_t count) {
  if (count == 0) return false;
  const std::size_t last = first + count - 1;
  std::uint64_t mask = ~std::uint64_t{0} << (first % 64);
  for (std::size_t word = first / 64; word < last / 64; ++word) {
    if ((bits[word] & mask) != 0) return true;
    mask = ~std::uint64_t{0};
  }
  return (bits[last / 64] & mask & (~std::uint64_t{0} >> (63 - last % 64))) != 0;
}

// The hits of the states whose key is unsure, in order; their keys then
// make no hit.
void TallyUnsureKeys(const State* states, std::uint32_t* keys, std::size_t count,
                     const HitMaker& maker, TallyTarget& target) {
  for (std::size_t k = 0; k < count; ++k) {
    if (keys[k] != kPairUnsure) continue;
    TallyUnsure(states[k], maker, target);
    keys[k] = kNoPair;
  }
}

// The tally's share of the plot trace of an orbit from its states and their
// keys, `anyUnsure` when any of these is kPairUnsure: `count` states, the
// last `period` of them a cycle repeated to the final count when period is
// not 0. False when it must be folded exactly: a cycle with a state on the
// centre pair.
bool TallyStates(const State* states, std::uint32_t* keys, std::size_t count, bool anyUnsure,
                 std::uint64_t period, float Nmax, const HitMaker& maker, TallyTarget& target) {
  if (period == 0) {
    // Only the centre pair's hits keep their order.
    if (anyUnsure) TallyUnsureKeys(states, keys, count, maker, target);
    target.tally->AddAll(keys, count);
    return true;
  }
  // A cycle's unsure keys are looked up through Plot's mapping: only a hit on
  // the centre pair leaves it to be folded. A failure comes at the first
  // state that fails, as in the fold.
  for (std::size_t k = 0; anyUnsure && k < count; ++k) {
    if (keys[k] != kPairUnsure) continue;
    const Hit hit = maker.HitOf(states[k]);
    if (hit.offset == HitMaker::kNoHit) {
      keys[k] = kNoPair;
    } else if (maker.OnCentrePair(hit)) {
      return false;
    } else {
      keys[k] = target.tally->KeyOf(hit);
    }
  }
  // The states before the cycle once; the cycle's once, then in `passes`
  // whole passes and the first `partial` of them once more.
  const std::size_t cycle = count - period;
  const auto rest = static_cast<std::uint64_t>(FinalCountOfCycle(Nmax) - static_cast<float>(count));
  const std::uint64_t passes = rest / period;
  const std::uint64_t partial = rest % period;
  target.tally->AddAll(keys, cycle);
  for (std::size_t k = cycle; k < count; ++k) {
    const std::uint64_t times = 1 + passes + (k - cycle < partial ? 1 : 0);
    if (keys[k] < kPairUnsure) target.tally->Add(keys[k], times);
  }
  return true;
}

}  // namespace

void TallySamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                       const PixelMapping& pixels, float OrbitMode, TallyTarget& target) {
  const HitMaker maker(pixels, settings.kernels);
  maker.QuickKeys(batch.kept, target.keys, target.unsure);
  // The orbits in order, for what depends on it: the centre pair's hits,
  // cycles and failures. The sure keys of kept orbits that end, the most
  // hits by far, are left to be added at once at the end.
  const std::uint64_t* const unsure = target.unsure.data();
  for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    // Told without a branch that guesses wrong: a few orbits in a hundred
    // are of the other class, in no order.
    const bool plain =
        outcome.kept & (outcome.period == 0) & !MaySet(unsure, outcome.first, outcome.count);
    const bool other = outcome.OrbitClass != OrbitMode;
    if ((other | plain) & !outcome.failed) continue;
    if (outcome.failed) std::rethrow_exception(batch.FailureOf(i));
    if (outcome.kept) {
      const std::size_t first = outcome.first;
      const std::size_t count = outcome.count;
      if (outcome.period == 0) {
        if (!AnySet(unsure, first, count)) continue;
        TallyUnsureKeys(&batch.kept[first], &target.keys[first], count, maker, target);
        continue;
      }
      std::uint32_t* const keys = target.keys.data() + first;
      const bool tallied =
          TallyStates(&batch.kept[first], keys, count, AnySet(unsure, first, count), outcome.period,
                      settings.Nmax, maker, target);
      std::fill(keys, keys + count, kNoPair);
      if (tallied) continue;
    } else {
      // Too long to be kept by the lanes: traced once more, its states kept.
      std::uint64_t period = 0;
      if (TraceStates(batch.CReal, batch.CImags[i], settings, target.traced, period)) {
        maker.QuickKeys(target.traced, target.tracedKeys, target.tracedUnsure);
        const std::size_t count = target.traced.size();
        if (TallyStates(target.traced.data(), target.tracedKeys.data(), count,
                        AnySet(target.tracedUnsure.data(), 0, count), period, settings.Nmax, maker,
                        target)) {
          continue;
        }
      }
    }
    // Folded exactly, as the sparse path does: the counts then go to the
    // tally, the centre pair's hits stay in order.
    target.scratch.Clear();
    if (outcome.kept) {
      PlotKeptStates(batch, outcome, nullptr, settings.Nmax, maker, target.scratch);
    } else {
      RecordOrbit(batch.CReal, batch.CImags[i], settings, pixels, target.scratch);
    }
    target.folder->Fold(target.scratch, *target.folded);
    for (const PairCount& pair : target.folded->counts) {
      target.tally->Add(Hit{pair.offset, 0}, pair.count);
    }
    target.folded->counts.clear();
  }
  target.tally->AddAll(target.keys.data(), target.keys.size());
}

}  // namespace nebula
