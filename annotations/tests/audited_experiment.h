// An experiment item that keeps the audit entries it is given, each as
// "code/category|line|line...".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "workset/items/file_item.h"
#include "workset/items/wsitem.h"

class AuditedExperiment : public WsFileItem {
 public:
  AuditedExperiment() : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver", 1, 1, 1, 0) {}
  void mAuditCommand(int32_t code, int category, const WsAuditDetails& details) override {
    std::string line = std::to_string(code) + "/" + std::to_string(category);
    for (const std::string& d : details) line += "|" + d;
    audits.push_back(line);
  }
  std::vector<std::string> audits;
};
