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

class StringSink : public OutputSink {
 public:
  void Write(std::string_view bytes) override { text.append(bytes); }
  std::string text;
};

}  // namespace nebula
