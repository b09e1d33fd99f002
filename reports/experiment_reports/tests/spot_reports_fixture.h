// What the quantity graph and member report tests share beyond the
// experiment report fixture: analysis sets of chosen spots, an annotation
// store with categories whose entries the test writes, SSP and DSN numbers
// on the master, the report opened with its panel answered, and the texts
// of a printed PDF.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/operand_sets.h"
#include "detection/gel_spots.h"
#include "experiment/experiment_services.h"
#include "experiment/match_set.h"
#include "reports/experiment_reports/tests/experiment_report_fixture.h"
#include "testing/alert_steps.h"
#include "testing/test_output.h"
#include "panels/text_fields.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"

namespace sptest {

// One category: entries by annotation key.
class Category : public ExperimentAnnotationCategory {
 public:
  Category(std::string name, std::map<int64_t, std::string> entries)
      : m_name(std::move(name)), m_entries(std::move(entries)) {}
  std::string mName() const override { return m_name; }
  bool mEntryText(int64_t spotKey, std::string* text) const override {
    auto at = m_entries.find(spotKey);
    if (at == m_entries.end()) return false;
    *text = at->second;
    return true;
  }
  std::string mLongestEntryText() const override {
    std::string longest;
    for (const auto& [key, text] : m_entries)
      if (text.size() > longest.size()) longest = text;
    return longest;
  }

 private:
  std::string m_name;
  std::map<int64_t, std::string> m_entries;
};

// The experiment's annotations as the store gives them to the reports.
class AnnotationStore : public ExperimentAnnotationStore {
 public:
  std::vector<std::unique_ptr<Category>> categories;

  Category& add(const std::string& name, std::map<int64_t, std::string> entries) {
    categories.push_back(std::make_unique<Category>(name, std::move(entries)));
    return *categories.back();
  }
  bool mHasCategories() const override { return !categories.empty(); }
  std::vector<std::string> mCategoryNames() const override {
    std::vector<std::string> names;
    for (const auto& c : categories) names.push_back(c->mName());
    return names;
  }
  const ExperimentAnnotationCategory* mFindCategory(const std::string& name) const override {
    auto lower = [](std::string s) {
      for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
      return s;
    };
    for (const auto& c : categories)
      if (lower(c->mName()) == lower(name)) return c.get();
    return nullptr;
  }
  bool mHasAnnotationFor(int64_t key) const override {
    std::string text;
    return std::any_of(categories.begin(), categories.end(),
                       [&](const auto& c) { return c->mEntryText(key, &text); });
  }
};

class SpotReportTest : public exptest::ExperimentReportTest {
 public:
  // An experiment of gels in front; master spot i has SSP number ssp(i),
  // which is also the key of its annotations.
  MatchSet& numbered(int members, int spots) {
    MatchSet& set = experiment(members, spots);
    GelSpots* master = set.mGetGelSpots(0);
    for (int i = 0; i < spots; ++i) master->sspnum[i] = ssp(i);
    return set;
  }
  // Scrambled so that the SSP order is not the order of the spots.
  static int32_t ssp(int i) { return 2000 + (i * 37) % 97 * 10 + i / 97; }

  // An arbitrary analysis set of the master spots.
  AnalysisSet& analysis_set(MatchSet& set, const std::string& name, const std::vector<int>& spots) {
    if (!set.m_analysisSets) set.m_analysisSets = std::make_unique<AnalysisSetManager>(&set);
    AnalysisSetManager* manager = aset_manager_of(&set);
    ArbitraryAnalysisSet* made = manager->mCreateArbitrarySet();
    made->mSetName(name);
    made->mEnsureSpotList();
    for (int s : spots) made->mAddSpot(s);
    return *made;
  }
  AnnotationStore& annotations(MatchSet& set) {
    auto store = std::make_unique<AnnotationStore>();
    AnnotationStore& kept = *store;
    set.m_annotStore = std::move(store);
    return kept;
  }

  // Opens the report from the experiment; the step answers its panel.
  template <class Report>
  Report* open_report(MatchSet& set, std::function<void(Report*)> answer) {
    auto* report = new Report(&set);
    when_panel_runs(report, [report, answer] { answer(report); });
    CReport* opened = CReport::mOpen(report);
    settle();
    return static_cast<Report*>(opened);
  }

  // The panel in front, run by a command the test does not reach into:
  // a radio button or check box set as a click sets it, text typed into an
  // input and entered, a control's event queued (each after what is queued).
  static void front_toggle(int32_t ident) {
    pnl* p = atest::top_panel();
    const pel* e = p ? panel_find_pel(p, ident) : nullptr;
    ASSERT_NE(e, nullptr) << ident;
    panel_set_element_on(p, ident, !(e->state & PEL_ON), true, true);
    front_queue(ident);
  }
  static void front_type(int32_t ident, const char* text) {
    pnl* p = atest::top_panel();
    TextEditState* st = p ? textfield_state(panel_find_pel(p, ident)) : nullptr;
    ASSERT_NE(st, nullptr) << ident;
    std::snprintf(st->buffer, std::size_t(st->capacity) + 1, "%s", text);
    textfield_set_caret(st, textfield_length(st));
    panel_push_event(p, CE_TEXT_COMMIT, nullptr, 0, ident, 0);
    wake(ident);
  }
  static void front_queue(int32_t ident) {
    panel_push_event(atest::top_panel(), CE_ACTION, nullptr, 0, ident, 0);
    wake(ident);
  }

  // Prints every page to a PDF file of the test output.
  std::string print_pdf(CReport* r, const std::string& name) {
    dialogs.pdf = gvtest::testOutputPath(name);
    std::remove(dialogs.pdf.c_str());
    EXPECT_TRUE(r->mPrintAllPages()) << r->m_printer.mError();
    return dialogs.pdf;
  }
};

// How often the text stands in the page's text with no digit on either side.
inline int count_number(const std::string& page, const std::string& number) {
  int n = 0;
  for (std::size_t at = page.find(number); at != std::string::npos; at = page.find(number, at + 1)) {
    const bool before = at > 0 && std::isdigit(static_cast<unsigned char>(page[at - 1]));
    const std::size_t end = at + number.size();
    const bool after = end < page.size() && std::isdigit(static_cast<unsigned char>(page[end]));
    if (!before && !after) ++n;
  }
  return n;
}

}  // namespace sptest
