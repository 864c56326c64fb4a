#include "core_scaling.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace bench {

namespace {

using Doubles = double __attribute__((vector_size(32)));

// Twelve independent chains of vector multiply-adds: bound by the vector
// units' throughput, not by a chain's latency or by memory, as the orbit
// lanes are.
[[gnu::target_clones("avx2", "default")]] double Spin(long rounds) {
  Doubles chains[12];
  for (int k = 0; k < 12; ++k) chains[k] = Doubles{} + (1.0 + k);
  const Doubles factor = Doubles{} + 0.9999999;
  const Doubles term = Doubles{} + 1e-7;
  for (long i = 0; i < rounds; ++i) {
    for (Doubles& chain : chains) chain = chain * factor + term;
    asm volatile("" : "+m"(chains));  // kept: the work may not be dropped
  }
  double sum = 0;
  for (const Doubles& chain : chains) sum += chain[0];
  return sum;
}

double Seconds(unsigned threads, long rounds) {
  std::vector<std::thread> spinners;
  std::vector<double> sums(threads);
  const auto start = std::chrono::steady_clock::now();
  for (unsigned t = 0; t < threads; ++t) {
    spinners.emplace_back([&sums, t, rounds] { sums[t] = Spin(rounds); });
  }
  for (std::thread& spinner : spinners) spinner.join();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

double CoreScaling(unsigned threads) {
  constexpr long kRounds = 20'000'000;
  double alone = 1e9;
  double together = 1e9;
  for (int i = 0; i < 3; ++i) {
    alone = std::min(alone, Seconds(1, kRounds));
    together = std::min(together, Seconds(threads, kRounds));
  }
  return threads * alone / together;
}

}  // namespace bench
