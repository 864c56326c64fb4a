#include "render/hits/tally_orbits.h"

#include <algorithm>
#include <bit>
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

// The unsure keys of the kept states, through Plot's mapping and in any
// order, as their hits away from the centre pair commute: such a hit gets
// its pair's key, one outside the border kNoPair. The centre pair's stay
// unsure, and theirs are the only bits left set. A failure may come before
// another that comes earlier in order; the tally then holds part of the
// batch's hits, as with any failure. True when any bit is left.
bool ResolveUnsureKeys(const std::vector<State>& states, const HitMaker& maker,
                       TallyTarget& target) {
  std::uint64_t* const unsure = target.unsure.data();
  std::uint32_t* const keys = target.keys.data();
  std::uint64_t left = 0;
  for (std::size_t word = 0; word < (states.size() + 63) / 64; ++word) {
    std::uint64_t centre = 0;
    for (std::uint64_t bits = unsure[word]; bits != 0; bits &= bits - 1) {
      const auto bit = static_cast<unsigned>(std::countr_zero(bits));
      const std::size_t k = word * 64 + bit;
      const Hit hit = maker.HitOf(states[k]);
      if (hit.offset == HitMaker::kNoHit) {
        keys[k] = kNoPair;
      } else if (maker.OnCentrePair(hit)) {
        centre |= std::uint64_t{1} << bit;
      } else {
        keys[k] = target.tally->KeyOf(hit);
      }
    }
    unsure[word] = centre;
    left |= centre;
  }
  return left != 0;
}

// The first of bits [from, end) that is set, else end.
std::size_t NextSet(const std::uint64_t* bits, std::size_t from, std::size_t end) {
  if (from >= end) return end;
  std::size_t word = from / 64;
  std::uint64_t left = bits[word] & (~std::uint64_t{0} << (from % 64));
  const std::size_t words = (end + 63) / 64;
  while (left == 0) {
    if (++word == words) return end;
    left = bits[word];
  }
  return std::min(end, word * 64 + static_cast<unsigned>(std::countr_zero(left)));
}

// The points whose orbits take more than adding their sure keys, in order:
// failures, orbits of the plotted class that were not kept or that cycle,
// and kept orbits with a state on the centre pair. Its unsure keys but the
// centre pair's are resolved.
const std::vector<std::uint32_t>& OrbitsInOrder(const PointBatch& batch, float OrbitMode,
                                                const HitMaker& maker, TallyTarget& target) {
  const bool centre = ResolveUnsureKeys(batch.kept, maker, target);
  std::vector<std::uint32_t>& chosen = target.chosen;
  chosen.clear();
  // The point whose kept states start at each place, where any start; the
  // last place takes the others.
  const std::size_t elsewhere = batch.kept.size();
  if (centre) target.owners.resize(elsewhere + 1);
  std::uint32_t* const owners = target.owners.data();
  const std::size_t points = batch.outcomes.size();
  for (std::size_t i = 0; i < points; ++i) {
    const PointOutcome& outcome = batch.outcomes[i];
    if (centre) {
      owners[outcome.kept & (outcome.count != 0) ? outcome.first : elsewhere] =
          static_cast<std::uint32_t>(i);
    }
    // Told without a branch that guesses wrong: a few orbits in a hundred
    // are of the other class, in no order.
    const bool more = outcome.failed |
                      ((outcome.OrbitClass == OrbitMode) & (!outcome.kept | (outcome.period != 0)));
    if (more) chosen.push_back(static_cast<std::uint32_t>(i));
  }
  if (!centre) return chosen;
  // The orbit of every state left unsure: the start nearest before it. The
  // other places hold points of earlier batches or none, told apart by
  // their own start; the kept states of a batch's orbits lie side by side.
  const std::size_t ordered = chosen.size();
  const std::uint64_t* const unsure = target.unsure.data();
  for (std::size_t k = NextSet(unsure, 0, elsewhere); k < elsewhere;) {
    std::size_t next = k + 1;
    for (std::size_t place = k + 1; place-- > 0;) {
      const std::uint32_t i = owners[place];
      const PointOutcome& outcome = batch.outcomes[i < points ? i : 0];
      if (i < points && outcome.kept && outcome.first == place && outcome.count != 0) {
        // The orbit's later states need not be looked at.
        if (k - place < outcome.count) {
          chosen.push_back(i);
          next = place + outcome.count;
        }
        break;
      }
    }
    k = NextSet(unsure, next, elsewhere);
  }
  if (chosen.size() > ordered) {
    std::sort(chosen.begin(), chosen.end());
    chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  }
  return chosen;
}

}  // namespace

void TallySamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                       const PixelMapping& pixels, float OrbitMode, TallyTarget& target) {
  const HitMaker maker(pixels, settings.kernels);
  maker.QuickKeys(batch.kept, target.keys, target.unsure);
  // The orbits that need more than their sure keys, in order, for what
  // depends on it: the centre pair's hits, cycles and failures. The sure
  // keys of kept orbits that end, the most hits by far, are left to be added
  // at once at the end.
  const std::uint64_t* const unsure = target.unsure.data();
  for (const std::uint32_t i : OrbitsInOrder(batch, OrbitMode, maker, target)) {
    const PointOutcome& outcome = batch.outcomes[i];
    if (outcome.failed) std::rethrow_exception(batch.FailureOf(i));
    if (outcome.kept) {
      const std::size_t first = outcome.first;
      const std::size_t count = outcome.count;
      if (outcome.period == 0) {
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
