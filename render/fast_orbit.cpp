#include "render/fast_orbit.h"

#include <bit>
#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <vector>
#include <cmath>

#include "bitmap/bmp_layout.h"
#include "console/places.h"
#include "render/arithmetic.h"
#include "render/trace_orbit.h"

namespace nebula {

namespace {

// The stored modulus r = single(sqrt(s)) is below 2 exactly when the squared
// modulus s is below this threshold: both roundings are monotonic, so the
// threshold is the least extended s whose rounded root reaches 2.
Extended FindEscapeThreshold() {
  const auto reaches = [](Extended s) { return static_cast<float>(std::sqrt(s)) >= 2.0f; };
  Extended below = 3.9L;  // its root rounds below 2
  Extended above = 4.0L;  // its root rounds to 2
  while (std::nextafter(below, above) != above) {
    const Extended middle = below + (above - below) / 2;
    (reaches(middle) ? above : below) = middle;
  }
  return above;
}

const Extended kEscapeThreshold = FindEscapeThreshold();

// The count reaches 2^24 and then stops advancing: TraceOrbit raises there.
constexpr float kCountLimit = 16777216.0f;
constexpr std::uint32_t kStopPollMask = 4095;

struct State {
  float zr;
  float zi;
  // Bit for bit: the same state has the same future.
  bool operator==(const State& other) const {
    return std::bit_cast<std::uint64_t>(*this) == std::bit_cast<std::uint64_t>(other);
  }
};

// Double-precision shortcuts. A square or a doubled product of singles is
// exact in double as in extended, so the double and the extended value of a
// sum of such terms differ only by their roundings: together less than
// 2^-52 of (|term| + |sum|). When every value within four times that distance
// of the double result rounds to one single, the extended result rounds to
// it as well. Otherwise, and near zero, overflow or the escape threshold, the step
// is made in extended precision.
constexpr double kSlack = 0x1p-50;

// The single nearest to `sum`, the double form of an extended expression of
// `term` plus a single; false when it cannot be trusted.
inline bool TrustedSingle(double sum, double term, float& single) {
  const double margin = (std::fabs(term) + std::fabs(sum)) * kSlack;
  single = static_cast<float>(sum);
  return std::fabs(sum) > 0x1p-100 && static_cast<float>(sum - margin) == single &&
         static_cast<float>(sum + margin) == single && !std::isinf(single);
}

const double kEscapeBelow = static_cast<double>(kEscapeThreshold) * (1 - 4 * kSlack);
const double kEscapeAbove = static_cast<double>(kEscapeThreshold) * (1 + 4 * kSlack);

// The extended-precision forms, out of line so that the double-precision
// path keeps its values in registers.
[[gnu::noinline, gnu::cold]] float ExtendedReal(float zr, float zi, float CReal) {
  const Extended er = zr;
  const Extended ei = zi;
  return StoreSingle((Square(er) - Square(ei)) + static_cast<Extended>(CReal), places::kOrbitReal);
}

[[gnu::noinline, gnu::cold]] float ExtendedImag(float zr, float zi, float CImag) {
  const Extended er = zr;
  const Extended ei = zi;
  return StoreSingle((er * 2) * ei + static_cast<Extended>(CImag), places::kOrbitImag);
}

// The escape test in extended precision; false when the point escapes.
[[gnu::noinline]] bool ExtendedBounded(float nr, float ni, double quick) {
  const Extended sum = Square(static_cast<Extended>(nr)) + Square(static_cast<Extended>(ni));
  if (quick < kEscapeAbove && sum < kEscapeThreshold) return true;
  // The rounded root itself may overflow; let the tracer's own rounding say so.
  StoreSingle(SquareRoot(sum, places::kOrbitModulus), places::kOrbitModulus);
  return false;
}

// The two sums of a step in double precision, with the terms they add.
struct DoubleSums {
  double difference;  // zr^2 - zi^2
  double real;        // difference + CReal
  double product;     // 2 zr zi
  double imag;        // product + CImag
};

inline DoubleSums SumsOf(const State& z, float CReal, float CImag) {
  const double zr = z.zr;
  const double zi = z.zi;
  const double difference = zr * zr - zi * zi;
  const double product = (zr * 2) * zi;
  return {difference, difference + static_cast<double>(CReal), product,
          product + static_cast<double>(CImag)};
}

inline double SquaredModulus(const State& z) {
  return static_cast<double>(z.zr) * z.zr + static_cast<double>(z.zi) * z.zi;
}

// The common step: both parts proven by the double shortcut and the point
// certainly not escaping. Then `next` is the state TraceOrbit computes.
inline bool QuickStep(const State& z, float CReal, float CImag, State& next) {
  const DoubleSums sums = SumsOf(z, CReal, CImag);
  const bool trusted = TrustedSingle(sums.real, sums.difference, next.zr) &
                       TrustedSingle(sums.imag, sums.product, next.zi);
  return trusted & (SquaredModulus(next) < kEscapeBelow);
}

// One step as TraceOrbit makes it; returns false when the point escapes.
inline bool Step(State& z, float CReal, float CImag) {
  const DoubleSums sums = SumsOf(z, CReal, CImag);
  State next;
  if (!TrustedSingle(sums.real, sums.difference, next.zr)) {
    next.zr = ExtendedReal(z.zr, z.zi, CReal);
  }
  if (!TrustedSingle(sums.imag, sums.product, next.zi)) {
    next.zi = ExtendedImag(z.zr, z.zi, CImag);
  }
  z = next;
  const double quick = SquaredModulus(next);
  if (quick < kEscapeBelow) return true;
  return ExtendedBounded(next.zr, next.zi, quick);
}

// The count after a pass: TraceOrbit's n <- n + 1 with its stall check.
inline float NextCount(float n) {
  if (n == kCountLimit) RaiseRuntimeError(ErrorCode::Overflow, places::kOrbitCount);
  return n + 1.0f;
}

// Once the orbit is known to cycle for ever, the loop runs on until n is no
// longer below Nmax: to ceil(Nmax), unless the count stalls at 2^24 first.
bool CountStallsInCycle(float Nmax) { return std::ceil(Nmax) > kCountLimit; }
float FinalCountOfCycle(float Nmax) { return std::min(std::ceil(Nmax), kCountLimit); }
void RaiseCountStall() { RaiseRuntimeError(ErrorCode::Overflow, places::kOrbitCount); }

// Adds the steps of one trace to the settings' counter, however it ends.
struct StepTally {
  const OrbitSettings& settings;
  std::uint32_t steps = 0;
  ~StepTally() {
    if (settings.steps != nullptr) *settings.steps += steps;
  }
};

inline void PollStop(const OrbitSettings& settings, std::uint32_t steps) {
  if ((steps & kStopPollMask) == 0 && settings.stop != nullptr &&
      settings.stop->load(std::memory_order_relaxed)) {
    throw TraceStopped{};
  }
}

// Brent's cycle finder over the orbit's states: `saved` is compared with
// every later state until the power of two runs out, then moves on.
struct CycleFinder {
  State saved{};
  float savedCount = 0;
  std::uint64_t power = 1;
  std::uint64_t length = 0;

  // Returns true when `z` (after the step that made count `n`) repeats the
  // saved state: the orbit cycles with period `length`.
  bool Found(const State& z, float n) {
    ++length;
    if (z == saved) return true;
    if (length == power) {
      saved = z;
      savedCount = n;
      power *= 2;
      length = 0;
    }
    return false;
  }
};

class HitMaker {
 public:
  explicit HitMaker(const OrbitSettings& settings)
      : settings_(settings), stride_(RowStride(settings.BitmapSize)) {
    // Points with zi = 0 write column R(size / 2) alone; its mirror column
    // is written only with the other points: the one pair whose counts
    // depend on the order of hits (unless it is one column).
    centre_ = RoundToInteger16(static_cast<Extended>(settings.BitmapSize) / 2,
                               places::kPixelColumnRound);
    centreMirror_ = MirrorColumn(centre_, settings.BitmapSize);
  }

  // True when none of hits[begin, begin + length) touches the centre pair.
  bool OrderFree(const HitRecord& record, std::size_t begin, std::size_t length) const {
    if (centre_ == centreMirror_ || stride_ <= 0) return true;
    for (std::size_t i = begin; i < begin + length; ++i) {
      const auto column = static_cast<std::int64_t>(record.hits[i].offset % stride_) + 1;
      if (column == centre_ || column == centreMirror_) return false;
    }
    return true;
  }

  void Plot(const State& z, HitRecord& record) const {
    const PixelPosition pixel = PixelFor(OrbitPoint{z.zr, z.zi}, settings_.BitmapSize,
                                         settings_.ZoomFactor);
    if (!IsWritable(pixel, settings_.BitmapSize)) return;
    const std::int64_t offset = (pixel.row - 1) * stride_ + (pixel.column - 1);
    std::int32_t delta = 0;
    if (z.zi != 0) delta = MirrorColumn(pixel.column, settings_.BitmapSize) - pixel.column;
    record.hits.push_back(Hit{static_cast<std::uint32_t>(offset), delta});
  }

 private:
  const OrbitSettings& settings_;
  std::int64_t stride_;
  std::int16_t centre_ = 0;
  std::int16_t centreMirror_ = 0;
};

}  // namespace

namespace {

// One orbit's test trace, advanced one pass of TraceOrbit's loop at a time,
// so that several orbits can be interleaved and their dependency chains
// overlap in the processor. It keeps its first states, so that a short orbit
// that is to be plotted need not be stepped a second time.
class Lane {
 public:
  static constexpr std::size_t kKeptStates = 2048;

  Lane() : states_(new State[kKeptStates]) {}

  void Start(float CReal, float CImag) {
    cr_ = CReal;
    ci_ = CImag;
    z_ = State{CReal, CImag};
    n_ = 0;
    cycle_ = CycleFinder{};
    cycle_.saved = z_;
    steps_ = 0;
    count_ = 0;
    whole_ = true;
  }

  // One pass; true once the OrbitClass is known (then in `OrbitClass`).
  bool Advance(const OrbitSettings& settings, float& OrbitClass) {
    const float Nmax = settings.Nmax;
    if (!(Nmax > n_)) {
      OrbitClass = n_ == Nmax ? kInsideOrbit : kOutsideOrbit;
      return true;
    }
    PollStop(settings, ++steps_);
    n_ = NextCount(n_);
    const bool bounded = Step(z_, cr_, ci_);
    if (count_ < kKeptStates) {
      states_[count_++] = z_;
    } else {
      whole_ = false;
    }
    if (!bounded) {
      OrbitClass = n_ == Nmax ? kInsideOrbit : kOutsideOrbit;
      return true;
    }
    if (cycle_.Found(z_, n_)) {
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      whole_ = false;  // the rest of the orbit was not stepped
      OrbitClass = FinalCountOfCycle(Nmax) == Nmax ? kInsideOrbit : kOutsideOrbit;
      return true;
    }
    return false;
  }

  // Makes a plain pass, whose next state PlainPass gave: exactly what
  // Advance would do then.
  void ApplyPlain(const State& next) {
    ++steps_;
    n_ += 1.0f;
    z_ = next;
    if (count_ < kKeptStates) {
      states_[count_++] = z_;
    } else {
      whole_ = false;
    }
    cycle_.Found(z_, n_);  // no cycle closes here: this only moves the saved state on
  }

  // Whether the next pass is a plain one, and its state: the loop goes on,
  // the double shortcut proves the step, the point stays bounded and closes
  // no cycle.
  bool PlainPass(float Nmax, State& next) const {
    return (Nmax > n_) & (n_ != kCountLimit) & QuickStep(z_, cr_, ci_, next) &
           !(next == cycle_.saved);
  }

  std::uint32_t Steps() const { return steps_; }
  // Every state of the orbit, when it ended within the kept ones.
  bool Whole() const { return whole_; }
  const State* States() const { return states_.get(); }
  std::size_t Count() const { return count_; }

 private:
  std::unique_ptr<State[]> states_;
  float cr_ = 0;
  float ci_ = 0;
  State z_{};
  float n_ = 0;
  CycleFinder cycle_;
  std::uint32_t steps_ = 0;
  std::size_t count_ = 0;
  bool whole_ = true;
};

void CountSteps(const OrbitSettings& settings, const Lane& lane) {
  if (settings.steps != nullptr) *settings.steps += lane.Steps();
}

}  // namespace

float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings) {
  Lane lane;
  lane.Start(CReal, CImag);
  float OrbitClass = 0;
  try {
    while (!lane.Advance(settings, OrbitClass)) {
    }
  } catch (...) {
    CountSteps(settings, lane);
    throw;
  }
  CountSteps(settings, lane);
  return OrbitClass;
}

void TraceSamplePoints(float CReal, std::span<const float> CImags, const OrbitSettings& settings,
                       float OrbitMode, HitRecord& record) {
  struct Result {
    float OrbitClass = 0;
    std::exception_ptr failure;
    bool kept = false;  // its states are in `kept`, from `first`
    std::size_t first = 0;
    std::size_t count = 0;
  };
  std::vector<Result> results(CImags.size());
  std::vector<State> kept;

  // The test traces, several at a time. They write nothing, so their order
  // does not matter; what they find is used in sampling order below.
  constexpr std::size_t kLanes = 4;
  std::array<Lane, kLanes> lanes;
  std::array<std::size_t, kLanes> points{};
  std::array<bool, kLanes> busy{};
  std::size_t next = 0;
  std::size_t running = 0;
  const auto refill = [&](std::size_t l) {
    busy[l] = next < CImags.size();
    if (!busy[l]) return;
    if (settings.stop != nullptr && settings.stop->load(std::memory_order_relaxed)) {
      throw TraceStopped{};
    }
    points[l] = next;
    lanes[l].Start(CReal, CImags[next++]);
    ++running;
  };
  for (std::size_t l = 0; l < kLanes; ++l) refill(l);
  // Lane after lane, so that the processor overlaps their independent
  // steps; a pass that is not a plain one goes through Advance.
  std::uint32_t rounds = 0;
  while (running > 0) {
    if ((++rounds & 1023) == 0 && settings.stop != nullptr &&
        settings.stop->load(std::memory_order_relaxed)) {
      throw TraceStopped{};
    }
    for (std::size_t l = 0; l < kLanes; ++l) {
      if (!busy[l]) continue;
      State plain;
      if (lanes[l].PlainPass(settings.Nmax, plain)) {
        lanes[l].ApplyPlain(plain);
        continue;
      }
      Result& result = results[points[l]];
      bool done = false;
      try {
        done = lanes[l].Advance(settings, result.OrbitClass);
      } catch (const TraceStopped&) {
        throw;
      } catch (...) {
        result.failure = std::current_exception();
        done = true;
      }
      if (!done) continue;
      CountSteps(settings, lanes[l]);
      if (!result.failure && result.OrbitClass == OrbitMode && lanes[l].Whole()) {
        result.kept = true;
        result.first = kept.size();
        result.count = lanes[l].Count();
        kept.insert(kept.end(), lanes[l].States(), lanes[l].States() + lanes[l].Count());
      }
      --running;
      refill(l);
    }
  }

  // The plot traces in sampling order, up to the first failure.
  const HitMaker maker(settings);
  for (std::size_t i = 0; i < results.size(); ++i) {
    const Result& result = results[i];
    if (result.failure) std::rethrow_exception(result.failure);
    if (result.OrbitClass != OrbitMode) continue;
    if (result.kept) {
      // The plot trace would step through the very same states.
      for (std::size_t k = 0; k < result.count; ++k) maker.Plot(kept[result.first + k], record);
    } else {
      RecordOrbit(CReal, CImags[i], settings, record);
    }
  }
}

void RecordOrbit(float CReal, float CImag, const OrbitSettings& settings, HitRecord& record) {
  const float Nmax = settings.Nmax;
  const HitMaker maker(settings);
  float n = 0;
  State z{CReal, CImag};
  CycleFinder cycle;
  cycle.saved = z;
  std::size_t hitsAtSaved = record.hits.size();
  StepTally tally{settings};
  while (Nmax > n) {
    PollStop(settings, ++tally.steps);
    n = NextCount(n);
    const bool bounded = Step(z, CReal, CImag);
    maker.Plot(z, record);
    if (!bounded) return;
    if (cycle.Found(z, n)) {
      // The points after the saved one up to this one repeat for ever: the
      // loop goes on to the final count making whole passes over them and
      // then part of one.
      const auto period = static_cast<std::uint64_t>(cycle.length);
      const std::size_t begin = hitsAtSaved;
      const std::size_t length = record.hits.size() - begin;
      const auto rest = static_cast<std::uint64_t>(FinalCountOfCycle(Nmax) - n);
      record.repeats.push_back(Repeat{record.hits.size(), begin, length, rest / period,
                                      maker.OrderFree(record, begin, length)});
      // The partial pass: the first points of the cycle once more.
      for (std::uint64_t i = 0; i < rest % period; ++i) {
        ++tally.steps;
        Step(z, CReal, CImag);
        maker.Plot(z, record);
      }
      // A count that stalls fails after the points up to the stall.
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      return;
    }
    if (cycle.length == 0) hitsAtSaved = record.hits.size();
  }
}

}  // namespace nebula
