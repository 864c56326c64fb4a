// Runs the built program as a child, through pipes or a pseudo-terminal, and
// talks to it byte by byte.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace e2e {

enum class Channel { Pipes, Terminal };

struct ChildOptions {
  Channel channel = Channel::Pipes;
  std::filesystem::path workingDirectory;
  std::vector<std::string> environment;  // extra NAME=VALUE entries
  int rows = 25;                         // of the pseudo-terminal
  int columns = 80;
  // Shell commands run just before the program replaces the shell, for limits
  // and redirections a test imposes ("ulimit -f 4", "exec >&-"); empty: none.
  std::string shellSetup;
};

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  void Write(std::string_view bytes);
  // Pipes only: the end of the standard input.
  void CloseInput();
  // Pipes only: stops reading the output, so the child's next write finds a
  // broken pipe.
  void CloseOutput();
  // Terminal only: closes the pseudo-terminal's master side, as a terminal
  // window that is closed does.
  void HangUp();
  // Reads until `text` has appeared in the output; false on timeout or end.
  bool WaitFor(std::string_view text, std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void Signal(int signal);
  // Reads everything to the end and returns the exit status (or 128 + signal).
  int Wait(std::chrono::milliseconds timeout = std::chrono::seconds(120));

  const std::string& Output() const { return output_; }
  pid_t Pid() const { return pid_; }
  int TerminalFd() const { return readFd_; }
  // The output has reached its end: the child has gone or closed it.
  bool Ended() const { return ended_; }

 private:
  // Reads what is there within `timeout`; false at the end of the output.
  bool ReadSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int writeFd_ = -1;
  int readFd_ = -1;
  bool terminal_ = false;
  bool ended_ = false;
  std::string output_;
};

// Pipes, all input at once: the transcript and the exit status.
struct RunResult {
  std::string output;
  int status = -1;
};
RunResult RunWithOptions(const ChildOptions& options, std::string_view input,
                         std::chrono::milliseconds timeout = std::chrono::seconds(120));
RunResult RunWithInput(std::string_view input, const std::filesystem::path& workingDirectory,
                       const std::vector<std::string>& environment = {});

// A fresh empty directory, removed with everything in it at the end.
class TempDirectory {
 public:
  TempDirectory();
  ~TempDirectory();
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string ReadFileBytes(const std::filesystem::path& path);
std::filesystem::path TestData(std::string_view relative);

}  // namespace e2e
