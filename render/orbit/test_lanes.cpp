#include "render/orbit/test_lanes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "render/orbit/orbit_traps.h"
#include "render/orbit/quick_escapes.h"
#include "render/orbit/trace_orbit.h"
#include "render/orbit/vector4.h"
#include "render/orbit/vector_step.h"

namespace nebula {

namespace {

using vector4::Doubles;
using vector4::kWidth;
using vector4::Load;
using vector4::Longs;
using vector4::ProvenStep;
using vector4::StepFour;
using vector4::Store;

// Lanes in groups of four: four doubles per vector. Several groups give the
// processor independent chains of steps to overlap.
constexpr std::size_t kGroups = 4;
constexpr std::size_t kLanes = kWidth * kGroups;
// Rows of states kept per lane: an orbit that ends within them is plotted
// from them.
constexpr std::size_t kRows = 2048;
constexpr std::int64_t kStopPollMask = 1023;

}  // namespace

// Every lane's orbit, one array per quantity (singles held as doubles), and
// the last kRows states of every lane, a row per pass.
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
  std::int64_t slow[kLanes];    // -1 when its pass was not a plain one
  double trapR[kLanes];         // the lane's trap disk
  double trapI[kLanes];
  double trapRadiusSquared[kLanes];
  float rowsR[kRows][kLanes];
  float rowsI[kRows][kLanes];
  std::array<TestBatch*, kLanes> batch{};
  std::array<std::size_t, kLanes> point{};
  std::array<std::int64_t, kLanes> start{};  // the lane's first pass
};

namespace {

// One pass for every lane whose pass is a plain one: the loop goes on, the
// double shortcut proves both parts of the step, the point stays bounded,
// closes no cycle and stays out of its trap disk. Marks the other busy lanes
// slow, leaving them as they were, and returns whether there are any. Made
// for AVX2 where the processor has it: the same operations on wider vectors,
// so the same results.
[[gnu::target_clones("avx2", "default")]] bool PlainPasses(LaneStates& s, std::size_t row,
                                                           float Nmax) {
  // The loop goes on while n is below Nmax, and a pass at the count's limit
  // is no plain one.
  const Doubles limit =
      Doubles{} + std::min(static_cast<double>(Nmax), static_cast<double>(kCountLimit));
  Longs anySlow{};
  for (std::size_t g = 0; g < kLanes; g += kWidth) {
    Doubles zr, zi, cr, ci, n;
    Load(zr, s.zr + g);
    Load(zi, s.zi + g);
    Load(cr, s.cr + g);
    Load(ci, s.ci + g);
    Load(n, s.n + g);
    ProvenStep step;
    StepFour(zr, zi, cr, ci, step);
    Longs plain = step.proven;
    const Doubles nrd = step.nrd;
    const Doubles nid = step.nid;
    // Certainly not escaping; an overflow to infinity fails this too.
    plain &= nrd * nrd + nid * nid < kEscapeBelow;
    plain &= n < limit;
    const Longs bitsR = (Longs)nrd;
    const Longs bitsI = (Longs)nid;
    Longs savedR, savedI, active, power, length;
    Load(savedR, s.savedR + g);
    Load(savedI, s.savedI + g);
    Load(active, s.active + g);
    Load(power, s.power + g);
    Load(length, s.length + g);
    plain &= ~((bitsR == savedR) & (bitsI == savedI));
    Doubles trapR, trapI, trapRadiusSquared;
    Load(trapR, s.trapR + g);
    Load(trapI, s.trapI + g);
    Load(trapRadiusSquared, s.trapRadiusSquared + g);
    const Doubles dr = nrd - trapR;
    const Doubles di = nid - trapI;
    plain &= dr * dr + di * di >= trapRadiusSquared;  // as TrapDisk::Holds

    const Longs apply = plain & active;
    const Longs slow = active & ~plain;
    length += 1;
    const Longs moveOn = apply & (length == power);
    Store(apply ? nrd : zr, s.zr + g);
    Store(apply ? nid : zi, s.zi + g);
    Store(apply ? n + 1 : n, s.n + g);
    Store(moveOn ? bitsR : savedR, s.savedR + g);
    Store(moveOn ? bitsI : savedI, s.savedI + g);
    Store(moveOn ? power + (power >> 2) + 1 : power, s.power + g);  // NextWindow
    Store(moveOn ? Longs{} : (apply ? length : length - 1), s.length + g);
    Store(step.nr, s.rowsR[row] + g);
    Store(step.ni, s.rowsI[row] + g);
    Store(slow, s.slow + g);
    anySlow |= slow;
  }
  std::int64_t any = 0;
  for (std::size_t i = 0; i < kWidth; ++i) any |= anySlow[i];
  return any != 0;
}

}  // namespace

TestLanes::TestLanes(const OrbitSettings& settings, float keepClass)
    : settings_(settings),
      keepClass_(keepClass),
      // A trapped orbit's states are not known to repeat, so they could not
      // be kept for its plot trace: traps serve orbits that are not plotted.
      trapsWanted_(ClassOfBoundedOrbit(settings.Nmax) != keepClass),
      lanes_(std::make_unique<LaneStates>()) {}

TestLanes::~TestLanes() {
  if (settings_.steps != nullptr) *settings_.steps += steps_;
}

void TestLanes::Add(TestBatch& batch) {
  batch.outcomes.assign(batch.CImags.size(), TestOutcome{});
  batch.failures.clear();
  batch.kept.clear();
  // Room for a few states per point: most orbits that are kept escape in
  // a few steps.
  batch.kept.reserve(4 * batch.CImags.size());
  batch.returned = false;
  steps_ += TraceQuickEscapes(batch, settings_.Nmax, keepClass_);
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

std::size_t TestLanes::LaneCount() {
  return kLanes;
}

TestBatch* TestLanes::Run(std::size_t feedBelow) {
  while (done_.empty() && running_ > 0 && waiting_ >= feedBelow) {
    if ((pass_ & kStopPollMask) == 0) {
      if (settings_.stop != nullptr && settings_.stop->load(std::memory_order_relaxed)) {
        throw TraceStopped{};
      }
      if (settings_.poll != nullptr) (*settings_.poll)();
    }
    const std::size_t row = static_cast<std::size_t>(pass_) % kRows;
    if (PlainPasses(*lanes_, row, settings_.Nmax)) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (lanes_->slow[l] != 0) FullPass(l, row);
      }
    }
    ++pass_;
  }
  // The steps so far go to the counter now: a render shows its progress by it.
  if (settings_.steps != nullptr) *settings_.steps += std::exchange(steps_, 0);
  if (done_.empty()) return nullptr;
  TestBatch* batch = done_.back();
  done_.pop_back();
  batch->returned = true;
  return batch;
}

// A pass through the full rules of the one-orbit trace, for lane `l`.
void TestLanes::FullPass(std::size_t l, std::size_t row) {
  LaneStates& s = *lanes_;
  TestOutcome& outcome = s.batch[l]->outcomes[s.point[l]];
  const float Nmax = settings_.Nmax;
  auto n = static_cast<float>(s.n[l]);
  try {
    if (!(Nmax > n)) {
      outcome.OrbitClass = n == Nmax ? kInsideOrbit : kOutsideOrbit;
      return Finish(l, n, true);
    }
    n = NextCount(n);
    State z{static_cast<float>(s.zr[l]), static_cast<float>(s.zi[l])};
    const bool bounded = Step(z, static_cast<float>(s.cr[l]), static_cast<float>(s.ci[l]));
    s.zr[l] = z.zr;
    s.zi[l] = z.zi;
    s.n[l] = n;
    s.rowsR[row][l] = z.zr;
    s.rowsI[row][l] = z.zi;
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
      // Bounded for ever: the loop runs on to its final count.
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
// first pass on; fewer than kRows, since a pass that makes no step may still
// overwrite the oldest row.
void TestLanes::Finish(std::size_t l, float count, bool whole, std::uint64_t period) {
  LaneStates& s = *lanes_;
  TestBatch& batch = *s.batch[l];
  TestOutcome& outcome = batch.outcomes[s.point[l]];
  const auto steps = static_cast<std::size_t>(count);
  steps_ += steps;
  if ((whole || period > 0) && !outcome.failed && outcome.OrbitClass == keepClass_ &&
      steps < kRows) {
    outcome.kept = true;
    outcome.first = static_cast<std::uint32_t>(batch.kept.size());
    outcome.count = static_cast<std::uint32_t>(steps);
    outcome.period = static_cast<std::uint32_t>(period);
    for (std::size_t k = 0; k < steps; ++k) {
      const auto row = static_cast<std::size_t>(s.start[l] + static_cast<std::int64_t>(k)) % kRows;
      batch.kept.push_back(State{s.rowsR[row][l], s.rowsI[row][l]});
    }
  }
  --running_;
  if (--batch.unfinished == 0) done_.push_back(&batch);
  Refill(l, pass_ + 1);
}

// Starts the next waiting point in lane l, from pass `first` on.
void TestLanes::Refill(std::size_t l, std::int64_t first) {
  LaneStates& s = *lanes_;
  s.active[l] = 0;
  s.slow[l] = 0;
  if (queue_.empty()) return;
  Queued& queued = queue_.front();
  TestBatch& batch = *queued.batch;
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
  const TrapDisk trap = trapsWanted_ ? TrapDiskFor(cr, ci) : TrapDisk{};
  s.trapR[l] = trap.wr;
  s.trapI[l] = trap.wi;
  s.trapRadiusSquared[l] = trap.radiusSquared;
  s.active[l] = -1;
  ++running_;
}

std::exception_ptr TestBatch::FailureOf(std::size_t point) const {
  for (const auto& [failed, failure] : failures) {
    if (failed == point) return failure;
  }
  return nullptr;
}

void RunTestTraces(const OrbitSettings& settings, float keepClass, TestBatch& batch) {
  TestLanes lanes(settings, keepClass);
  lanes.Add(batch);
  while (lanes.Run() != nullptr) {
  }
}

}  // namespace nebula
