// The lanes' vector kernel (see kernel_builds.h) and the states it steps:
// the lanes of OrbitLanes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "render/orbit/kernel_builds.h"

namespace nebula {

struct PointBatch;

// Lanes in groups of four: four doubles per vector. Several groups give the
// processor independent chains of steps to overlap.
inline constexpr std::size_t kLaneWidth = 4;
inline constexpr std::size_t kLaneGroups = 4;
inline constexpr std::size_t kLanes = kLaneWidth * kLaneGroups;
// Rows of states kept per lane: an orbit that ends within them is plotted
// from them, not traced a second time. More rows would plot more long
// orbits from them, but every batch then holds their kept states too: 8192
// rows cost a StepFact 1 Buddhabrot 28 MiB and gained no time on all cores.
inline constexpr std::size_t kLaneRows = 2048;

// Every lane's orbit, one array per quantity (singles held as doubles), and
// the last kLaneRows states of every lane, a row per pass. A row holds each
// group's four real parts and then its four imaginary ones, so that a
// lane's state lies in one cache line: a lane's states are read down the
// rows when its orbit is kept.
struct alignas(64) LaneStates {
  double zr[kLanes];
  double zi[kLanes];
  double cr[kLanes];
  double ci[kLanes];
  double n[kLanes];
  std::int64_t savedR[kLanes];  // the cycle finder's saved state, as bits
  std::int64_t savedI[kLanes];
  std::int64_t length[kLanes];
  std::int64_t power[kLanes];
  std::int64_t active[kLanes];  // -1 while the lane traces a point
  double trapR[kLanes];         // the lane's trap disk
  double trapI[kLanes];
  double trapRadiusSquared[kLanes];
  float rows[kLaneRows][2 * kLanes];
  std::array<PointBatch*, kLanes> batch{};
  std::array<std::size_t, kLanes> point{};
  std::array<std::int64_t, kLanes> start{};  // the lane's first pass

  // The parts of lane l's state in a row; those of the group from lane `at`
  // (a multiple of kLaneWidth) on, side by side.
  float& RowReal(std::size_t row, std::size_t l) { return rows[row][RealAt(l)]; }
  float& RowImag(std::size_t row, std::size_t l) { return rows[row][RealAt(l) + kLaneWidth]; }
  float RowReal(std::size_t row, std::size_t l) const { return rows[row][RealAt(l)]; }
  float RowImag(std::size_t row, std::size_t l) const { return rows[row][RealAt(l) + kLaneWidth]; }
  float* GroupReals(std::size_t row, std::size_t at) { return rows[row] + 2 * at; }
  float* GroupImags(std::size_t row, std::size_t at) { return rows[row] + 2 * at + kLaneWidth; }

 private:
  static constexpr std::size_t RealAt(std::size_t l) { return 2 * l - l % kLaneWidth; }
};

// The most passes of one LaneBlock.
inline constexpr std::size_t kMostBlockSteps = 32;

// A block of up to `steps` (1 to kMostBlockSteps) plain passes of every busy
// lane, its states held in vector registers between them. A pass is plain
// when the loop goes on below min(Nmax, 2^24), both parts of the step are
// known (proven by the double shortcut or, where it fails and nothing can
// overflow, made by the exact step), the point surely stays inside, does not
// repeat the cycle finder's saved state and, in the block's last two passes
// (a 2-cycle's disks take turns), stays out of its trap disk. Step k writes
// row (firstRow + k) mod kLaneRows. Sets made[l] to the plain passes lane l
// made and returns the busy lanes (bit l) that stopped before `steps`: their
// state, count and window are those before the first pass that was not
// plain, which the one-orbit rules then make; their rows from there on hold
// none of their states, but for the row of that pass itself, which holds the
// state its step makes (or an infinite part where the step overflows) unless
// the lane is in `unmade` (the step was neither proven nor made by the exact
// step). At the end a lane whose window is full moves its
// saved state to its current one. Testing the trap disk and moving the saved
// state once a block stays exact: an orbit inside a trap disk or a cycle
// stays bounded and in it, so it is only found a few passes later.
std::uint32_t LaneBlock(KernelBuild build, LaneStates& s, std::size_t firstRow, std::size_t steps,
                        float Nmax, std::uint8_t* made, std::uint32_t& unmade);

}  // namespace nebula
