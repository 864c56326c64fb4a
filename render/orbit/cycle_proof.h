// Cycle proofs: an orbit whose state repeats bit for bit is known to cycle
// for ever, so the loop's end is known without stepping to Nmax: its final
// count, its class, and where the single count stalls first.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/orbit/double_step.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/trace_settings.h"

namespace nebula {

// The count reaches 2^24 and then stops advancing: past it only an escape
// ends the loop, and an orbit proven never to escape fails there.
inline constexpr float kCountLimit = 16777216.0f;

[[noreturn]] void RaiseCountStall();

// The count after a pass: TraceOrbit's n <- n + 1, which rounds back to
// kCountLimit once it is there.
inline float NextCount(float n) {
  return n + 1.0f;
}

// Once the orbit is known to cycle for ever, the loop runs on until n is no
// longer below Nmax: to ceil(Nmax), unless the count stalls at 2^24 first.
inline bool CountStallsInCycle(float Nmax) {
  return std::ceil(Nmax) > kCountLimit;
}
inline float FinalCountOfCycle(float Nmax) {
  return std::min(std::ceil(Nmax), kCountLimit);
}
// The class of an orbit known to stay bounded for ever, from that count.
inline float ClassOfBoundedOrbit(float Nmax) {
  return FinalCountOfCycle(Nmax) == Nmax ? kInsideOrbit : kOutsideOrbit;
}

// The length of the cycle finder's next window. Brent's method doubles it;
// growing it by a quarter finds a cycle sooner after the orbit has settled
// into it (about an eighth of the transient too late instead of about a half),
// and a cycle is still found once the windows outgrow its period.
inline std::uint64_t NextWindow(std::uint64_t window) {
  return window + window / 4 + 1;
}

// Brent's cycle finder over the orbit's states: `saved` is compared with
// every later state until the window runs out, then moves on.
struct CycleFinder {
  State saved{};
  std::uint64_t power = 1;
  std::uint64_t length = 0;

  // Returns true when `z` repeats the saved state: the orbit cycles with
  // period `length`.
  bool Found(const State& z) {
    ++length;
    if (z == saved) return true;
    if (length == power) {
      saved = z;
      power = NextWindow(power);
      length = 0;
    }
    return false;
  }
};

// The look-ahead of the exact loop where the count stops advancing (see
// exact_step.h), made with the double shortcut and polling the settings'
// stop and hook as the orbit goes on: raises the count's stall when the
// orbit from z never escapes, returns when it escapes.
void RaiseIfNeverEscapes(State z, float CReal, float CImag, const OrbitSettings& settings,
                         StepTally& tally);

// Orbits longer than this are not kept by TraceStates.
inline constexpr std::size_t kMostTracedStates = std::size_t{1} << 20;

// The states of the orbit of (CReal, CImag) as the loop steps through them,
// up to the orbit's end or, when it settles into a cycle, to the end of its
// first pass over the cycle, whose period is then set (else 0). False for an
// orbit longer than kMostTracedStates. Fails as the loop does, though a
// count that stalls in a cycle fails before its states.
bool TraceStates(float CReal, float CImag, const OrbitSettings& settings,
                 std::vector<State>& states, std::uint64_t& period);

// The first `count` states of the orbit of (CReal, CImag), as TraceStates
// keeps them, for an orbit known to go on past them: neither its end nor a
// cycle is looked for.
void TraceFirstStates(float CReal, float CImag, const OrbitSettings& settings, std::size_t count,
                      std::vector<State>& states);

}  // namespace nebula
