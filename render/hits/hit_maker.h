// Turns orbit states into hits: the pixel under each, through the pixel
// lanes where they are sure and PixelFor elsewhere, as a hit on the pixel
// area or as the key of its pair in a tally.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "bitmap/image_geometry.h"
#include "render/hits/hit_record.h"
#include "render/hits/pair_tally.h"
#include "render/hits/pixel_lanes.h"
#include "render/hits/pixel_mapping.h"
#include "render/orbit/double_step.h"
#include "render/orbit/kernel_builds.h"

namespace nebula {

class HitMaker {
 public:
  HitMaker(const PixelMapping& pixels, KernelBuild kernels)
      : pixels_(pixels),
        kernels_(kernels),
        image_(pixels.BitmapSize),
        centre_(image_),
        keyMapping_(PairTally::MappingFor(pixels.BitmapSize, pixels.ZoomFactor)) {}

  // True when none of hits[begin, begin + length) touches the centre pair.
  bool OrderFree(const HitRecord& record, std::size_t begin, std::size_t length) const {
    for (std::size_t i = begin; i < begin + length; ++i) {
      if (centre_.Holds(record.hits[i])) return false;
    }
    return true;
  }

  void Plot(const State& z, HitRecord& record) const {
    const PixelPosition pixel =
        QuickPixelFor(OrbitPoint{z.zr, z.zi}, pixels_.BitmapSize, pixels_.ZoomFactor);
    Add(z, pixel, record);
  }

  // What the states' points do, four at a time where the pixel is sure: the
  // hit, or kNoHit outside the border, or kNeedsPixelFor where only Plot can
  // tell (and a failure of its mapping must come in order).
  static constexpr std::uint32_t kNoHit = 0xffffffff;
  static constexpr std::uint32_t kNeedsPixelFor = 0xfffffffe;
  void QuickHits(const std::vector<State>& states, std::vector<Hit>& hits) const {
    const std::int16_t size = pixels_.BitmapSize;
    hits.assign(states.size(), Hit{kNeedsPixelFor, 0});
    for (std::size_t k = 0; k + 4 <= states.size(); k += 4) {
      std::int32_t rowsFromTop[4];
      std::int32_t columns[4];
      const unsigned sure =
          QuickPixels4(kernels_, &states[k], size, pixels_.ZoomFactor, rowsFromTop, columns);
      for (std::size_t i = 0; i < 4; ++i) {
        if ((sure >> i & 1) == 0) continue;
        const std::int32_t row = size - rowsFromTop[i];
        if (row < -32768 || row > 32767) continue;
        hits[k + i] = HitAt(states[k + i], PixelPosition{static_cast<std::int16_t>(columns[i]),
                                                         static_cast<std::int16_t>(row)});
      }
    }
  }

  // The same for a tally: each state's pair key, or kNoPair, or kPairUnsure
  // where only Plot can tell or the pixel lies on the centre pair; and a bit
  // for each state in `unsure`, set for the states whose key is kPairUnsure,
  // and two words of bits beyond them, none set: the bits from any state up
  // to the last one's end may be read two words at a time.
  void QuickKeys(const std::vector<State>& states, std::vector<std::uint32_t>& keys,
                 std::vector<std::uint64_t>& unsure) const {
    keys.resize(states.size());
    QuickKeys(states.data(), states.size(), keys, unsure);
  }
  // The same for states[0, count), into the first places of `keys` and
  // `unsure`, which grow to hold them and never shrink: room reused.
  void QuickKeys(const State* states, std::size_t count, std::vector<std::uint32_t>& keys,
                 std::vector<std::uint64_t>& unsure) const {
    if (keys.size() < count) keys.resize(count);
    const std::size_t words = (count + 63) / 64;
    if (unsure.size() < words + 2) unsure.resize(words + 2);
    PairKeys(kernels_, states, count, keyMapping_, keys.data(), unsure.data());
    unsure[words] = 0;
    unsure[words + 1] = 0;
  }

  // QuickKeys with the sure keys added at once to a tally's own `counts`
  // instead of kept, as AddAll adds them.
  void AddQuickKeys(const State* states, std::size_t count, std::uint8_t* counts,
                    std::vector<std::uint64_t>& unsure) const {
    const std::size_t words = (count + 63) / 64;
    if (unsure.size() < words + 2) unsure.resize(words + 2);
    AddPairKeys(kernels_, states, count, keyMapping_, counts, unsure.data());
    unsure[words] = 0;
    unsure[words + 1] = 0;
  }

  // The hit of one state, through Plot's mapping: kNoHit outside the border.
  Hit HitOf(const State& z) const {
    return HitAt(z, QuickPixelFor(OrbitPoint{z.zr, z.zi}, pixels_.BitmapSize, pixels_.ZoomFactor));
  }

  bool OnCentrePair(const Hit& hit) const { return centre_.Holds(hit); }

  // Plot for states[first, first + count), with their hits where known.
  void PlotAll(const std::vector<State>& states, const std::vector<Hit>* hits, std::size_t first,
               std::size_t count, HitRecord& record) const {
    for (std::size_t k = first; k < first + count; ++k) {
      const Hit hit = hits != nullptr ? (*hits)[k] : Hit{kNeedsPixelFor, 0};
      if (hit.offset < kNeedsPixelFor) {
        record.hits.push_back(hit);
      } else if (hit.offset == kNeedsPixelFor) {
        Plot(states[k], record);
      }
    }
  }

 private:
  // The hit of a point at `pixel`, or kNoHit outside the border.
  Hit HitAt(const State& z, PixelPosition pixel) const {
    if (!IsWritable(pixel, pixels_.BitmapSize)) return Hit{kNoHit, 0};
    const std::int64_t offset = image_.OffsetOf(pixel.column, pixel.row);
    std::int32_t delta = 0;
    if (z.zi != 0) delta = image_.MirrorOf(pixel.column) - pixel.column;
    return Hit{static_cast<std::uint32_t>(offset), delta};
  }

  void Add(const State& z, PixelPosition pixel, HitRecord& record) const {
    const Hit hit = HitAt(z, pixel);
    if (hit.offset != kNoHit) record.hits.push_back(hit);
  }

  PixelMapping pixels_;
  KernelBuild kernels_;
  ImageGeometry image_;
  CentrePair centre_;
  PairKeyMapping keyMapping_;
};

}  // namespace nebula
