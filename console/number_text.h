// Number texts: how a single or a 16-bit integer is printed. The text starts
// with its sign position (a blank or "-") and has no trailing blank; the
// printing operations add that.
#pragma once

#include <cstdint>
#include <string>

namespace nebula {

std::string NumberText(float value);
std::string NumberText(std::int16_t value);

}  // namespace nebula
