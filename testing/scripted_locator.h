// The user's answers to the missing-file locator, scripted: the questions
// are noted, the answers and the chosen files taken in order (Cancel and
// no file when none is left), the refusals noted.
#pragma once
#include <string>
#include <vector>

#include "workset/items/missing_file_locator.h"

struct ScriptedLocator : LocatorPrompts {
  std::vector<int> answers;
  std::vector<std::string> files;
  std::vector<LocatorQuestion> asked;
  std::vector<std::string> refused;
  int mAsk(const LocatorQuestion& q) override {
    asked.push_back(q);
    if (answers.empty()) return LOCATOR_CANCEL;
    const int a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::string mChooseFile(const std::string&, const std::string&, int32_t) override {
    if (files.empty()) return {};
    const std::string f = files.front();
    files.erase(files.begin());
    return f;
  }
  void mRefuse(const std::string& message, const std::string&) override { refused.push_back(message); }
};
