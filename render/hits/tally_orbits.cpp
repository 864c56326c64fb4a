#include "render/hits/tally_orbits.h"

#include <algorithm>
#include <bit>
#include <exception>
#include <span>

#include "render/hits/hit_folder.h"
#include "render/hits/hit_maker.h"
#include "render/hits/record_orbits.h"
#include "render/orbit/cycle_proof.h"

namespace nebula {

namespace {

// The centre pair's hits of states [first, first + count) among `centre`,
// which is in the order of the states.
std::span<const CentreHit> CentreHitsOf(const std::vector<CentreHit>& centre, std::size_t first,
                                        std::size_t count) {
  const auto from =
      std::lower_bound(centre.begin(), centre.end(), first,
                       [](const CentreHit& hit, std::size_t state) { return hit.state < state; });
  auto to = from;
  while (to != centre.end() && to->state < first + count) ++to;
  return {from, to};
}

// The tally's share of the plot trace of an orbit from its states' keys:
// `count` states, the last `period` of them a cycle repeated to the final
// count when period is not 0. Their hits on the centre pair, `centre` (by
// state from the first), go in order to the folded hits, and a cycle's
// passes over them as a repeat: as the fold of the plot trace leaves them.
void TallyStates(const std::uint32_t* keys, std::size_t count, std::span<const CentreHit> centre,
                 std::size_t first, std::uint64_t period, float Nmax, TallyTarget& target) {
  HitRecord& ordered = target.folded->centre;
  const auto plot = [&](std::size_t from, std::size_t to) {
    for (const CentreHit& hit : centre) {
      if (hit.state >= first + from && hit.state < first + to) ordered.hits.push_back(hit.hit);
    }
  };
  if (period == 0) {
    target.tally->AddAll(keys, count);
    plot(0, count);
    return;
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
  if (centre.empty()) return;
  plot(0, cycle);
  const std::size_t begin = ordered.hits.size();
  plot(cycle, count);
  const std::size_t length = ordered.hits.size() - begin;
  if (length > 0 && passes > 0) {
    ordered.repeats.push_back(Repeat{ordered.hits.size(), begin, length, passes, false});
  }
  plot(cycle, cycle + partial);
}

// The unsure keys of `states`, through Plot's mapping and in any order, as
// their hits away from the centre pair commute: such a hit gets its pair's
// key, one outside the border kNoPair. The centre pair's keys stay unsure,
// and their hits go to `centre` in the order of the states. A failure may
// come before another that comes earlier in order; the tally then holds
// part of the batch's hits, as with any failure.
void ResolveUnsureKeys(const std::vector<State>& states, std::uint32_t* keys,
                       const std::uint64_t* unsure, const HitMaker& maker, const PairTally& tally,
                       std::vector<CentreHit>& centre) {
  centre.clear();
  for (std::size_t word = 0; word < (states.size() + 63) / 64; ++word) {
    for (std::uint64_t bits = unsure[word]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(bits));
      const std::size_t k = word * 64 + bit;
      const Hit hit = maker.HitOf(states[k]);
      if (hit.offset == HitMaker::kNoHit) {
        keys[k] = kNoPair;
      } else if (maker.OnCentrePair(hit)) {
        centre.push_back(CentreHit{k, hit});
      } else {
        keys[k] = tally.KeyOf(hit);
      }
    }
  }
}

// The points whose orbits take more than adding their sure keys, in order:
// failures, orbits of the plotted class that were not kept or that cycle,
// and kept orbits with a state on the centre pair. The kept states' unsure
// keys are resolved first.
const std::vector<std::uint32_t>& OrbitsInOrder(const PointBatch& batch, float OrbitMode,
                                                const HitMaker& maker, TallyTarget& target) {
  ResolveUnsureKeys(batch.kept, target.keys.data(), target.unsure.data(), maker, *target.tally,
                    target.centre);
  const std::vector<CentreHit>& centre = target.centre;
  std::vector<std::uint32_t>& chosen = target.chosen;
  chosen.clear();
  const std::size_t points = batch.outcomes.size();
  // Told without a branch that guesses wrong: a few orbits in a hundred are
  // of the other class, in no order.
  const auto more = [OrbitMode](const PointOutcome& outcome) {
    return outcome.failed |
           ((outcome.OrbitClass == OrbitMode) & (!outcome.kept | (outcome.period != 0)));
  };
  if (centre.empty()) {
    for (std::size_t i = 0; i < points; ++i) {
      if (more(batch.outcomes[i])) chosen.push_back(static_cast<std::uint32_t>(i));
    }
    return chosen;
  }
  for (std::size_t i = 0; i < points; ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    bool chose = more(outcome);
    if (!chose && outcome.kept && outcome.count != 0) {
      // The first hit on the centre pair at or after the orbit's first kept
      // state, which is one of its own when any is.
      const auto next = std::lower_bound(
          centre.begin(), centre.end(), std::size_t{outcome.first},
          [](const CentreHit& hit, std::size_t state) { return hit.state < state; });
      chose = next != centre.end() && next->state - outcome.first < outcome.count;
    }
    if (chose) chosen.push_back(static_cast<std::uint32_t>(i));
  }
  return chosen;
}

}  // namespace

void TallySamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                       const PixelMapping& pixels, float OrbitMode, TallyTarget& target) {
  const HitMaker maker(pixels, settings.kernels);
  maker.QuickKeys(batch.kept, target.keys, target.unsure);
  target.tallied.clear();
  // The orbits that need more than their sure keys, in order, for what
  // depends on it: the centre pair's hits, cycles and failures. The sure
  // keys of kept orbits that end, the most hits by far, are left to be added
  // at once at the end.
  for (const std::uint32_t i : OrbitsInOrder(batch, OrbitMode, maker, target)) {
    const PointOutcome& outcome = batch.outcomes[i];
    if (outcome.failed) std::rethrow_exception(batch.FailureOf(i));
    if (outcome.kept) {
      const std::size_t first = outcome.first;
      const std::size_t count = outcome.count;
      std::uint32_t* const keys = target.keys.data() + first;
      const std::span<const CentreHit> centre = CentreHitsOf(target.centre, first, count);
      if (outcome.period == 0) {
        // Its sure keys are added with all the others.
        for (const CentreHit& hit : centre) target.folded->centre.hits.push_back(hit.hit);
        continue;
      }
      TallyStates(keys, count, centre, first, outcome.period, settings.Nmax, target);
      target.tallied.push_back({first, count});
      continue;
    }
    // Too long to be kept by the lanes: traced once more, its states kept.
    std::uint64_t period = 0;
    if (TraceStates(batch.CReal, batch.CImags[i], settings, target.traced, period)) {
      maker.QuickKeys(target.traced, target.tracedKeys, target.tracedUnsure);
      ResolveUnsureKeys(target.traced, target.tracedKeys.data(), target.tracedUnsure.data(), maker,
                        *target.tally, target.tracedCentre);
      TallyStates(target.tracedKeys.data(), target.traced.size(), target.tracedCentre, 0, period,
                  settings.Nmax, target);
      continue;
    }
    // Too long to be kept even then: folded exactly, as the sparse path
    // does. The counts go on to the tally, the centre pair's hits stay in
    // order.
    target.scratch.Clear();
    RecordOrbit(batch.CReal, batch.CImags[i], settings, pixels, target.scratch);
    target.folder->Fold(target.scratch, *target.folded);
    for (const PairCount& pair : target.folded->counts) {
      target.tally->Add(Hit{pair.offset, 0}, pair.count);
    }
    target.folded->counts.clear();
  }
  // The keys of the kept states around the cycles tallied, in one pass
  // over each stretch between them: many cycles are long.
  std::sort(target.tallied.begin(), target.tallied.end());
  std::size_t from = 0;
  for (const auto& [first, count] : target.tallied) {
    target.tally->AddAll(target.keys.data() + from, first - from);
    from = first + count;
  }
  target.tally->AddAll(target.keys.data() + from, target.keys.size() - from);
}

}  // namespace nebula
