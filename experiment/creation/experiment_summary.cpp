/*
 * Works out and shows the summary of an experiment: spot counts, match rates, correlations and
 * coefficients of variation per member, per group and overall. The model first gathers one
 * quantity list per member, indexed by master spot, and derives its figures from those lists; the
 * panel turns them into cell texts for two tables and a few value labels. A recompute clears the
 * lists, and can set the new figures against the previous ones to show differences. One panel is
 * open at a time, held in a file-wide state through which other tools refresh it. Member 0 is the
 * master; gels count from 1.
 */
#include "experiment/creation/experiment_summary.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include "detection/gel_spots.h"
#include "experiment/creation/experiment_wizard.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "numerics/line_fits.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/panel_table.h"
#include "quantities/multiplex_gels.h"
#include "reports/table_reports.h"
#include "shell/context_check.h"
#include "shell/help_engine.h"
#include "shell/preferences.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/report_table.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "experiment/experiment_services.h"

namespace {

constexpr const char* kSummaryNoMembers = "The current Experiment has no members.";
constexpr const char* kSummaryTitleHead = "Experiment Summary for '";
constexpr const char* kSummaryTitleTail = "' :";
constexpr const char* kSummaryReportTitle = "Experiment Summary Report - ";
constexpr const char* kSummaryNotAssigned = "not assigned";
constexpr const char* kSummaryAllNotAssigned = "all not assigned";
constexpr const char* kSummaryUnknownCommand = "Unknown command";
constexpr const char* kSummaryEllipsis = "...";

// While the summary is open, commands whose table flags meet this mask
// still run, and these: matching, normalising and the scatter plot the
// buttons start, the detection wizard's picks, and the viewing, report and
// page set-up commands.
constexpr uint32_t kSummaryAllowedFlags = 0x5000;
constexpr int32_t kSummaryAllowedCodes[] = {kSummaryCmdRematch, kSummaryCmdNormalize, kSummaryCmdScatter, 3041, 3042,
                                            3043, 3044, 2101, 4662, 4543, kCmdWorksetListing, 135};

// The member table's columns.
enum : int {
  MEMBER_COL_GROUP = 0,
  MEMBER_COL_SPOTS,
  MEMBER_COL_MATCHED,
  MEMBER_COL_RATE1,
  MEMBER_COL_RATE2,
  MEMBER_COL_CORRELATION,
  MEMBER_COL_DETECTION,
  MEMBER_COL_SETTINGS,
  MEMBER_COLUMNS,
};
// The group table's columns; the values also index its widths and header texts, so the three must
// stay in the same order.
enum : int { GROUP_COL_MEMBERS = 0, GROUP_COL_MATCHED, GROUP_COL_CV, GROUP_COLUMNS };

// Least printed widths of a number in its cell: shorter ones are padded on the left, longer ones
// take the room they need.
constexpr int kSummaryCountWidth = 4;
constexpr int kSummaryRateWidth = 3;
constexpr int kSummaryCorrelationDecimals = 3;
constexpr int kSummaryCVDecimals = 2;
// Character widths of the columns as shown.
constexpr int kSummaryMemberColumnChars[MEMBER_COLUMNS] = {18, 12, 12, 12, 12, 12, 24, 30};
constexpr int kSummaryGroupColumnChars[GROUP_COLUMNS] = {8, 14, 16};
constexpr int kSummaryButtonGroup = 1;
constexpr int kSummaryButtonMargin = 6;
constexpr double kSummaryPercent = 100.0;
// Added to a real summary_difference before it prints, so that a summary_difference of
// exactly half a unit of the last decimal rounds up.
constexpr double kSummaryDifferenceNudge = 0.0000001;

// Marks a master spot without a valid partner in a member's list. It has to be tested with isnan,
// since NaN compares unequal even to itself, and it keeps "no partner" apart from a partner whose
// quantity is 0.
constexpr float kSummaryNoPartner = std::numeric_limits<float>::quiet_NaN();

// The matching panel and the normalisation tool refresh the open summary
// through the experiment's services.
class SummaryRefreshServices : public ExperimentCreationServices {
 public:
  void mRefreshSummary() override { experiment_summary_refresh(); }
};

// The one open panel, if there is one, and the refresh service. The service lives in static
// storage because its address is handed to the experiment code and must stay good after the panel
// closes.
struct SummaryPanelState {
  ExperimentSummaryPanel* open = nullptr;
  SummaryRefreshServices refresh;
};
SummaryPanelState g_summary;

// Missing figures are marked by a reserved value of each type; the two overloads let the
// difference and cell functions treat counts and reals alike.
bool summary_has_value(int v) { return v != kSummaryNoValue; }
bool summary_has_value(double v) { return v != kSummaryNoReal; }

// A difference exists only when both figures do; otherwise the missing value is passed on, and the
// cell shows no difference.
int summary_difference(int now, int before) { return summary_has_value(now) && summary_has_value(before) ? now - before : kSummaryNoValue; }
double summary_difference(double now, double before) {
  return summary_has_value(now) && summary_has_value(before) ? now - before : kSummaryNoReal;
}

// Declared apart from its definition so that the compiler checks the arguments against the format.
std::string summary_printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed buffer, so a result is cut to 63 characters; that suits single numbers, not
// names.
std::string summary_printed(const char* format, ...) {
  char text[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The item by which the sample database knows a member.
const Wsitem* summary_sample_item(const MatchSet& set, int member) {
  // The spot item comes first; the member's primary item stands in only when there is none.
  if (Wsitem* spots = set.mGetMemberGspItem(member)) return spots;
  return set.mGetMemberPrimaryItem(member);
}

// A percentage cut to a whole number, not rounded: 2 matched of 3 spots gives 66. A missing count,
// or no spots to divide by, gives no value.
int summary_rate(int matched, int spots) {
  if (!summary_has_value(matched) || !summary_has_value(spots) || spots <= 0) return kSummaryNoValue;
  return int(float(matched) / float(spots) * float(kSummaryPercent));
}

}  // namespace

// ---------------------------------------------------------------------------
// Cell texts

std::string formatCountCell(int value, int diff, int width, bool percent) {
  // The value and then, if there is one, its signed difference, each padded to the width. For 120
  // with a difference of 5 and width 4 the cell is a space, " 120", a space and "  +5". A percent
  // sign follows each number, but not the no-value text.
  std::string text = " ";
  text += summary_has_value(value) ? summary_printed("%*d", width, value) + (percent ? "%" : "") : kSummaryNoValueText;
  if (summary_has_value(diff)) text += " " + summary_printed("%+*d", width, diff) + (percent ? "%" : "");
  return text;
}

// Like the count cell, with a fixed number of decimals and no padding. With two decimals, a
// difference of 0.125 prints as +0.13 because of the nudge; without it the exact half could go to
// the even digit and print +0.12. The value itself is printed as it is.
std::string formatRealCell(double value, double diff, int precision, bool percent) {
  std::string text = " ";
  text += summary_has_value(value) ? summary_printed("%.*f", precision, value) + (percent ? "%" : "") : kSummaryNoValueText;
  if (summary_has_value(diff)) text += " " + summary_printed("%+.*f", precision, diff + kSummaryDifferenceNudge) + (percent ? "%" : "");
  return text;
}

// The size counts a closing null as a C buffer would, so at most size - 1 characters stay. With
// size 10, a text of 12 characters keeps its first 6 and gets the three dots, 9 in all; blanks
// before the dots are dropped. Below size 4 there is no room for dots and the text is simply cut.
std::string summary_cut_text(const std::string& text, int size, bool ellipsis) {
  const std::size_t room = size > 0 ? std::size_t(size - 1) : 0;
  if (text.size() <= room) return text;
  if (!ellipsis || size < 4) return text.substr(0, room);
  std::string kept = text.substr(0, std::size_t(size - 4));
  while (kept.size() > 1 && kept.back() == ' ') kept.pop_back();
  return kept + kSummaryEllipsis;
}

// ---------------------------------------------------------------------------
// The figures

ExperimentSummaryModel::ExperimentSummaryModel(MatchSet* experiment) : m_experiment(experiment) {
  // The other methods use the experiment without testing it, so a null one is refused here.
  if (!experiment) throw CTLException();
}

// The master serves as the reference when it has a spot set with an id and the experiment is made
// of gels; otherwise member 1 does.
void ExperimentSummaryModel::mSetDefaultReference() {
  const GelSpots* master = m_experiment->mGetGelSpots(0);
  if (master && master->m_gspId != -1 && m_experiment->m_treelevel == kMsetGelTreeLevel) {
    mSetReference(0);
    return;
  }
  m_reference = 1;
  m_referenceName = kSummaryNoValueText;
}

// Only records the choice and its name for the label; the correlations follow it at the next
// compute.
void ExperimentSummaryModel::mSetReference(int member) {
  m_reference = member;
  m_referenceName = summary_cut_text(m_experiment->mGetMemberName(member), kSummaryReferenceNameSize, true);
}

// Builds the lists from which matches, correlations and consensus figures come. Entry i of member
// m's list belongs to master spot i: NaN without a valid partner, otherwise the partner's
// quantity, or 0 above gel level. As all lists share the master's index, comparing members needs
// no further matching.
void ExperimentSummaryModel::mCollect() {
  MatchSet& e = *m_experiment;
  const int n = e.mUsedMemberCount();
  // One place more than there are members, since place 0 is the master's.
  m_partners.assign(std::size_t(n + 1), {});
  m_hasList.assign(std::size_t(n + 1), false);
  // Set before the early return, so that an experiment without master spots counts as collected,
  // with no lists, and is not read again by each later step.
  m_collected = true;
  const GelSpots* master = e.mGetGelSpots(0);
  if (!master || master->totspots <= 0) return;
  const int spots = master->totspots;
  // Quantities count in experiments of gels only; above them a partner is
  // all the figures ask for.
  const bool quantities = e.m_treelevel == kMsetGelTreeLevel;
  std::vector<float>& own = m_partners[0];
  own.assign(std::size_t(spots), kSummaryNoPartner);
  for (int i = 0; i < spots; ++i)
    if (master->mIsValidSpot(i)) own[std::size_t(i)] = quantities ? e.mGetSpotQuantity(0, i, false) : 0.0f;
  m_hasList[0] = true;
  for (int m = 1; m <= n; ++m) {
    const GelSpots* gs = e.mGetGelSpots(m);
    const SpotMatchList* list = e.mGetMasterMatchList(m);
    // A member without spots or without a match list keeps its flag false, which mPartners reports
    // as null rather than as a list full of gaps.
    if (!gs || !list) continue;
    std::vector<float>& partners = m_partners[std::size_t(m)];
    partners.assign(std::size_t(spots), kSummaryNoPartner);
    for (int i = 0; i < spots; ++i) {
      // From master spot i to the member's spot j; the partner counts only if j is valid on the
      // member's own gel.
      const int j = list->mGetMatch(i);
      if (gs->mIsValidSpot(j)) partners[std::size_t(i)] = quantities ? e.mGetSpotQuantity(m, j, false) : 0.0f;
    }
    m_hasList[std::size_t(m)] = true;
  }
}

// Null for a member out of range or without a list. The pointer leads into the model's own storage
// and holds only until the next mCollect.
const std::vector<float>* ExperimentSummaryModel::mPartners(int member) const {
  if (member < 0 || member >= int(m_partners.size()) || !m_hasList[std::size_t(member)]) return nullptr;
  return &m_partners[std::size_t(member)];
}

// Clearing the collected flag makes the first step read the experiment afresh, and the later steps
// share that reading. Each step compares with the stored figures before it replaces them. The
// computed flag is set last, so a first run has nothing to compare with even when differences are
// asked for.
void ExperimentSummaryModel::mCompute(bool differences) {
  m_collected = false;
  mComputeMembers(differences);
  mComputeGroups(differences);
  mComputeTotals(differences);
  m_computed = true;
}

void ExperimentSummaryModel::mComputeMembers(bool differences) {
  MatchSet& e = *m_experiment;
  // Spot-to-spot factors look members up through the multichannel index.
  if (e.m_norm_method != MSET_NORM_NONE && e.mIsMultiplex())
    if (auto* setup = dynamic_cast<MultiplexGelManager*>(e.m_multichannel.get())) setup->mBuildMemberIndex(false);
  // Has to follow the index above, because collecting asks for the normalised quantities that look
  // members up through it.
  if (!m_collected) mCollect();
  const int n = e.mUsedMemberCount();
  const bool compare = differences && m_computed;
  const GelSpots* master = e.mGetGelSpots(0);
  // The base of the second match rate; 0 when there is no master, for which summary_rate gives no
  // value.
  const int masterSpots = master ? master->mCountSpotsInSet(kMsetSpotValidBit) : 0;
  const std::vector<float>* own = mPartners(0);
  // Correlations need quantities, so they are worked out for gels only, and only with more than
  // one member.
  const bool correlations = n > 1 && e.m_treelevel == kMsetGelTreeLevel;
  // The new rows are built aside, because m_members still holds the previous figures that the
  // differences need. Row m - 1 belongs to member m.
  std::vector<SummaryMemberFigures> rows(std::size_t(std::max(n, 0)));
  for (int m = 1; m <= n; ++m) {
    SummaryMemberFigures& f = rows[std::size_t(m - 1)];
    const MatchSetMember* member = e.mGetMember(m);
    f.name = e.mGetMemberName(m);
    f.isMasterSource = e.mIsCopiedMember(m);
    f.groupName = e.mMemberHasReplGroup(m) ? e.mGetMemberGroupName(m) : kSummaryNotAssigned;
    const GelSpots* gs = e.mGetGelSpots(m);
    f.spots = gs ? gs->mCountSpotsInSet(kMsetSpotValidBit) : kSummaryNoValue;
    // The valid master spots whose partner is valid.
    int matched = 0;
    if (const std::vector<float>* p = mPartners(m); p && own)
      for (std::size_t i = 0; i < p->size(); ++i) matched += !std::isnan((*own)[i]) && !std::isnan((*p)[i]);
    f.matched = matched;
    // The same matches against two bases: the gel's own valid spots, then the master's. With 300
    // matched, 400 spots on the gel and 500 on the master the rates are 75 and 60.
    f.rate1 = summary_rate(f.matched, f.spots);
    f.rate2 = summary_rate(f.matched, masterSpots);
    if (correlations) {
      double r = kSummaryNoReal;
      // A failing correlation costs this member its figure only; the rest of the summary is still
      // computed.
      try {
        r = mCorrelation(m_reference, m);
      } catch (...) {
        r = kSummaryNoReal;
      }
      // A negative result counts as no value: the -1 for too few points and also a real negative
      // correlation. NaN fails the test as well.
      f.correlation = r >= 0 ? r : kSummaryNoReal;
    }
    const ScanImage* scan = member ? member->m_scan : nullptr;
    f.detectionName = scan && scan->h.dtct_parm_name && *scan->h.dtct_parm_name ? scan->h.dtct_parm_name
                                                                                 : kSummaryNoValueText;
    const SpotMatchList* list = e.mGetMasterMatchList(m);
    const char* settings = list ? list->mGetMatchSettingsName() : "";
    f.matchSettingsName = *settings ? settings : kSummaryNoValueText;
    // Rows are compared by position; a member beyond the previous rows has no figures to compare
    // with and keeps its differences at their defaults.
    if (compare && std::size_t(m - 1) < m_members.size()) {
      const SummaryMemberFigures& was = m_members[std::size_t(m - 1)];
      f.spotsDiff = summary_difference(f.spots, was.spots);
      f.matchedDiff = summary_difference(f.matched, was.matched);
      f.rate1Diff = summary_difference(f.rate1, was.rate1);
      f.rate2Diff = summary_difference(f.rate2, was.rate2);
      f.correlationDiff = summary_difference(f.correlation, was.correlation);
    }
  }
  m_members = std::move(rows);
}

// The correlation coefficient of the two members' quantities on a log scale, over the master spots
// both have. Taking logarithms keeps a few very strong spots from deciding the result.
double ExperimentSummaryModel::mCorrelation(int a, int b) {
  if (!m_collected) mCollect();
  const std::vector<float>* qa = mPartners(a);
  const std::vector<float>* qb = mPartners(b);
  if (!qa || !qb) return kSummaryNoReal;
  std::vector<float> x, y;
  x.reserve(qa->size());
  y.reserve(qa->size());
  for (std::size_t i = 0; i < qa->size() && i < qb->size(); ++i) {
    const float u = (*qa)[i], v = (*qb)[i];
    // Only positive quantities have a logarithm. NaN fails the comparison too, so this also drops
    // spots that either member lacks.
    if (u > 0 && v > 0) {
      x.push_back(std::log10(u));
      y.push_back(std::log10(v));
    }
  }
  // A line needs two points. The caller turns this -1 into no value, as it does other negative
  // results.
  if (x.size() < 2) return -1;
  double slope = 0, intercept = 0, r = 0;
  // All x equal leaves the fit without a slope but with r = 1.
  linear_fit_f(x.data(), y.data(), unsigned(x.size()), &slope, &intercept, &r);
  return r;
}

// Counts the master spots that have a partner in each of the given members, and averages the
// spots' coefficients of variation in percent. An empty list of members gives the default figures.
SummaryConsensus ExperimentSummaryModel::mConsensusStatistics(const std::vector<int>& members) {
  if (!m_collected) mCollect();
  SummaryConsensus out;
  std::vector<const std::vector<float>*> lists;
  for (int m : members) {
    // One member without a list means that no spot can be matched to all, so the default figures
    // go back at once. Member 0 is refused in the same way, as the master is not one of the gels
    // compared.
    const std::vector<float>* p = m >= 1 ? mPartners(m) : nullptr;
    if (!p) return out;
    lists.push_back(p);
  }
  if (lists.empty()) return out;
  const std::size_t spots = lists.front()->size();
  const bool quantities = m_experiment->m_treelevel == kMsetGelTreeLevel;
  const std::size_t k = lists.size();
  // Chooses the divisor of the variance: one less than the number of members, or that number
  // itself.
  const bool unbiased = user_preferences().gel.use_unbiased_stddev;
  double sumCV = 0;
  for (std::size_t i = 0; i < spots; ++i) {
    bool all = true;
    double sum = 0;
    for (const std::vector<float>* p : lists) {
      const float q = (*p)[i];
      if (std::isnan(q)) {
        all = false;
        break;
      }
      sum += q;
    }
    if (!all) continue;
    // Counted before the test for quantities, so experiments above gel level still get their
    // number of common spots, though no mean.
    ++out.count;
    if (!quantities) continue;
    // Deviations about the mean, in a second pass: the sums of raw squares
    // cancel away every digit when the quantities are large and close.
    const double mean = sum / double(k);
    // A spot whose mean is 0, or a single member, has no spread to measure; it counts as 0 in the
    // average. Asking for two members also keeps the unbiased divisor k - 1 from being 0.
    double cv = 0;
    if (mean > 0 && k >= 2) {
      double squares = 0;
      for (const std::vector<float>* p : lists) {
        const double d = double((*p)[i]) - mean;
        squares += d * d;
      }
      // For quantities 90 and 110 the mean is 100 and the squares add up to 200: the unbiased form
      // gives a deviation of about 14.14, hence 14.14 percent, the other one 10 percent.
      const double s = std::sqrt(squares / double(unbiased ? k - 1 : k));
      cv = s / mean * kSummaryPercent;
    }
    sumCV += cv;
  }
  // Without a common spot the mean keeps its default instead of dividing by 0.
  if (quantities && out.count > 0) out.meanCV = sumCV / out.count;
  return out;
}

// Puts the rows in a fixed order: the replicate groups, then one row for the members without a
// group, then the classes of the sample database. A member can be in several rows, since classes
// are independent of the groups.
void ExperimentSummaryModel::mComputeGroups(bool differences) {
  MatchSet& e = *m_experiment;
  if (!m_collected) mCollect();
  const int n = e.mUsedMemberCount();
  std::vector<SummaryGroupFigures> rows;
  for (int16_t id : e.mGetGroupIds()) {
    SummaryGroupFigures g;
    g.name = e.mGetGroupName(id);
    for (int m = 1; m <= n; ++m)
      if (e.mIsMemberInGroup(m, id)) g.members.push_back(m);
    rows.push_back(std::move(g));
  }
  SummaryGroupFigures unassigned;
  unassigned.name = kSummaryAllNotAssigned;
  for (int m = 1; m <= n; ++m)
    if (!e.mMemberHasReplGroup(m)) unassigned.members.push_back(m);
  // The row appears only when some member is unassigned, so the rows after it may move up or down
  // between two runs.
  if (!unassigned.members.empty()) rows.push_back(std::move(unassigned));
  if (e.m_sampleDatabase && e.m_item) {
    // The classes come from the experiment's own item; a member joins a class when its sample item
    // holds one of the same name.
    for (const ExperimentSampleClass& c : e.m_sampleDatabase->mGetClassesOfItem(e.m_item)) {
      SummaryGroupFigures g;
      g.name = c.name;
      for (int m = 1; m <= n; ++m) {
        const Wsitem* item = summary_sample_item(e, m);
        // A member without an item in the database belongs to no class.
        if (!item) continue;
        const std::vector<ExperimentSampleClass> held = e.m_sampleDatabase->mGetClassesOfItem(item);
        if (std::any_of(held.begin(), held.end(), [&c](const ExperimentSampleClass& h) { return h.name == c.name; }))
          g.members.push_back(m);
      }
      // Added even when no member holds the class, so that the class still shows, with 0 members.
      rows.push_back(std::move(g));
    }
  }
  const bool compare = differences && m_computed;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SummaryGroupFigures& g = rows[r];
    // Being matched to all says something only from two members on; smaller groups keep the
    // default figures.
    if (g.members.size() >= 2) {
      const SummaryConsensus c = mConsensusStatistics(g.members);
      g.matchedToAll = c.count;
      g.meanCV = c.meanCV;
    }
    // Position and name must both agree: when a row has come or gone in between, the shifted rows
    // show no difference rather than that of another group.
    if (compare && r < m_groups.size() && m_groups[r].name == g.name) {
      g.matchedToAllDiff = summary_difference(g.matchedToAll, m_groups[r].matchedToAll);
      g.meanCVDiff = summary_difference(g.meanCV, m_groups[r].meanCV);
    }
  }
  m_groups = std::move(rows);
}

// The consensus over all members from 1 on, without the master.
void ExperimentSummaryModel::mComputeTotals(bool differences) {
  std::vector<int> all;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) all.push_back(m);
  const SummaryConsensus c = mConsensusStatistics(all);
  const bool compare = differences && m_computed;
  // Both differences have to be taken before the two assignments below overwrite the previous
  // totals.
  m_matchedToAllDiff = compare ? summary_difference(c.count, m_matchedToAll) : kSummaryNoValue;
  m_meanCVDiff = compare ? summary_difference(c.meanCV, m_meanCV) : kSummaryNoReal;
  m_matchedToAll = c.count;
  m_meanCV = c.meanCV;
}

// ---------------------------------------------------------------------------
// The panel

ExperimentSummaryPanel::ExperimentSummaryPanel(MatchSet* experiment)
    : m_experiment(experiment), m_item(experiment ? experiment->m_item : nullptr), m_model(experiment) {
  // The experiment is null-checked by the model's own constructor, so what remains to refuse here
  // is an experiment without an item; title, report and window search all use it.
  if (!m_item) throw CTLException();
  // Undone by mDetachItem in the destructor, as are the command restriction and the file command
  // block that follow.
  mAttachItem(m_item);
  const char* menu = fun_menu_text(kCmdExperimentSummary);
  mRestrictCommands(kSummaryAllowedFlags, kSummaryAllowedCodes, int(std::size(kSummaryAllowedCodes)),
                    menu ? menu : kSummaryUnknownCommand);
  mBlockFileCommands();
  g_summary.open = this;
  // The order matters: the correlations need the reference, and the tables take their row counts
  // from the computed figures.
  m_model.mSetDefaultReference();
  m_model.mCompute(false);
  // At least one row, so that a table can be made without figures. The counts are fixed for the
  // panel's life; the fill methods therefore stop at the shorter of table and figures.
  const int memberRows = std::max(1, int(m_model.mMembers().size()));
  // The member table's idents reach the group table's past some three
  // hundred members: a table of more takes idents the panel spares.
  int32_t memberFirst = SUMMARY_MEMBER_TABLE;
  // Kept in 64 bits for the comparison and limited to the range of an ident count only when spare
  // idents are taken.
  const int64_t memberSpan = CPanelTable::sIdentSpan(memberRows, int(MEMBER_COLUMNS));
  if (SUMMARY_MEMBER_TABLE + memberSpan >= SUMMARY_GROUP_TABLE)
    memberFirst = mTakeSpareIdents(int32_t(std::min<int64_t>(memberSpan + 1, INT32_MAX)));
  m_memberTable = std::make_unique<CPanelTable>(this, memberFirst, memberRows, int(MEMBER_COLUMNS),
                                                kSummaryMemberRowsShown, nullptr);
  m_groupTable = std::make_unique<CPanelTable>(this, SUMMARY_GROUP_TABLE, std::max(1, int(m_model.mGroups().size())),
                                               int(GROUP_COLUMNS), kSummaryGroupRowsShown, nullptr);
  // In the order of the member columns, since the loop below uses one index for widths and
  // headers.
  static const char* const memberHeaders[MEMBER_COLUMNS] = {
      "Replicate Group", "Spots", "Matched", "Match Rate 1", "Match Rate 2", "Corr Coeff", "Detect parameter set",
      "Match settings"};
  for (int c = 0; c < MEMBER_COLUMNS; ++c) {
    m_memberTable->mSetColumnWidth(c, kSummaryMemberColumnChars[c]);
    m_memberTable->mSetCellText(TABLE_HEADER_ROW, c, memberHeaders[c]);
  }
  m_memberTable->mSetColumnWidth(TABLE_ROW_HEADERS, kSummaryMemberNameSize);
  m_memberTable->mSetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS, "Gel Name");
  // A click on a member's name makes it the reference of the correlations.
  if (experiment->m_treelevel == kMsetGelTreeLevel) m_memberTable->mSetColumnStyle(TABLE_ROW_HEADERS, TABLE_CELL_TOGGLE);
  static const char* const groupHeaders[GROUP_COLUMNS] = {"Members", "Matched to all", "Mean CV"};
  for (int c = 0; c < GROUP_COLUMNS; ++c) {
    m_groupTable->mSetColumnWidth(c, kSummaryGroupColumnChars[c]);
    m_groupTable->mSetCellText(TABLE_HEADER_ROW, c, groupHeaders[c]);
  }
  m_groupTable->mSetColumnWidth(TABLE_ROW_HEADERS, kSummaryGroupRowNameSize);
  m_groupTable->mSetCellText(TABLE_HEADER_ROW, TABLE_ROW_HEADERS, "Replicate Group/Classes");
  mFillTables();
}

// Lifts what the constructor imposed on the program. The tables go while the panel they were made
// with still exists, and the open panel is cleared only if it is this one.
ExperimentSummaryPanel::~ExperimentSummaryPanel() {
  mClearCommandRestriction();
  mUnblockFileCommands();
  mDetachItem();
  m_memberTable.reset();
  m_groupTable.reset();
  if (g_summary.open == this) g_summary.open = nullptr;
}

ExperimentSummaryPanel* ExperimentSummaryPanel::mOpenPanel() { return g_summary.open; }

// Lays out the two tables, the totals and the buttons. The value labels are given the panel's own
// buffers, which mFillTables rewrites later; they are therefore members and not local texts.
void ExperimentSummaryPanel::mBuildControls() {
  mSetTitle((kSummaryTitleHead + m_item->mName() + kSummaryTitleTail).c_str());
  PanelBuilder b(this);
  PanelBuilder members = b.mAddTitledFrame(SUMMARY_MEMBER_FRAME, ROW_NEW, "Member information", TITLED_FRAME_ETCHED);
  m_memberTable->mBuildControls(members, ROW_NEW);
  members.mAddLabel(SUMMARY_MASTER_NOTE, ROW_NEW, "Master is marked with *");
  members.mAddLabel(SUMMARY_REFERENCE_LABEL, ROW_NEW, "Correlation coefficient based on");
  members.mAddValueLabel(SUMMARY_REFERENCE_NAME, ROW_SAME, m_referenceBuffer, 0);
  PanelBuilder totals = b.mAddTitledFrame(SUMMARY_TOTALS_FRAME, ROW_NEW, "MatchSet information", TITLED_FRAME_ETCHED);
  totals.mAddLabel(SUMMARY_MATCHED_LABEL, ROW_NEW, "Spots matched to every member: ");
  totals.mAddValueLabel(SUMMARY_MATCHED_VALUE, ROW_SAME, m_matchedBuffer, 0);
  totals.mAddLabel(SUMMARY_CV_LABEL, ROW_NEW, "Overall mean coefficient of variation:");
  totals.mAddValueLabel(SUMMARY_CV_VALUE, ROW_SAME, m_cvBuffer, 0);
  PanelBuilder groups =
      b.mAddTitledFrame(SUMMARY_GROUP_FRAME, ROW_NEW, "Replicate group and classes information", TITLED_FRAME_ETCHED);
  m_groupTable->mBuildControls(groups, ROW_NEW);
  b.mAddButton(SUMMARY_CLOSE, ROW_NEW, "Close", kSummaryButtonGroup, kSummaryButtonMargin);
  b.mAddButton(SUMMARY_REMATCH, ROW_SAME, "Rematch", kSummaryButtonGroup, kSummaryButtonMargin);
  b.mAddButton(SUMMARY_NORMALIZE, ROW_SAME, "Normalize", kSummaryButtonGroup, kSummaryButtonMargin);
  b.mAddButton(SUMMARY_SCATTER, ROW_SAME, "Scatter Plot", kSummaryButtonGroup, kSummaryButtonMargin);
  b.mAddButton(SUMMARY_REPORT, ROW_SAME, "Report", kSummaryButtonGroup, kSummaryButtonMargin);
  b.mAddHelpButton(SUMMARY_HELP, ROW_SAME, kSummaryButtonGroup, kSummaryButtonMargin);
  mSetDefaultControl(SUMMARY_CLOSE);
  mSetCancelControl(SUMMARY_CLOSE);
  // With a display window the panel is centred on it; otherwise the placement is left as it was.
  if (Gvrwin* w = m_experiment->mGetDisplayWindow(false)) {
    PlacementDesc centred{};
    place_centre_on(&centred, w);
    mSetPlacement(&centred);
  }
}

void ExperimentSummaryPanel::mAfterOpen() {
  if (m_memberTable->mIsBuilt()) {
    m_memberTable->mSetCellGuideText(TABLE_HEADER_ROW, MEMBER_COL_RATE1,
                                     "Number of matched spots on gel relative to the member gel.", false);
    m_memberTable->mSetCellGuideText(TABLE_HEADER_ROW, MEMBER_COL_RATE2,
                                     "Number of matched spots on gel relative to the master gel.", false);
  }
  // Above gel level the figures have no quantities, so normalising and the scatter plot are
  // switched off.
  if (m_experiment->m_treelevel > kMsetGelTreeLevel) {
    mEnableControl(SUMMARY_NORMALIZE, false);
    mEnableControl(SUMMARY_SCATTER, false);
  }
}

void ExperimentSummaryPanel::mCompute(bool differences) { m_model.mCompute(differences); }

// Recomputes and refills in one step. Passing false also removes the differences shown so far,
// because the new figures start without them.
void ExperimentSummaryPanel::mRecompute(bool keepDifferences) {
  m_model.mCompute(keepDifferences);
  mFillTables();
}

// Writes the model's figures into the tables and label buffers. It also runs from the constructor,
// before there is a window, so the texts are set first and the redrawing is left out while the
// panel has no record.
void ExperimentSummaryPanel::mFillTables() {
  mFillMemberTable();
  mFillGroupTable();
  m_matchedText = summary_cut_text(formatCountCell(m_model.mMatchedToAll(), m_model.mMatchedToAllDiff(), kSummaryCountWidth, false),
                                   kSummaryTotalsSize, false);
  m_cvText = summary_cut_text(formatRealCell(m_model.mMeanCV(), m_model.mMeanCVDiff(), kSummaryCVDecimals, false),
                              kSummaryTotalsSize, false);
  // The labels show these buffers, so the text is copied into them, cut to their size, before the
  // controls are refreshed.
  std::snprintf(m_matchedBuffer, sizeof m_matchedBuffer, "%s", m_matchedText.c_str());
  std::snprintf(m_cvBuffer, sizeof m_cvBuffer, "%s", m_cvText.c_str());
  std::snprintf(m_referenceBuffer, sizeof m_referenceBuffer, "%s", m_model.mReferenceName().c_str());
  if (!mGetRecord()) return;
  mRefreshControl(SUMMARY_MATCHED_VALUE, false);
  mRefreshControl(SUMMARY_CV_VALUE, false);
  mRefreshControl(SUMMARY_REFERENCE_NAME, false);
  if (m_memberTable->mIsBuilt()) m_memberTable->mRedraw();
  if (m_groupTable->mIsBuilt()) m_groupTable->mRedraw();
}

void ExperimentSummaryPanel::mFillMemberTable() {
  const std::vector<SummaryMemberFigures>& rows = m_model.mMembers();
  CPanelTable& t = *m_memberTable;
  for (int r = 0; r < t.mRowCount() && r < int(rows.size()); ++r) {
    const SummaryMemberFigures& f = rows[std::size_t(r)];
    const std::string name = summary_cut_text(f.name, kSummaryMemberNameSize, true);
    // A blank takes the star's place on the other members, so that the names line up. The name was
    // cut to one less than the column's width, which leaves room for this mark.
    t.mSetCellText(r, TABLE_ROW_HEADERS, ((f.isMasterSource ? "*" : " ") + name).c_str());
    t.mSetCellText(r, MEMBER_COL_GROUP, summary_cut_text(f.groupName, kSummaryGroupNameSize, true).c_str());
    t.mSetCellText(r, MEMBER_COL_SPOTS, formatCountCell(f.spots, f.spotsDiff, kSummaryCountWidth, false).c_str());
    t.mSetCellText(r, MEMBER_COL_MATCHED, formatCountCell(f.matched, f.matchedDiff, kSummaryCountWidth, false).c_str());
    t.mSetCellText(r, MEMBER_COL_RATE1, formatCountCell(f.rate1, f.rate1Diff, kSummaryRateWidth, true).c_str());
    t.mSetCellText(r, MEMBER_COL_RATE2, formatCountCell(f.rate2, f.rate2Diff, kSummaryRateWidth, true).c_str());
    t.mSetCellText(r, MEMBER_COL_CORRELATION,
                   formatRealCell(f.correlation, f.correlationDiff, kSummaryCorrelationDecimals, false).c_str());
    t.mSetCellText(r, MEMBER_COL_DETECTION, summary_cut_text(f.detectionName, kSummaryDetectionNameSize, true).c_str());
    t.mSetCellText(r, MEMBER_COL_SETTINGS,
                   summary_cut_text(f.matchSettingsName, kSummaryMatchSettingsSize, true).c_str());
  }
}

void ExperimentSummaryPanel::mFillGroupTable() {
  const std::vector<SummaryGroupFigures>& rows = m_model.mGroups();
  CPanelTable& t = *m_groupTable;
  for (int r = 0; r < t.mRowCount() && r < int(rows.size()); ++r) {
    const SummaryGroupFigures& g = rows[std::size_t(r)];
    t.mSetCellText(r, TABLE_ROW_HEADERS, summary_cut_text(g.name, kSummaryGroupRowNameSize, true).c_str());
    // The number of members is shown without a difference, as none is kept for it.
    t.mSetCellText(r, GROUP_COL_MEMBERS,
                   formatCountCell(int(g.members.size()), kSummaryNoValue, kSummaryCountWidth, false).c_str());
    t.mSetCellText(r, GROUP_COL_MATCHED, formatCountCell(g.matchedToAll, g.matchedToAllDiff, kSummaryCountWidth, false).c_str());
    t.mSetCellText(r, GROUP_COL_CV, formatRealCell(g.meanCV, g.meanCVDiff, kSummaryCVDecimals, false).c_str());
  }
}

// Takes the cells as the member table shows them, differences included, but replaces the row
// headers: the report has room for the full names, which the panel cuts. The limit on both counts
// covers a table whose single row has no member.
std::unique_ptr<ReportTable> ExperimentSummaryPanel::mMakeReportTable() const {
  auto table = std::make_unique<ReportTable>();
  table->mFillFromPanelTable(*m_memberTable);
  table->m_title = kSummaryReportTitle + m_item->mName();
  const std::vector<SummaryMemberFigures>& rows = m_model.mMembers();
  for (int r = 0; r < table->mRows() && r < int(rows.size()); ++r)
    table->mSetRowHeader(r, (rows[std::size_t(r)].isMasterSource ? "*" : "") + rows[std::size_t(r)].name);
  return table;
}

void ExperimentSummaryPanel::mPrintReport() { CReport::mOpen(new CTableReport(mMakeReportTable(), nullptr)); }

// The command is queued for the experiment's window and runs after this event is handled, not
// within it. The item's window stands in when there is no display window; without either the
// button does nothing.
void ExperimentSummaryPanel::mQueueInExperimentWindow(int32_t code) {
  Gvrwin* w = m_experiment->mGetDisplayWindow(false);
  if (!w) w = m_item->mFindWindow(false);
  if (w) fun_queue_cmd(code, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
}

int ExperimentSummaryPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    // The panel deletes itself, so nothing may touch its members afterwards; PANEL_STOP is
    // returned at once.
    case SUMMARY_CLOSE: delete this; return PANEL_STOP;
    case SUMMARY_REMATCH: mQueueInExperimentWindow(kSummaryCmdRematch); break;
    case SUMMARY_NORMALIZE: mQueueInExperimentWindow(kSummaryCmdNormalize); break;
    case SUMMARY_SCATTER: mQueueInExperimentWindow(kSummaryCmdScatter); break;
    case SUMMARY_REPORT: mPrintReport(); break;
    case SUMMARY_HELP:
      if (CHelp::CHelpEngine* h = help_engine_get()) h->mShowTopic(kSummaryHelpTopic);
      break;
    default:
      // Other idents matter only when they belong to the member table and a gel name was clicked,
      // in an experiment of gels, where correlations exist.
      if (m_memberTable->mOwnsControl(event.ident) && m_memberTable->mWasCellClicked() &&
          m_memberTable->mGetClickedColumn() == TABLE_ROW_HEADERS && m_experiment->m_treelevel == kMsetGelTreeLevel) {
        const int row = m_memberTable->mGetClickedRow();
        if (row >= 0 && row < int(m_model.mMembers().size())) {
          // Row 0 shows member 1. The figures are computed without differences, since a change of
          // reference would otherwise look like a change in the data.
          m_model.mSetReference(row + 1);
          mRecompute(false);
        }
      }
      break;
  }
  return PANEL_GO_ON;
}

// Changes of the item do not recompute anything; new figures come through
// experiment_summary_refresh or a click on a gel name.
void ExperimentSummaryPanel::mOnItemChanged(Wsitem*) {}

// ---------------------------------------------------------------------------
// The command

int experiment_summary_open(MatchSet* experiment) {
  if (!experiment) return -1;
  // Tested before a panel is made, so that the user gets a message instead of empty tables.
  if (experiment->mUsedMemberCount() <= 0) {
    alert_kind(ALERT_KIND_ALERT, kSummaryNoMembers, nullptr, &experiment->m_alertPlacement);
    return -1;
  }
  // An open summary is brought to the front as it stands, without recomputing and whichever
  // experiment was asked for.
  if (ExperimentSummaryPanel* open = ExperimentSummaryPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  ExperimentSummaryPanel* panel = nullptr;
  // The constructor throws for an experiment without an item; the pointer is then still null, and
  // the command reports failure with -1.
  try {
    panel = new ExperimentSummaryPanel(experiment);
  } catch (...) {
    delete panel;
    return -1;
  }
  panel->mShowDefault();
  return 0;
}

// Answers -1 when the context check finds no experiment to work on.
int cmd_experiment_summary(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SET);
  if (!c || !c->mset) return -1;
  return experiment_summary_open(c->mset);
}

// Called after matching or normalising has changed the data: the recompute keeps differences, so
// the panel shows what that step did to each figure. Without an open summary it does nothing.
void experiment_summary_refresh() {
  if (ExperimentSummaryPanel* open = ExperimentSummaryPanel::mOpenPanel()) {
    open->mRecompute(true);
    open->mRaiseWindow();
  }
}

// Has to run before the command can be started or the other tools can reach the summary; it
// registers the handler and the refresh service.
void experiment_summary_install_commands() {
  skel_add_command_handler({kCmdExperimentSummary, &cmd_experiment_summary, 0});
  experiment_set_creation_services(&g_summary.refresh);
}
