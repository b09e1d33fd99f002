// The menu-state tests of the experiment and Gaussian commands: 1 enabled,
// 2 disabled. In the mouse configuration mode every command stays enabled
// so that it can be put on a mouse button; only the Ambrova command follows
// its preference there too.
#pragma once
#include <cstdint>

enum : uint32_t { MENU_STATE_ENABLED = 1, MENU_STATE_DISABLED = 2 };

uint32_t cmd_state_has_gaussian(uint32_t funcode);
uint32_t cmd_state_has_mset(uint32_t funcode);
uint32_t cmd_state_has_gel_mset(uint32_t funcode);
uint32_t cmd_state_has_hl_mset(uint32_t funcode);
uint32_t cmd_state_ambrv_mset(uint32_t funcode);
uint32_t cmd_state_mset_gaussian(uint32_t funcode);
