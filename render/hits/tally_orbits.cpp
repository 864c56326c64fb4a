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

// How a cycle's kept states are passed over to the final count: the states
// before the cycle once; the cycle's once, then in `passes` whole passes
// and the first `partial` of them once more.
struct CyclePasses {
  std::size_t cycle;  // where the cycle starts among the states
  std::uint64_t passes;
  std::uint64_t partial;
};

CyclePasses PassesOf(std::size_t count, std::uint64_t period, float Nmax) {
  const auto rest = static_cast<std::uint64_t>(FinalCountOfCycle(Nmax) - static_cast<float>(count));
  return {count - period, rest / period, rest % period};
}

// The tally's share of a cycle's hits away from the centre pair, from its
// `count` states' keys.
void AddCycleKeys(const std::uint32_t* keys, std::size_t count, std::uint64_t period, float Nmax,
                  PairTally& tally) {
  const CyclePasses passes = PassesOf(count, period, Nmax);
  tally.AddAll(keys, passes.cycle);
  for (std::size_t k = passes.cycle; k < count; ++k) {
    const std::uint64_t times = 1 + passes.passes + (k - passes.cycle < passes.partial ? 1 : 0);
    if (keys[k] < kPairUnsure) tally.Add(keys[k], times);
  }
}

// The centre pair's hits of an orbit's `count` states, `centre` (by state
// from the first), in order to the folded hits: a cycle's (period not 0)
// passes over them as a repeat, as the fold of the plot trace leaves them.
void PlotCentreHits(std::span<const CentreHit> centre, std::size_t first, std::size_t count,
                    std::uint64_t period, float Nmax, HitRecord& ordered) {
  const auto plot = [&](std::size_t from, std::size_t to) {
    for (const CentreHit& hit : centre) {
      if (hit.state >= first + from && hit.state < first + to) ordered.hits.push_back(hit.hit);
    }
  };
  if (centre.empty()) return;
  if (period == 0) {
    plot(0, count);
    return;
  }
  const CyclePasses passes = PassesOf(count, period, Nmax);
  plot(0, passes.cycle);
  const std::size_t begin = ordered.hits.size();
  plot(passes.cycle, count);
  const std::size_t length = ordered.hits.size() - begin;
  if (length > 0 && passes.passes > 0) {
    ordered.repeats.push_back(Repeat{ordered.hits.size(), begin, length, passes.passes, false});
  }
  plot(passes.cycle, passes.cycle + passes.partial);
}

// The unsure keys of states[0, count), through Plot's mapping and in any
// order, as their hits away from the centre pair commute: such a hit gets
// its pair's key, one outside the border kNoPair. The centre pair's keys
// stay unsure, and their hits go on to `centre` in the order of the states,
// counted from `place`. Without `keys`, the keys are added to the tally at
// once. A failure may come before another that comes earlier in order; the
// tally then holds part of the batch's hits, as with any failure.
void ResolveUnsureKeys(const State* states, std::size_t count, std::size_t place,
                       std::uint32_t* keys, const std::uint64_t* unsure, const HitMaker& maker,
                       PairTally& tally, std::vector<CentreHit>& centre) {
  for (std::size_t word = 0; word < (count + 63) / 64; ++word) {
    for (std::uint64_t bits = unsure[word]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(bits));
      const std::size_t k = word * 64 + bit;
      const Hit hit = maker.HitOf(states[k]);
      if (hit.offset == HitMaker::kNoHit) {
        if (keys != nullptr) keys[k] = kNoPair;
      } else if (maker.OnCentrePair(hit)) {
        centre.push_back(CentreHit{place + k, hit});
      } else if (keys != nullptr) {
        keys[k] = tally.KeyOf(hit);
      } else {
        tally.Add(tally.KeyOf(hit));
      }
    }
  }
}

// The keys of states[0, count) with their unsure ones resolved, into the
// target's traced keys, and their centre pair's hits.
void TracedKeys(const State* states, std::size_t count, const HitMaker& maker,
                TallyTarget& target) {
  maker.QuickKeys(states, count, target.tracedKeys, target.tracedUnsure);
  target.tracedCentre.clear();
  ResolveUnsureKeys(states, count, 0, target.tracedKeys.data(), target.tracedUnsure.data(), maker,
                    *target.tally, target.tracedCentre);
}

// The hits of the kept states away from the centre pair, which commute,
// added a window at a time (a cycle's with its passes), and the centre
// pair's hits in `centre`, in order. `cycles` is in the order of the states.
void AddKeptStates(const PointBatch& batch, float Nmax, const HitMaker& maker,
                   TallyTarget& target) {
  constexpr std::size_t kWindow = 8192;
  const std::vector<State>& kept = batch.kept;
  PairTally& tally = *target.tally;
  target.centre.clear();
  auto cycle = target.cycles.cbegin();
  const auto cyclesEnd = target.cycles.cend();
  for (std::size_t from = 0; from < kept.size();) {
    // A cycle over the window's end starts the next window, or makes one
    // of its own when it starts this one.
    std::size_t to = std::min(kept.size(), from + kWindow);
    for (auto next = cycle; next != cyclesEnd && next->first < to; ++next) {
      if (next->first + next->count > to) {
        to = next->first > from ? next->first : next->first + next->count;
        break;
      }
    }
    const State* const states = kept.data() + from;
    std::uint8_t* const counts = tally.OwnCounts();
    if (counts != nullptr && (cycle == cyclesEnd || cycle->first >= to)) {
      // No cycle here: every key is added once, as it is made.
      maker.AddQuickKeys(states, to - from, counts, target.unsure);
      ResolveUnsureKeys(states, to - from, from, nullptr, target.unsure.data(), maker, tally,
                        target.centre);
      from = to;
      continue;
    }
    maker.QuickKeys(states, to - from, target.keys, target.unsure);
    ResolveUnsureKeys(states, to - from, from, target.keys.data(), target.unsure.data(), maker,
                      tally, target.centre);
    const std::uint32_t* const keys = target.keys.data();
    std::size_t at = from;  // the first state not yet added
    for (; cycle != cyclesEnd && cycle->first < to; ++cycle) {
      tally.AddAll(keys + (at - from), cycle->first - at);
      AddCycleKeys(keys + (cycle->first - from), cycle->count, cycle->period, Nmax, tally);
      at = cycle->first + cycle->count;
    }
    tally.AddAll(keys + (at - from), to - at);
    from = to;
  }
}

// True when any of bits [first, first + count) is set; count is not 0.
bool AnyBitIn(const std::vector<std::uint64_t>& bits, std::size_t first, std::size_t count) {
  const std::size_t end = first + count;
  std::size_t word = first / 64;
  const std::size_t lastWord = (end - 1) / 64;
  std::uint64_t seen = bits[word] & (~std::uint64_t{0} << (first % 64));
  while (word < lastWord) {
    if (seen != 0) return true;
    seen = bits[++word];
  }
  if (end % 64 != 0) seen &= (std::uint64_t{1} << (end % 64)) - 1;
  return seen != 0;
}

// The states of orbit i of the batch, too long to be kept whole by the lanes,
// into `traced`, with its period: when the lanes kept its tail, only the
// states before it are traced again. False for an orbit too long to be kept
// even then.
bool TraceAgain(const PointBatch& batch, std::size_t i, const OrbitSettings& settings,
                std::vector<State>& traced, std::uint64_t& period) {
  const PointOutcome& outcome = batch.outcomes[i];
  if (outcome.count == 0)
    return TraceStates(batch.CReal, batch.CImags[i], settings, traced, period);
  TraceFirstStates(batch.CReal, batch.CImags[i], settings, outcome.head, traced);
  const auto tail = batch.tails.begin() + outcome.first;
  traced.insert(traced.end(), tail, tail + outcome.count);
  period = 0;
  return true;
}

// The points whose orbits take more than adding their sure keys, in order:
// failures, orbits of the plotted class that were not kept or that cycle,
// and kept orbits with a state on the centre pair.
const std::vector<std::uint32_t>& OrbitsInOrder(const PointBatch& batch, float OrbitMode,
                                                TallyTarget& target) {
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
  // The kept orbits lie among the states in no order of their points: the
  // states that hit the centre pair are looked up in bits, not searched for.
  std::vector<std::uint64_t>& onCentre = target.onCentre;
  onCentre.assign((batch.kept.size() + 63) / 64, 0);
  for (const CentreHit& hit : centre) {
    onCentre[hit.state / 64] |= std::uint64_t{1} << (hit.state % 64);
  }
  for (std::size_t i = 0; i < points; ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    const bool chose = more(outcome) || (outcome.kept && outcome.count != 0 &&
                                         AnyBitIn(onCentre, outcome.first, outcome.count));
    if (chose) chosen.push_back(static_cast<std::uint32_t>(i));
  }
  return chosen;
}

}  // namespace

void TallySamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                       const PixelMapping& pixels, float OrbitMode, TallyTarget& target) {
  const HitMaker maker(pixels, settings.kernels);
  target.cycles.clear();
  for (const PointOutcome& outcome : batch.outcomes) {
    if (outcome.kept && outcome.period != 0 && outcome.count != 0) {
      target.cycles.push_back(KeptCycle{outcome.first, outcome.count, outcome.period});
    }
  }
  std::sort(target.cycles.begin(), target.cycles.end(),
            [](const KeptCycle& a, const KeptCycle& b) { return a.first < b.first; });
  // The kept states' hits away from the centre pair first, the most hits
  // by far; then the orbits that need more, in order, for what depends on
  // it: the centre pair's hits, the orbits not kept, and failures.
  AddKeptStates(batch, settings.Nmax, maker, target);
  for (const std::uint32_t i : OrbitsInOrder(batch, OrbitMode, target)) {
    const PointOutcome& outcome = batch.outcomes[i];
    if (outcome.failed) std::rethrow_exception(batch.FailureOf(i));
    if (outcome.kept) {
      PlotCentreHits(CentreHitsOf(target.centre, outcome.first, outcome.count), outcome.first,
                     outcome.count, outcome.period, settings.Nmax, target.folded->centre);
      continue;
    }
    // Too long to be kept by the lanes: traced once more, its states kept.
    std::uint64_t period = 0;
    if (TraceAgain(batch, i, settings, target.traced, period)) {
      const std::size_t count = target.traced.size();
      std::uint8_t* const counts = target.tally->OwnCounts();
      if (period == 0 && counts != nullptr) {
        // Every key added once, as it is made.
        maker.AddQuickKeys(target.traced.data(), count, counts, target.tracedUnsure);
        target.tracedCentre.clear();
        ResolveUnsureKeys(target.traced.data(), count, 0, nullptr, target.tracedUnsure.data(),
                          maker, *target.tally, target.tracedCentre);
        PlotCentreHits(target.tracedCentre, 0, count, 0, settings.Nmax, target.folded->centre);
        continue;
      }
      TracedKeys(target.traced.data(), count, maker, target);
      if (period == 0) {
        target.tally->AddAll(target.tracedKeys.data(), count);
      } else {
        AddCycleKeys(target.tracedKeys.data(), count, period, settings.Nmax, *target.tally);
      }
      PlotCentreHits(target.tracedCentre, 0, count, period, settings.Nmax, target.folded->centre);
      continue;
    }
    // Too long to be kept even then: folded exactly, as the sparse path
    // does, a piece at a time. The counts go on to the tally, the centre
    // pair's hits stay in order.
    const auto fold = [&target](HitRecord& record) {
      target.folder->Fold(record, *target.folded);
      record.Clear();
      for (const PairCount& pair : target.folded->counts) {
        target.tally->Add(Hit{pair.offset, 0}, pair.count);
      }
      target.folded->counts.clear();
    };
    const HitPieces pieces{kOrbitPieceHits, fold};
    target.scratch.Clear();
    RecordOrbit(batch.CReal, batch.CImags[i], settings, pixels, target.scratch, &pieces);
    fold(target.scratch);
  }
}

}  // namespace nebula
