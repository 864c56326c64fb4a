// The program in a real pseudo-terminal: raw keys, the editor's echo, colours
// and the text area, the break keys, and the terminal put back afterwards.
#include <signal.h>
#include <termios.h>

#include <thread>

#include <gtest/gtest.h>

#include "e2e/child_process.h"

namespace e2e {
namespace {

// Plays a user at the keyboard: every test gets a fresh child in its own temporary directory,
// waits for a prompt, writes the bytes the keys would send, and goes on to the exit status. What
// the child printed is then compared with sequences built from the constants below. The line
// settings are read from the terminal itself, so they can be checked both while the child runs and
// after it has exited.
const std::string kEnterProgramMode = "\x1b" "7\x1b[1;24r\x1b" "8";
// Setting or resetting the scroll region homes the cursor, so ESC 7 and ESC 8 save and restore its
// position around it. The literals are split because "\x1b7" would be read as one longer hex
// escape.
const std::string kRestore = "\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[?25h";
// ESC[1J erases only up to the cursor, here column 1 of row 24, so ESC[2K clears the rest of that
// row first.
const std::string kClear = "\x1b[24;1H\x1b[2K\x1b[1J\x1b[H";
const std::string kMenuOnTerminal =
    "\r\n"
    "                 -= Nebulastrographicon - stepping method =-\r\n"
    "\r\n"
    "\r\n"
    "                 End of Program                            0\r\n"
    "                 Create a new Buddhabrot (outside orbits)  1\r\n"
    "                 Create a new Mandelcloud (inside orbits)  2\r\n"
    "\r\n"
    "                     Select an option: ";

class TerminalSession : public testing::Test {
 protected:
  TerminalSession() {
    ChildOptions options;
    options.channel = Channel::Terminal;
    options.workingDirectory = directory_.Path();
    child_ = std::make_unique<ChildProcess>(options);
  }

  termios Attributes() const {
    termios attributes{};
    tcgetattr(child_->TerminalFd(), &attributes);
    return attributes;
  }
  bool Raw() const {
    const termios attributes = Attributes();
    return (attributes.c_lflag & (ICANON | ECHO)) == 0;
  }
  // Not the opposite of Raw(): with just one of the two flags set, both return false.
  bool Cooked() const {
    const termios attributes = Attributes();
    return (attributes.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  }

  // The closing sequence drops keys typed during its short pause.
  void PressKeyAfterThePause(std::string_view key) {
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    child_->Write(key);
  }

  // Declared before child_, so that it exists when the child starts in it and is removed only
  // after child_ is destroyed.
  TempDirectory directory_;
  std::unique_ptr<ChildProcess> child_;
};

TEST_F(TerminalSession, MenuChoiceZeroWritesTheExactScreen) {
  ASSERT_TRUE(child_->WaitFor("Select an option: "));
  EXPECT_TRUE(Raw());
  child_->Write("0\r");
  EXPECT_EQ(child_->Wait(), 0);
  // Compares the whole output, so a single stray byte anywhere in the session fails the test.
  EXPECT_EQ(child_->Output(), kEnterProgramMode + "\x1b[92;40m" + kClear + kMenuOnTerminal +
                                  "0\r\n" + kClear + kRestore);
  EXPECT_TRUE(Cooked());
}

TEST_F(TerminalSession, CtrlCAfterTwelveBreaksRightAfterTheAnswer) {
  ASSERT_TRUE(child_->WaitFor("Select an option: "));
  child_->Write("1\r");
  ASSERT_TRUE(child_->WaitFor("Bitmap name (bdb000) : "));
  child_->Write("12");
  child_->Write("\x03");
  ASSERT_TRUE(child_->WaitFor("Hit any key to return to system"));
  // Still raw here, which lets a single key without Enter end the wait.
  EXPECT_TRUE(Raw());
  PressKeyAfterThePause("x");
  EXPECT_EQ(child_->Wait(), 0);
  const std::string& out = child_->Output();
  // The first digit is echoed plainly; the second redraws the whole answer from column 41, hence
  // "1", the cursor move, then "12".
  const std::string tail = "Bitmap name (bdb000) : 1\r\x1b[40C12*Break*\r\n"
                           "Hit any key to return to system\r\n" + kRestore;
  // Keeps the unsigned subtraction below from wrapping when the output is too short.
  ASSERT_GE(out.size(), tail.size());
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
  EXPECT_TRUE(Cooked());
}

TEST_F(TerminalSession, EditorKeysShapeTheAnswerAndTheRenderMatchesThePipedOne) {
  ASSERT_TRUE(child_->WaitFor("Select an option: "));
  child_->Write("1\r");
  ASSERT_TRUE(child_->WaitFor("Bitmap name (bdb000) : "));
  // abc, Left Left, Ins, X (inserted), End, Backspace, Home, Del: "Xb".
  child_->Write("abc\x1b[D\x1b[D\x1b[2~X\x1bOF\x7f\x1b[H\x1b[3~\r");
  ASSERT_TRUE(child_->WaitFor("Bitmap size, max 1024 (1024) : "));
  // The answer goes from abc to aXbc, aXb and Xb; had X overwritten b, only X would be left.
  EXPECT_NE(child_->Output().find("\r\x1b[40CXb\r\n"), std::string::npos);
  // Five answers typed ahead in one write; the empty ones take the defaults.
  child_->Write("33\r\r100\r2\r\r");
  ASSERT_TRUE(child_->WaitFor("Rendering finished\r\n\a"));
  EXPECT_NE(child_->Output().find("\x1b[32;40m" + kClear + "Creating blank Bitmap Xb.bmp\r\n"),
            std::string::npos);
  child_->Write("\x1b[A");  // a key without a character code ends the key wait too
  ASSERT_TRUE(child_->WaitFor(kClear + kMenuOnTerminal));
  child_->Write("0\r");
  EXPECT_EQ(child_->Wait(), 0);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the bytes of both images.
  EXPECT_TRUE(ReadFileBytes(directory_.Path() / "Xb.bmp") ==
              ReadFileBytes(TestData("e2e/data/outside33.bmp")));
}

TEST_F(TerminalSession, BreakKeyDuringARenderAndTheClosingKey) {
  ASSERT_TRUE(child_->WaitFor("Select an option: "));
  // Choice 2, then six empty answers: the name and the five settings after it.
  child_->Write("2\r\r\r\r\r\r\r");
  ASSERT_TRUE(child_->WaitFor("Meditating... \r\n"));
  child_->Write("\x1c");  // Ctrl+\ .
  ASSERT_TRUE(child_->WaitFor("Meditating... \r\n*Break*\r\nHit any key to return to system"));
  PressKeyAfterThePause("\x1b");
  EXPECT_EQ(child_->Wait(), 0);
  EXPECT_TRUE(Cooked());
}

TEST_F(TerminalSession, ControlCharactersInAnAnswerAreShownVisibly) {
  ASSERT_TRUE(child_->WaitFor("Select an option: "));
  child_->Write("1\r");
  ASSERT_TRUE(child_->WaitFor("Bitmap name (bdb000) : "));
  child_->Write("a\x1b[31mb\r");  // Esc here is a key sequence, not text
  child_->Write("\x01\r");
  ASSERT_TRUE(child_->WaitFor("Bitmap size"));
  // SIGTERM is expected to end like a break key: the closing prompt, a key, status 0.
  child_->Signal(SIGTERM);
  ASSERT_TRUE(child_->WaitFor("Hit any key to return to system"));
  PressKeyAfterThePause("y");
  EXPECT_EQ(child_->Wait(), 0);
  // Searched after Wait(), so the output is complete.
  EXPECT_EQ(child_->Output().find("\x1b[31m"), std::string::npos);
  EXPECT_TRUE(Cooked());
}

}  // namespace
}  // namespace e2e
