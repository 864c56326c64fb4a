// How many threads a render uses: NEBULA_THREADS when it holds a sane count,
// else one per processor this process may run on.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nebula {

inline constexpr unsigned kMostThreads = 1024;

struct ThreadCount {
  unsigned threads = 1;
  // Set when a NEBULA_THREADS value was refused: the line to tell the user.
  std::optional<std::string> complaint;
};

// The decision alone: `setting` is NEBULA_THREADS (nullopt when unset) and
// `processors` the processors the process may run on (0 when unknown). Only a
// plain whole number from 1 to kMostThreads is taken; an empty value counts
// as unset.
ThreadCount ChooseThreadCount(std::optional<std::string_view> setting, unsigned processors);

// The edge: reads NEBULA_THREADS and the process's affinity, and writes the
// complaint, if any, as one line on stderr.
unsigned SamplerThreads();

}  // namespace nebula
