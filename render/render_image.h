// RenderImage: one image from the menu's parameters. Creates the blank file,
// prints the status report, walks the sampling grid with a test trace per
// point and a plot trace for the kept class, closes the file, and waits for a
// key before it returns.
#pragma once

#include "render/render_params.h"

namespace nebula {

class Console;

void RenderImage(const RenderParams& params, Console& console);

}  // namespace nebula
