// The program's global flag word of run modes (g_skel_mode_flags of the
// router), with names for its bits.
#pragma once
#include <cstdint>

enum : uint32_t {
  APP_GUEST_RESTRICTED = 0x1,
  APP_TECH_RESTRICTED = 0x2,
  APP_SECURE_MODE = 0x20,
  APP_CFR_MODE = 0x40,
  // The developer commands and the developers' detail in displays.
  APP_DEVELOPER = 0x100,
  APP_BETA_TEST = 0x200,
  APP_QUIT_AFTER_COMMAND = 0x8000,
  APP_MOUSE_CONFIG = 0x20000,
  APP_MODAL_COMMAND = 0x40000,
};

uint32_t app_flags();
bool app_flags_test(uint32_t bits);
void app_flags_set(uint32_t bits);
void app_flags_clear(uint32_t bits);
// Every run mode off.
void app_flags_reset();
