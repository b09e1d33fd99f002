// The text of the program exception an action throws, for tests that check
// the message a user would see.
#pragma once
#include <string>

#include "foundation/exceptions.h"

template <typename Action>
std::string thrown_text(Action&& action) {
  try {
    action();
  } catch (const CTLException& e) {
    return e.text();
  }
  return "(nothing thrown)";
}
