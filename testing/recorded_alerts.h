// The window layer's alerts as a test sees them: each one "message|detail",
// in the order shown (register with app_set_commands).
#pragma once
#include <string>
#include <vector>

#include "window/services/command_services.h"

namespace gvtest {

struct RecordedAlerts : CommandServices {
  std::vector<std::string> alerts;
  void mAlert(int, const char* message, const char* detail, Gvrwin*) override {
    alerts.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
  }
};

}  // namespace gvtest
