#include "render/orbit/cycle_proof.h"

#include "console/runtime_error.h"
#include "render/orbit/orbit_places.h"

namespace nebula {

void RaiseCountStall() {
  RaiseRuntimeError(ErrorCode::Overflow, places::kOrbitCount);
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
