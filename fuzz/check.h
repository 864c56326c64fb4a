// A failed property ends the fuzz run with a message; libFuzzer keeps the input.
#pragma once

#include <cstdio>
#include <cstdlib>

// Evaluates the condition once and, when it is false, prints its place, its text and a
// printf-style message to standard error, then aborts. The do-while wrapper makes each use one
// statement, so it can stand unbraced before an else.
#define FUZZ_CHECK(condition, ...)                                                 \
  do {                                                                             \
    if (!(condition)) {                                                            \
      std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      std::fprintf(stderr, __VA_ARGS__);                                           \
      std::fprintf(stderr, "\n");                                                  \
      std::abort();                                                                \
    }                                                                              \
  } while (false)
