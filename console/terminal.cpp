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

// What RestoreTerminal and ResumeProgramMode need, kept where a signal
// handler can reach it.
struct SavedTerminal {
  termios keyboard{};
  termios raw{};
  bool keyboardSaved = false;
  bool screenChanged = false;
};
SavedTerminal saved;
std::atomic<bool> programMode{false};
std::atomic<bool> everEntered{false};
std::atomic<int> scrollRows{0};   // terminal rows the scroll region was set for
std::atomic<int> textColour{-1};  // ANSI foreground code last set
std::atomic<int> statusRow{0};

void WriteAll(const char* text, std::size_t left) noexcept {
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

// Control sequences built without allocation, for use in signal handlers.
class Sequence {
 public:
  Sequence& Text(const char* text) noexcept {
    while (*text != '\0' && length_ < sizeof bytes_) bytes_[length_++] = *text++;
    return *this;
  }
  Sequence& Number(int value) noexcept {
    char digits[12];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0 && count < 12);
    while (count > 0 && length_ < sizeof bytes_) bytes_[length_++] = digits[--count];
    return *this;
  }
  void Send() const noexcept { WriteAll(bytes_, length_); }

 private:
  char bytes_[96];
  std::size_t length_ = 0;
};

void SetKeyboard(const termios& attributes, int when) noexcept {
  while (tcsetattr(STDIN_FILENO, when, &attributes) != 0 && errno == EINTR) {
  }
}

// "\e7\e[1;{rows-1}r\e8": setting a scroll region homes the cursor.
void SendScrollRegion(int rows) noexcept {
  if (rows > 1)
    Sequence()
        .Text(
            "\x1b"
            "7\x1b[1;")
        .Number(rows - 1)
        .Text(
            "r\x1b"
            "8")
        .Send();
}

}  // namespace

TerminalInfo ProbeTerminal() {
  TerminalInfo info;
  info.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  info.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const char* noColour = std::getenv("NO_COLOR");
  info.colour = noColour == nullptr || noColour[0] == '\0';
  info.rows = info.outputIsTerminal ? TerminalRows() : 0;
  info.columns = info.outputIsTerminal ? TerminalColumns() : 0;
  return info;
}

int TerminalRows() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

int TerminalColumns() {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void EnterProgramMode(const TerminalInfo& info) {
  if (programMode.exchange(true)) return;
  everEntered.store(true);
  if (info.inputIsTerminal && tcgetattr(STDIN_FILENO, &saved.keyboard) == 0) {
    termios raw = saved.keyboard;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl+\ and Ctrl+Z keep their signals
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VINTR] = _POSIX_VDISABLE;  // Ctrl+C arrives as the byte 3
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    saved.raw = raw;
    saved.keyboardSaved = true;
    SetKeyboard(raw, TCSANOW);
  }
  saved.screenChanged = info.outputIsTerminal;
  if (info.outputIsTerminal) SetScrollRegion(info.rows);
}

void SetScrollRegion(int rows) {
  scrollRows.store(rows);
  SendScrollRegion(rows);
}

void NoteTextColour(int ansiCode) noexcept {
  textColour.store(ansiCode);
}

void NoteStatusRow(int row) noexcept {
  statusRow.store(row);
}

void RestoreTerminal() noexcept {
  if (!programMode.exchange(false)) return;
  if (saved.screenChanged) {
    Sequence restore;
    const int row = statusRow.load();
    if (row > 0)
      restore
          .Text(
              "\x1b"
              "7\x1b[")
          .Number(row)
          .Text(
              ";1H\x1b[2K\x1b"
              "8");
    restore
        .Text(
            "\x1b"
            "7\x1b[r\x1b"
            "8\x1b[0m\x1b[?25h")
        .Send();
  }
  if (saved.keyboardSaved) SetKeyboard(saved.keyboard, TCSAFLUSH);
}

void ResumeProgramMode() noexcept {
  if (!everEntered.load() || programMode.exchange(true)) return;
  if (saved.keyboardSaved) SetKeyboard(saved.raw, TCSANOW);
  if (saved.screenChanged) {
    SendScrollRegion(scrollRows.load());
    const int colour = textColour.load();
    if (colour >= 0) Sequence().Text("\x1b[").Number(colour).Text(";40m").Send();
  }
}

}  // namespace nebula
