#include "console/read_answer.h"

#include <optional>

#include "console/answer_echo.h"
#include "console/answer_editor.h"
#include "console/break_flag.h"
#include "console/escapes.h"
#include "console/keyboard_input.h"
#include "console/screen.h"

namespace nebula {

namespace {

// A keyboard answer, edited key by key. On a terminal screen the echo follows
// every key; on a redirected screen, or a terminal that takes no control
// sequences, only the finished answer is written.
class AnswerSession {
 public:
  AnswerSession(Screen& screen, KeyboardInput& keyboard, std::string_view prompt)
      : screen_(screen),
        keyboard_(keyboard),
        prompt_(prompt),
        live_(screen.Escapes()),
        echo_(std::in_place, screen) {
    keyboard_.SetWakeHook([this](bool resumed) { Woken(resumed); });
  }
  ~AnswerSession() { keyboard_.SetWakeHook({}); }
  AnswerSession(const AnswerSession&) = delete;
  AnswerSession& operator=(const AnswerSession&) = delete;

  std::string Run() {
    for (;;) {
      Key key;
      try {
        key = keyboard_.WaitKey();
      } catch (const BreakRequest&) {
        Finish();
        throw;
      }
      switch (editor_.Apply(key)) {
        case AnswerEditor::Outcome::Edited:
          if (live_) echo_->Show(editor_.Text(), editor_.Position());
          break;
        case AnswerEditor::Outcome::Bell:
          screen_.Bell();
          break;
        case AnswerEditor::Outcome::Entered:
          Finish();
          return editor_.TextUtf8();
        case AnswerEditor::Outcome::Break:
          Finish();
          throw BreakRequest{};
      }
    }
  }

 private:
  void Finish() {
    if (live_) {
      echo_->MoveToEnd();
    } else {
      screen_.WriteChars(editor_.TextUtf8());
    }
  }

  // After a suspension the screen may have been written over, and after a
  // resize the rows of the echo no longer are where they were: the prompt
  // and the answer are written again on a fresh line, the edit position kept.
  void Woken(bool resumed) {
    if (!screen_.Style().terminal) return;  // a redirected screen keeps its transcript
    const int columns = screen_.TerminalColumns();
    screen_.FollowLayout();
    if (!resumed && (!live_ || screen_.TerminalColumns() == columns)) return;
    if (live_) {
      screen_.WriteControl(std::string("\r").append(escapes::kEraseLine));
      screen_.SetCursorColumn(0);
    } else {
      screen_.LineEnd();
    }
    screen_.WriteChars(prompt_);
    echo_.emplace(screen_);
    if (live_) echo_->Show(editor_.Text(), editor_.Position());
  }

  Screen& screen_;
  KeyboardInput& keyboard_;
  std::string_view prompt_;
  bool live_;
  AnswerEditor editor_;
  std::optional<AnswerEcho> echo_;
};

}  // namespace

std::string ReadAnswerLine(Screen& screen, KeyboardInput& keyboard, std::string_view prompt) {
  screen.FollowLayout();
  screen.WriteChars(prompt);
  std::string answer;
  if (keyboard.Interactive()) {
    answer = AnswerSession(screen, keyboard, prompt).Run();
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
