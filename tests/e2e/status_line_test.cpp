// The status line of a render on a real pseudo-terminal: drawn on the bottom
// row while the sampling runs and gone after it, never mixed into the text
// area, following a resize, and the terminal left sane on every way out.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cctype>
#include <thread>

#include "e2e/child_process.h"

namespace e2e {
namespace {

const std::string kRestore =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[?25h";
// A Mandelcloud of a second or two on one thread.
const std::string kAnswers = "2\rcloud\r\r\r\r40\r\r";
const std::string kPipedAnswers = "2\ncloud\n\n\n\n40\n\n\n0\n";
const std::string kOneThread = "NEBULA_THREADS=1";

std::string StatusUnitStart(int row) {
  return "\x1b"
         "7\x1b[" +
         std::to_string(row) + ";1H";
}
std::string StatusDrawn(int row) {
  return StatusUnitStart(row) + "\x1b[2K[";
}
std::string StatusCleared(int row) {
  return StatusUnitStart(row) +
         "\x1b[2K\x1b"
         "8";
}
std::string ScrollRegion(int rows) {
  return "\x1b"
         "7\x1b[1;" +
         std::to_string(rows - 1) +
         "r\x1b"
         "8";
}

// What a resize adds before the new scroll region: the whole screen scrolls,
// and an index and reverse index take the cursor off the bottom row.
const std::string kTextAreaAgain =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b"
    "D\x1b"
    "M";

// Takes out every status-line unit ("\e7\e[{row};1H" ... "\e8") and the
// scroll regions set after a resize.
std::string WithoutStatusLine(std::string text, const std::vector<int>& resizedRows = {}) {
  for (const int rows : resizedRows) {
    const std::string region = kTextAreaAgain + ScrollRegion(rows);
    for (std::size_t at; (at = text.find(region)) != std::string::npos;)
      text.erase(at, region.size());
  }
  for (std::size_t at = 0; (at = text.find("\x1b"
                                           "7\x1b[",
                                           at)) != std::string::npos;) {
    std::size_t digits = at + 4;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
    if (text.compare(digits, 3, ";1H") != 0) {
      ++at;
      continue;
    }
    const std::size_t end = text.find(
        "\x1b"
        "8",
        digits);
    if (end == std::string::npos) break;
    text.erase(at, end + 2 - at);
  }
  return text;
}

// "%  {done}/{total}  " stands in the line.
bool ShowsPointCounts(const std::string& line) {
  const std::size_t percent = line.find("%  ");
  if (percent == std::string::npos) return false;
  std::size_t at = percent + 3;
  const auto digits = [&] {
    const std::size_t from = at;
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at]))) ++at;
    return at > from;
  };
  if (!digits() || at >= line.size() || line[at++] != '/' || !digits()) return false;
  return line.compare(at, 2, "  ") == 0;
}

// The render's part of a transcript: from its first line to the bell.
std::string RenderPart(const std::string& text, std::string_view lineEnd) {
  const std::size_t from = text.find("Creating blank Bitmap");
  const std::string last = "Rendering finished" + std::string(lineEnd) + "\a";
  const std::size_t to = text.find(last);
  if (from == std::string::npos || to == std::string::npos) return "(missing) " + text;
  std::string part = text.substr(from, to + last.size() - from);
  for (std::size_t at; (at = part.find("\r\n")) != std::string::npos;) part.replace(at, 2, "\n");
  return part;
}

class StatusLineSession : public testing::Test {
 protected:
  void Start(int rows = 25) {
    ChildOptions options;
    options.channel = Channel::Terminal;
    options.workingDirectory = directory_.Path();
    options.environment = {kOneThread};
    options.rows = rows;
    child_ = std::make_unique<ChildProcess>(options);
    ASSERT_TRUE(child_->WaitFor("Select an option: "));
  }

  bool Cooked() const {
    termios attributes{};
    tcgetattr(child_->TerminalFd(), &attributes);
    return (attributes.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  }
  bool Raw() const {
    termios attributes{};
    tcgetattr(child_->TerminalFd(), &attributes);
    return (attributes.c_lflag & (ICANON | ECHO)) == 0;
  }

  // Ends the key wait and the menu.
  void Finish() {
    child_->Write("x");
    ASSERT_TRUE(child_->WaitFor("Select an option: ", std::chrono::seconds(20)));
    child_->Write("0\r");
    EXPECT_EQ(child_->Wait(), 0);
  }

  std::string PipedRender() {
    TempDirectory piped;
    return RenderPart(RunWithInput(kPipedAnswers, piped.Path(), {kOneThread}).output, "\n");
  }

  TempDirectory directory_;
  std::unique_ptr<ChildProcess> child_;
};

TEST_F(StatusLineSession, ShownOnTheBottomRowDuringTheRenderAndGoneAfterIt) {
  Start();
  child_->Write(kAnswers);
  ASSERT_TRUE(child_->WaitFor(StatusDrawn(25)));
  ASSERT_TRUE(child_->WaitFor("Rendering finished\r\n\a", std::chrono::seconds(60)));
  const std::string out = child_->Output();
  const std::size_t finished = out.find("Rendering finished");
  const std::size_t lastDrawn = out.rfind(StatusDrawn(25));
  EXPECT_LT(lastDrawn, finished);
  const std::size_t shownEnd = out.find(
      "\x1b"
      "8",
      lastDrawn);
  const std::string shown = out.substr(lastDrawn, shownEnd - lastDrawn);
  EXPECT_NE(shown.find("% "), std::string::npos) << shown;
  EXPECT_TRUE(ShowsPointCounts(shown)) << shown;
  EXPECT_NE(shown.find(" elapsed"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Ctrl+\\ stops"), std::string::npos) << shown;
  // Cleared after the last draw, before the closing lines.
  EXPECT_EQ(out.find(StatusCleared(25), lastDrawn) + StatusCleared(25).size(), finished);
  Finish();
  EXPECT_EQ(RenderPart(WithoutStatusLine(child_->Output()), "\r\n"), PipedRender());
}

TEST_F(StatusLineSession, FollowsAResizeAndKeepsApartFromTheTextArea) {
  Start();
  child_->Write(kAnswers);
  ASSERT_TRUE(child_->WaitFor(StatusDrawn(25)));
  winsize size{};
  size.ws_row = 30;
  size.ws_col = 100;
  ioctl(child_->TerminalFd(), TIOCSWINSZ, &size);
  child_->Signal(SIGWINCH);
  ASSERT_TRUE(child_->WaitFor("Rendering finished\r\n\a", std::chrono::seconds(60)));
  const std::string out = child_->Output();
  const std::size_t finished = out.find("Rendering finished");
  const std::size_t resized = out.find(ScrollRegion(30));
  ASSERT_LT(resized, finished);
  // The old row is erased, the line moves to the new bottom row.
  EXPECT_LT(out.find(StatusCleared(25)), resized);
  EXPECT_LT(out.find(StatusDrawn(30), resized), finished);
  EXPECT_EQ(out.find(StatusDrawn(25), resized), std::string::npos);
  Finish();
  // The menu's clear erases the new text area.
  EXPECT_NE(child_->Output().find("\x1b[29;1H\x1b[2K\x1b[1J\x1b[H", finished), std::string::npos);
  EXPECT_EQ(RenderPart(WithoutStatusLine(child_->Output(), {30}), "\r\n"), PipedRender());
}

TEST_F(StatusLineSession, CtrlZHandsBackTheTerminalAndTakesItAgain) {
  Start();
  child_->Write(kAnswers);
  ASSERT_TRUE(child_->WaitFor(StatusDrawn(25)));
  child_->Write("\x1a");
  // Restored, with the status line erased; then raw keys, the scroll region
  // and the render's colour again. (In the test's orphaned process group the
  // stop itself is not allowed, so the process goes straight on.)
  ASSERT_TRUE(child_->WaitFor(StatusCleared(25) + kRestore + ScrollRegion(25) + "\x1b[32;40m"));
  ASSERT_TRUE(child_->WaitFor("Rendering finished\r\n\a", std::chrono::seconds(60)));
  EXPECT_TRUE(Raw());
  Finish();
  EXPECT_TRUE(Cooked());
}

// NO_COLOR set to a non-empty value: no colour sequence at all, also not on
// resuming after Ctrl+Z; set but empty, it changes nothing.
TEST(NoColour, NonEmptyTurnsColoursOffAndEmptyDoesNot) {
  for (const std::string value : {"1", ""}) {
    SCOPED_TRACE("NO_COLOR=" + value);
    TempDirectory directory;
    ChildOptions options;
    options.channel = Channel::Terminal;
    options.workingDirectory = directory.Path();
    options.environment = {"NO_COLOR=" + value, kOneThread};
    ChildProcess child(options);
    ASSERT_TRUE(child.WaitFor("Select an option: "));
    child.Write(kAnswers);
    ASSERT_TRUE(child.WaitFor(StatusDrawn(25)));
    child.Write("\x1a");
    ASSERT_TRUE(child.WaitFor(kRestore + ScrollRegion(25)));
    ASSERT_TRUE(child.WaitFor("Rendering finished\r\n\a", std::chrono::seconds(60)));
    child.Write("x0\r");  // the key wait, then the menu's answer typed ahead
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Output().find(";40m") != std::string::npos, value.empty());
    // The colour of the render is sent again on resuming.
    EXPECT_EQ(child.Output().find(ScrollRegion(25) + "\x1b[32;40m") != std::string::npos,
              value.empty());
  }
}

struct Ending {
  const char* name;
  const char* answers;  // empty: the status-line render
  int signal;           // 0: the break key
  int status;
};

// Test names print the case's name, not the struct's bytes.
void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }

class TerminalLeftSane : public StatusLineSession, public testing::WithParamInterface<Ending> {};

TEST_P(TerminalLeftSane, OnEveryWayOut) {
  const Ending& ending = GetParam();
  Start();
  if (ending.answers[0] != '\0') {
    child_->Write(ending.answers);
  } else {
    child_->Write(kAnswers);
    ASSERT_TRUE(child_->WaitFor(StatusDrawn(25)));
    if (ending.signal == 0) {
      child_->Write("\x1c");  // Ctrl+\ .
    } else {
      child_->Signal(ending.signal);
    }
  }
  if (ending.status == 0 || ending.status == 255) {
    ASSERT_TRUE(child_->WaitFor("Hit any key to return to system"));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // keys in the pause are dropped
    child_->Write("x");
  }
  EXPECT_EQ(child_->Wait(), ending.status);
  EXPECT_TRUE(Cooked());
  const std::string& out = child_->Output();
  ASSERT_GE(out.size(), kRestore.size());
  EXPECT_EQ(out.substr(out.size() - kRestore.size()), kRestore);
  // No status line is left standing.
  const std::size_t lastDrawn = out.rfind(StatusDrawn(25));
  if (lastDrawn != std::string::npos) {
    EXPECT_NE(out.find(StatusCleared(25), lastDrawn), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Endings, TerminalLeftSane,
    testing::Values(Ending{"BreakKey", "", 0, 0}, Ending{"Sigterm", "", SIGTERM, 0},
                    Ending{"RuntimeError", "1\roverflow\r64\r300\r100\r5\r2\r", 0, 255},
                    Ending{"Sighup", "", SIGHUP, 128 + SIGHUP},
                    Ending{"Sigabrt", "", SIGABRT, 128 + SIGABRT},
                    Ending{"Sigsegv", "", SIGSEGV, 128 + SIGSEGV}),
    [](const testing::TestParamInfo<Ending>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace e2e
