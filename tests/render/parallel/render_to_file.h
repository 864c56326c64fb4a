// Renders one parameter set into a fresh file with a given sampler and reads
// the file back, with the failure, if any, that ended the render.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap_file.h"
#include "bitmap/file_fixture.h"
#include "console/runtime_error.h"
#include "render/render_params.h"
#include "render/sampling_grid.h"

namespace nebula::testing {

struct Rendered {
  std::vector<std::uint8_t> bytes;
  std::optional<ErrorCode> error;
  Place place;
};

inline SamplingGrid GridOf(const RenderParams& params) {
  return GridFor(params, ComputeGridStep(params.Nmax, params.StepFact, params.BitmapSize));
}

// `sample(grid, params, file)` renders; the file is closed before it is read.
template <typename Sample>
Rendered RenderToFile(const RenderParams& params, const std::string& path, Sample sample) {
  Rendered rendered;
  {
    BitmapFile file;
    file.Create(path, params.BitmapSize, params.BitmapSize);
    const SamplingGrid grid = GridOf(params);
    try {
      sample(grid, params, file);
    } catch (const RuntimeError& error) {
      rendered.error = error.code();
      rendered.place = error.place();
    }
  }
  rendered.bytes = FileBytes(BitmapFile::FileNameFor(path));
  return rendered;
}

}  // namespace nebula::testing
