#include "render/orbit/cycle_proof.h"

#include <algorithm>

#include "console/break_flag.h"
#include "console/runtime_error.h"
#include "render/orbit/orbit_places.h"
#include "render/orbit/trap_disks.h"

namespace nebula {

namespace {

// The one look-ahead past the count's stall, for the exact loop and its fast
// form: follows the orbit on from z with `stepOn` (false once it escapes),
// calling `poll` before every step and plotting nothing. An orbit whose
// state repeats bit for bit, or that is inside a trap disk, never escapes:
// the loop would never end, so it fails here. Returns when the orbit
// escapes; one that does neither runs on, as the loop would.
template <typename StepOn, typename Poll>
void LookPastTheStall(State z, float CReal, float CImag, StepOn stepOn, Poll poll) {
  const TrapDisk trap = TrapDiskFor(CReal, CImag);
  CycleFinder cycle;
  cycle.saved = z;
  while (!trap.Holds(z.zr, z.zi)) {
    poll();
    if (!stepOn(z)) return;
    if (cycle.Found(z)) break;
  }
  RaiseCountStall();
}

}  // namespace

void RaiseCountStall() {
  RaiseRuntimeError(ErrorCode::Overflow, places::kOrbitCount);
}

void RaiseIfNeverEscapes(OrbitPoint z, float CReal, float CImag) {
  const auto exactStep = [&](State& state) {
    float r = 0;
    const OrbitPoint next = OrbitStep({state.zr, state.zi}, CReal, CImag, r);
    state = {next.zr, next.zi};
    return r < 2;
  };
  LookPastTheStall({z.zr, z.zi}, CReal, CImag, exactStep, [] { CheckBreak(); });
}

void RaiseIfNeverEscapes(State z, float CReal, float CImag, const OrbitSettings& settings,
                         StepTally& tally) {
  const auto fastStep = [&](State& state) { return Step(state, CReal, CImag); };
  LookPastTheStall(z, CReal, CImag, fastStep, [&] { PollStop(settings, ++tally.steps); });
}

namespace {

// Why a run of plain steps ended: at its end, at a step that the double
// shortcut leaves unproven (not made), after a state that may lie outside,
// or after the state that repeats the cycle finder's.
enum class RunEnd { kRoom, kUnproven, kNearEscape, kCycle };

// TraceStates's steps from z while they are plain, `most` at most: Step's
// double shortcut where it proves both singles and the state surely lies
// inside, the loop's count and cycle finder along. Out of line and calling
// nothing, so that the orbit stays in registers (inlined beside the calls
// of the other steps, it went through memory at every step); writes the
// states to `out` and adds them to `steps`.
[[gnu::noinline]] RunEnd PlainSteps(State& orbit, float CReal, float CImag, float Nmax,
                                    float& count, CycleFinder& finder, State* out, std::size_t most,
                                    std::size_t& steps) {
  State z = orbit;
  float n = count;
  CycleFinder cycle = finder;
  RunEnd end = RunEnd::kRoom;
  std::size_t k = 0;
  while (k < most && Nmax > n) {
    const DoubleSums sums = SumsOf(z, CReal, CImag);
    State next;
    if (!TrustedSingle(sums.real, sums.difference, next.zr) ||
        !TrustedSingle(sums.imag, sums.product, next.zi)) {
      end = RunEnd::kUnproven;
      break;
    }
    n = NextCount(n);
    z = next;
    out[k++] = z;
    if (!(SquaredModulus(z) < kEscapeBelow)) {
      end = RunEnd::kNearEscape;
      break;
    }
    if (cycle.Found(z)) {
      end = RunEnd::kCycle;
      break;
    }
  }
  orbit = z;
  count = n;
  finder = cycle;
  steps += k;
  return end;
}

constexpr std::uint32_t kPollEvery = 4096;  // PollStop's

}  // namespace

bool TraceStates(float CReal, float CImag, const OrbitSettings& settings,
                 std::vector<State>& states, std::uint64_t& period) {
  const float Nmax = settings.Nmax;
  float n = 0;
  State z{CReal, CImag};
  CycleFinder cycle;
  cycle.saved = z;
  StepTally tally{settings};
  period = 0;
  std::size_t kept = 0;
  // The orbit ends at its kept-th state, `cycled` when that one repeats.
  const auto ends = [&](bool cycled) {
    states.resize(kept);
    if (cycled) {
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      period = static_cast<std::uint64_t>(cycle.length);
    }
    return true;
  };
  while (Nmax > n) {
    if (kept == kMostTracedStates) return false;
    if (kept == states.size()) {
      states.resize(std::min(kMostTracedStates, std::max<std::size_t>(4096, 2 * kept)));
    }
    // Plain steps up to the next one that polls, in registers.
    const std::size_t polled = (tally.steps + 1) % kPollEvery;
    if (polled != 0) {
      std::size_t made = 0;
      const RunEnd end = PlainSteps(z, CReal, CImag, Nmax, n, cycle, states.data() + kept,
                                    std::min(states.size() - kept, kPollEvery - polled), made);
      kept += made;
      tally.steps += static_cast<std::uint32_t>(made);
      if (end == RunEnd::kCycle) return ends(true);
      if (end == RunEnd::kNearEscape) {
        if (!ExtendedBounded(z.zr, z.zi, SquaredModulus(z))) return ends(false);
        if (cycle.Found(z)) return ends(true);
      }
      if (end != RunEnd::kUnproven) continue;
    }
    // Any other step as the loop makes it.
    PollStop(settings, ++tally.steps);
    n = NextCount(n);
    const bool bounded = Step(z, CReal, CImag);
    states[kept++] = z;
    if (!bounded) return ends(false);
    if (cycle.Found(z)) return ends(true);
  }
  return ends(false);
}

void TraceFirstStates(float CReal, float CImag, const OrbitSettings& settings, std::size_t count,
                      std::vector<State>& states) {
  float n = 0;
  State z{CReal, CImag};
  // Its finds end a run of plain steps, and nothing else.
  CycleFinder cycle;
  cycle.saved = z;
  StepTally tally{settings};
  states.resize(count);
  std::size_t kept = 0;
  while (kept < count) {
    const std::size_t polled = (tally.steps + 1) % kPollEvery;
    if (polled != 0) {
      std::size_t made = 0;
      const RunEnd end = PlainSteps(z, CReal, CImag, settings.Nmax, n, cycle, states.data() + kept,
                                    std::min(count - kept, kPollEvery - polled), made);
      kept += made;
      tally.steps += static_cast<std::uint32_t>(made);
      if (end != RunEnd::kUnproven) continue;
    }
    PollStop(settings, ++tally.steps);
    n = NextCount(n);
    Step(z, CReal, CImag);
    states[kept++] = z;
  }
}

}  // namespace nebula
