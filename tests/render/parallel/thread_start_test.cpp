// Threads that cannot be started: the render goes on with those that did,
// down to the calling thread alone, and writes the same bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "render/parallel/parallel_sampler.h"
#include "render/parallel/render_to_file.h"
#include "render/serial_sampler.h"

namespace nebula {
namespace {

using testing::FileBytes;
using testing::TempDir;

using testing::Rendered;
using testing::RenderToFile;

// Each way of counting, with none, one and a few of seven threads started
// (commit helpers among them: the image takes several slices), on a render
// that ends in a failure and on one that does not.
TEST(ThreadStart, ThreadsThatDoNotStartLeaveTheSameBytes) {
  TempDir directory;
  const RenderParams sets[] = {RenderParams{30, 1000, "", 1100, 1.5f, 2, 1},
                               RenderParams{100, 5, "", 64, 300, 2, 1}};
  for (const RenderParams& params : sets) {
    const Rendered serial = RenderToFile(params, directory / "serial", SampleSerially);
    for (const HitCounting counting :
         {HitCounting::kOwnTallies, HitCounting::kSharedTallies, HitCounting::kFoldedChunks}) {
      for (const unsigned startable : {0u, 1u, 3u}) {
        SamplerOptions options{8};
        options.counting = counting;
        options.startableThreads = startable;
        const Rendered parallel =
            RenderToFile(params, directory / "parallel",
                         [&](const SamplingGrid& grid, const RenderParams& p, BitmapFile& file) {
                           SampleInParallel(grid, p, file, options);
                         });
        const std::string how = std::to_string(params.BitmapSize) + " counting " +
                                std::to_string(static_cast<int>(counting)) + ", " +
                                std::to_string(startable) + " started";
        EXPECT_TRUE(parallel.bytes == serial.bytes) << how;
        EXPECT_EQ(parallel.error, serial.error) << how;
      }
    }
  }
}

}  // namespace
}  // namespace nebula
