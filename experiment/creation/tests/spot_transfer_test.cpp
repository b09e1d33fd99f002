// Spot numbers and calibration copied between the two component experiments
// of an experiment of experiments, run inside the program on seeded gels:
// the transfer dialog driven as the user drives it (members picked from its
// choosers, the confirmation and the closing notice answered), the
// receiving gel checked spot by spot against the giving one through the
// higher-level master's matches, and the refusals that change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_dsn.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/creation/tests/saved_experiment_fixture.h"
#include "experiment/match_set.h"
#include "experiment/numbering/dsn_commands.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "experiment/numbering/spot_transfer.h"
#include "matching/spot_match_list.h"
#include "panels/multi_select_list.h"
#include "panels/popup_scroll_list.h"
#include "security/audit_trail.h"
#include "testing/alert_steps.h"
#include "testing/test_output.h"
#include "window/commands/message_line.h"
#include "workset/items/file_item.h"

namespace {

using gvtest::joined;

// The dialog's run: the members picked, then the answers to the alerts
// that come, in turn (the confirmation, the notice); what they said.
struct Script {
  int from = 1, to = 2;
  std::vector<int> answers;
  std::vector<std::string> shown;
  // Read while the dialog is still up, after both picks.
  std::string matched, fromName, toName;
  bool doneEnabled = false;
};

// Answers the next alert over the dialog (the dialog's run at cursor depth
// 1) with the first button of the list, then the following ones as they
// come.
constexpr int kDialogDepth = 1;
void answer_in_turn(std::shared_ptr<std::vector<int>> buttons, std::vector<std::string>* shown) {
  if (buttons->empty()) return;
  atest::when(
      [] {
        pnl* p = atest::top_panel();
        return gfx_cursor_depth() > kDialogDepth && p && pnl_find(p, ALERT_ID_MESSAGE);
      },
      [buttons, shown] {
        pnl* p = atest::top_panel();
        std::string text;
        if (pel* m = pnl_find(p, ALERT_ID_MESSAGE)) text = m->text ? m->text : "";
        if (pel* d = pnl_find(p, ALERT_ID_DETAIL); d && d->text && *d->text) text += std::string("\n") + d->text;
        shown->push_back(text);
        const int button = buttons->front();
        buttons->erase(buttons->begin());
        plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + button));
        // The next alert comes once this one has gone.
        atest::when([] { return gfx_cursor_depth() <= kDialogDepth; }, [buttons, shown] { answer_in_turn(buttons, shown); });
      });
}

// Steps run one after the other, each once its moment has come.
using Step = std::pair<std::function<bool()>, std::function<void()>>;
void run_steps(std::shared_ptr<std::vector<Step>> steps) {
  if (steps->empty()) return;
  Step step = steps->front();
  steps->erase(steps->begin());
  atest::when(step.first, [step, steps] {
    step.second();
    run_steps(steps);
  });
}

// The dialog is the panel on top (no chooser or alert over it).
bool dialog_on_top(const TransferPanel* panel) {
  return gfx_cursor_depth() == kDialogDepth && atest::top_panel() == panel->mGetRecord();
}
// A member chooser is up over the dialog.
bool chooser_up() {
  pnl* p = atest::top_panel();
  return gfx_cursor_depth() == kDialogDepth + 1 && p && pnl_find(p, POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW);
}

// Runs the dialog of the kind modally and drives it by the script, with
// the user's clicks: the pick buttons, the chooser rows (row = member
// number: the master is listed first), then Done, or Cancel when Done is
// off.
void run_transfer(MatchSet* experiment, int kind, Script* script) {
  TransferPanel panel(experiment, kind);
  TransferPanel* d = &panel;
  auto click = [](int32_t ident) { plat::headless::click(atest::middle_of(ident)); };
  const int32_t firstRow = POPUP_LIST_FIRST_IDENT + MSL_FIRST_ROW;
  auto steps = std::make_shared<std::vector<Step>>(std::vector<Step>{
      {[d] { return dialog_on_top(d); }, [click] { click(TRF_FROM_PICK); }},
      {chooser_up, [click, script] { click(firstRow + script->from); }},
      {[d] { return dialog_on_top(d); }, [click] { click(TRF_TO_PICK); }},
      {chooser_up, [click, script] { click(firstRow + script->to); }},
      {[d] { return dialog_on_top(d); },
       [d, click, script] {
         script->matched = d->mMatchedText();
         script->fromName = d->mFromName();
         script->toName = d->mToName();
         script->doneEnabled = d->mIsEnabled(TRF_DONE);
         click(script->doneEnabled ? TRF_DONE : TRF_CANCEL);
       }},
  });
  run_steps(steps);
  // The alerts may come at a pick or after Done.
  answer_in_turn(std::make_shared<std::vector<int>>(script->answers), &script->shown);
  panel.mRunModal(0x8);
}

// The last audit entry of the gel's item: description, then its lines.
std::vector<std::string> last_audit(const GelSpots* gs) {
  auto* item = gs && gs->item ? dynamic_cast<WsFileItem*>(gs->item) : nullptr;
  const AuditTrail* trail = item ? item->mGetAuditTrail() : nullptr;
  if (!trail || trail->mEntryCount() == 0) return {};
  const AuditTrailEntry* e = trail->mEntry(trail->mEntryCount() - 1);
  std::vector<std::string> out{e->mGetDescription() + " / " + std::to_string(e->m_filter)};
  for (uint32_t i = 0; i < e->mDetailCount(); ++i) out.push_back(e->mGetDetailLine(i));
  return out;
}

// A grid of equal bands over the gel, the same on both gels.
void set_even_dsn_grid(GelSpots* gs) {
  if (!gs->dsn_grid) return;
  for (int k = 0; k < kDsnBands; ++k) {
    gs->dsn_grid[kDsnRowHalf + k] = gs->lasy * float(k + 1) / kDsnBands + 1;
    gs->dsn_grid[kDsnColumnHalf + k] = gs->lasx * float(k + 1) / kDsnBands + 1;
  }
}

class SpotTransfer : public gvtest::SavedExperimentTest {
 protected:
  // The experiment of "first" and "second" (sharing their master gel),
  // with the given master spots of member 2 unmatched.
  MatchSet* make_compared(int unmatched) {
    if (!make_saved("first", {files_[0], files_[1]}) || !make_saved("second", {files_[0], files_[2]})) return nullptr;
    WsMsetFileItem* item = nullptr;
    if (make_higher_level("both", {"first", "second"}, &item) != EXP_PROCESS_DONE || !item) return nullptr;
    MatchSet* experiment = item->mGetMatchSet();
    SpotMatchList* list = experiment->mGetMasterMatchList(2);
    const GelSpots* master = experiment->mGetMemberGelSpots(0);
    if (!list || !master) return nullptr;
    // Every third matched master spot loses its partner in member 2.
    for (int m = 0, k = 0; m < master->totspots && int(cut_.size()) < unmatched; ++m)
      if (const int t = list->mGetMatch(m); t >= 0 && ++k % 3 == 0) {
        list->mClearMatch(m);
        cut_.push_back(t);
      }
    return experiment;
  }
  // The to spots with a partner from member 1, and the from spot of each.
  static std::vector<std::pair<int, int>> pairs(const MatchSet* experiment) {
    std::vector<std::pair<int, int>> out;
    const GelSpots* from = experiment->mGetMemberGelSpots(1);
    for (int s = 0; from && s < from->totspots; ++s)
      if (const int t = transfer_map_spot(experiment, 1, 2, s); t >= 0) out.push_back({s, t});
    return out;
  }
  std::vector<int> cut_;
};

// SSP, DSN and Mr/pI from the first component to the second: matched spots
// of the receiving gel carry the giving gel's numbers as references,
// unmatched ones are numbered afresh (DSN: those without a number), the
// Mr/pI standards arrive only on partners of standards and the receiving
// gel's calibration agrees with the giving one's; the receiving experiment
// is marked changed and its gel audited, each run.
TEST_F(SpotTransfer, NumbersAndStandardsReachTheMatchedSpotsOfTheOtherComponent) {
  struct Result {
    std::string kind;
    Script script;
    std::vector<std::string> audit;
    bool changedBefore = false, changedAfter = false;
  };
  std::vector<Result> results;
  int matchedPairs = 0, wrongSsp = 0, unreferencedSsp = 0, sspUnnumbered = 0, sspDuplicates = 0, sspFresh = 0;
  int wrongDsn = 0, dsnKept = -1, dsnFresh = 0, mrStandardsCopied = 0, strayStandards = 0, mrFarOff = 0, mrCompared = 0;
  std::string sspText, dsnText;
  int cut = 0;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    MatchSet* hl = make_compared(12);
    if (!hl) return 1;
    MatchSet* second = hl->mGetChildMatchSet(2);
    GelSpots* from = hl->mGetMemberGelSpots(1);
    GelSpots* to = hl->mGetMemberGelSpots(2);
    if (!second || !from || !to || !to->sspnum || !from->sspnum) return 2;
    const auto matched = pairs(hl);
    matchedPairs = int(matched.size());
    cut = int(cut_.size());

    // SSP: the receiving gel's numbers are scrambled first, so that only
    // the transfer can make them agree.
    for (int i = 0; i < to->totspots; ++i) to->sspnum[i] = from->sspnum[(i + 5) % from->totspots];
    second->mSetChanged(false, false);
    Result ssp{"SSP", {}, {}, false, false};
    ssp.script.answers = {0, 0};
    ssp.changedBefore = second->m_flags & MSET_CHANGED;
    run_transfer(hl, TRANSFER_SSP, &ssp.script);
    ssp.changedAfter = second->m_flags & MSET_CHANGED;
    ssp.audit = last_audit(to);
    results.push_back(ssp);
    std::set<int> isTo;
    for (auto [s, t] : matched) {
      isTo.insert(t);
      wrongSsp += to->sspnum[t] != from->sspnum[s];
      unreferencedSsp += !(to->set[t] & GSP_REFERENCE_SSP);
    }
    std::set<int32_t> seen;
    for (int i = 0; i < to->totspots; ++i) {
      sspUnnumbered += !ssp_is_number(to->sspnum[i]);
      sspDuplicates += !seen.insert(to->sspnum[i]).second;
      if (!isTo.count(i)) sspFresh += ssp_is_number(to->sspnum[i]) && !(to->set[i] & GSP_REFERENCE_SSP);
    }
    if (!matched.empty()) sspText = to->mGetSspText(matched[0].second);

    // DSN: the same grid on both gels, the giving gel numbered; one
    // unmatched spot of the receiving gel has a number of its own.
    set_even_dsn_grid(from);
    set_even_dsn_grid(to);
    int refused = 0;
    if (dsn_number_spots(from, &refused) <= 0) return 3;
    for (int i = 0; i < to->totspots; ++i) to->dsn[i] = kDsnNoNumber;
    const int32_t own = dsn_make(15, 15, 900);
    if (!cut_.empty()) to->dsn[cut_[0]] = own;
    second->mSetChanged(false, false);
    Result dsn{"DSN", {}, {}, false, false};
    dsn.script.answers = {0, 0};
    run_transfer(hl, TRANSFER_DSN, &dsn.script);
    dsn.changedAfter = second->m_flags & MSET_CHANGED;
    dsn.audit = last_audit(to);
    results.push_back(dsn);
    for (auto [s, t] : matched)
      if (dsn_is_number(from->dsn[s])) wrongDsn += to->dsn[t] != from->dsn[s] || !(to->set[t] & GSP_REFERENCE_DSN);
    if (!cut_.empty()) dsnKept = to->dsn[cut_[0]] == own;
    for (std::size_t k = 1; k < cut_.size(); ++k)
      dsnFresh += dsn_is_number(to->dsn[cut_[k]]) && !(to->set[cut_[k]] & GSP_REFERENCE_DSN);
    if (!matched.empty()) dsnText = to->mGetDsnText(matched[0].second);

    // Mr/pI: standards on matched spots of the giving gel, spread over it.
    const float mrs[] = {15, 30, 60, 120};
    const float pis[] = {4.5f, 5.5f, 6.5f, 7.5f};
    std::vector<int> standards;
    for (int k = 0; k < 4; ++k) {
      const float want = 0.15f + 0.22f * float(k);
      int best = -1;
      float bestDistance = 1e9f;
      for (auto [s, t] : matched) {
        const float dx = from->xcrd[s] / from->lasx - want, dy = from->ycrd[s] / from->lasy - want;
        if (from->mIsValidSpot(s) && dx * dx + dy * dy < bestDistance &&
            std::find(standards.begin(), standards.end(), s) == standards.end()) {
          best = s;
          bestDistance = dx * dx + dy * dy;
        }
      }
      if (best >= 0) standards.push_back(best);
    }
    if (standards.size() < 4) return 4;
    for (std::size_t k = 0; k < standards.size(); ++k) {
      const int s = standards[k];
      from->Mr[s] = mrs[k];
      from->pI[s] = pis[k];
      from->set[s] |= kMrpiStandards;
    }
    mrpi_calculate(from);
    second->mSetChanged(false, false);
    Result mrpi{"MrpI", {}, {}, false, false};
    mrpi.script.answers = {0, 0};
    run_transfer(hl, TRANSFER_MR_PI, &mrpi.script);
    mrpi.changedAfter = second->m_flags & MSET_CHANGED;
    mrpi.audit = last_audit(to);
    results.push_back(mrpi);
    const std::set<int> standardSet(standards.begin(), standards.end());
    for (auto [s, t] : matched) {
      const bool standard = standardSet.count(s) > 0;
      if (standard) mrStandardsCopied += (to->set[t] & kMrpiStandards) == kMrpiStandards && to->Mr[t] == from->Mr[s];
      else strayStandards += (to->set[t] & kMrpiStandards) != 0;
      if (!standard && from->Mr[s] > 0 && to->Mr[t] > 0) {
        ++mrCompared;
        mrFarOff += std::fabs(to->Mr[t] - from->Mr[s]) > 0.02f * from->Mr[s];
      }
    }
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_EQ(results.size(), 3u);
  ASSERT_GT(matchedPairs, 20);
  ASSERT_EQ(cut, 12);
  for (const Result& r : results) {
    SCOPED_TRACE(r.kind);
    EXPECT_EQ(r.script.matched, std::to_string(matchedPairs));
    EXPECT_EQ(r.script.fromName, "first (Experiment)");
    EXPECT_EQ(r.script.toName, "second (Experiment)");
    EXPECT_TRUE(r.script.doneEnabled);
    ASSERT_EQ(r.script.shown.size(), 2u) << joined(r.script.shown);
    EXPECT_EQ(r.script.shown[0].rfind("Confirm transfer of " + r.kind + " values\n\nfrom\n\n", 0), 0u) << r.script.shown[0];
    EXPECT_EQ(r.script.shown[1].rfind(r.kind + " Transfer Completed\n", 0), 0u) << r.script.shown[1];
    EXPECT_FALSE(r.changedBefore);
    EXPECT_TRUE(r.changedAfter);
    ASSERT_EQ(r.audit.size(), 4u) << joined(r.audit);
    EXPECT_EQ(r.audit[0], "Transfer " + r.kind + " / 401");
    EXPECT_EQ(r.audit[1], "From / To");
    EXPECT_EQ(r.audit[2], "Member: 'first'");
    EXPECT_EQ(r.audit[3], "Member: 'second'");
  }
  // The notice counts the pairs that carried something over.
  EXPECT_NE(results[0].script.shown[1].find("SSPs transferred           " + std::to_string(matchedPairs)),
            std::string::npos)
      << results[0].script.shown[1];
  EXPECT_NE(results[2].script.shown[1].find("MrpIs transferred           4\n"), std::string::npos)
      << results[2].script.shown[1];
  EXPECT_EQ(wrongSsp, 0);
  EXPECT_EQ(unreferencedSsp, 0);
  EXPECT_EQ(sspUnnumbered, 0);
  EXPECT_EQ(sspDuplicates, 0);
  EXPECT_GE(sspFresh, cut) << "the unmatched spots are numbered afresh";
  EXPECT_EQ(sspText.back(), 'R') << sspText;
  EXPECT_EQ(wrongDsn, 0);
  EXPECT_EQ(dsnKept, 1) << "an unmatched spot keeps its own DSN";
  EXPECT_EQ(dsnFresh, cut - 1);
  EXPECT_EQ(dsnText.back(), 'R') << dsnText;
  EXPECT_EQ(mrStandardsCopied, 4);
  EXPECT_EQ(strayStandards, 0);
  ASSERT_GT(mrCompared, 20);
  EXPECT_EQ(mrFarOff, 0) << "of " << mrCompared;
  std::ofstream(gvtest::testOutputPath("spot_transfer_figures.txt"))
      << "matched pairs " << matchedPairs << ", unmatched in the receiving gel " << cut << ", SSPs numbered afresh "
      << sspFresh << ", DSNs numbered afresh " << dsnFresh << ", Mr compared " << mrCompared << " (off by more than 2 %: "
      << mrFarOff << ")\n";
}

// Refusals: the same member twice (the second choice cleared), no DSN
// grid on the receiving gel, Mr/pI standards there already, and the
// confirmation declined: each leaves the receiving gel and experiment as
// they were.
TEST_F(SpotTransfer, RefusalsAndADeclinedConfirmationChangeNothing) {
  struct Case {
    const char* name;
    int kind, from, to;
    std::vector<int> answers;
    std::string alert;  // the first alert's text
  };
  const Case cases[] = {
      {"same member", TRANSFER_SSP, 1, 1, {0}, "Please select a different experiment\n'From' and 'To' must be different."},
      {"no DSN grid", TRANSFER_DSN, 1, 2, {0}, "DSN grid not defined in 'to' gel."},
      {"standards there", TRANSFER_MR_PI, 1, 2, {0}, "Mr pI's already defined in 'to' gel."},
      {"declined", TRANSFER_SSP, 1, 2, {1}, ""},
  };
  struct Outcome {
    Script script;
    bool changed = false, sameSsp = false, sameDsn = false, sameFlags = false;
  };
  std::vector<Outcome> outcomes;
  bool messageSeen = false;
  const gvtest::ProgramRun run = gvtest::run_in_program(dir_.path("program"), [&] {
    MatchSet* hl = make_compared(0);
    if (!hl) return 1;
    MatchSet* second = hl->mGetChildMatchSet(2);
    GelSpots* from = hl->mGetMemberGelSpots(1);
    GelSpots* to = hl->mGetMemberGelSpots(2);
    if (!second || !from || !to) return 2;
    set_even_dsn_grid(from);
    int refused = 0;
    dsn_number_spots(from, &refused);
    for (int s = 0; s < 3; ++s) {
      from->set[s] |= kMrpiMrStandard;
      from->Mr[s] = 20.f * float(s + 1);
    }
    to->set[0] |= kMrpiPiStandard;
    to->pI[0] = 5;
    for (int i = 0; i < to->totspots; ++i) to->sspnum[i] = 7000 + i;
    for (const Case& c : cases) {
      const std::vector<int32_t> ssp(to->sspnum, to->sspnum + to->totspots);
      const std::vector<int32_t> dsn(to->dsn, to->dsn + to->totspots);
      const std::vector<uint32_t> flags(to->set, to->set + to->totspots);
      second->mSetChanged(false, false);
      Outcome o;
      o.script.from = c.from;
      o.script.to = c.to;
      o.script.answers = c.answers;
      run_transfer(hl, c.kind, &o.script);
      o.changed = second->m_flags & MSET_CHANGED;
      o.sameSsp = ssp == std::vector<int32_t>(to->sspnum, to->sspnum + to->totspots);
      o.sameDsn = dsn == std::vector<int32_t>(to->dsn, to->dsn + to->totspots);
      o.sameFlags = flags == std::vector<uint32_t>(to->set, to->set + to->totspots);
      outcomes.push_back(o);
    }
    // The last case was declined.
    messageSeen = skel_msg_text() && std::string(skel_msg_text()) == "No numbers transferred." &&
                  skel_msg_kind() == MSG_ERROR;
    return 0;
  });
  ASSERT_TRUE(run.ran) << run.error;
  ASSERT_EQ(run.result, 0) << joined(run.alerts);
  ASSERT_EQ(outcomes.size(), std::size(cases));
  for (std::size_t k = 0; k < outcomes.size(); ++k) {
    const Case& c = cases[k];
    const Outcome& o = outcomes[k];
    SCOPED_TRACE(c.name);
    ASSERT_EQ(o.script.shown.size(), 1u) << joined(o.script.shown);
    if (!c.alert.empty()) EXPECT_EQ(o.script.shown[0], c.alert);
    else EXPECT_EQ(o.script.shown[0].rfind("Confirm transfer of SSP values", 0), 0u) << o.script.shown[0];
    EXPECT_FALSE(o.changed);
    EXPECT_TRUE(o.sameSsp);
    EXPECT_TRUE(o.sameDsn);
    EXPECT_TRUE(o.sameFlags);
  }
  // The second pick of the same member is cleared: Done stays off.
  EXPECT_EQ(outcomes[0].script.toName, "");
  EXPECT_FALSE(outcomes[0].script.doneEnabled);
  EXPECT_TRUE(messageSeen) << "a declined transfer says so in the message line";
}

}  // namespace
