/*
 * Holds one flag word, initially zero; testing several bits succeeds if any is set.
 */
#include "window/app_flags.h"

namespace {
uint32_t g_flags = 0;
}

uint32_t app_flags() { return g_flags; }
bool app_flags_test(uint32_t bits) { return (g_flags & bits) != 0; }
void app_flags_set(uint32_t bits) { g_flags |= bits; }
void app_flags_clear(uint32_t bits) { g_flags &= ~bits; }
