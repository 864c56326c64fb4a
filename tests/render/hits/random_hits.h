// Random hits as the tracer makes them, and a record's hits unfolded, for the
// tests of what takes hits.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "bitmap/bmp_layout.h"
#include "render/hits/hit_record.h"
#include "render/hits/pixel_mapping.h"

namespace nebula::testing {

// A hit as the tracer makes it: zi = 0 writes the centre column alone. In
// rows from `firstRow` on, `rows` of them (by default all but the edges).
inline Hit RandomHit(std::int16_t size, std::mt19937& random, int firstRow = 2, int rows = 0) {
  const std::int64_t stride = RowStride(size);
  if (rows <= 0) rows = size - 2;
  const auto row = static_cast<std::int16_t>(
      firstRow + static_cast<int>(random() % static_cast<unsigned>(rows)));
  const auto centre =
      static_cast<std::int16_t>(RoundToInteger16(static_cast<Extended>(size) / 2, Place{}));
  std::int16_t column = centre;
  std::int32_t delta = 0;
  if (random() % 3 != 0) {
    // Near the centre more often, where the pairs are told apart.
    column = static_cast<std::int16_t>(
        random() % 2 == 0 ? centre - 1 + static_cast<int>(random() % 4)
                          : 2 + static_cast<int>(random() % static_cast<unsigned>(size - 2)));
    column = std::clamp<std::int16_t>(column, 2, static_cast<std::int16_t>(size - 1));
    delta = MirrorColumn(column, size) - column;
  }
  return Hit{static_cast<std::uint32_t>((row - 1) * stride + column - 1), delta};
}

// Every hit of a record in the order it is applied, its repeats unfolded.
inline std::vector<Hit> Unfolded(const HitRecord& record) {
  std::vector<Hit> hits;
  std::size_t next = 0;
  const auto copy = [&](std::size_t from, std::size_t to) {
    hits.insert(hits.end(), record.hits.begin() + static_cast<std::ptrdiff_t>(from),
                record.hits.begin() + static_cast<std::ptrdiff_t>(to));
  };
  for (const Repeat& repeat : record.repeats) {
    copy(next, repeat.at);
    next = repeat.at;
    for (std::uint64_t pass = 0; pass < repeat.passes; ++pass) {
      copy(repeat.begin, repeat.begin + repeat.length);
    }
  }
  copy(next, record.hits.size());
  return hits;
}

}  // namespace nebula::testing
