// The answer editor under any stream of keys: the answer never grows past its
// 255 characters, the edit position stays within it, a refused key changes
// nothing, and the answer holds only typeable characters and blanks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "console/answer_editor.h"
#include "console/key.h"
#include "fuzz/check.h"

namespace {

using nebula::AnswerEditor;
using nebula::Key;

// The named editing keys, some unnamed ones, and the scan code of an unknown sequence.
constexpr std::uint8_t kScanCodes[] = {
    nebula::scan::kLeft,   nebula::scan::kRight,  nebula::scan::kHome,    nebula::scan::kEnd,
    nebula::scan::kInsert, nebula::scan::kDelete, nebula::scan::kUp,      nebula::scan::kDown,
    nebula::scan::kF1,     nebula::scan::kF12,    nebula::scan::kUnknown, nebula::scan::kPageUp};

// One key from one or three bytes: extended keys, ASCII (control keys
// included) and, now and then, a code point anywhere in the 21-bit range.
Key NextKey(const std::uint8_t*& data, const std::uint8_t* end) {
  const std::uint8_t byte = *data++;
  if (byte >= 0xF0) return Key::Extended(kScanCodes[(byte - 0xF0) % sizeof kScanCodes]);
  if (byte >= 0xE0 && end - data >= 2) {
    const char32_t high = static_cast<char32_t>(byte - 0xE0) << 16;
    const char32_t c = high | static_cast<char32_t>(data[0] << 8) | data[1];
    data += 2;
    return Key::Char(c);
  }
  return Key::Char(byte & 0x7F);
}

bool Typeable(char32_t c) {
  return c >= 32 && !(c >= 127 && c < 160) && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  AnswerEditor editor;
  const std::uint8_t* end = data + size;
  while (data < end) {
    const Key key = NextKey(data, end);
    const std::u32string before = editor.Text();
    const std::size_t position = editor.Position();
    const bool insert = editor.InsertMode();
    const AnswerEditor::Outcome outcome = editor.Apply(key);
    const std::u32string& text = editor.Text();
    FUZZ_CHECK(text.size() <= AnswerEditor::kMaxLength, "answer of %zu characters", text.size());
    FUZZ_CHECK(editor.Position() <= text.size(), "position %zu past length %zu", editor.Position(),
               text.size());
    switch (outcome) {
      case AnswerEditor::Outcome::Bell:
      case AnswerEditor::Outcome::Break:
        FUZZ_CHECK(text == before && editor.Position() == position && editor.InsertMode() == insert,
                   "a refused key changed the answer");
        break;
      case AnswerEditor::Outcome::Entered:
        FUZZ_CHECK(text == before && !editor.InsertMode(), "Enter changed the answer");
        break;
      case AnswerEditor::Outcome::Edited:
        FUZZ_CHECK(text.size() <= before.size() + 1, "one key added several characters");
        break;
      default:
        FUZZ_CHECK(false, "unknown outcome %d", static_cast<int>(outcome));
    }
    if (outcome == AnswerEditor::Outcome::Edited && editor.Position() > 0 &&
        editor.Position() <= text.size()) {
      // The character just typed or moved over is a typeable one.
      const char32_t c = text[editor.Position() - 1];
      FUZZ_CHECK(Typeable(c), "untypeable U+%X kept", unsigned(c));
    }
  }
  for (const char32_t c : editor.Text())
    FUZZ_CHECK(Typeable(c), "untypeable U+%X kept", unsigned(c));
  FUZZ_CHECK(editor.TextUtf8().size() <= 4 * editor.Text().size(), "UTF-8 text too long");
  return 0;
}
