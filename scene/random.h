// The scene's pseudo-random numbers: a linear congruential generator on a
// 32-bit state, state = state * 214013 + 2531011 (mod 2^32), returning bits
// 16 to 30 of the new state (15 bits, 0 to kRandMax). Its state has the full
// period 2^32 (the increment is odd and the multiplier is 1 mod 4). The
// same sequence on every run and machine; seed 1 is where every run starts.
#pragma once

namespace scene {

inline constexpr int kRandMax = 0x7FFF;

// The next number in [0, kRandMax].
int Rand();
// Starts the sequence again (1 is where every run starts).
void SeedRand(unsigned seed);

}  // namespace scene
