#include "render/hits/record_orbits.h"

#include <algorithm>
#include <exception>

#include "render/hits/hit_maker.h"
#include "render/orbit/cycle_proof.h"

namespace nebula {

// The plot trace of an orbit whose states its test trace kept, as RecordOrbit
// makes it (with their hits where known): the hits of every state and, for
// one that cycles with `period`, the passes over its cycle that the loop goes
// on to make.
void PlotKeptStates(const PointBatch& batch, const PointOutcome& outcome,
                    const std::vector<Hit>* hits, float Nmax, const HitMaker& maker,
                    HitRecord& record) {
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
  const auto rest = static_cast<std::uint64_t>(FinalCountOfCycle(Nmax) - n);
  record.repeats.push_back(Repeat{record.hits.size(), hitsAtSaved, length, rest / period,
                                  maker.OrderFree(record, hitsAtSaved, length)});
  // The partial pass: the first states of the cycle once more.
  maker.PlotAll(batch.kept, hits, first + saved, static_cast<std::size_t>(rest % period), record);
}

void PlotSamplePoints(const PointBatch& batch, const OrbitSettings& settings,
                      const PixelMapping& pixels, float OrbitMode, HitRecord& record,
                      const HitPieces* pieces) {
  const HitMaker maker(pixels, settings.kernels);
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
    const PointOutcome& outcome = batch.outcomes[i];
    if (outcome.failed) std::rethrow_exception(batch.FailureOf(i));
    if (outcome.OrbitClass != OrbitMode) continue;
    if (outcome.kept) {
      PlotKeptStates(batch, outcome, &hits, settings.Nmax, maker, record);
    } else {
      RecordOrbit(batch.CReal, batch.CImags[i], settings, pixels, record, pieces);
    }
  }
}

void RecordOrbit(float CReal, float CImag, const OrbitSettings& settings,
                 const PixelMapping& pixels, HitRecord& record, const HitPieces* pieces) {
  const float Nmax = settings.Nmax;
  const HitMaker maker(pixels, settings.kernels);
  float n = 0;
  State z{CReal, CImag};
  CycleFinder cycle;
  cycle.saved = z;
  std::size_t hitsAtSaved = record.hits.size();
  // False once hits made after the saved point have been handed on: a
  // cycle found then is not in the record to be repeated.
  bool savedHeld = true;
  StepTally tally{settings};
  const auto plot = [&](const State& state) {
    maker.Plot(state, record);
    if (pieces != nullptr && record.hits.size() >= pieces->most) {
      pieces->take(record);
      savedHeld = false;
    }
  };
  bool stalled = false;
  while (Nmax > n) {
    PollStop(settings, ++tally.steps);
    // From here on the count stays put: nothing of an endless loop is plotted.
    if (n == kCountLimit && !stalled) {
      RaiseIfNeverEscapes(z, CReal, CImag, settings, tally);
      stalled = true;
    }
    n = NextCount(n);
    const bool bounded = Step(z, CReal, CImag);
    plot(z);
    if (!bounded) return;
    if (cycle.Found(z)) {
      // The points after the saved one up to this one repeat for ever: the
      // loop goes on to the final count making whole passes over them and
      // then part of one.
      const auto period = static_cast<std::uint64_t>(cycle.length);
      auto rest = static_cast<std::uint64_t>(FinalCountOfCycle(Nmax) - n);
      const auto step = [&] {
        PollStop(settings, ++tally.steps);
        Step(z, CReal, CImag);
        plot(z);
      };
      if (!savedHeld && rest >= period) {
        // Handed on: the first pass over the cycle is made once more, from
        // this point of it, to be repeated.
        hitsAtSaved = record.hits.size();
        savedHeld = true;
        for (std::uint64_t i = 0; i < period; ++i) step();
        rest -= period;
      }
      if (savedHeld) {
        const std::size_t begin = hitsAtSaved;
        const std::size_t length = record.hits.size() - begin;
        record.repeats.push_back(Repeat{record.hits.size(), begin, length, rest / period,
                                        maker.OrderFree(record, begin, length)});
        rest %= period;
      }
      // The partial pass: the first points of the cycle once more. Or, for a
      // pass too long to be held, every point of the passes left.
      for (std::uint64_t i = 0; i < rest; ++i) step();
      // A count that stalls fails after the points up to the stall.
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      return;
    }
    if (cycle.length == 0) {
      hitsAtSaved = record.hits.size();
      savedHeld = true;
    }
  }
}

}  // namespace nebula
