// The test traces of sample points, many orbits stepped side by side so that
// their independent steps fill the processor's vector units. A pass that the
// double shortcut proves plain is made for all such lanes at once; any other
// pass goes through the one-orbit rules for its lane. Points of several runs
// of the sampling order may be traced together, so that the lanes never run
// dry while one run's last long orbits finish.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

#include "render/orbit/double_step.h"
#include "render/orbit/trace_settings.h"

namespace nebula {

// What the test trace of one sample point found. Small and plain: a batch
// has one for every point, and most are written once and read once. A kept
// list holds far fewer than 2^32 states.
struct PointOutcome {
  float OrbitClass = 0;
  std::uint32_t first = 0;  // its kept states start here in the batch's list
  std::uint32_t count = 0;
  std::uint32_t period = 0;  // not 0: the last `period` kept states repeat for ever
  bool kept = false;
  bool failed = false;  // the trace failed: its class is unknown, its failure is kept apart
};

// A run of sample points with one value of cr, and what their test traces
// found. The states of an orbit with the lanes' `keepClass` that ends, or is
// found to cycle, within its first states are kept: its plot trace would step
// through the very same states.
struct PointBatch {
  float CReal = 0;
  std::vector<float> CImags;
  std::vector<PointOutcome> outcomes;
  std::vector<std::pair<std::size_t, std::exception_ptr>> failures;  // with their points
  std::vector<State> kept;
  std::vector<std::uint32_t> traced;  // the points left to the lanes
  std::size_t unfinished = 0;
  bool returned = false;  // Run has handed it back: the lanes are done with it

  std::exception_ptr FailureOf(std::size_t point) const;
};

// A keepClass that no orbit has: no states are kept.
inline constexpr float kKeepNone = -1.0f;

struct LaneStates;

class OrbitLanes {
 public:
  OrbitLanes(const OrbitSettings& settings, float keepClass);
  ~OrbitLanes();
  OrbitLanes(const OrbitLanes&) = delete;
  OrbitLanes& operator=(const OrbitLanes&) = delete;

  // Queues the points of `batch`; it must stay in place until it is returned.
  void Add(PointBatch& batch);
  // Traces until a batch is complete and returns it; nullptr once fewer than
  // `feedBelow` points wait (so that more can be added before the lanes run
  // dry) or when no batch is left. Throws TraceStopped when the settings'
  // stop flag is raised.
  PointBatch* Run(std::size_t feedBelow = 0);
  // Lanes enough to keep every one busy.
  static std::size_t LaneCount();

 private:
  struct Queued {
    PointBatch* batch;
    std::size_t next;
  };

  void FullPass(std::size_t l, std::size_t row);
  void Finish(std::size_t l, float count, bool whole, std::uint64_t period = 0);
  void Refill(std::size_t l, std::int64_t first);

  const OrbitSettings& settings_;
  float keepClass_;
  bool trapsWanted_;
  std::unique_ptr<LaneStates> lanes_;
  std::deque<Queued> queue_;
  std::vector<PointBatch*> done_;
  std::size_t waiting_ = 0;
  std::size_t running_ = 0;
  std::int64_t pass_ = 0;
  std::uint64_t steps_ = 0;
};

// The test traces of (CReal, CImags[i]) in `batch`, all at once.
void ClassifyBatch(const OrbitSettings& settings, float keepClass, PointBatch& batch);

// TraceOrbit in test mode: the OrbitClass.
float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings);

}  // namespace nebula
