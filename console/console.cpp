/*
 * Carries out the console operations on a Screen and a KeyboardInput that Console only refers to,
 * so both must outlive it. Numbers become text before they are printed. A typed line goes through
 * a converter, and a refusal leads to a message and a new prompt.
 */
#include "console/console.h"

#include "console/answer_conversion.h"
#include "console/break_flag.h"
#include "console/key.h"
#include "console/keyboard_input.h"
#include "console/number_text.h"
#include "console/read_answer.h"
#include "console/runtime_error.h"
#include "console/screen.h"

namespace nebula {

namespace {

void End(Screen& screen, Ending ending) {
  if (ending == Ending::LineEnd) screen.LineEnd();
}

}  // namespace

void Console::ClearScreen() { screen_.Clear(); }

void Console::SetTextColor(int colour) { screen_.SetColor(colour); }

void Console::PrintText(std::string_view text, Ending ending) {
  screen_.PrintItem(text);
  End(screen_, ending);
}

void Console::PrintReal(float value, Ending ending) {
  // The trailing blank goes into the same item as the number.
  screen_.PrintItem(NumberText(value) + " ");
  End(screen_, ending);
}

void Console::PrintInteger(std::int16_t value, Ending ending) {
  screen_.PrintItem(NumberText(value) + " ");
  End(screen_, ending);
}

void Console::SoundBell() { screen_.Bell(); }

int Console::CursorColumn() const { return screen_.CursorColumn(); }

// With ReadInteger, 40000 exceeds 32767, so "Overflow" and "Redo from start" are printed and the
// same prompt returns; 1.5% is a type mismatch.
template <typename Convert>
auto Console::ReadAnswer(std::string_view prompt, Convert convert) {
  for (;;) {
    const auto converted = convert(ReadAnswerLine(screen_, keyboard_, prompt));
    // An empty line is accepted too: it converts to 0, or to an empty text.
    if (converted.accepted()) return converted.value;
    if (converted.refusal == Refusal::Overflow) {
      screen_.LineEnd();
      PrintText(ErrorMessage(ErrorCode::Overflow), Ending::LineEnd);
    } else if (converted.refusal == Refusal::TypeMismatch) {
      screen_.LineEnd();
      PrintText(ErrorMessage(ErrorCode::TypeMismatch), Ending::LineEnd);
    } else {
      screen_.LineEnd();
    }
    PrintText("Redo from start", Ending::LineEnd);
    // A break requested meanwhile leaves the loop here as a BreakRequest, before the prompt is
    // shown again.
    CheckBreak();
  }
}

float Console::ReadReal(std::string_view prompt) { return ReadAnswer(prompt, ConvertToReal); }

std::int16_t Console::ReadInteger(std::string_view prompt) {
  return ReadAnswer(prompt, ConvertToInteger);
}

std::string Console::ReadText(std::string_view prompt) {
  return ReadAnswer(prompt, ConvertToText);
}

std::string Console::PollKey() {
  CheckBreak();
  const auto key = keyboard_.PollKey();
  return key ? PollKeyText(*key) : std::string();
}

void Console::WaitForKey() {
  // A break already pending throws here, before a key is consumed.
  CheckBreak();
  if (keyboard_.Interactive()) {
    keyboard_.WaitKey();
  } else {
    keyboard_.PollKey();  // waits for the next character of the input
  }
}

}  // namespace nebula
