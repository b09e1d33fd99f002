// Damage to a heap's own words, as a program bug would leave it. Those words
// are poisoned in the sanitized build, so the damage is done unchecked.
#pragma once
#include <cstddef>

#include "foundation/address_poisoning.h"

GV_UNCHECKED_BY_ASAN inline void overwrite(char* at, char value, std::size_t count) {
  volatile char* p = at;
  for (std::size_t i = 0; i < count; ++i) p[i] = value;
}
