/*
 * Starts the program under a pseudo-terminal or a pair of pipes, feeds it input and gathers its
 * output until it ends. WaitFor and Wait both read through ReadSome, which appends to output_ and
 * sets ended_ once nothing more can come. Wait also reaps the child and clears pid_, after which
 * the destructor has only descriptors to close. RunWithOptions and RunWithInput wrap the whole
 * sequence for runs whose input is known in advance.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

namespace {

// Reports errno as a number, so call it directly after the failed call.
[[noreturn]] void Fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::to_string(errno));
}

// Runs in the forked child and leaves only by exec or _exit, which skips the exit handlers and
// stdio buffers copied from the test process. Status 126 means the directory could not be entered,
// 127 that exec failed.
[[noreturn]] void ExecProgram(const ChildOptions& options) {
  if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0) _exit(126);
  // putenv keeps the pointer instead of copying; the strings in options live until exec replaces
  // the process.
  for (const std::string& entry : options.environment) putenv(const_cast<char*>(entry.c_str()));
  // An ignored signal stays ignored across exec, so the parent's SIG_IGN has to be undone here.
  signal(SIGPIPE, SIG_DFL);
  if (!options.shellSetup.empty()) {
    // The argument after the script becomes $0, the program's path. Its exec keeps the process id,
    // so Signal and Wait reach the program and not a shell around it.
    const std::string script = options.shellSetup + "\nexec \"$0\"";
    execl("/bin/sh", "sh", "-c", script.c_str(), NEBULA_EXECUTABLE, static_cast<char*>(nullptr));
    _exit(127);
  }
  execl(NEBULA_EXECUTABLE, NEBULA_EXECUTABLE, static_cast<char*>(nullptr));
  _exit(127);
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  // Makes a write to a child that has gone fail with an error instead of killing the test process.
  signal(SIGPIPE, SIG_IGN);
  if (options.channel == Channel::Terminal) {
    terminal_ = true;
    winsize size{};
    size.ws_row = static_cast<unsigned short>(options.rows);
    size.ws_col = static_cast<unsigned short>(options.columns);
    int master = -1;
    pid_ = forkpty(&master, nullptr, nullptr, &size);
    if (pid_ < 0) Fail("forkpty");
    if (pid_ == 0) {
      // Set before the options' entries are applied, so a test can override TERM.
      setenv("TERM", "xterm-256color", 1);
      ExecProgram(options);
    }
    readFd_ = writeFd_ = master;
    return;
  }
  int input[2];
  int output[2];
  if (pipe(input) != 0 || pipe(output) != 0) Fail("pipe");
  pid_ = fork();
  if (pid_ < 0) Fail("fork");
  if (pid_ == 0) {
    dup2(input[0], STDIN_FILENO);
    dup2(output[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    // A copy of the input's write end left open here would keep the child from ever seeing the end
    // of its input.
    close(input[0]);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    ExecProgram(options);
  }
  close(input[0]);
  // While the parent held this end, reading would never reach the end of the output.
  close(output[1]);
  writeFd_ = input[1];
  readFd_ = output[0];
}

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  // On a terminal both members hold the same descriptor, which must be closed just once.
  if (writeFd_ >= 0 && writeFd_ != readFd_) close(writeFd_);
  if (readFd_ >= 0) close(readFd_);
}

void ChildProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(writeFd_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the child has gone; its status tells
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void ChildProcess::CloseInput() {
  if (!terminal_ && writeFd_ >= 0) {
    close(writeFd_);
    writeFd_ = -1;
  }
}

void ChildProcess::CloseOutput() {
  if (!terminal_ && readFd_ >= 0) {
    close(readFd_);
    readFd_ = -1;
    // Keeps ReadSome from polling the descriptor closed above.
    ended_ = true;
  }
}

void ChildProcess::HangUp() {
  if (terminal_ && readFd_ >= 0) {
    close(readFd_);
    readFd_ = writeFd_ = -1;
    ended_ = true;
  }
}

// True means that reading may go on, even if the timeout passed or a signal interrupted the call
// and nothing was added.
bool ChildProcess::ReadSome(std::chrono::milliseconds timeout) {
  if (ended_) return false;
  pollfd fd{readFd_, POLLIN, 0};
  const int ready = poll(&fd, 1, static_cast<int>(timeout.count()));
  if (ready <= 0) return true;
  char buffer[65536];
  const ssize_t got = read(readFd_, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return true;
  if (got <= 0) {  // EIO on a pseudo-terminal whose child has gone
    ended_ = true;
    return false;
  }
  output_.append(buffer, static_cast<std::size_t>(got));
  return true;
}

// Searches the output from its very beginning, so a prompt that already appeared matches at once,
// without waiting for its next appearance.
bool ChildProcess::WaitFor(std::string_view text, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (output_.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!ReadSome(std::min(left, std::chrono::milliseconds(100)))) {
      return output_.find(text) != std::string::npos;
    }
  }
  return true;
}

void ChildProcess::Signal(int signal) { kill(pid_, signal); }

// Alternates between checking for the exit and reading, because a child blocked on a full pipe
// could never finish. Past the deadline the child is killed and the result is -1.
int ChildProcess::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      pid_ = -1;
      return -1;
    }
    if (!ReadSome(std::chrono::milliseconds(20))) {
      // After the end of the output ReadSome returns immediately; the pause keeps this loop from
      // spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  pid_ = -1;
  // Output written just before the exit can still be waiting. Stopping after 50 ms of silence
  // keeps a descendant that holds the output open from blocking this loop.
  while (ReadSome(std::chrono::milliseconds(terminal_ ? 50 : 1000))) {
    pollfd fd{readFd_, POLLIN, 0};
    if (poll(&fd, 1, 50) <= 0) break;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGHUP, signal 1, gives 129.
  return 128 + WTERMSIG(status);
}

RunResult RunWithOptions(const ChildOptions& options, std::string_view input,
                         std::chrono::milliseconds timeout) {
  ChildProcess child(options);
  child.Write(input);
  child.CloseInput();
  RunResult result;
  result.status = child.Wait(timeout);
  result.output = child.Output();
  return result;
}

RunResult RunWithInput(std::string_view input, const std::filesystem::path& workingDirectory,
                       const std::vector<std::string>& environment) {
  ChildOptions options;
  options.workingDirectory = workingDirectory;
  options.environment = environment;
  return RunWithOptions(options, input);
}

TempDirectory::TempDirectory() {
  std::string pattern = (std::filesystem::temp_directory_path() / "nebula-e2e-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path afterwards.
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  path_ = pattern;
}

TempDirectory::~TempDirectory() {
  std::error_code ignored;
  // Gives the owner back any access a test took from the directory, which removal needs. The
  // error_code forms keep the destructor from throwing.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened yields an empty string, not an error.
std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

std::filesystem::path TestData(std::string_view relative) {
  return std::filesystem::path(NEBULA_TEST_DATA) / relative;
}

}  // namespace e2e
