#include "console/read_answer.h"

#include <optional>

#include "console/answer_echo.h"
#include "console/answer_editor.h"
#include "console/break_flag.h"
#include "console/dumb_echo.h"
#include "console/escapes.h"
#include "console/keyboard_input.h"
#include "console/screen.h"

namespace nebula {

namespace {

// A keyboard answer, edited key by key. On a terminal screen the echo follows
// every key: drawn in place with control sequences where the terminal takes
// them, with CR and BS alone on a dumb one, which is drawn only once the keys
// typed ahead are taken. On a redirected screen only the finished answer is
// written.
class AnswerSession {
 public:
  AnswerSession(Screen& screen, KeyboardInput& keyboard, std::string_view prompt)
      : screen_(screen), keyboard_(keyboard), prompt_(prompt) {
    if (screen.Escapes()) {
      echo_.emplace(screen);
    } else if (screen.Style().terminal) {
      dumbEcho_.emplace(screen, prompt);
    }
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
          if (echo_) echo_->Show(editor_.Text(), editor_.Position());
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
      // After a refused key too: the edits before it may wait to be drawn.
      if (dumbEcho_ && !keyboard_.KeyWaiting()) {
        dumbEcho_->Show(editor_.Text(), editor_.Position());
      }
    }
  }

 private:
  void Finish() {
    if (echo_) {
      echo_->MoveToEnd();
    } else if (dumbEcho_) {
      dumbEcho_->Show(editor_.Text(), editor_.Text().size());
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
    if (!resumed && screen_.TerminalColumns() == columns) return;
    if (echo_) {
      screen_.WriteControl(std::string("\r").append(escapes::kEraseLine));
      screen_.SetCursorColumn(0);
      screen_.WriteChars(prompt_);
      echo_.emplace(screen_);
      echo_->Show(editor_.Text(), editor_.Position());
    } else if (dumbEcho_) {
      dumbEcho_->Restart(editor_.Text(), editor_.Position());
    }
  }

  Screen& screen_;
  KeyboardInput& keyboard_;
  std::string_view prompt_;
  AnswerEditor editor_;
  std::optional<AnswerEcho> echo_;
  std::optional<DumbEcho> dumbEcho_;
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
