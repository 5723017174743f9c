/*
 * Advances one state shared by all callers: from 1 it becomes 2745024, giving 41.
 */
#include "random.h"

#include <cstdint>

namespace scene {
namespace {

std::uint32_t g_state = 1;

}  // namespace

int Rand() {
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & kRandMax);
}

void SeedRand(unsigned seed) { g_state = seed; }

}  // namespace scene
