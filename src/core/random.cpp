#include "core/random.h"

#include <chrono>
#include <mutex>
#include <random>

namespace lumenveil::random {

namespace {

uint64_t clockNanoseconds() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count());
}

// The one process-wide generator: every random pick in the program shares
// it, so its state is the only global the program keeps.
struct Generator {
  std::mutex mutex;  // guards engine
  std::mt19937_64 engine{clockNanoseconds()};
};

Generator& generator() {
  static Generator instance;
  return instance;
}

}  // namespace

void SeedFromClock() {
  Generator& shared = generator();
  std::lock_guard lock(shared.mutex);
  shared.engine.seed(clockNanoseconds());
}

size_t UniformIndex(size_t n) {
  if (n <= 1) return 0;
  Generator& shared = generator();
  std::lock_guard lock(shared.mutex);
  return std::uniform_int_distribution<size_t>(0, n - 1)(shared.engine);
}

double UniformUnit() {
  Generator& shared = generator();
  uint64_t bits;
  {
    std::lock_guard lock(shared.mutex);
    bits = shared.engine();
  }
  // The top 53 bits scaled into [0, 1): never 1.0, which
  // std::generate_canonical can return after rounding.
  return static_cast<double>(bits >> 11) * 0x1.0p-53;
}

}  // namespace lumenveil::random
