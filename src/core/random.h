// The process-wide pseudo-random generator, seeded once from the clock at
// start. Every random pick in the program draws through it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lumenveil::random {

// Reseeds with the current time in nanoseconds; called once at start.
void SeedFromClock();
// A uniform integer in [0, n); n must be greater than 0.
size_t UniformIndex(size_t n);
// A uniform number in [0, 1).
double UniformUnit();

}  // namespace lumenveil::random
