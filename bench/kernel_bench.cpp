// Microbenchmark of the orbit lanes' kernel, run by hand: nanoseconds per
// lane-step of sixteen lanes, for long bounded orbits and for escaping
// orbits that churn the lanes, with a pass of one step over states in
// memory (the form the block kernel replaced) and with the block kernel in
// both its builds. All follow the same orbits to the same ends, which is
// checked.
//   cmake --workflow --preset bench && ./build/bench/bench/kernel_bench
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <random>
#include <string_view>
#include <vector>

#include "render/orbit/cycle_proof.h"
#include "render/orbit/double_step.h"
#include "render/orbit/kernel_builds.h"
#include "render/orbit/lane_kernels.h"
#include "render/orbit/vector4.h"
#include "render/orbit/vector_step.h"

namespace {

using namespace nebula;
using vector4::Doubles;
using vector4::kWidth;
using vector4::Load;
using vector4::Longs;
using vector4::ProvenStep;
using vector4::StepFour;
using vector4::Store;

constexpr std::size_t kRows = kLaneRows;

struct Lanes : LaneStates {
  std::int64_t slow[kLanes];
};

// The pass of one step that the block kernel replaced, as it was.
[[gnu::always_inline]] inline bool OnePassBody(Lanes& s, std::size_t row, float Nmax) {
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
    plain &= dr * dr + di * di >= trapRadiusSquared;
    const Longs apply = plain & active;
    const Longs slow = active & ~plain;
    length += 1;
    const Longs moveOn = apply & (length == power);
    Store(apply ? nrd : zr, s.zr + g);
    Store(apply ? nid : zi, s.zi + g);
    Store(apply ? n + 1 : n, s.n + g);
    Store(moveOn ? bitsR : savedR, s.savedR + g);
    Store(moveOn ? bitsI : savedI, s.savedI + g);
    Store(moveOn ? power + (power >> 2) + 1 : power, s.power + g);
    Store(moveOn ? Longs{} : (apply ? length : length - 1), s.length + g);
    Store(step.nr, s.GroupReals(row, g));
    Store(step.ni, s.GroupImags(row, g));
    Store(slow, s.slow + g);
    anySlow |= slow;
  }
  std::int64_t any = 0;
  for (std::size_t i = 0; i < kWidth; ++i) any |= anySlow[i];
  return any != 0;
}

NEBULA_AVX2_BUILD bool OnePassAvx2(Lanes& s, std::size_t row, float Nmax) {
  return OnePassBody(s, row, Nmax);
}

bool OnePassBaseline(Lanes& s, std::size_t row, float Nmax) {
  return OnePassBody(s, row, Nmax);
}

bool OnePass(KernelBuild build, Lanes& s, std::size_t row, float Nmax) {
  return build == KernelBuild::kAvx2 ? OnePassAvx2(s, row, Nmax) : OnePassBaseline(s, row, Nmax);
}

struct Point {
  float cr;
  float ci;
};

struct End {
  double n;
  bool escaped;
  bool operator==(const End&) const = default;
};

// Lanes fed from a list of points, each to its end; no trap disks, so that
// the bounded orbits stay long.
class Driver {
 public:
  Driver(const std::vector<Point>& points, float Nmax, KernelBuild build)
      : points_(points), Nmax_(Nmax), build_(build) {
    s_ = std::make_unique<Lanes>();
    ends_.resize(points.size());
    for (std::size_t l = 0; l < kLanes; ++l) Refill(l);
  }

  bool Busy() const { return running_ > 0; }
  std::uint64_t steps() const { return steps_; }
  const std::vector<End>& ends() const { return ends_; }

  void RunOnePass() {
    const std::size_t row = pass_ % kRows;
    if (OnePass(build_, *s_, row, Nmax_)) {
      for (std::size_t l = 0; l < kLanes; ++l) {
        if (s_->slow[l] != 0) FullStep(l, row);
      }
    }
    ++pass_;
  }

  void RunBlock(std::size_t steps) {
    std::uint8_t made[kLanes];
    std::uint32_t unmade = 0;
    const std::uint32_t stopped = LaneBlock(build_, *s_, pass_ % kRows, steps, Nmax_, made, unmade);
    for (std::uint32_t left = stopped; left != 0; left &= left - 1) {
      const auto l = static_cast<std::size_t>(std::countr_zero(left));
      for (std::size_t k = made[l]; k < steps && FullStep(l, (pass_ + k) % kRows); ++k) {
      }
    }
    pass_ += steps;
  }

 private:
  // One step by the one-orbit rules; false when the lane's orbit ended.
  bool FullStep(std::size_t l, std::size_t row) {
    Lanes& s = *s_;
    const auto n = static_cast<float>(s.n[l]);
    if (!(Nmax_ > n)) return Finish(l, false);
    State z{static_cast<float>(s.zr[l]), static_cast<float>(s.zi[l])};
    const bool bounded = Step(z, static_cast<float>(s.cr[l]), static_cast<float>(s.ci[l]));
    s.zr[l] = z.zr;
    s.zi[l] = z.zi;
    s.n[l] = n + 1;
    s.RowReal(row, l) = z.zr;
    s.RowImag(row, l) = z.zi;
    if (!bounded) return Finish(l, true);
    ++s.length[l];
    const State saved{static_cast<float>(std::bit_cast<double>(s.savedR[l])),
                      static_cast<float>(std::bit_cast<double>(s.savedI[l]))};
    if (z == saved) return Finish(l, false);
    if (s.length[l] == s.power[l]) {
      s.savedR[l] = std::bit_cast<std::int64_t>(s.zr[l]);
      s.savedI[l] = std::bit_cast<std::int64_t>(s.zi[l]);
      s.power[l] = static_cast<std::int64_t>(NextWindow(static_cast<std::uint64_t>(s.power[l])));
      s.length[l] = 0;
    }
    return true;
  }

  bool Finish(std::size_t l, bool escaped) {
    // A cycle's end depends on when it was found: only escapes are compared.
    ends_[point_[l]] = End{escaped ? s_->n[l] : -1, escaped};
    steps_ += static_cast<std::uint64_t>(s_->n[l]);
    --running_;
    Refill(l);
    return false;
  }

  void Refill(std::size_t l) {
    Lanes& s = *s_;
    s.active[l] = 0;
    s.slow[l] = 0;
    if (next_ == points_.size()) return;
    const Point c = points_[next_];
    point_[l] = next_++;
    s.zr[l] = s.cr[l] = c.cr;
    s.zi[l] = s.ci[l] = c.ci;
    s.n[l] = 0;
    s.savedR[l] = std::bit_cast<std::int64_t>(static_cast<double>(c.cr));
    s.savedI[l] = std::bit_cast<std::int64_t>(static_cast<double>(c.ci));
    s.length[l] = 0;
    s.power[l] = 1;
    s.trapR[l] = s.trapI[l] = 0;
    s.trapRadiusSquared[l] = -1;
    s.active[l] = -1;
    ++running_;
  }

  const std::vector<Point>& points_;
  float Nmax_;
  KernelBuild build_;
  std::unique_ptr<Lanes> s_;
  std::vector<End> ends_;
  std::size_t point_[kLanes]{};
  std::size_t next_ = 0;
  std::size_t running_ = 0;
  std::size_t pass_ = 0;
  std::uint64_t steps_ = 0;
};

// Sample points whose orbits escape after `least` to `most` steps.
std::vector<Point> EscapingPoints(std::size_t count, int least, int most) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> re(-2.0f, 0.6f);
  std::uniform_real_distribution<float> im(-1.2f, 1.2f);
  std::vector<Point> points;
  while (points.size() < count) {
    const Point c{re(random), im(random)};
    State z{c.cr, c.ci};
    int n = 0;
    while (n < most && Step(z, c.cr, c.ci)) ++n;
    if (n + 1 >= least && n < most) points.push_back(c);
  }
  return points;
}

// Points well inside the set whose orbits do not settle into a cycle bit
// for bit soon: near the main cardioid's edge.
std::vector<Point> BoundedPoints(std::size_t count) {
  std::vector<Point> points;
  for (std::size_t k = 0; k < count; ++k) {
    const double angle = 0.3 + 5.5 * static_cast<double>(k) / static_cast<double>(count);
    const double m = 0.9999;
    const double wr = m / 2 * std::cos(angle);
    const double wi = m / 2 * std::sin(angle);
    points.push_back(
        {static_cast<float>(wr - (wr * wr - wi * wi)), static_cast<float>(wi - 2 * wr * wi)});
  }
  return points;
}

struct Timed {
  std::uint64_t steps = 0;
  double nanoseconds = 0;
  std::vector<End> ends;
};

// The kernel's form: one pass at a time (block 0) or blocks of passes.
struct Form {
  std::size_t block;
  KernelBuild build;
};

// All the orbits through lanes of one form.
Timed Trace(const std::vector<Point>& points, float Nmax, const Form& form) {
  const std::size_t block = form.block;
  Driver driver(points, Nmax, form.build);
  const auto start = std::chrono::steady_clock::now();
  while (driver.Busy()) {
    if (block == 0) {
      driver.RunOnePass();
    } else {
      driver.RunBlock(block);
    }
  }
  const auto end = std::chrono::steady_clock::now();
  return {driver.steps(), std::chrono::duration<double, std::nano>(end - start).count(),
          driver.ends()};
}

// The fastest of several rounds, taken in turns, so that a change in the
// machine's load falls on every form alike.
void Compare(const char* name, const std::vector<Point>& points, float Nmax) {
  const KernelBuild processor = ProcessorKernels();
  const Form forms[] = {{0, processor},
                        {8, processor},
                        {16, processor},
                        {32, processor},
                        {0, KernelBuild::kBaseline},
                        {32, KernelBuild::kBaseline}};
  constexpr std::size_t kCount = std::size(forms);
  double best[kCount];
  std::fill(best, best + kCount, 1e30);
  std::vector<End> ends[kCount];
  std::uint64_t steps = 0;
  for (int round = 0; round < 5; ++round) {
    for (std::size_t f = 0; f < kCount; ++f) {
      Timed timed = Trace(points, Nmax, forms[f]);
      best[f] = std::min(best[f], timed.nanoseconds / static_cast<double>(timed.steps));
      ends[f] = std::move(timed.ends);
      steps = timed.steps;
    }
  }
  std::printf("%-9s %zu orbits, %.1f steps each on average\n", name, points.size(),
              static_cast<double>(steps) / static_cast<double>(points.size()));
  for (std::size_t f = 0; f < kCount; ++f) {
    const char* build = forms[f].build == KernelBuild::kAvx2 ? "AVX2" : "baseline";
    if (forms[f].block == 0) {
      std::printf("%-9s one pass in memory, %-8s   %.2f ns per lane-step\n", name, build, best[f]);
    } else {
      std::printf("%-9s block of %2zu steps, %-8s   %.2f ns per lane-step%s\n", name,
                  forms[f].block, build, best[f], ends[f] == ends[0] ? "" : "  DIFFERENT ENDS");
    }
  }
}

}  // namespace

// With "bounded" or "churning", only that case.
int main(int argc, char** argv) {
  const std::string_view only = argc > 1 ? argv[1] : "";
  std::printf("processor's kernels: %s\n",
              ProcessorKernels() == KernelBuild::kAvx2 ? "AVX2" : "baseline");
  if (only != "churning") Compare("bounded", BoundedPoints(64), 200000);
  if (only != "bounded") Compare("churning", EscapingPoints(200000, 9, 120), 10000);
  return 0;
}
