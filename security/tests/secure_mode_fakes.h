// A stand-in for the Secure Mode's password prompts: scripted entries (none
// left: cancelled), the prompts asked and the waits made.
#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "security/secure_mode.h"

namespace stest {

struct ScriptedPrompts : SecureModePrompts {
  std::deque<std::optional<std::string>> entries;
  std::vector<std::string> asked;  // "message|detail"
  std::vector<uint32_t> waits;
  bool mAskPassword(const char* message, const char* detail, bool, std::string* typed) override {
    asked.push_back(std::string(message) + "|" + (detail ? detail : ""));
    if (entries.empty()) return false;
    std::optional<std::string> next = entries.front();
    entries.pop_front();
    if (!next) return false;
    *typed = *next;
    return true;
  }
  void mWait(uint32_t milliseconds) override { waits.push_back(milliseconds); }
};

}  // namespace stest
