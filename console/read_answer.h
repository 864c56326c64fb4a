// Reading one answer line: the prompt, the answer typed with the editor (or
// read from a redirected input), its echo, and the line end after it.
#pragma once

#include <string>
#include <string_view>

namespace nebula {

class Screen;
class KeyboardInput;

// Writes `prompt` at the cursor and returns the answer as UTF-8 once it is
// entered; the line end after it is written. On a keyboard the answer is
// edited and echoed in place; a break (Ctrl+C or a break request) leaves the
// cursor after the whole answer before the break sequence takes over.
std::string ReadAnswerLine(Screen& screen, KeyboardInput& keyboard, std::string_view prompt);

}  // namespace nebula
