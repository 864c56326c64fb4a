#include "render/orbit/quick_escapes.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <vector>

#include "render/orbit/cycle_proof.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/quick_escape_group.h"

namespace nebula {

namespace {

// What an escape after step `at` means, worked out once for every step a
// group can end at: index 0 stands for a point left to the lanes, whose
// outcome keeps its starting class.
struct EscapeClasses {
  EscapeClasses(float Nmax, float keepClass) {
    classOf[0] = PointOutcome{}.OrbitClass;
    kept[0] = false;
    for (std::size_t at = 1; at <= kQuickSteps; ++at) {
      classOf[at] = static_cast<float>(at) == Nmax ? kInsideOrbit : kOutsideOrbit;
      kept[at] = classOf[at] == keepClass;
    }
  }

  std::array<float, kQuickSteps + 1> classOf;
  std::array<bool, kQuickSteps + 1> kept;
};

}  // namespace

std::uint64_t TraceQuickEscapes(PointBatch& batch, float Nmax, float keepClass, KernelBuild kernels,
                                std::vector<TrapDisk>* traps) {
  std::vector<std::uint32_t>& left = batch.traced;
  const std::size_t count = batch.CImags.size();
  // Room for every point; cut back to those left at the end.
  left.resize(count);
  // The unseen escapes made their steps, as their test traces would.
  std::uint64_t steps = batch.unseenSteps;
  // Step k is made while Nmax > k - 1: with Nmax at least kQuickSteps,
  // every one of the first steps is.
  if (!(Nmax >= static_cast<float>(kQuickSteps))) {
    std::iota(left.begin(), left.end(), std::uint32_t{0});
    if (traps != nullptr) {
      const std::size_t first = traps->size();
      traps->resize(first + count);
      TrapDisksFor(batch.CReal, batch.CImags.data(), count, traps->data() + first, kernels);
    }
    return steps;
  }
  const EscapeClasses classes(Nmax, keepClass);
  // Past the count's stall a trapped orbit fails: the lanes find it so.
  const bool trapsEnd = traps != nullptr && !CountStallsInCycle(Nmax);
  const float trappedClass = ClassOfBoundedOrbit(Nmax);
  std::uint32_t* next = left.data();
  for (std::size_t g = 0; g < count; g += kQuickPoints) {
    const std::size_t lanes = std::min(kQuickPoints, count - g);
    double ci[kQuickPoints];
    for (std::size_t i = 0; i < kQuickPoints; ++i) ci[i] = batch.CImags[g + std::min(i, lanes - 1)];
    QuickGroup group;
    QuickEscapeGroup(kernels, batch.CReal, ci, group);
    // The disks of the group's points left to the lanes, made together.
    std::array<TrapDisk, kQuickPoints> disks;
    if (traps != nullptr) {
      std::array<float, kQuickPoints> open;
      std::size_t opened = 0;
      for (std::size_t i = 0; i < lanes; ++i) {
        open[opened] = batch.CImags[g + i];
        opened += group.escapedAt[i] == 0 ? 1 : 0;
      }
      TrapDisksFor(batch.CReal, open.data(), opened, disks.data(), kernels);
    }
    std::size_t disk = 0;
    // The group's kept states take one stretch of the batch's list.
    std::size_t states = 0;
    for (std::size_t i = 0; i < lanes; ++i) {
      const auto at = static_cast<std::size_t>(group.escapedAt[i]);
      steps += static_cast<std::uint64_t>(group.made[i]);
      // Written for every point, kept for those left to the lanes.
      *next = static_cast<std::uint32_t>(g + i);
      batch.outcomes[g + i].OrbitClass = classes.classOf[at];
      if (at == 0 && traps != nullptr) {
        // Its steps so far all proven and inside: its states are the orbit's
        // own, and once in the disk (a 2-cycle's in every other step) the
        // orbit stays bounded for ever.
        const TrapDisk trap = disks[disk++];
        constexpr std::size_t kLast = kQuickSteps - 1;
        if (trapsEnd && group.made[i] == static_cast<std::int64_t>(kQuickSteps) &&
            (trap.Holds(group.zr[kLast][i], group.zi[kLast][i]) ||
             trap.Holds(group.zr[kLast - 1][i], group.zi[kLast - 1][i]))) {
          batch.outcomes[g + i].OrbitClass = trappedClass;
          continue;
        }
        traps->push_back(trap);
      }
      next += at == 0 ? 1 : 0;
      if (classes.kept[at]) states += at;
    }
    if (states == 0) continue;
    // Gathered on the stack and appended in one copy: a resize would fill
    // them with zeros first, and a push per state checks the room each time.
    std::array<State, kQuickSteps * kQuickPoints> gathered;
    std::vector<State>& kept = batch.kept;
    const std::size_t start = kept.size();
    std::size_t filled = 0;
    for (std::size_t i = 0; i < lanes; ++i) {
      const auto at = static_cast<std::size_t>(group.escapedAt[i]);
      if (!classes.kept[at]) continue;
      PointOutcome& outcome = batch.outcomes[g + i];
      outcome.kept = true;
      outcome.first = static_cast<std::uint32_t>(start + filled);
      outcome.count = static_cast<std::uint32_t>(at);
      for (std::size_t k = 0; k < at; ++k) {
        gathered[filled + k] = State{group.zr[k][i], group.zi[k][i]};
      }
      filled += at;
    }
    kept.insert(kept.end(), gathered.begin(),
                gathered.begin() + static_cast<std::ptrdiff_t>(filled));
  }
  left.resize(static_cast<std::size_t>(next - left.data()));
  return steps;
}

}  // namespace nebula
