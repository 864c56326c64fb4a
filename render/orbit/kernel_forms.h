// What the two builds of a kernel do differently; the same values either
// way. In GCC's AVX2 build each is one instruction: GCC 12 splits the vector
// conversion of four singles into two halves and an insert, which it spills
// where the lanes take every register. Only files that define kernels built
// twice include this.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "render/orbit/vector4.h"

namespace nebula::vector4 {

struct BaselineForm {
  [[gnu::always_inline]] static inline Doubles Widen(const Floats& singles) {
    return __builtin_convertvector(singles, Doubles);
  }
  // Bit i set where lane i of the mask is set.
  [[gnu::always_inline]] static inline std::uint32_t Bits(const Longs& mask) {
    __m128d low;
    __m128d high;
    std::memcpy(&low, &mask, sizeof low);
    std::memcpy(&high, reinterpret_cast<const char*>(&mask) + sizeof low, sizeof high);
    return static_cast<std::uint32_t>(_mm_movemask_pd(low) | (_mm_movemask_pd(high) << 2));
  }
  [[gnu::always_inline]] static inline std::uint32_t Bits(const Ints& mask) {
    __m128 lanes;
    std::memcpy(&lanes, &mask, sizeof lanes);
    return static_cast<std::uint32_t>(_mm_movemask_ps(lanes));
  }
};

#if defined(__clang__)
// Clang checks an asm operand's size against the target of the function it
// is written in, which for these shared bodies is the baseline one.
using Avx2Form = BaselineForm;
#else
struct Avx2Form {
  [[gnu::always_inline]] static inline Doubles Widen(const Floats& singles) {
    Doubles doubles;
    asm("vcvtps2pd %1, %0" : "=x"(doubles) : "x"(singles));
    return doubles;
  }
  [[gnu::always_inline]] static inline std::uint32_t Bits(const Longs& mask) {
    std::uint32_t bits;
    asm("vmovmskpd %1, %0" : "=r"(bits) : "x"(mask));
    return bits;
  }
  [[gnu::always_inline]] static inline std::uint32_t Bits(const Ints& mask) {
    std::uint32_t bits;
    asm("vmovmskps %1, %0" : "=r"(bits) : "x"(mask));
    return bits;
  }
};
#endif

}  // namespace nebula::vector4
