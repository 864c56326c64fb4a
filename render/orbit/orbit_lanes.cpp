#include "render/orbit/orbit_lanes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>

#include "render/orbit/cycle_proof.h"
#include "render/orbit/exact_step.h"
#include "render/orbit/lane_kernels.h"
#include "render/orbit/quick_escapes.h"
#include "render/orbit/trap_disks.h"

namespace nebula {

namespace {

constexpr std::int64_t kStopPollMask = 1023;
// Passes per block of the lane kernel. Blocks fill the rows, and a point
// starts with a block.
constexpr std::size_t kBlockSteps = 32;
static_assert(kLaneRows % kBlockSteps == 0 && (kStopPollMask + 1) % kBlockSteps == 0 &&
              kBlockSteps <= kMostBlockSteps);

// Appends lane l's states of `count` rows from row `first` on to `to`. One
// at a time, as a resize would first fill every new state with zeros: the
// kept list grows into memory not yet in the cache.
void AppendLaneRows(const LaneStates& s, std::size_t l, std::size_t first, std::size_t count,
                    std::vector<State>& to) {
  for (std::size_t k = 0; k < count; ++k)
    to.push_back(State{s.RowReal(first + k, l), s.RowImag(first + k, l)});
}

// Appends `count` of lane l's states to `to`, from its state `from` (counted
// from its first pass) on: the rows from that pass's to the last one's,
// and past the last row on from the first, two runs without wrapping.
void AppendLaneStates(const LaneStates& s, std::size_t l, std::size_t from, std::size_t count,
                      std::vector<State>& to) {
  const auto first =
      static_cast<std::size_t>(s.start[l] + static_cast<std::int64_t>(from)) % kLaneRows;
  const std::size_t head = std::min(count, kLaneRows - first);
  AppendLaneRows(s, l, first, head, to);
  AppendLaneRows(s, l, 0, count - head, to);
}

}  // namespace

OrbitLanes::OrbitLanes(const OrbitSettings& settings, float keepClass, bool keepTails)
    : settings_(settings),
      keepClass_(keepClass),
      keepTails_(keepTails),
      // A trapped orbit's states are not known to repeat, so they could not
      // be kept for its plot trace: traps serve orbits that are not plotted,
      // as no bounded one is when the count stalls.
      trapsWanted_(CountStallsInCycle(settings.Nmax) ||
                   ClassOfBoundedOrbit(settings.Nmax) != keepClass),
      lanes_(std::make_unique<LaneStates>()) {}

OrbitLanes::~OrbitLanes() {
  if (settings_.steps != nullptr) *settings_.steps += steps_;
}

void OrbitLanes::Add(PointBatch& batch) {
  batch.outcomes.assign(batch.CImags.size(), PointOutcome{});
  batch.failures.clear();
  batch.kept.clear();
  batch.tails.clear();
  // Room for a few states per point: most orbits that are kept escape in
  // a few steps.
  batch.kept.reserve(kKeptRoomPerPoint * batch.CImags.size());
  batch.returned = false;
  if (trapsWanted_) {
    traps_.erase(traps_.begin(), traps_.begin() + static_cast<std::ptrdiff_t>(nextTrap_));
    nextTrap_ = 0;
  }
  steps_ += TraceQuickEscapes(batch, settings_.Nmax, keepClass_, settings_.kernels,
                              trapsWanted_ ? &traps_ : nullptr);
  batch.unfinished = batch.traced.size();
  if (batch.unfinished == 0) {
    done_.push_back(&batch);
    return;
  }
  queue_.push_back(Queued{&batch, 0});
  waiting_ += batch.traced.size();
  for (std::size_t l = 0; l < kLanes && waiting_ > 0; ++l) {
    if (lanes_->active[l] == 0) Refill(l, pass_);
  }
}

std::size_t OrbitLanes::LaneCount() {
  return kLanes;
}

PointBatch* OrbitLanes::Run(std::size_t feedBelow) {
  while (done_.empty() && running_ > 0 && waiting_ >= feedBelow) {
    if ((pass_ & kStopPollMask) == 0) {
      if (settings_.stop != nullptr && settings_.stop->load(std::memory_order_relaxed)) {
        throw TraceStopped{};
      }
      if (settings_.poll != nullptr) (*settings_.poll)();
    }
    // A block of passes, each lane's plain ones in the kernel; a lane that
    // stops goes on through the full rules to the block's end, unless its
    // point is done (the next one starts with the next block).
    const std::int64_t first = pass_;
    std::uint8_t made[kLanes];
    std::uint32_t unmade = 0;
    const std::uint32_t stopped =
        LaneBlock(settings_.kernels, *lanes_, static_cast<std::size_t>(first) % kLaneRows,
                  kBlockSteps, settings_.Nmax, made, unmade);
    pass_ = first + static_cast<std::int64_t>(kBlockSteps) - 1;
    for (std::uint32_t left = stopped; left != 0; left &= left - 1) {
      const auto l = static_cast<std::size_t>(std::countr_zero(left));
      const auto row = [first](std::size_t k) {
        return static_cast<std::size_t>(first + static_cast<std::int64_t>(k)) % kLaneRows;
      };
      // The kernel made the step of the first of these passes, unless unmade.
      bool inRow = (unmade >> l & 1) == 0;
      for (std::size_t k = made[l];
           k < kBlockSteps && lanes_->active[l] != 0 && lanes_->start[l] <= pass_; ++k) {
        FullPass(l, row(k), std::exchange(inRow, false));
      }
    }
    ++pass_;
  }
  // The steps so far go to the counter now: a render shows its progress by it.
  if (settings_.steps != nullptr) *settings_.steps += std::exchange(steps_, 0);
  if (done_.empty()) return nullptr;
  PointBatch* batch = done_.back();
  done_.pop_back();
  batch->returned = true;
  return batch;
}

// A pass through the full rules of the one-orbit trace, for lane `l`; with
// `stepInRow`, the kernel has made its step, whose state `row` holds.
void OrbitLanes::FullPass(std::size_t l, std::size_t row, bool stepInRow) {
  LaneStates& s = *lanes_;
  PointOutcome& outcome = s.batch[l]->outcomes[s.point[l]];
  const float Nmax = settings_.Nmax;
  auto n = static_cast<float>(s.n[l]);
  try {
    if (!(Nmax > n)) {
      outcome.OrbitClass = n == Nmax ? kInsideOrbit : kOutsideOrbit;
      return Finish(l, n, true);
    }
    n = NextCount(n);
    State z{static_cast<float>(s.zr[l]), static_cast<float>(s.zi[l])};
    const State inRow = stepInRow ? State{s.RowReal(row, l), s.RowImag(row, l)} : State{};
    const double quick = SquaredModulus(inRow);
    bool bounded;
    if (stepInRow && quick < kRootFarFromOverflow) {
      // The state Step would make, and its escape test; a step that
      // overflows is made again to fail as it does.
      z = inRow;
      bounded = StaysInside(z, quick);
    } else {
      bounded = Step(z, static_cast<float>(s.cr[l]), static_cast<float>(s.ci[l]));
    }
    s.zr[l] = z.zr;
    s.zi[l] = z.zi;
    s.n[l] = n;
    s.RowReal(row, l) = z.zr;
    s.RowImag(row, l) = z.zi;
    if (!bounded) {
      outcome.OrbitClass = n == Nmax ? kInsideOrbit : kOutsideOrbit;
      return Finish(l, n, true);
    }
    ++s.length[l];
    const State saved{static_cast<float>(std::bit_cast<double>(s.savedR[l])),
                      static_cast<float>(std::bit_cast<double>(s.savedI[l]))};
    const bool cycles = z == saved;
    const TrapDisk trap{s.trapR[l], s.trapI[l], s.trapRadiusSquared[l]};
    if (cycles || trap.Holds(z.zr, z.zi)) {
      // Bounded for ever: the loop runs on to its final count, or for ever
      // once the count stalls.
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      outcome.OrbitClass = ClassOfBoundedOrbit(Nmax);
      return Finish(l, n, false, cycles ? static_cast<std::uint64_t>(s.length[l]) : 0);
    }
    if (s.length[l] == s.power[l]) {
      s.savedR[l] = std::bit_cast<std::int64_t>(s.zr[l]);
      s.savedI[l] = std::bit_cast<std::int64_t>(s.zi[l]);
      s.power[l] = static_cast<std::int64_t>(NextWindow(static_cast<std::uint64_t>(s.power[l])));
      s.length[l] = 0;
    }
  } catch (const TraceStopped&) {
    throw;
  } catch (...) {
    outcome.failed = true;
    s.batch[l]->failures.emplace_back(s.point[l], std::current_exception());
    Finish(l, n, false);
  }
}

// The end of lane l's orbit after `count` steps, `whole` when it ends there
// and with `period` when it cycles for ever from there: its states are kept
// when they are wanted and all still in the rows. Every pass of a busy lane
// makes one step and writes one row, so its states are the rows from its
// first pass on; fewer than kLaneRows, since a pass that makes no step may still
// overwrite the oldest row. The kernel's steps past a lane's stop write rows
// up to the block's end, which, a point starting with a block, a whole number
// of blocks before were rows before its first pass.
void OrbitLanes::Finish(std::size_t l, float count, bool whole, std::uint64_t period) {
  LaneStates& s = *lanes_;
  PointBatch& batch = *s.batch[l];
  PointOutcome& outcome = batch.outcomes[s.point[l]];
  const auto steps = static_cast<std::size_t>(count);
  steps_ += steps;
  const bool wanted = !outcome.failed && outcome.OrbitClass == keepClass_;
  if (wanted && whole && steps >= kLaneRows && steps < kMostTracedStates && keepTails_) {
    KeepTail(l, steps, batch, outcome);
  } else if (wanted && (whole || period > 0) && steps < kLaneRows) {
    outcome.kept = true;
    outcome.first = static_cast<std::uint32_t>(batch.kept.size());
    outcome.count = static_cast<std::uint32_t>(steps);
    outcome.period = static_cast<std::uint32_t>(period);
    AppendLaneStates(s, l, 0, steps, batch.kept);
  }
  --running_;
  if (--batch.unfinished == 0) done_.push_back(&batch);
  Refill(l, pass_ + 1);
}

// Keeps the tail of lane l's orbit, which ends after `steps` states (a whole
// count, fewer than kMostTracedStates): its states are the rows from its
// first pass on, as for a kept orbit, of which the rows of the last kLaneRows
// passes are left. The kernel's steps past the end overwrite the oldest of
// these up to the block's end: the last kLaneRows - kBlockSteps states are
// whole.
void OrbitLanes::KeepTail(std::size_t l, std::size_t steps, PointBatch& batch,
                          PointOutcome& outcome) {
  constexpr std::size_t kTail = kLaneRows - kBlockSteps;
  outcome.first = static_cast<std::uint32_t>(batch.tails.size());
  outcome.count = static_cast<std::uint32_t>(kTail);
  outcome.head = static_cast<std::uint32_t>(steps - kTail);
  AppendLaneStates(*lanes_, l, steps - kTail, kTail, batch.tails);
}

// Starts the next waiting point in lane l, from pass `first` on.
void OrbitLanes::Refill(std::size_t l, std::int64_t first) {
  LaneStates& s = *lanes_;
  s.active[l] = 0;
  if (queue_.empty()) return;
  Queued& queued = queue_.front();
  PointBatch& batch = *queued.batch;
  const float cr = batch.CReal;
  const std::uint32_t point = batch.traced[queued.next];
  const float ci = batch.CImags[point];
  s.batch[l] = &batch;
  s.point[l] = point;
  s.start[l] = first;
  if (++queued.next == batch.traced.size()) queue_.pop_front();
  --waiting_;
  s.zr[l] = cr;
  s.zi[l] = ci;
  s.cr[l] = cr;
  s.ci[l] = ci;
  s.n[l] = 0;
  s.savedR[l] = std::bit_cast<std::int64_t>(static_cast<double>(cr));
  s.savedI[l] = std::bit_cast<std::int64_t>(static_cast<double>(ci));
  s.length[l] = 0;
  s.power[l] = 1;
  const TrapDisk trap = trapsWanted_ ? traps_[nextTrap_++] : TrapDisk{};
  s.trapR[l] = trap.wr;
  s.trapI[l] = trap.wi;
  s.trapRadiusSquared[l] = trap.radiusSquared;
  s.active[l] = -1;
  ++running_;
}

void ClassifyBatch(const OrbitSettings& settings, float keepClass, PointBatch& batch,
                   bool keepTails) {
  OrbitLanes lanes(settings, keepClass, keepTails);
  lanes.Add(batch);
  while (lanes.Run() != nullptr) {
  }
}

float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings) {
  PointBatch batch;
  batch.CReal = CReal;
  batch.CImags = {CImag};
  ClassifyBatch(settings, kKeepNone, batch);
  if (batch.outcomes[0].failed) std::rethrow_exception(batch.FailureOf(0));
  return batch.outcomes[0].OrbitClass;
}

}  // namespace nebula
