// What a fast trace of orbits is given besides its points: the iteration
// limit, the build of the vector kernels to run, and the hooks by which a
// long trace is stopped, shows progress and counts its steps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "render/orbit/kernel_builds.h"

namespace nebula {

// Thrown out of a trace when the render is being abandoned.
struct TraceStopped {};

struct OrbitSettings {
  float Nmax = 0;
  const std::atomic<bool>* stop = nullptr;  // polled now and then in long orbits
  // Called where `stop` is polled, on the tracing thread: the committing
  // thread, when it traces, commits and shows its progress there. It may
  // throw to end the trace.
  const std::function<void()>* poll = nullptr;
  std::uint64_t* steps = nullptr;  // when set, counts the orbit steps computed
  KernelBuild kernels = ProcessorKernels();
};

// Polls the settings' stop flag and hook once every 4096 steps of an orbit.
inline void PollStop(const OrbitSettings& settings, std::uint32_t steps) {
  constexpr std::uint32_t kStopPollMask = 4095;
  if ((steps & kStopPollMask) != 0) return;
  if (settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed)) {
    throw TraceStopped{};
  }
  if (settings.poll != nullptr) (*settings.poll)();
}

// Adds the steps of one trace to the settings' counter, however it ends.
struct StepTally {
  const OrbitSettings& settings;
  std::uint32_t steps = 0;
  ~StepTally() {
    if (settings.steps != nullptr) *settings.steps += steps;
  }
};

}  // namespace nebula
