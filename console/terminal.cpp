/*
 * Switches the terminal between the state it was found in and the program's raw-key, split-screen
 * state. Entering saves the keyboard settings and sets the scroll region; restoring undoes both,
 * and resuming applies them again from the saved copies. The atomic programMode flag decides
 * whether a call acts: all three swap it, so a repeated call returns without touching the
 * terminal. The Note functions record the rows, colour, status row and open unit that a later
 * restore or resume works from.
 */
#include "console/terminal.h"

#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/escapes.h"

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
std::atomic<bool> unitOpen{false};
std::atomic<unsigned> restores{0};
std::atomic<bool> resumed{false};

void WriteAll(const char* text, std::size_t left) noexcept {
  while (left > 0) {
    const ssize_t written = write(STDOUT_FILENO, text, left);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    left -= static_cast<std::size_t>(written);
  }
}

void Send(std::string_view bytes) noexcept { WriteAll(bytes.data(), bytes.size()); }

void SetKeyboard(const termios& attributes, int when) noexcept {
  while (tcsetattr(STDIN_FILENO, when, &attributes) != 0 && errno == EINTR) {
  }
}

void SendScrollRegion(int rows) noexcept {
  // A height of 0 (unknown) or 1 leaves no row to set apart, so nothing is sent.
  if (rows > 1) Send(escapes::TextAreaRegion(rows));
}

// A terminal that takes no control sequences: a dumb one, or one not named.
bool TakesEscapes(const char* term) {
  return term != nullptr && term[0] != '\0' && std::strcmp(term, "dumb") != 0;
}

}  // namespace

TerminalInfo ProbeTerminal() {
  TerminalInfo info;
  info.inputIsTerminal = isatty(STDIN_FILENO) == 1;
  info.outputIsTerminal = isatty(STDOUT_FILENO) == 1;
  const char* noColour = std::getenv("NO_COLOR");
  info.colour = noColour == nullptr || noColour[0] == '\0';
  info.escapes = TakesEscapes(std::getenv("TERM"));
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
  // A second entry must stop here, or it would save the raw settings as the ones to restore.
  if (programMode.exchange(true)) return;
  everEntered.store(true);
  if (info.inputIsTerminal && tcgetattr(STDIN_FILENO, &saved.keyboard) == 0) {
    termios raw = saved.keyboard;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    raw.c_lflag |= ISIG;  // Ctrl+\ and Ctrl+Z keep their signals
    // Without ICRNL the Enter key arrives as byte 13 rather than 10; without IXON, Ctrl+S and
    // Ctrl+Q arrive as bytes instead of pausing and resuming output.
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR);
    raw.c_cc[VINTR] = _POSIX_VDISABLE;  // Ctrl+C arrives as the byte 3
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    saved.raw = raw;
    // Set before the keyboard changes, so that a restore arriving during the change has settings
    // to put back.
    saved.keyboardSaved = true;
    SetKeyboard(raw, TCSANOW);
  }
  saved.screenChanged = info.outputIsTerminal && info.escapes;
  if (saved.screenChanged) {
    scrollRows.store(info.rows);
    SendScrollRegion(info.rows);
  }
}

void NoteScrollRows(int rows) noexcept {
  scrollRows.store(rows);
}

bool TakeResumed() noexcept {
  return resumed.exchange(false);
}

void NoteUnitOpen(bool open) noexcept {
  unitOpen.store(open);
}

unsigned RestoreCount() noexcept {
  return restores.load();
}

void NoteTextColour(int ansiCode) noexcept {
  textColour.store(ansiCode);
}

void NoteStatusRow(int row) noexcept {
  statusRow.store(row);
}

void RestoreTerminal() noexcept {
  if (!programMode.exchange(false)) return;
  // Counted before anything is sent: TerminalOutput compares this number with the one noted when
  // its owed bytes were begun, and drops them if the two differ.
  restores.fetch_add(1);
  if (saved.screenChanged) {
    using namespace escapes;
    // A status unit cut short: abandon its sequence and take the cursor back
    // to where the unit found it.
    if (unitOpen.exchange(false)) Send(Sequence(kCancel).Append(kRestoreCursor));
    const int row = statusRow.load();
    if (row > 0) Send(EraseRow(row));
    // Setting the scroll region moves the cursor to the top left, so its position is saved before
    // and restored after.
    Send(Sequence(kSaveCursor)
             .Append(kWholeScrollRegion)
             .Append(kRestoreCursor)
             .Append(kResetAttributes)
             .Append(kShowCursor));
  }
  // TCSAFLUSH discards typed input not yet read, so leftover keys do not reach whatever reads the
  // terminal next.
  if (saved.keyboardSaved) SetKeyboard(saved.keyboard, TCSAFLUSH);
}

void ResumeProgramMode() noexcept {
  // everEntered is tested first, so that a resume without any entry leaves programMode false.
  if (!everEntered.load() || programMode.exchange(true)) return;
  if (saved.keyboardSaved) SetKeyboard(saved.raw, TCSANOW);
  if (saved.screenChanged) {
    SendScrollRegion(scrollRows.load());
    const int colour = textColour.load();
    if (colour >= 0) Send(escapes::Colour(colour));
  }
  resumed.store(true);
}

}  // namespace nebula
