// The 80-column screen model under every console operation: CursorColumn, the
// line rule for printed items, and the deferred wrap (a character written when
// the line is full first moves to the next line). A line end is "\n".
//
// On a terminal the screen also writes the few control sequences it needs
// (console/escapes.h): clear the text area, set the colour, move the cursor
// within an answer. When the output is not a terminal, or a terminal that
// takes no sequences, it writes none of them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "console/output_sink.h"
#include "console/terminal_layout.h"

namespace nebula {

struct ScreenStyle {
  bool terminal = false;  // the output is a terminal: text is shown visibly
  bool colour = true;     // colour sequences allowed (off with NO_COLOR)
  bool escapes = true;    // control sequences allowed (off for TERM=dumb)
};

class Screen {
 public:
  static constexpr int kLineWidth = 80;

  Screen(OutputSink& out, ScreenStyle style) : out_(out), style_(style) {}

  int CursorColumn() const { return cursorColumn_; }
  const ScreenStyle& Style() const { return style_; }
  // Whether control sequences reach the output at all.
  bool Escapes() const { return style_.terminal && style_.escapes; }

  // The terminal's size, followed before every clear and every answer; none
  // for a redirected output.
  void AttachLayout(TerminalLayout* layout) { layout_ = layout; }
  void FollowLayout();
  // Columns of the real terminal (it wraps long lines there); LineWidth
  // when unknown.
  int TerminalColumns() const { return size_.columns > 0 ? size_.columns : kLineWidth; }
  // Told the ANSI code of every colour set, so that it can be set again.
  void OnColour(std::function<void(int)> note) { onColour_ = std::move(note); }

  // One printed item under the line rule: a line end first when the item
  // does not fit on a line that already holds characters.
  void PrintItem(std::string_view item);
  // Characters at the cursor, without the line rule (prompts, echo, reports).
  void WriteChars(std::string_view text);
  void LineEnd();

  void Clear();
  void SetColor(int colour);
  void Bell();

  // Control sequences for editing an answer in place: they move the
  // terminal's cursor and must be followed by SetCursorColumn.
  void WriteControl(std::string_view sequence);
  // CR and BS, the cursor moves every terminal takes, a dumb one too; they
  // reach a terminal only and must be followed by SetCursorColumn.
  void WriteMoves(std::string_view moves);
  void SetCursorColumn(int column) { cursorColumn_ = column; }

  // Code points of a UTF-8 text: what the screen counts as characters.
  static std::size_t CharacterCount(std::string_view text);

 private:
  OutputSink& out_;
  ScreenStyle style_;
  int cursorColumn_ = 0;
  TerminalLayout* layout_ = nullptr;
  TerminalSize size_;
  std::function<void(int)> onColour_;
};

// The text shown on a terminal for a text that may hold control characters:
// each C0 control and DEL becomes its visible control picture, each C1
// control U+FFFD, so that nothing typed or named can steer the terminal.
std::string VisibleText(std::string_view text);

}  // namespace nebula
