// The user's answers to the missing-file locator, scripted: the "File not
// found" alerts are noted and answered from `answers` in order (closed, that
// is LOCATOR_CANCEL, when none is left), the chosen files taken in order (no
// file when none is left), the informing alerts noted. Yes/No questions are
// noted in `offered` and answered from `confirms` in order (No when none is
// left); the "Select correct file" rows are noted and answered from `rows`
// (none chosen when none is left). Each automatic search is noted with the
// directories it entered; `cancel_after` stops the searches in order after
// so many directories (never when none is left or for a negative count).
#pragma once
#include <string>
#include <vector>

#include "workset/items/missing_file_locator.h"

struct ScriptedLocator : LocatorPrompts {
  std::vector<int> answers;
  std::vector<std::string> files;
  std::vector<LocatorQuestion> asked;
  std::vector<std::string> refused;
  std::vector<std::string> refused_details;
  std::vector<bool> confirms;
  std::vector<LocatorQuestion> offered;
  std::vector<int> chosen_rows;
  std::vector<std::vector<std::string>> row_lists;
  std::vector<int> cancel_after;
  std::vector<std::vector<std::string>> searches;
  std::vector<std::string> dialog_titles;
  std::vector<int32_t> dialog_kinds;

  template <class T>
  static bool take(std::vector<T>& from, T* value) {
    if (from.empty()) return false;
    *value = from.front();
    from.erase(from.begin());
    return true;
  }

  int mAsk(const LocatorQuestion& q) override {
    asked.push_back(q);
    int a = LOCATOR_CANCEL;
    take(answers, &a);
    return a;
  }
  std::string mChooseFile(const std::string& title, const std::string&, int32_t type) override {
    dialog_titles.push_back(title);
    dialog_kinds.push_back(type);
    std::string f;
    take(files, &f);
    return f;
  }
  void mRefuse(const std::string& message, const std::string& detail) override {
    refused.push_back(message);
    refused_details.push_back(detail);
  }
  bool mConfirm(const LocatorQuestion& q) override {
    offered.push_back(q);
    bool yes = false;
    take(confirms, &yes);
    return yes;
  }
  int mChooseRow(const LocatorQuestion& q, const std::vector<std::string>& rows) override {
    offered.push_back(q);
    row_lists.push_back(rows);
    int row = -1;
    take(chosen_rows, &row);
    return row;
  }
  void mSearchStarted(const PlacementDesc*) override {
    searches.emplace_back();
    stop_at_ = -1;
    take(cancel_after, &stop_at_);
  }
  bool mSearchEntered(const std::string& directory) override {
    if (stop_at_ >= 0 && int(searches.back().size()) >= stop_at_) return true;
    searches.back().push_back(directory);
    return false;
  }
  void mSearchEnded() override {}

 private:
  int stop_at_ = -1;
};
