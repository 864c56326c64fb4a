#include "console/status_line.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "console/escapes.h"

namespace nebula {

namespace {

// The width taken when the terminal's is unknown: the screen's line width.
constexpr int kDefaultWidth = 80;
constexpr int kMinBar = 10;
constexpr int kMaxBar = 30;
constexpr std::string_view kGap = "  ";

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(std::int64_t seconds) {
  const std::int64_t hours = seconds / 3600;
  const std::int64_t minutes = seconds / 60 % 60;
  const std::int64_t secs = seconds % 60;
  std::string text = hours > 0 ? std::to_string(hours) + ":" : std::string();
  if (hours > 0 && minutes < 10) text += '0';
  text += std::to_string(minutes) + ":";
  if (secs < 10) text += '0';
  return text + std::to_string(secs);
}

struct Piece {
  std::string text;
  int keep;  // the piece with the lowest value is dropped first when space is short
};

}  // namespace

std::string FormatStatusLine(std::int64_t done, std::int64_t total,
                             std::chrono::milliseconds elapsed,
                             std::optional<std::chrono::milliseconds> left, int width) {
  if (width <= 0) return {};
  total = std::max<std::int64_t>(total, 0);
  done = std::clamp<std::int64_t>(done, 0, total);
  const bool complete = done == total;
  // The share in doubles: it is shown, not counted with.
  const double share = total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
  const int percent = complete ? 100 : std::min(99, static_cast<int>(share * 100));

  std::vector<Piece> pieces;
  pieces.push_back({std::to_string(percent) + "%", 6});
  pieces.push_back({std::to_string(done) + "/" + std::to_string(total), 2});
  pieces.push_back({Duration(elapsed.count() / 1000) + " elapsed", 3});
  if (left && !complete) {
    const std::int64_t seconds = (std::max<std::int64_t>(left->count(), 0) + 999) / 1000;
    pieces.push_back({Duration(seconds) + " left", 4});
  }
  pieces.push_back({"Ctrl+\\ stops", 5});

  const auto joined = [&] {
    std::string line;
    for (const Piece& piece : pieces) {
      if (!line.empty()) line += kGap;
      line += piece.text;
    }
    return line;
  };
  std::string line = joined();
  while (static_cast<int>(line.size()) > width && pieces.size() > 1) {
    pieces.erase(std::min_element(pieces.begin(), pieces.end(),
                                  [](const Piece& a, const Piece& b) { return a.keep < b.keep; }));
    line = joined();
  }
  if (static_cast<int>(line.size()) > width) line.resize(static_cast<std::size_t>(width));

  // The bar takes the room that is left, if there is enough for it to mean
  // something; it is full only when every point is done.
  const int room = width - static_cast<int>(line.size()) - 2 - static_cast<int>(kGap.size());
  if (room >= kMinBar) {
    const int bar = std::min(room, kMaxBar);
    const int filled = complete ? bar : std::min(bar - 1, static_cast<int>(share * bar));
    line = "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(bar - filled), '-') + "]" + std::string(kGap) +
           line;
  }
  return line;
}

void StatusLine::Show(std::int64_t done, std::int64_t total, std::chrono::milliseconds elapsed,
                      std::optional<std::chrono::milliseconds> left) {
  Follow();
  if (size_.rows < 2) return;  // no bottom row kept apart
  // One column short of the edge, so the last row never holds a pending wrap.
  const int width = (size_.columns > 0 ? size_.columns : kDefaultWidth) - 1;
  const std::string line = FormatStatusLine(done, total, elapsed, left, width);
  // Noted first, so that a crash signal arriving mid-draw still erases it.
  NoteRow(size_.rows);
  if (out_.Offer(Unit(std::string(escapes::kEraseLine) + line))) shown_ = true;
  if (!shown_) NoteRow(0);
}

void StatusLine::Clear() {
  Follow();
  if (!shown_) return;
  shown_ = false;
  NoteRow(0);
  out_.Queue(Unit(escapes::kEraseLine));
}

void StatusLine::Follow() {
  const TerminalSize now = layout_.Follow(shown_ ? size_.rows : 0);
  if (now.rows != size_.rows) shown_ = false;  // erased from its old row
  size_ = now;
}

std::string StatusLine::Unit(std::string_view body) const {
  using namespace escapes;
  std::string unit(kSaveCursor);
  unit.append(RowStart(size_.rows)).append(body).append(kRestoreCursor);
  return unit;
}

}  // namespace nebula
