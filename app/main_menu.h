// The main menu: the choice of image, the six parameter prompts with their
// defaults, and the hand-over to the render driver. The program ends inside
// it (menu choice 0).
#pragma once

#include <functional>

#include "render/render_params.h"

namespace nebula {

class Console;

using RenderRoutine = std::function<void(const RenderParams&, Console&)>;

// Never returns: choice 0 ends the program through EndProgram. `render` is
// RenderImage in the program; tests put their own in its place.
[[noreturn]] void MainMenu(Console& console, const RenderRoutine& render);

}  // namespace nebula
