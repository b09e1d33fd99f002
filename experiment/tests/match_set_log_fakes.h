// Alerts of the experiment's operations recorded as "message|detail".
#pragma once
#include <string>
#include <vector>

#include "window/services/command_services.h"

namespace exptest {

struct RecordedAlerts : CommandServices {
  std::vector<std::string> texts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    texts.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
  }
};

}  // namespace exptest
