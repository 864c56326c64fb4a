#include "render/orbit/fast_orbit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <vector>

#include "bitmap/bmp_layout.h"
#include "render/render_places.h"
#include "render/orbit/arithmetic.h"
#include "render/hits/hit_folder.h"
#include "render/orbit/orbit_shortcuts.h"
#include "render/hits/pair_tally.h"
#include "render/hits/pixel_lanes.h"
#include "render/orbit/test_lanes.h"
#include "render/orbit/trace_orbit.h"

namespace nebula {

namespace {

constexpr std::uint32_t kStopPollMask = 4095;

// Adds the steps of one trace to the settings' counter, however it ends.
struct StepTally {
  const OrbitSettings& settings;
  std::uint32_t steps = 0;
  ~StepTally() {
    if (settings.steps != nullptr) *settings.steps += steps;
  }
};

inline void PollStop(const OrbitSettings& settings, std::uint32_t steps) {
  if ((steps & kStopPollMask) != 0) return;
  if (settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed)) {
    throw TraceStopped{};
  }
  if (settings.poll != nullptr) (*settings.poll)();
}

// R(value) from a double-precision form of an extended expression whose
// extended and double values lie within `margin` of `value`; false when the
// interval holds a value that rounds otherwise, or leaves the safe range.
inline bool RoundsSurely(double value, double margin, std::int32_t& rounded) {
  // Adding and taking away 1.5 * 2^52 rounds to an integer, ties to even.
  constexpr double kMagic = 0x1.8p52;
  if (!(std::fabs(value) < 30000)) return false;
  const double low = (value - margin + kMagic) - kMagic;
  const double high = (value + margin + kMagic) - kMagic;
  rounded = static_cast<std::int32_t>(low);
  return low == high;
}

}  // namespace

PixelPosition QuickPixelFor(OrbitPoint z, std::int16_t BitmapSize, float ZoomFactor) {
  // The same operations in double. Each of them rounds once at most (the
  // division by 4 is exact), so the extended and the double results both lie
  // within 2^-50 of (|product| + |sum|) of the exact value. Rounding to an
  // integer is monotonic: when both ends of that interval round alike, so
  // does the extended result.
  const double size = BitmapSize;
  const double zoom = ZoomFactor;
  const double half = size / 2;
  const double rowProduct = ((static_cast<double>(z.zr) + 0.5) / 4) * zoom * size;
  const double rowSum = rowProduct + half;
  const double columnProduct = (static_cast<double>(z.zi) / 4) * zoom * size;
  const double columnSum = columnProduct + half;
  std::int32_t rowFromTop = 0;
  std::int32_t column = 0;
  if (RoundsSurely(rowSum, (std::fabs(rowProduct) + std::fabs(rowSum)) * kSlack, rowFromTop) &&
      RoundsSurely(columnSum, (std::fabs(columnProduct) + std::fabs(columnSum)) * kSlack, column)) {
    return {static_cast<std::int16_t>(column),
            Checked16(BitmapSize - rowFromTop, places::kPixelRowSubtract)};
  }
  return PixelFor(z, BitmapSize, ZoomFactor);
}

namespace {

class HitMaker {
 public:
  explicit HitMaker(const OrbitSettings& settings)
      : settings_(settings),
        stride_(RowStride(settings.BitmapSize)),
        centre_(settings.BitmapSize),
        keyMapping_(PairTally::MappingFor(settings.BitmapSize, settings.ZoomFactor)) {}

  // True when none of hits[begin, begin + length) touches the centre pair.
  bool OrderFree(const HitRecord& record, std::size_t begin, std::size_t length) const {
    for (std::size_t i = begin; i < begin + length; ++i) {
      if (centre_.Holds(record.hits[i])) return false;
    }
    return true;
  }

  void Plot(const State& z, HitRecord& record) const {
    const PixelPosition pixel =
        QuickPixelFor(OrbitPoint{z.zr, z.zi}, settings_.BitmapSize, settings_.ZoomFactor);
    Add(z, pixel, record);
  }

  // What the states' points do, four at a time where the pixel is sure: the
  // hit, or kNoHit outside the border, or kNeedsPixelFor where only Plot can
  // tell (and a failure of its mapping must come in order).
  static constexpr std::uint32_t kNoHit = 0xffffffff;
  static constexpr std::uint32_t kNeedsPixelFor = 0xfffffffe;
  void QuickHits(const std::vector<State>& states, std::vector<Hit>& hits) const {
    const std::int16_t size = settings_.BitmapSize;
    hits.assign(states.size(), Hit{kNeedsPixelFor, 0});
    for (std::size_t k = 0; k + 4 <= states.size(); k += 4) {
      std::int32_t rowsFromTop[4];
      std::int32_t columns[4];
      const unsigned sure =
          QuickPixels4(&states[k], size, settings_.ZoomFactor, rowsFromTop, columns);
      for (std::size_t i = 0; i < 4; ++i) {
        if ((sure >> i & 1) == 0) continue;
        const std::int32_t row = size - rowsFromTop[i];
        if (row < -32768 || row > 32767) continue;
        hits[k + i] = HitAt(states[k + i], PixelPosition{static_cast<std::int16_t>(columns[i]),
                                                         static_cast<std::int16_t>(row)});
      }
    }
  }

  // The same for a tally: each state's pair key, or kNoPair, or kPairUnsure
  // where only Plot can tell or the pixel lies on the centre pair.
  void QuickKeys(const std::vector<State>& states, std::vector<std::uint32_t>& keys) const {
    keys.resize(states.size());
    PairKeys(states.data(), states.size(), keyMapping_, keys.data());
  }

  // The hit of one state, through Plot's mapping: kNoHit outside the border.
  Hit HitOf(const State& z) const {
    return HitAt(z,
                 QuickPixelFor(OrbitPoint{z.zr, z.zi}, settings_.BitmapSize, settings_.ZoomFactor));
  }

  bool OnCentrePair(const Hit& hit) const { return centre_.Holds(hit); }

  // Plot for states[first, first + count), with their hits where known.
  void PlotAll(const std::vector<State>& states, const std::vector<Hit>* hits, std::size_t first,
               std::size_t count, HitRecord& record) const {
    for (std::size_t k = first; k < first + count; ++k) {
      const Hit hit = hits != nullptr ? (*hits)[k] : Hit{kNeedsPixelFor, 0};
      if (hit.offset < kNeedsPixelFor) {
        record.hits.push_back(hit);
      } else if (hit.offset == kNeedsPixelFor) {
        Plot(states[k], record);
      }
    }
  }

 private:
  // The hit of a point at `pixel`, or kNoHit outside the border.
  Hit HitAt(const State& z, PixelPosition pixel) const {
    if (!IsWritable(pixel, settings_.BitmapSize)) return Hit{kNoHit, 0};
    const std::int64_t offset = (pixel.row - 1) * stride_ + (pixel.column - 1);
    std::int32_t delta = 0;
    if (z.zi != 0) delta = MirrorColumn(pixel.column, settings_.BitmapSize) - pixel.column;
    return Hit{static_cast<std::uint32_t>(offset), delta};
  }

  void Add(const State& z, PixelPosition pixel, HitRecord& record) const {
    const Hit hit = HitAt(z, pixel);
    if (hit.offset != kNoHit) record.hits.push_back(hit);
  }

  const OrbitSettings& settings_;
  std::int64_t stride_;
  CentrePair centre_;
  PairKeyMapping keyMapping_;
};

}  // namespace

namespace {

// The plot trace of an orbit whose states its test trace kept, as RecordOrbit
// makes it (with their hits where known): the hits of every state and, for
// one that cycles with `period`, the passes over its cycle that the loop goes
// on to make.
void PlotKeptStates(const TestBatch& batch, const TestOutcome& outcome,
                    const std::vector<Hit>* hits, const OrbitSettings& settings,
                    const HitMaker& maker, HitRecord& record) {
  const std::size_t first = outcome.first;
  const std::size_t count = outcome.count;
  const std::uint64_t period = outcome.period;
  // The cycle finder's saved state came `period` steps before the last one;
  // the cycle is the states after it.
  const std::size_t saved = period > 0 ? count - period : count;
  maker.PlotAll(batch.kept, hits, first, saved, record);
  const std::size_t hitsAtSaved = record.hits.size();
  maker.PlotAll(batch.kept, hits, first + saved, count - saved, record);
  if (period == 0) return;
  const std::size_t length = record.hits.size() - hitsAtSaved;
  const auto n = static_cast<float>(count);
  const auto rest = static_cast<std::uint64_t>(FinalCountOfCycle(settings.Nmax) - n);
  record.repeats.push_back(Repeat{record.hits.size(), hitsAtSaved, length, rest / period,
                                  maker.OrderFree(record, hitsAtSaved, length)});
  // The partial pass: the first states of the cycle once more.
  maker.PlotAll(batch.kept, hits, first + saved, static_cast<std::size_t>(rest % period), record);
}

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
                 std::uint64_t period, const OrbitSettings& settings, const HitMaker& maker,
                 TallyTarget& target) {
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
      static_cast<std::uint64_t>(FinalCountOfCycle(settings.Nmax) - static_cast<float>(count));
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

// Orbits longer than this are plotted by RecordOrbit, whose hits are folded
// as they come, rather than from all their states at once.
constexpr std::size_t kMostTracedStates = std::size_t{1} << 20;

// The states of the plot trace of (CReal, CImag) as RecordOrbit steps through
// them, up to the orbit's end or, when it settles into a cycle, to the end of
// its first pass over the cycle, whose period is then set (else 0). False for
// an orbit longer than kMostTracedStates. Fails as RecordOrbit does, though a
// count that stalls in a cycle fails before its states.
bool TraceStates(float CReal, float CImag, const OrbitSettings& settings,
                 std::vector<State>& states, std::uint64_t& period) {
  const float Nmax = settings.Nmax;
  float n = 0;
  State z{CReal, CImag};
  CycleFinder cycle;
  cycle.saved = z;
  StepTally tally{settings};
  states.clear();
  period = 0;
  while (Nmax > n) {
    if (states.size() == kMostTracedStates) return false;
    PollStop(settings, ++tally.steps);
    n = NextCount(n);
    const bool bounded = Step(z, CReal, CImag);
    states.push_back(z);
    if (!bounded) return true;
    if (cycle.Found(z)) {
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      period = static_cast<std::uint64_t>(cycle.length);
      return true;
    }
  }
  return true;
}

}  // namespace

void TallySamplePoints(const TestBatch& batch, const OrbitSettings& settings, float OrbitMode,
                       TallyTarget& target) {
  const HitMaker maker(settings);
  maker.QuickKeys(batch.kept, target.keys);
  // The orbits in order, for what depends on it: the centre pair's hits,
  // cycles and failures. The sure keys of kept orbits that end, the most
  // hits by far, are left to be added at once at the end.
  for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
    const TestOutcome& outcome = batch.outcomes[i];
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
          TallyStates(states, keys, count, outcome.period, settings, maker, target);
      std::fill(keys, keys + count, kNoPair);
      if (tallied) continue;
    } else {
      // Too long to be kept by the lanes: traced once more, its states kept.
      std::uint64_t period = 0;
      if (TraceStates(batch.CReal, batch.CImags[i], settings, target.traced, period)) {
        maker.QuickKeys(target.traced, target.tracedKeys);
        if (TallyStates(target.traced.data(), target.tracedKeys.data(), target.traced.size(),
                        period, settings, maker, target)) {
          continue;
        }
      }
    }
    // Folded exactly, as the sparse path does: the counts then go to the
    // tally, the centre pair's hits stay in order.
    target.scratch.Clear();
    if (outcome.kept) {
      PlotKeptStates(batch, outcome, nullptr, settings, maker, target.scratch);
    } else {
      RecordOrbit(batch.CReal, batch.CImags[i], settings, target.scratch);
    }
    target.folder->Fold(target.scratch, *target.folded);
    for (const PairCount& pair : target.folded->counts) {
      target.tally->Add(Hit{pair.offset, 0}, pair.count);
    }
    target.folded->counts.clear();
  }
  target.tally->AddAll(target.keys.data(), target.keys.size());
}

float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings) {
  TestBatch batch;
  batch.CReal = CReal;
  batch.CImags = {CImag};
  RunTestTraces(settings, kKeepNone, batch);
  if (batch.outcomes[0].failed) std::rethrow_exception(batch.FailureOf(0));
  return batch.outcomes[0].OrbitClass;
}

void PlotSamplePoints(const TestBatch& batch, const OrbitSettings& settings, float OrbitMode,
                      HitRecord& record) {
  const HitMaker maker(settings);
  // The hits of every kept state at once, in vectors; they then follow
  // in sampling order.
  std::vector<Hit> hits;
  maker.QuickHits(batch.kept, hits);
  // Most kept states make one hit; room for them at once, still growing the
  // record geometrically over a chunk's batches.
  const std::size_t expected = record.hits.size() + batch.kept.size();
  if (expected > record.hits.capacity()) {
    record.hits.reserve(std::max(expected, 2 * record.hits.capacity()));
  }
  for (std::size_t i = 0; i < batch.outcomes.size(); ++i) {
    const TestOutcome& outcome = batch.outcomes[i];
    if (outcome.failed) std::rethrow_exception(batch.FailureOf(i));
    if (outcome.OrbitClass != OrbitMode) continue;
    if (outcome.kept) {
      PlotKeptStates(batch, outcome, &hits, settings, maker, record);
    } else {
      RecordOrbit(batch.CReal, batch.CImags[i], settings, record);
    }
  }
}

void RecordOrbit(float CReal, float CImag, const OrbitSettings& settings, HitRecord& record) {
  const float Nmax = settings.Nmax;
  const HitMaker maker(settings);
  float n = 0;
  State z{CReal, CImag};
  CycleFinder cycle;
  cycle.saved = z;
  std::size_t hitsAtSaved = record.hits.size();
  StepTally tally{settings};
  while (Nmax > n) {
    PollStop(settings, ++tally.steps);
    n = NextCount(n);
    const bool bounded = Step(z, CReal, CImag);
    maker.Plot(z, record);
    if (!bounded) return;
    if (cycle.Found(z)) {
      // The points after the saved one up to this one repeat for ever: the
      // loop goes on to the final count making whole passes over them and
      // then part of one.
      const auto period = static_cast<std::uint64_t>(cycle.length);
      const std::size_t begin = hitsAtSaved;
      const std::size_t length = record.hits.size() - begin;
      const auto rest = static_cast<std::uint64_t>(FinalCountOfCycle(Nmax) - n);
      record.repeats.push_back(Repeat{record.hits.size(), begin, length, rest / period,
                                      maker.OrderFree(record, begin, length)});
      // The partial pass: the first points of the cycle once more.
      for (std::uint64_t i = 0; i < rest % period; ++i) {
        ++tally.steps;
        Step(z, CReal, CImag);
        maker.Plot(z, record);
      }
      // A count that stalls fails after the points up to the stall.
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      return;
    }
    if (cycle.length == 0) hitsAtSaved = record.hits.size();
  }
}

}  // namespace nebula
