#include "render/parallel/thread_count.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace nebula {

namespace {

// The value as the user can read it on a terminal: bytes that are not
// printable ASCII are shown as \xNN, so no escape sequence reaches it.
std::string Visible(std::string_view value) {
  std::string shown;
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      shown += escaped;
    }
  }
  return shown;
}

std::optional<unsigned> PlainCount(std::string_view text) {
  unsigned count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (count < 1 || count > kMostThreads) return std::nullopt;
  return count;
}

unsigned ProcessorsToRunOn() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // More processors than a cpu_set_t holds, or no affinity to be had.
  return std::thread::hardware_concurrency();
}

}  // namespace

ThreadCount ChooseThreadCount(std::optional<std::string_view> setting, unsigned processors) {
  ThreadCount chosen;
  chosen.threads = std::clamp(processors, 1u, kMostThreads);
  if (!setting || setting->empty()) return chosen;
  if (const std::optional<unsigned> count = PlainCount(*setting)) {
    chosen.threads = *count;
    return chosen;
  }
  chosen.complaint = "NEBULA_THREADS=\"" + Visible(*setting) +
                     "\" is not a whole number from 1 to " + std::to_string(kMostThreads) +
                     "; using " + std::to_string(chosen.threads) +
                     (chosen.threads == 1 ? " thread" : " threads") + " instead";
  return chosen;
}

unsigned SamplerThreads() {
  std::optional<std::string_view> setting;
  if (const char* value = std::getenv("NEBULA_THREADS")) setting = value;
  const ThreadCount chosen = ChooseThreadCount(setting, ProcessorsToRunOn());
  if (chosen.complaint) {
    const std::string line = "nebulastrographicon: " + *chosen.complaint + "\n";
    // Best effort: a closed or full stderr must not stop the render.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, line.data(), line.size());
  }
  return chosen.threads;
}

}  // namespace nebula
