// The pixel lanes: the pixels under four orbit states at once, in double
// precision, where an error bound proves that PixelFor gives the same pixels.
// Both are vector kernels, built twice (see orbit/kernel_builds.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "render/orbit/double_step.h"
#include "render/orbit/kernel_builds.h"

namespace nebula {

// The rows counted from the top and the columns under states[0..3], before
// the 16-bit check of the row. Returns which of them are sure, bit i for
// states[i]; the others need PixelFor itself: near a half-integer, or far
// out of the image.
unsigned QuickPixels4(KernelBuild build, const State* states, std::int16_t BitmapSize,
                      float ZoomFactor, std::int32_t* rowsFromTop, std::int32_t* columns);

// How PairKeys tells the pairs of pixels apart: PairTally's keys.
struct PairKeyMapping {
  std::int16_t BitmapSize = 0;
  float ZoomFactor = 0;
  std::int32_t pairsPerRow = 0;    // a key is (row - 1) * pairsPerRow + (left column - 1)
  std::int32_t mirrorSum = 0;      // a column plus its mirror
  std::int32_t centreColumn = -1;  // the centre pair's columns; -1 when there is none
  std::int32_t centreMirror = -1;
};

// What PairKeys gives a point that makes no hit (outside the border), and one
// that only PixelFor can tell or that lies on the centre pair.
inline constexpr std::uint32_t kNoPair = 0xffffffff;
inline constexpr std::uint32_t kPairUnsure = 0xfffffffe;

// The pair key under each of states[0, count), or one of the codes above,
// from the pixel mapping in single precision where an error bound proves
// PixelFor's pixel; and in `unsure`, (count + 63) / 64 words, bit k % 64 of
// word k / 64 for every state k whose key is kPairUnsure.
void PairKeys(KernelBuild build, const State* states, std::size_t count,
              const PairKeyMapping& mapping, std::uint32_t* keys, std::uint64_t* unsure);

// PairKeys with each key added at once to a tally's own counts, one per
// pair saturated at 255, instead of written: the same counts as adding
// them afterwards, in a single pass. The unsure ones are left to the caller.
void AddPairKeys(KernelBuild build, const State* states, std::size_t count,
                 const PairKeyMapping& mapping, std::uint8_t* counts, std::uint64_t* unsure);

}  // namespace nebula
