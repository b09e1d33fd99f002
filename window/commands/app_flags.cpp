#include "window/commands/app_flags.h"

#include "window/windows/event_routing.h"

// One word for the whole program: the router reads the same bits.
uint32_t app_flags() { return g_skel_mode_flags; }
bool app_flags_test(uint32_t bits) { return (g_skel_mode_flags & bits) != 0; }
void app_flags_set(uint32_t bits) { g_skel_mode_flags |= bits; }
void app_flags_clear(uint32_t bits) { g_skel_mode_flags &= ~bits; }
void app_flags_reset() { g_skel_mode_flags = 0; }
