#include "render/orbit/cycle_proof.h"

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

}  // namespace nebula
