// The user's answers to the missing-file locator, scripted: the questions
// are noted, the answers and the chosen files taken in order (Cancel and
// no file when none is left), the refusals noted. Offers of a file from
// another document's folder are noted and answered from `confirms` in
// order (no when none is left).
#pragma once
#include <string>
#include <vector>

#include "workset/items/missing_file_locator.h"

struct ScriptedLocator : LocatorPrompts {
  std::vector<int> answers;
  std::vector<std::string> files;
  std::vector<LocatorQuestion> asked;
  std::vector<std::string> refused;
  std::vector<bool> confirms;
  std::vector<LocatorQuestion> offered;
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
  bool mConfirm(const LocatorQuestion& q) override {
    offered.push_back(q);
    if (confirms.empty()) return false;
    const bool yes = confirms.front();
    confirms.erase(confirms.begin());
    return yes;
  }
};
