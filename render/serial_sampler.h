// The sampling loops one point at a time, every hit read from and written to
// the file as it is made: the reference that the parallel sampler must match
// byte for byte.
#pragma once

#include "render/render_params.h"
#include "render/sampling_grid.h"

namespace nebula {

class BitmapFile;

void SampleSerially(const SamplingGrid& grid, const RenderParams& params, BitmapFile& file);

}  // namespace nebula
