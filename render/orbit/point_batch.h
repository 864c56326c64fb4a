// A batch of sample points of one cr, and what their test traces found:
// what the lanes and the quick escapes fill in and the hits room plots from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <utility>
#include <vector>

#include "render/orbit/double_step.h"

namespace nebula {

// What the test trace of one sample point found. Small and plain: a batch
// has one for every point, and most are written once and read once. A kept
// list holds far fewer than 2^32 states.
struct PointOutcome {
  float OrbitClass = 0;
  // Its kept states start here in the batch's list; not kept, its kept
  // tail in the batch's tails.
  std::uint32_t first = 0;
  std::uint32_t count = 0;
  std::uint32_t period = 0;  // not 0: the last `period` kept states repeat for ever
  std::uint32_t head = 0;    // with a tail: the states before it, not kept
  bool kept = false;
  bool failed = false;  // the trace failed: its class is unknown, its failure is kept apart
};

// A run of sample points with one value of cr, and what their test traces
// found. The states of an orbit with the lanes' `keepClass` that ends, or is
// found to cycle, within its first states are kept: its plot trace would step
// through the very same states. Of a longer one that ends, the lanes may
// keep the last states, its tail, so that only the states before it need to
// be traced again.
struct PointBatch {
  float CReal = 0;
  std::vector<float> CImags;
  std::vector<PointOutcome> outcomes;
  std::vector<std::pair<std::size_t, std::exception_ptr>> failures;  // with their points
  std::vector<State> kept;
  std::vector<State> tails;
  std::vector<std::uint32_t> traced;  // the points left to the lanes
  // The orbit steps of the sample points of the batch's stretch of the grid
  // left out of CImags: their orbits escape at once and leave nothing in
  // the image (CopySeenPoints).
  std::uint64_t unseenSteps = 0;
  std::size_t unfinished = 0;
  bool returned = false;  // Run has handed it back: the lanes are done with it

  // Empties the batch for another run of points, keeping the room its
  // lists took.
  void Reuse() {
    CReal = 0;
    CImags.clear();
    failures.clear();
    unseenSteps = 0;
    unfinished = 0;
    returned = false;
  }

  std::exception_ptr FailureOf(std::size_t point) const {
    for (const auto& [failed, failure] : failures) {
      if (failed == point) return failure;
    }
    return nullptr;
  }
};

// The kept states the lanes make room for in every batch, by its points.
inline constexpr std::size_t kKeptRoomPerPoint = 4;

// A keepClass that no orbit has: no states are kept.
inline constexpr float kKeepNone = -1.0f;

}  // namespace nebula
