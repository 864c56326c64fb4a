#include "console/read_answer.h"

#include "console/answer_echo.h"
#include "console/answer_editor.h"
#include "console/break_flag.h"
#include "console/keyboard_input.h"
#include "console/screen.h"

namespace nebula {

namespace {

// A keyboard answer, edited key by key. On a terminal screen the echo follows
// every key; on a redirected screen only the finished answer is written.
std::string EditAnswer(Screen& screen, KeyboardInput& keyboard) {
  const bool live = screen.Style().terminal;
  AnswerEditor editor;
  AnswerEcho echo(screen);
  const auto finish = [&] {
    if (live) {
      echo.MoveToEnd();
    } else {
      screen.WriteChars(editor.TextUtf8());
    }
  };
  for (;;) {
    Key key;
    try {
      key = keyboard.WaitKey();
    } catch (const BreakRequest&) {
      finish();
      throw;
    }
    switch (editor.Apply(key)) {
      case AnswerEditor::Outcome::Edited:
        if (live) echo.Show(editor.Text(), editor.Position());
        break;
      case AnswerEditor::Outcome::Bell:
        screen.Bell();
        break;
      case AnswerEditor::Outcome::Entered:
        finish();
        return editor.TextUtf8();
      case AnswerEditor::Outcome::Break:
        finish();
        throw BreakRequest{};
    }
  }
}

}  // namespace

std::string ReadAnswerLine(Screen& screen, KeyboardInput& keyboard, std::string_view prompt) {
  screen.WriteChars(prompt);
  std::string answer;
  if (keyboard.Interactive()) {
    answer = EditAnswer(screen, keyboard);
  } else {
    // A redirected answer is echoed as read, so the transcript reads like
    // the screen.
    answer = keyboard.ReadLine();
    screen.WriteChars(answer);
  }
  screen.LineEnd();
  return answer;
}

}  // namespace nebula
