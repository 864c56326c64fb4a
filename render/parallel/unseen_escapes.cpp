#include "render/parallel/unseen_escapes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "console/runtime_error.h"
#include "render/hits/pixel_mapping.h"
#include "render/orbit/exact_step.h"

namespace nebula {

namespace {

// The finite singles in order, as integers: neighbours differ by one, and
// both zeros are 0.
using Key = std::int64_t;
constexpr Key kLeastKey = -0x7f7fffff;
constexpr Key kMostKey = 0x7f7fffff;

Key KeyOf(float x) {
  const auto bits = std::bit_cast<std::uint32_t>(x);
  const auto magnitude = static_cast<Key>(bits & 0x7fffffffu);
  return (bits >> 31) != 0 ? -magnitude : magnitude;
}

float SingleOf(Key key) {
  const auto magnitude = static_cast<std::uint32_t>(key < 0 ? -key : key);
  return std::bit_cast<float>(key < 0 ? magnitude | 0x80000000u : magnitude);
}

// The first key of [low, high] where `holds` does, for one that holds from
// some key on; high + 1 where it never does.
template <class Test>
Key FirstHolding(Key low, Key high, const Test& holds) {
  Key end = high + 1;
  while (low < end) {
    const Key middle = low + (end - low) / 2;
    if (holds(middle)) {
      end = middle;
    } else {
      low = middle + 1;
    }
  }
  return end;
}

// The last key of [low, high] where `holds` does, for one that holds up to
// some key; low - 1 where it never does.
template <class Test>
Key LastHolding(Key low, Key high, const Test& holds) {
  return FirstHolding(low, high, [&](Key key) { return !holds(key); }) - 1;
}

// Along one axis of orbit points: the keys mapped without a failure, and
// among them those whose row or column is written.
struct AxisRanges {
  Key mappedLow = 1;
  Key mappedHigh = 0;
  Key writtenLow = 1;
  Key writtenHigh = 0;
};

// `at` is the row or column of a key, or none where the mapping fails. Each
// operation of the mapping is monotonic in the point's part, with a finite
// zoom and size, and so is R and the row's subtraction: the keys mapped form
// one range about `centre`, which maps to half the size, the mapping is
// monotonic there, and the written keys, from 2 to size - 1, form a range
// within it.
template <class At>
AxisRanges RangesAlong(float centre, std::int16_t size, const At& at) {
  AxisRanges ranges;
  const Key middle = KeyOf(centre);
  const auto mapped = [&](Key key) { return at(key).has_value(); };
  if (!mapped(middle)) return ranges;
  ranges.mappedLow = FirstHolding(kLeastKey, middle, mapped);
  ranges.mappedHigh = LastHolding(middle, kMostKey, mapped);
  const Key low = ranges.mappedLow;
  const Key high = ranges.mappedHigh;
  const auto fromTwo = [&](Key key) { return *at(key) >= 2; };
  const auto belowSize = [&](Key key) { return *at(key) <= size - 1; };
  if (*at(low) <= *at(high)) {
    ranges.writtenLow = FirstHolding(low, high, fromTwo);
    ranges.writtenHigh = LastHolding(low, high, belowSize);
  } else {
    ranges.writtenLow = FirstHolding(low, high, belowSize);
    ranges.writtenHigh = LastHolding(low, high, fromTwo);
  }
  return ranges;
}

// Whether the mapping of a point's part surely fails, from its operations
// in double: each of them rounds once at most, so for any finite single,
// zoom and size the double value lies within a few units in its last place
// of the extended one, far less than a pixel near the limits and a tiny
// share of it far beyond them. Everywhere else the mapping itself is asked:
// the exceptions of its failures took the render's serial start a quarter
// of a millisecond over the searches' steps.
bool SurelyUnmapped(OrbitPoint z, std::int16_t size, float zoom, bool row) {
  constexpr double kSurelyOut = 32772;  // a few pixels beyond the 16-bit limits
  const double part = row ? (static_cast<double>(z.zr) + 0.5) / 4 : static_cast<double>(z.zi) / 4;
  const double value = part * zoom * size + size / 2.0;
  const double rowValue = row ? size - value : 0;
  return std::fabs(value) >= kSurelyOut || std::fabs(rowValue) >= kSurelyOut;
}

std::optional<int> Mapped(OrbitPoint z, std::int16_t size, float zoom, bool row) {
  if (SurelyUnmapped(z, size, zoom, row)) return std::nullopt;
  try {
    const PixelPosition pixel = PixelFor(z, size, zoom);
    return row ? pixel.row : pixel.column;
  } catch (const RuntimeError&) {
    return std::nullopt;
  }
}

}  // namespace

UnseenEscapes UnseenEscapesOf(const RenderParams& params) {
  UnseenEscapes unseen;
  unseen.any = params.Nmax > 1;
  unseen.secondStep = params.Nmax > 2;
  unseen.plotted = params.OrbitMode == kOutsideOrbit;
  const std::int16_t size = params.BitmapSize;
  const float zoom = params.ZoomFactor;
  // Else no point is taken for unseen: the mapped box stays empty.
  if (!unseen.plotted || !(size > 0) || !std::isfinite(zoom)) return unseen;
  // A real part of -0.5 and an imaginary part of 0 both map to half the size.
  const AxisRanges rows = RangesAlong(-0.5f, size, [&](Key key) {
    return Mapped(OrbitPoint{SingleOf(key), 0}, size, zoom, true);
  });
  const AxisRanges columns = RangesAlong(0.0f, size, [&](Key key) {
    return Mapped(OrbitPoint{-0.5f, SingleOf(key)}, size, zoom, false);
  });
  if (rows.mappedLow > rows.mappedHigh || columns.mappedLow > columns.mappedHigh) return unseen;
  unseen.mapped = {SingleOf(rows.mappedLow), SingleOf(rows.mappedHigh), SingleOf(columns.mappedLow),
                   SingleOf(columns.mappedHigh)};
  if (rows.writtenLow <= rows.writtenHigh && columns.writtenLow <= columns.writtenHigh) {
    unseen.written = {SingleOf(rows.writtenLow), SingleOf(rows.writtenHigh),
                      SingleOf(columns.writtenLow), SingleOf(columns.writtenHigh)};
  }
  return unseen;
}

}  // namespace nebula
