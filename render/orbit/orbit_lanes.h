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
#include <memory>
#include <vector>

#include "render/orbit/point_batch.h"
#include "render/orbit/trace_settings.h"
#include "render/orbit/trap_disks.h"

namespace nebula {

struct LaneStates;

class OrbitLanes {
 public:
  // With `keepTails`, orbits of the keepClass too long to be kept whole
  // keep their tails (PointBatch).
  OrbitLanes(const OrbitSettings& settings, float keepClass, bool keepTails = false);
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

  void FullPass(std::size_t l, std::size_t row, bool stepInRow);
  void Finish(std::size_t l, float count, bool whole, std::uint64_t period = 0);
  void KeepTail(std::size_t l, std::size_t steps, PointBatch& batch, PointOutcome& outcome);
  void Refill(std::size_t l, std::int64_t first);

  const OrbitSettings& settings_;
  float keepClass_;
  bool keepTails_;
  bool trapsWanted_;
  std::unique_ptr<LaneStates> lanes_;
  std::deque<Queued> queue_;
  // The trap disks of the queued points, in the order the lanes take them,
  // from nextTrap_ on (when trapsWanted_).
  std::vector<TrapDisk> traps_;
  std::size_t nextTrap_ = 0;
  std::vector<PointBatch*> done_;
  std::size_t waiting_ = 0;
  std::size_t running_ = 0;
  std::int64_t pass_ = 0;
  std::uint64_t steps_ = 0;
};

// The test traces of (CReal, CImags[i]) in `batch`, all at once.
void ClassifyBatch(const OrbitSettings& settings, float keepClass, PointBatch& batch,
                   bool keepTails = false);

// TraceOrbit in test mode: the OrbitClass.
float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings);

}  // namespace nebula
