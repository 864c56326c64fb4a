// Vectors of four lanes, through the compilers' vector extensions, for the
// kernels that are built twice: for AVX2 and for the baseline processor.
// Such a kernel keeps its vectors to itself: they are read and written
// through memcpy and taken by reference, since a function that passed a wide
// vector by value would have a different calling convention in each build.
// Only files that define such kernels include this.
#pragma once

#include <cstdint>
#include <cstring>

// GCC notes how wide vectors would be passed by value; none is.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace nebula::vector4 {

inline constexpr std::size_t kWidth = 4;

using Doubles = double __attribute__((vector_size(kWidth * sizeof(double))));
using Longs = std::int64_t __attribute__((vector_size(kWidth * sizeof(std::int64_t))));
using Floats = float __attribute__((vector_size(kWidth * sizeof(float))));
using Ints = std::int32_t __attribute__((vector_size(kWidth * sizeof(std::int32_t))));

template <typename Vector, typename Element>
[[gnu::always_inline]] inline void Load(Vector& vector, const Element* from) {
  std::memcpy(&vector, from, sizeof vector);
}

template <typename Vector, typename Element>
[[gnu::always_inline]] inline void Store(const Vector& vector, Element* to) {
  std::memcpy(to, &vector, sizeof vector);
}

}  // namespace nebula::vector4
