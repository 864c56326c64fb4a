// Where console output goes: the standard output in the program, a string in
// tests.
#pragma once

#include <string>
#include <string_view>

namespace nebula {

class OutputSink {
 public:
  virtual ~OutputSink() = default;
  virtual void Write(std::string_view bytes) = 0;
};

// Output that never waits, for the status line: a render thread writes it
// while the terminal may have stopped taking output. Each unit is
// self-contained (it leaves the cursor and the attributes as it found them).
class UnitSink {
 public:
  virtual ~UnitSink() = default;
  // Writes `unit` if the terminal takes it now, or drops it (false). A unit
  // taken only in part is finished before anything else reaches the terminal.
  virtual bool Offer(std::string_view unit) = 0;
  // Writes `unit` now if the terminal takes it, or else before anything that
  // is written after it; for units that must not be lost.
  virtual void Queue(std::string_view unit) = 0;
};

class StringSink : public OutputSink, public UnitSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  bool Offer(std::string_view unit) override {
    text.append(unit);
    return true;
  }
  void Queue(std::string_view unit) override { text.append(unit); }
  std::string text;
};

}  // namespace nebula
