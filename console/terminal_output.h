// The standard output when it is a terminal: the console's own writes wait
// for the terminal as any write does, the status line's never do. The status
// line writes through a second, non-blocking open of the same terminal, so a
// terminal that stops taking output (XOFF, a stalled link) only drops its
// updates; a unit the terminal took only in part is finished, on either path,
// before any other byte is written.
#pragma once

#include <mutex>
#include <string>

#include "console/fd_sink.h"
#include "console/output_sink.h"

namespace nebula {

class TerminalOutput : public OutputSink, public UnitSink {
 public:
  explicit TerminalOutput(int fd);
  ~TerminalOutput() override;
  TerminalOutput(const TerminalOutput&) = delete;
  TerminalOutput& operator=(const TerminalOutput&) = delete;

  // Waits for the terminal; what the status line still owes goes first.
  void Write(std::string_view bytes) override;
  bool Offer(std::string_view unit) override;
  void Queue(std::string_view unit) override;

 private:
  // Hands `owed_` to the terminal as far as it takes it without waiting;
  // true when nothing is owed any more. Needs writing_ held.
  bool SendOwed();
  // Bytes of `bytes` the terminal took without waiting.
  std::size_t TrySend(std::string_view bytes);
  void Owe(std::string_view rest, bool partial);

  FdSink blocking_;
  int nonBlockingFd_ = -1;
  std::mutex writing_;  // held across every write to the terminal
  std::mutex owing_;    // guards owed_; never held across a write
  std::string owed_;
  unsigned owedSince_ = 0;  // RestoreCount when the owed bytes were begun
};

}  // namespace nebula
