#include "console/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace nebula {

namespace {

// What RestoreTerminal needs, kept where a signal handler can reach it.
struct SavedTerminal {
  termios keyboard{};
  bool keyboardSaved = false;
  bool screenChanged = false;
};
SavedTerminal saved;
std::atomic<bool> programMode{false};

void WriteAll(const char* text) noexcept {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace

TerminalInfo ProbeTerminal() {
  TerminalInfo info;
  info.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  info.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const char* noColour = std::getenv("NO_COLOR");
  info.colour = noColour == nullptr || noColour[0] == '\0';
  info.rows = info.outputIsTerminal ? TerminalRows() : 0;
  return info;
}

int TerminalRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void EnterProgramMode(const TerminalInfo& info) {
  if (programMode.exchange(true)) return;
  if (info.inputIsTerminal && tcgetattr(STDIN_FILENO, &saved.keyboard) == 0) {
    saved.keyboardSaved = true;
    termios raw = saved.keyboard;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl+\ and Ctrl+Z keep their signals
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VINTR] = _POSIX_VDISABLE;  // Ctrl+C arrives as the byte 3
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    while (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0 && errno == EINTR) {
    }
  }
  saved.screenChanged = info.outputIsTerminal;
  if (info.outputIsTerminal && info.rows > 1) {
    // Save the cursor, since setting a scroll region homes it.
    char sequence[32];
    const int rows = info.rows - 1;
    char digits[12];
    int length = 0;
    for (int value = rows; value > 0; value /= 10) digits[length++] = static_cast<char>('0' + value % 10);
    std::strcpy(sequence, "\x1b" "7\x1b[1;");
    std::size_t at = std::strlen(sequence);
    while (length > 0) sequence[at++] = digits[--length];
    sequence[at] = '\0';
    std::strcat(sequence, "r\x1b" "8");
    WriteAll(sequence);
  }
}

void RestoreTerminal() noexcept {
  if (!programMode.exchange(false)) return;
  if (saved.screenChanged) {
    WriteAll("\x1b" "7\x1b[r\x1b" "8\x1b[0m\x1b[?25h");
  }
  if (saved.keyboardSaved) {
    while (tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved.keyboard) != 0 && errno == EINTR) {
    }
  }
}

}  // namespace nebula
