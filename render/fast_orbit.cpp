#include "render/fast_orbit.h"

#include <bit>
#include <algorithm>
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
  bool operator==(const State& other) const {
    return std::bit_cast<std::uint32_t>(zr) == std::bit_cast<std::uint32_t>(other.zr) &&
           std::bit_cast<std::uint32_t>(zi) == std::bit_cast<std::uint32_t>(other.zi);
  }
};

// Double-precision shortcuts. A square or a doubled product of singles is
// exact in double as in extended, so a double sum differs from the extended
// one only by their two roundings, each below 2^-52 of the operands' size.
// When a whole interval of that width around the double result rounds to one
// single, the extended result rounds to it as well; otherwise, and near zero,
// overflow or the escape threshold, the step is made in extended precision.
constexpr double kSlack = 0x1p-50;
constexpr double kTiny = 0x1p-100;

// The single nearest to `sum`, the double form of an extended expression
// whose terms have magnitude `terms`; false when it cannot be trusted.
inline bool TrustedSingle(double sum, double terms, float& single) {
  const double margin = terms * kSlack;
  single = static_cast<float>(sum);
  return std::fabs(sum) > kTiny && static_cast<float>(sum - margin) == single &&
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

// One step as TraceOrbit makes it; returns false when the point escapes.
inline bool Step(State& z, float CReal, float CImag) {
  const double zr = z.zr;
  const double zi = z.zi;
  const double difference = zr * zr - zi * zi;
  const double real = difference + static_cast<double>(CReal);
  const double product = (zr * 2) * zi;
  const double imag = product + static_cast<double>(CImag);
  float nr = 0;
  float ni = 0;
  if (!TrustedSingle(real, std::fabs(difference) + std::fabs(real), nr)) {
    nr = ExtendedReal(z.zr, z.zi, CReal);
  }
  if (!TrustedSingle(imag, std::fabs(product) + std::fabs(imag), ni)) {
    ni = ExtendedImag(z.zr, z.zi, CImag);
  }
  z.zr = nr;
  z.zi = ni;
  const double quick = static_cast<double>(nr) * nr + static_cast<double>(ni) * ni;
  if (quick < kEscapeBelow) return true;
  return ExtendedBounded(nr, ni, quick);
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

// TraceOrbit's test mode, handing every state it reaches to `seen`.
template <typename Seen>
float Classify(float CReal, float CImag, const OrbitSettings& settings, Seen&& seen) {
  const float Nmax = settings.Nmax;
  float n = 0;
  State z{CReal, CImag};
  CycleFinder cycle;
  cycle.saved = z;
  StepTally tally{settings};
  while (Nmax > n) {
    PollStop(settings, ++tally.steps);
    n = NextCount(n);
    const bool bounded = Step(z, CReal, CImag);
    seen(z);
    if (!bounded) return n == Nmax ? kInsideOrbit : kOutsideOrbit;
    if (cycle.Found(z, n)) {
      if (CountStallsInCycle(Nmax)) RaiseCountStall();
      seen.Cycles();
      return FinalCountOfCycle(Nmax) == Nmax ? kInsideOrbit : kOutsideOrbit;
    }
  }
  return n == Nmax ? kInsideOrbit : kOutsideOrbit;
}

struct IgnoreStates {
  void operator()(const State&) const {}
  void Cycles() const {}
};

// Keeps the first states of an orbit, so that a short orbit that is to be
// plotted need not be stepped a second time.
struct ShortOrbit {
  static constexpr std::size_t kCapacity = 2048;
  State states[kCapacity];
  std::size_t count = 0;
  bool whole = true;
  void operator()(const State& z) {
    if (count < kCapacity) {
      states[count++] = z;
    } else {
      whole = false;
    }
  }
  void Cycles() { whole = false; }
};

}  // namespace

float ClassifyOrbit(float CReal, float CImag, const OrbitSettings& settings) {
  return Classify(CReal, CImag, settings, IgnoreStates{});
}

float TraceSamplePoint(float CReal, float CImag, const OrbitSettings& settings, float OrbitMode,
                       HitRecord& record) {
  ShortOrbit orbit;
  const float OrbitClass = Classify(CReal, CImag, settings, orbit);
  if (OrbitClass != OrbitMode) return OrbitClass;
  if (orbit.whole) {
    // The plot trace would step through the very same states.
    const HitMaker maker(settings);
    for (std::size_t i = 0; i < orbit.count; ++i) maker.Plot(orbit.states[i], record);
  } else {
    RecordOrbit(CReal, CImag, settings, record);
  }
  return OrbitClass;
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
