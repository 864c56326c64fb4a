/*
 * Holds the rendered pixels in memory and writes only the blocks that changed to the file. Open
 * builds the pixel area, then the committer that works on it, and only then raises open_ under the
 * stages' lock, which lets the lending threads in. Centre pair hits applied early are backed up
 * first, and every write puts the backup in place before it looks for changed blocks.
 */
#include "render/parallel/image_in_memory.h"

#include <algorithm>

#include "bitmap/bitmap_file.h"
#include "bitmap/image_geometry.h"

namespace nebula {

ImageInMemory::ImageInMemory(BitmapFile& file, std::int16_t BitmapSize, bool tallying,
                             std::chrono::milliseconds writeInterval)
    : file_(file), BitmapSize_(BitmapSize), tallying_(tallying), writeInterval_(writeInterval) {}

unsigned ImageInMemory::CommitThreads(std::int16_t BitmapSize, unsigned threads) {
  const auto bytes = static_cast<std::size_t>(ImageGeometry(BitmapSize).area);
  const unsigned most = std::clamp(threads, 1u, 4u);
  // The shift divides by 256 KiB: with 8 threads, 600 KiB of pixels gives 2 and 5 MiB is held to
  // 4. A tiny image or a thread count of 0 still gives 1.
  return static_cast<unsigned>(std::clamp<std::size_t>(bytes >> 18, 1, most));
}

void ImageInMemory::Open(unsigned threads, unsigned lenders, StageWaits& waits) {
  area_ = PixelArea(static_cast<std::size_t>(ImageGeometry(BitmapSize_).area));
  committer_ = std::make_unique<SlicedCommitter>(area_, threads, lenders);
  lastWrite_ = std::chrono::steady_clock::now();
  {
    std::unique_lock lock = waits.Lock();
    open_ = true;
  }
  waits.WakeWorkers();
}

void ImageInMemory::LendWhenOpen(StageWaits& waits) {
  {
    std::unique_lock lock = waits.Lock();
    if (!waits.AwaitWork(lock, [&] { return open_; })) return;
  }
  committer_->Lend();
}

namespace {

// Calls `visit` with the offset of each of the centre pair's pixels, row by row.
template <typename Visit>
void ForCentrePair(std::int16_t BitmapSize, Visit visit) {
  const ImageGeometry image(BitmapSize);
  const CentrePair centre(image);
  if (!centre.Exists()) return;
  for (std::int64_t row = 0; row < image.size; ++row) {
    visit(static_cast<std::size_t>(row * image.stride + centre.Column() - 1));
    visit(static_cast<std::size_t>(row * image.stride + centre.Mirror() - 1));
  }
}

}  // namespace

void ImageInMemory::ApplyCentreAhead(const FoldedHits& hits) {
  if (hits.centre.hits.empty()) return;
  // Only the first call since the last commit or drop takes the backup; a later one would save
  // bytes that already hold early hits.
  if (!centreAhead_) {
    centreCommitted_.clear();
    ForCentrePair(BitmapSize_,
                  [&](std::size_t at) { centreCommitted_.push_back(area_.bytes[at]); });
    centreAhead_ = true;
  }
  ApplyHits(hits.centre, area_);
}

void ImageInMemory::DropCentreAhead() {
  if (!centreAhead_) return;
  std::size_t next = 0;
  // Relies on ForCentrePair visiting the pixels in the same order as when they were saved.
  ForCentrePair(BitmapSize_, [&](std::size_t at) { area_.bytes[at] = centreCommitted_[next++]; });
  centreAhead_ = false;
}

void ImageInMemory::WriteWhenDue(std::chrono::steady_clock::time_point now) {
  if (now - lastWrite_ < writeInterval_) return;
  WriteChanges();
  lastWrite_ = now;
}

void ImageInMemory::WriteChanges() {
  if (failed_ || !committer_) return;
  DropCentreAhead();
  committer_->CollectDirtyBlocks();
  if (tallying_) CopyToMirrors(BitmapSize_, area_);
  const std::size_t blocks = area_.dirtyBlocks.size();
  const std::size_t blockSize = std::size_t{1} << PixelArea::kBlockShift;
  for (std::size_t block = 0; block < blocks;) {
    if (!area_.dirtyBlocks[block]) {
      ++block;
      continue;
    }
    // Neighbouring changed blocks go out in one write: blocks 3, 4 and 5 make a single range, cut
    // at the area's end.
    std::size_t end = block;
    while (end < blocks && area_.dirtyBlocks[end]) area_.dirtyBlocks[end++] = 0;
    const std::size_t from = block * blockSize;
    const std::size_t to = std::min(end * blockSize, area_.bytes.size());
    if (from < to) {
      // Set beforehand so that an exception from the write leaves it true, and later calls return
      // at once.
      failed_ = true;  // until the write is through
      file_.WritePixelArea(static_cast<std::int64_t>(from),
                           std::span<const std::uint8_t>(area_.bytes.data() + from, to - from));
      failed_ = false;
    }
    block = end;
  }
}

}  // namespace nebula
