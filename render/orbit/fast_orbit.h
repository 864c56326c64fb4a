// The orbit of one sample point, traced for a parallel render: the same steps,
// values and failures as TraceOrbit, with two exact shortcuts. The escape
// test compares the squared modulus with a threshold instead of rounding a
// square root (the same outcome for every value), and a bounded orbit whose
// state (zr, zi) repeats bit for bit is known to cycle for ever, so it is not
// followed to Nmax step by step.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "render/hits/hit_record.h"
#include "render/orbit/orbit_shortcuts.h"
#include "render/orbit/trace_orbit.h"

namespace nebula {

// Thrown out of a trace when the render is being abandoned.
struct TraceStopped {};

struct OrbitSettings {
  float Nmax = 0;
  std::int16_t BitmapSize = 0;
  float ZoomFactor = 0;
  const std::atomic<bool>* stop = nullptr;  // polled now and then in long orbits
  // Called where `stop` is polled, on the tracing thread: the committing
  // thread, when it traces, commits and shows its progress there. It may
  // throw to end the trace.
  const std::function<void()>* poll = nullptr;
  std::uint64_t* steps = nullptr;  // when set, counts the orbit steps computed
};

// PixelFor, computed in double precision where that provably gives the same
// pixel, and by PixelFor itself elsewhere.
PixelPosition QuickPixelFor(OrbitPoint z, std::int16_t BitmapSize, float ZoomFactor);

// TraceOrbit in test mode: the OrbitClass.
float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings);

struct TestBatch;

// The plot traces of a batch whose test traces are done, in sampling order:
// the hits of every point whose class is OrbitMode, up to the first failure,
// which is then raised.
void PlotSamplePoints(const TestBatch& batch, const OrbitSettings& settings, float OrbitMode,
                      HitRecord& record);

class PairTally;
class HitFolder;
struct FoldedHits;

// Where the plot traces of batches go when they are tallied, with the room
// they take.
struct TallyTarget {
  PairTally* tally = nullptr;   // the hits away from the centre pair
  HitFolder* folder = nullptr;  // folds the orbits that are not tallied directly
  // Its counts go on to the tally; the centre pair's hits stay, in order.
  FoldedHits* folded = nullptr;
  HitRecord scratch;
  std::vector<std::uint32_t> keys;
  std::vector<State> traced;  // an orbit too long for the lanes to keep, traced again
  std::vector<std::uint32_t> tracedKeys;
};

// PlotSamplePoints into a tally: the same hits, the centre pair's in order.
// A failure leaves the tally with part of the batch's hits.
void TallySamplePoints(const TestBatch& batch, const OrbitSettings& settings, float OrbitMode,
                       TallyTarget& target);

// TraceOrbit in plot mode: appends the orbit's hits to `record` (hits made
// before a failure stay in it, then the failure is raised).
void RecordOrbit(float CReal, float CImag, const OrbitSettings& settings, HitRecord& record);

}  // namespace nebula
