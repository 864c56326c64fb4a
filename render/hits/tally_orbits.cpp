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

// The tally's share of the plot trace of an orbit from its states and their
// keys: `count` states, the last `period` of them a cycle repeated to the
// final count when period is not 0. False when it must be folded exactly: a
// cycle with a state on the centre pair, or one whose pixel only Plot can
// tell.
bool TallyStates(const State* states, const std::uint32_t* keys, std::size_t count,
                 std::uint64_t period, float Nmax, const HitMaker& maker, TallyTarget& target) {
  if (period == 0) {
    // One pass over the states: only the centre pair's hits keep their order.
    for (std::size_t k = 0; k < count; ++k) {
      if (keys[k] < kPairUnsure) {
        target.tally->Add(keys[k]);
      } else if (keys[k] == kPairUnsure) {
        TallyUnsure(states[k], maker, target);
      }
    }
    return true;
  }
  if (std::find(keys, keys + count, kPairUnsure) != keys + count) return false;
  // The states before the cycle once; the cycle's once, then in `passes`
  // whole passes and the first `partial` of them once more.
  const std::size_t cycle = count - period;
  const auto rest =
      static_cast<std::uint64_t>(FinalCountOfCycle(Nmax) - static_cast<float>(count));
  const std::uint64_t passes = rest / period;
  const std::uint64_t partial = rest % period;
  for (std::size_t k = 0; k < cycle; ++k) {
    if (keys[k] < kPairUnsure) target.tally->Add(keys[k]);
  }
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
  for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    if (outcome.failed) std::rethrow_exception(batch.FailureOf(i));
    if (outcome.OrbitClass != OrbitMode) continue;
    if (outcome.kept) {
      std::uint32_t* const keys = target.keys.data() + outcome.first;
      const std::size_t count = outcome.count;
      const State* const states = &batch.kept[outcome.first];
      if (outcome.period == 0) {
        for (std::size_t k = 0; k < count; ++k) {
          if (keys[k] != kPairUnsure) continue;
          TallyUnsure(states[k], maker, target);
          keys[k] = kNoPair;
        }
        continue;
      }
      const bool tallied =
          TallyStates(states, keys, count, outcome.period, settings.Nmax, maker, target);
      std::fill(keys, keys + count, kNoPair);
      if (tallied) continue;
    } else {
      // Too long to be kept by the lanes: traced once more, its states kept.
      std::uint64_t period = 0;
      if (TraceStates(batch.CReal, batch.CImags[i], settings, target.traced, period)) {
        maker.QuickKeys(target.traced, target.tracedKeys, target.tracedUnsure);
        if (TallyStates(target.traced.data(), target.tracedKeys.data(), target.traced.size(),
                        period, settings.Nmax, maker, target)) {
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
