// Which sample points of a render need no test trace: those whose orbit
// escapes at its first step and leaves nothing in the image (see
// UnseenEscapes), with the boxes of orbit points the pixel mapping takes to
// no failure and to a written pixel worked out from the exact mapping.
#pragma once

#include "render/orbit/seen_points.h"
#include "render/render_params.h"

namespace nebula {

UnseenEscapes UnseenEscapesOf(const RenderParams& params);

}  // namespace nebula
