// The image as the commits leave it, in memory, with the sliced committer that
// applies a run of chunks with several threads, and its writes of the
// changed blocks to the file.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "render/hits/hit_folder.h"
#include "render/hits/pair_tally.h"
#include "render/parallel/sliced_commit.h"
#include "render/parallel/stage_waits.h"

namespace nebula {

class BitmapFile;

class ImageInMemory {
 public:
  ImageInMemory(BitmapFile& file, std::int16_t BitmapSize, bool tallying,
                std::chrono::milliseconds writeInterval);

  // Makes the image (zeroing it takes a while: the tracers are already at
  // work) and the committer, with up to `threads` threads of its own (the
  // calling one included) and `lenders` that may lend themselves, then
  // wakes the threads waiting to lend themselves.
  void Open(unsigned threads, unsigned lenders, StageWaits& waits);
  // Threads that commits should use, by the image's size: one per 256 KiB
  // of pixels, and no more than a few.
  static unsigned CommitThreads(std::int16_t BitmapSize, unsigned threads);

  // A whole stretch, or run, of chunks; the centre pair's hits of the first
  // `centreDone` were applied ahead.
  void Apply(std::span<const FoldedHits* const> chunks, std::span<PairTally* const> tallies,
             std::size_t centreDone = 0) {
    committer_->Apply(chunks, tallies, centreDone);
    centreAhead_ = false;
  }
  void ApplyInOrder(const FoldedHits& hits) { ApplyFoldedHits(hits, area_); }

  // The centre pair's hits of the next chunk in sampling order, ahead of
  // the commit of its stretch: in order, they are the larger part of that
  // commit, and would all fall at its end. No other hit touches the pair's
  // pixels, so the image is as the commit leaves it once the rest is
  // applied; until then the file must not see them.
  void ApplyCentreAhead(const FoldedHits& hits);
  // Puts the centre pair back as the last commit left it.
  void DropCentreAhead();

  // The calling thread helps with every later Apply until Release, once the
  // image is open; at once back when the render stops first.
  void LendWhenOpen(StageWaits& waits);
  void Release() {
    if (committer_) committer_->Release();
  }

  // Writes the changed blocks to the file: now, or when the interval since
  // the last write has passed. After a failed write, no other is tried.
  // Between commits (the render stops), the state of the last commit.
  void WriteChanges();
  void WriteWhenDue(std::chrono::steady_clock::time_point now);

 private:
  BitmapFile& file_;
  std::int16_t BitmapSize_;
  bool tallying_;
  std::chrono::milliseconds writeInterval_;
  PixelArea area_{0};
  std::unique_ptr<SlicedCommitter> committer_;  // helpers join before area_ goes
  std::chrono::steady_clock::time_point lastWrite_;
  bool centreAhead_ = false;
  std::vector<std::uint8_t> centreCommitted_;  // the pair's bytes, row by row, while ahead
  bool open_ = false;                          // with the stages' lock
  bool failed_ = false;
};

}  // namespace nebula
