// The scene's pseudo-random numbers: a fixed linear congruential generator
// (the constants of the classic Microsoft C runtime rand(), so the colours
// match that platform's), the same sequence on every run and machine.
#pragma once

namespace scene {

inline constexpr int kRandMax = 0x7FFF;

// The next number in [0, kRandMax].
int Rand();
// Starts the sequence again (1 is where every run starts).
void SeedRand(unsigned seed);

}  // namespace scene
