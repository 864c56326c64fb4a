// Console output to a file descriptor: every byte is handed to the system at
// once, interrupted writes are resumed, and a failure is raised as the error
// of the file layer.
#pragma once

#include "console/output_sink.h"

namespace nebula {

class FdSink : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
};

}  // namespace nebula
