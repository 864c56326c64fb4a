// What a user sees in a real pseudo-terminal, read through a small terminal
// emulator: the echo at any width, the prompt again after a suspension, the
// text area after a resize, a terminal that takes no control sequences, and
// one that stops taking output while a break arrives.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

#include "e2e/child_process.h"
#include "e2e/screen_model.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

const std::string kNamePrompt = "                 Bitmap name (bdb000) : ";  // 40 characters
const std::string kRestore =
    "\x1b"
    "7\x1b[r\x1b"
    "8\x1b[0m\x1b[?25h";
// A Mandelcloud of a second or two on one thread.
const std::string kCloudAnswers = "2\rcloud\r\r\r\r40\r\r";
const std::string kOneThread = "NEBULA_THREADS=1";

std::string StatusDrawn(int row) {
  return "\x1b"
         "7\x1b[" +
         std::to_string(row) + ";1H\x1b[2K[";
}

// Reads what the program writes for a while, so that the screen has settled.
void Settle(ChildProcess& child, milliseconds time = milliseconds(300)) {
  child.WaitFor("\x01 not written \x01", time);
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

bool WaitForCount(ChildProcess& child, const std::string& text, std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Count(child.Output(), text) < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    child.WaitFor("\x01 not written \x01", milliseconds(50));
  }
  return true;
}

std::unique_ptr<ChildProcess> StartOnTerminal(const TempDirectory& directory, int rows, int columns,
                                              std::vector<std::string> environment = {}) {
  ChildOptions options;
  options.channel = Channel::Terminal;
  options.workingDirectory = directory.Path();
  options.rows = rows;
  options.columns = columns;
  options.environment = std::move(environment);
  auto child = std::make_unique<ChildProcess>(options);
  EXPECT_TRUE(child->WaitFor("Select an option: "));
  return child;
}

void EndWithCtrlC(ChildProcess& child) {
  child.Write("\x03");
  EXPECT_TRUE(child.WaitFor("Hit any key to return to system"));
  std::this_thread::sleep_for(milliseconds(600));  // keys in the pause are dropped
  child.Write("x");
  EXPECT_EQ(child.Wait(), 0);
}

TEST(TerminalScreen, EditingBackOverColumnEightyKeepsEveryRowInPlace) {
  TempDirectory directory;
  auto child = StartOnTerminal(directory, 25, 80);
  child->Write("1\r");
  ASSERT_TRUE(child->WaitFor(kNamePrompt));
  child->Write(std::string(41, 'x') + "\x1b[D\x1b[DY");
  Settle(*child);
  ScreenModel screen(25, 80);
  screen.Feed(child->Output());
  const int row = screen.CursorRow();
  EXPECT_EQ(screen.Row(row - 1), kNamePrompt + std::string(39, 'x') + "Y");
  EXPECT_EQ(screen.Row(row), "x");
  EXPECT_EQ(screen.Row(row + 1), "");
  EXPECT_EQ(screen.CursorColumn(), 0);
  EndWithCtrlC(*child);
}

TEST(TerminalScreen, AFortyColumnTerminalShowsTheTypedAnswer) {
  TempDirectory directory;
  auto child = StartOnTerminal(directory, 12, 40);
  child->Write("1\r");
  ASSERT_TRUE(child->WaitFor(kNamePrompt));
  child->Write("hea");
  Settle(*child);
  ScreenModel screen(12, 40);
  screen.Feed(child->Output());
  const int row = screen.CursorRow();
  EXPECT_EQ(screen.Row(row - 1) + " ", kNamePrompt);  // exactly one row of the terminal
  EXPECT_EQ(screen.Row(row), "hea");
  EXPECT_EQ(screen.CursorColumn(), 3);
  EXPECT_EQ(screen.Row(row + 1), "");
  child->Write("\r");
  ASSERT_TRUE(child->WaitFor("Bitmap size, max 1024 (1024) : "));
  EndWithCtrlC(*child);
}

TEST(TerminalScreen, ResumingAtAPromptWritesThePromptAndTheAnswerAgain) {
  TempDirectory directory;
  auto child = StartOnTerminal(directory, 25, 80);
  child->Write("1\r");
  ASSERT_TRUE(child->WaitFor(kNamePrompt));
  child->Write("12\x1b[D");  // the edit position on the 2
  Settle(*child);
  const std::size_t beforeStop = child->Output().size();
  // Ctrl+Z. (In the test's orphaned process group the stop itself is not
  // allowed, so the program is resumed at once.)
  child->Write("\x1a");
  ASSERT_TRUE(WaitForCount(*child, kNamePrompt, 2));
  Settle(*child);
  const std::string& out = child->Output();
  const std::size_t restored = out.find(kRestore, beforeStop);
  ASSERT_NE(restored, std::string::npos);
  // What a shell writes while the program is stopped.
  ScreenModel screen(25, 80);
  screen.Feed(out.substr(0, restored + kRestore.size()));
  screen.Feed(
      "\r\n[1]+  Stopped                 nebulastrographicon\r\n$ fg\r\nnebulastrographicon\r\n");
  screen.Feed(out.substr(restored + kRestore.size()));
  const int row = screen.CursorRow();
  EXPECT_EQ(screen.Row(row - 1), "nebulastrographicon");
  EXPECT_EQ(screen.Row(row), kNamePrompt + "12");
  EXPECT_EQ(screen.CursorColumn(), 41);
  // Editing goes on where it was: overtype the 2.
  child->Write("3");
  Settle(*child);
  ScreenModel after(25, 80);
  after.Feed(out.substr(0, restored + kRestore.size()));
  after.Feed(
      "\r\n[1]+  Stopped                 nebulastrographicon\r\n$ fg\r\nnebulastrographicon\r\n");
  after.Feed(child->Output().substr(restored + kRestore.size()));
  EXPECT_EQ(after.Row(after.CursorRow()), kNamePrompt + "13");
  child->Write("\r");
  ASSERT_TRUE(child->WaitFor("Bitmap size, max 1024 (1024) : "));
  EndWithCtrlC(*child);
}

TEST(TerminalScreen, AfterAResizeDuringARenderTheTextAreaIsWholeAgain) {
  TempDirectory directory;
  auto child = StartOnTerminal(directory, 25, 80, {kOneThread});
  child->Write(kCloudAnswers);
  ASSERT_TRUE(child->WaitFor(StatusDrawn(25)));
  Settle(*child, milliseconds(50));
  // Shrunk so that the cursor's row becomes the bottom one.
  ScreenModel screen(25, 80);
  screen.Feed(child->Output());
  const std::size_t seen = child->Output().size();
  const int rows = screen.CursorRow() + 1;
  screen.Resize(rows, 80);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = 80;
  ioctl(child->TerminalFd(), TIOCSWINSZ, &size);
  child->Signal(SIGWINCH);
  ASSERT_TRUE(child->WaitFor("Rendering finished\r\n\a", std::chrono::seconds(60)));
  screen.Feed(child->Output().substr(seen));
  EXPECT_LT(screen.CursorRow(), rows - 1);
  EXPECT_EQ(screen.Row(screen.CursorRow() - 1), "Rendering finished");
  EXPECT_EQ(screen.Row(rows - 1), "");
  child->Write("x");
  ASSERT_TRUE(WaitForCount(*child, "Select an option: ", 2));
  child->Write("0\r");
  EXPECT_EQ(child->Wait(), 0);
}

// A terminal that takes no control sequences gets none: the dialogue and the
// render read as the redirected transcript does, keys still read one by one.
TEST(DumbTerminal, NoEscapeByteInTheWholeDialogueAndRender) {
  for (const bool unset : {false, true}) {
    SCOPED_TRACE(unset ? "no TERM" : "TERM=dumb");
    TempDirectory directory;
    ChildOptions options;
    options.channel = Channel::Terminal;
    options.workingDirectory = directory.Path();
    options.environment = {kOneThread};
    if (unset) {
      options.shellSetup = "unset TERM";
    } else {
      options.environment.push_back("TERM=dumb");
    }
    ChildProcess child(options);
    ASSERT_TRUE(child.WaitFor("Select an option: "));
    child.Write("2\rclouds\x7f\r\r\r\r40\r\r");  // Backspace edits the answer
    ASSERT_TRUE(child.WaitFor("Rendering finished\r\n\a", std::chrono::seconds(60)));
    child.Write("x");
    ASSERT_TRUE(WaitForCount(child, "Select an option: ", 2));
    child.Write("0\r");
    EXPECT_EQ(child.Wait(), 0);
    std::string shown = child.Output();
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    for (std::size_t at; (at = shown.find("\r\n")) != std::string::npos;)
      shown.replace(at, 2, "\n");
    TempDirectory piped;
    EXPECT_EQ(shown,
              RunWithInput("2\ncloud\n\n\n\n40\n\n\n0\n", piped.Path(), {kOneThread}).output);
    EXPECT_EQ(ReadFileBytes(directory.Path() / "cloud.bmp"),
              ReadFileBytes(piped.Path() / "cloud.bmp"));
  }
}

// Where the next character goes: a wrap that waits counts as the next row.
std::pair<int, int> NextCell(const ScreenModel& model) {
  if (model.WrapPending()) return {model.CursorRow() + 1, 0};
  return {model.CursorRow(), model.CursorColumn()};
}

// Whether `screen` shows `prompt` and `answer` on the rows ending with the
// cursor's, as the terminal wraps them, nothing below, and the cursor
// `position` characters into the answer.
bool ShowsAnswer(const ScreenModel& screen, int columns, const std::string& prompt,
                 const std::string& answer, std::size_t position) {
  ScreenModel whole(screen.Rows(), columns);
  whole.Feed(prompt + answer);
  ScreenModel editPoint(screen.Rows(), columns);
  editPoint.Feed(prompt + answer.substr(0, position));
  const int top = screen.CursorRow() - whole.CursorRow();
  if (top < 0) return false;
  for (int row = top; row < screen.Rows(); ++row) {
    const std::string expected = row <= screen.CursorRow() ? whole.Row(row - top) : "";
    if (screen.Row(row) != expected) return false;
  }
  const auto [row, column] = NextCell(editPoint);
  return NextCell(screen) == std::make_pair(row + top, column);
}

// A dumb terminal still shows the answer as it is typed and edited, with no
// control sequence: CR, BS and the characters again.
TEST(DumbTerminal, ShowsTheAnswerAfterEveryKey) {
  const std::string prompt = "                 Bitmap name (mcloud00) : ";  // 42 characters
  struct Step {
    std::string key;
    std::string answer;
    std::size_t position;
  };
  const std::vector<Step> steps = {
      {"z", "z", 1},          {"z", "zz", 2},         {"\x1b", "", 0},        {"c", "c", 1},
      {"l", "cl", 2},         {"o", "clo", 3},        {"d", "clod", 4},       {"\x1b[D", "clod", 3},
      {"\x1b[2~", "clod", 3}, {"u", "cloud", 4},      {"\x1b[F", "cloud", 5}, {"s", "clouds", 6},
      {"\x7f", "cloud", 5},   {"\x1b[H", "cloud", 0}, {"\x1b[3~", "loud", 0}, {"\x1b[2~", "loud", 0},
      {"c", "cloud", 1},      {"\x1b[C", "cloud", 2}, {"\x1b[C", "cloud", 3}, {"\x7f", "clud", 2},
      {"o", "clod", 3},       {"\x1b[2~", "clod", 3}, {"u", "cloud", 4}};
  for (const int columns : {80, 40}) {
    SCOPED_TRACE(std::to_string(columns) + " columns");
    TempDirectory directory;
    ChildOptions options;
    options.channel = Channel::Terminal;
    options.workingDirectory = directory.Path();
    options.columns = columns;
    options.environment = {kOneThread, "TERM=dumb"};
    ChildProcess child(options);
    ASSERT_TRUE(child.WaitFor("Select an option: "));
    child.Write("2\r");
    ASSERT_TRUE(child.WaitFor(prompt));
    for (const Step& step : steps) {
      SCOPED_TRACE("after " + step.answer + " at " + std::to_string(step.position));
      child.Write(step.key);
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      bool shown = false;
      while (!shown && std::chrono::steady_clock::now() < deadline) {
        child.WaitFor("\x01 not written \x01", milliseconds(20));
        ScreenModel screen(25, columns);
        screen.Feed(child.Output());
        shown = ShowsAnswer(screen, columns, prompt, step.answer, step.position);
      }
      ASSERT_TRUE(shown);
    }
    child.Write("\r\r\r\r40\r\r");
    ASSERT_TRUE(child.WaitFor("Rendering finished\r\n\a", std::chrono::seconds(60)));
    child.Write("x");
    ASSERT_TRUE(WaitForCount(child, "Select an option: ", 2));
    child.Write("0\r");
    EXPECT_EQ(child.Wait(), 0);
    EXPECT_EQ(child.Output().find('\x1b'), std::string::npos);
    EXPECT_NE(child.Output().find("\r\nCreating blank Bitmap cloud.bmp\r\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(directory.Path() / "cloud.bmp"));
  }
}

// Whether the process still holds a file open under `directory`.
bool HoldsFileIn(pid_t pid, const std::filesystem::path& directory) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.parent_path() == directory) return true;
  }
  return false;
}

// Output suspended on the terminal (as XOFF or a stalled link leave it): the
// render goes on without its status line, a break still ends it at once, and
// the closing sequence follows as soon as the terminal takes output again.
TEST(StoppedTerminal, ABreakEndsTheRenderWhileOutputIsSuspended) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    TempDirectory directory;
    auto child = StartOnTerminal(directory, 25, 80, {kOneThread});
    child->Write("2\rcloud\r\r\r\r10\r\r");  // long enough to be broken off
    ASSERT_TRUE(child->WaitFor(StatusDrawn(25)));
    const int slave = open(ptsname(child->TerminalFd()), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    Settle(*child, milliseconds(400));  // status updates meet a stopped terminal
    const std::size_t stopped = child->Output().size();
    const auto file = directory.Path() / "cloud.bmp";
    const std::string before = ReadFileBytes(file);
    Settle(*child, milliseconds(400));
    EXPECT_TRUE(ReadFileBytes(file) != before) << "the render stood still";
    child->Signal(signal);
    const auto signalled = std::chrono::steady_clock::now();
    while (HoldsFileIn(child->Pid(), std::filesystem::canonical(directory.Path())) &&
           std::chrono::steady_clock::now() - signalled < std::chrono::seconds(2)) {
      std::this_thread::sleep_for(milliseconds(5));
    }
    const auto took =
        std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - signalled);
    EXPECT_LT(took.count(), 500) << "the file was not closed after the break";
    Settle(*child, milliseconds(100));
    EXPECT_EQ(child->Output().size(), stopped);  // nothing got through meanwhile
    ASSERT_EQ(tcflow(slave, TCOON), 0);
    close(slave);
    ASSERT_TRUE(child->WaitFor("*Break*\r\nHit any key to return to system"));
    std::this_thread::sleep_for(milliseconds(600));
    child->Write("x");
    EXPECT_EQ(child->Wait(), 0);
    // Between the report and the break only whole status units were written,
    // and the last one drawn was erased.
    const std::string& out = child->Output();
    const std::size_t meditating = out.find("Meditating... \r\n") + 16;
    std::string between = out.substr(meditating, out.find("*Break*") - meditating);
    for (std::size_t at; (at = between.find("\x1b"
                                            "7\x1b[25;1H")) != std::string::npos;) {
      const std::size_t end = between.find(
          "\x1b"
          "8",
          at);
      ASSERT_NE(end, std::string::npos) << "a unit cut short";
      between.erase(at, end + 2 - at);
    }
    EXPECT_EQ(between, "");
    const std::size_t lastDrawn = out.rfind(StatusDrawn(25));
    EXPECT_NE(out.find("\x1b"
                       "7\x1b[25;1H\x1b[2K\x1b"
                       "8",
                       lastDrawn),
              std::string::npos);
  }
}

}  // namespace
}  // namespace e2e
