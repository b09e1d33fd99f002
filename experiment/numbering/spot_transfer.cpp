/*
 * Copies spot numbers or Mr/pI standards from one member of a higher-level experiment to another,
 * pairing spots through their matches with the master. A command opens the modal panel; its
 * choices become a record with the two members and a step function. transfer_run calls that
 * function to check, to prepare, once for each pair and to finish. The check has to catch what it
 * can before the user confirms, because preparing may already wipe the receiver's numbers. At the
 * end the receiver is marked as changed and its item gets an audit entry.
 */
#include "experiment/numbering/spot_transfer.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "detection/gel_spots.h"
#include "detection/gel_spots_dsn.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/numbering/mr_pi_calibration.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "workset/items/wsitem.h"

namespace {

// A higher-level experiment with a master, loaded.
constexpr uint32_t kTransferContext = CTX_MSET_LOADED | CTX_MASTER_SET | CTX_HIGHER_LEVEL;
// Pins the combined bits, so that a change of one of the context constants stops the build instead
// of shifting the check unnoticed.
static_assert(kTransferContext == 0x121);
// The flags-word bit of a master with changes not yet saved: what is
// transferred from it would not match its file.
constexpr uint16_t kTransferUnsavedMaster = 0x04;
// The dialog runs with the plain open flag.
constexpr uint32_t kTransferOpenFlags = 0x8;
// The audit category of the entry.
constexpr int kTransferAuditCategory = 401;

constexpr int kTransferLabelGroup = 1;
constexpr int kTransferButtonGroup = 2;
constexpr int kTransferButtonMargin = 8;

// One sort of transfer: the title heads the panel, the name goes into questions, results and the
// audit entry, and the step does the work.
struct TransferKind {
  const char* title;
  const char* name;
  int number;
  TransferStep step;
};
// Indexed directly by the kind, so the order of the rows has to follow the TRANSFER_ constants.
const TransferKind kTransferKinds[] = {
    {"Transfer SSP Number", "SSP", 1, &transfer_ssp_step},
    {"Transfer DSN Number", "DSN", 2, &transfer_dsn_step},
    {"Transfer MrpI Values", "MrpI", 3, &transfer_mr_pi_step},
};
constexpr int kTransferKindCount = int(sizeof kTransferKinds / sizeof kTransferKinds[0]);

// A kind outside the table falls back to the SSP row instead of reading past the end.
const TransferKind& transfer_kind(int kind) {
  return kTransferKinds[kind >= 0 && kind < kTransferKindCount ? kind : TRANSFER_SSP];
}

// The order counts: transfer_run goes on only for answer 0, the first button.
const char* const kTransferConfirmButtons[] = {"Transfer\nOK", "Do Not\nTransfer"};

PlacementDesc transfer_placement(MatchSet* experiment) {
  PlacementDesc at{};
  if (experiment) at.mCentreOn(experiment->mGetDisplayWindow(false));
  return at;
}

void transfer_alert(const char* message, const char* detail, MatchSet* experiment) {
  const PlacementDesc at = transfer_placement(experiment);
  alert_show(message, detail, &at);
}

// Also turns away the -1 that transfer_map_spot gives for a spot without a partner, so callers can
// test its answer directly.
bool transfer_has_spot(const GelSpots* gs, int i) { return gs && i >= 0 && i < gs->totspots; }

// Spots of a side that take part: every spot of the master, the spots of a
// member with a partner in the master.
int transfer_matched_count(const MatchSet* experiment, int member, const GelSpots* gs) {
  if (member == 0) return gs->totspots;
  // A member without a match list counts 0 spots, which transfer_run takes as not matched.
  const SpotMatchList* list = experiment->mGetMasterMatchList(member);
  int n = 0;
  for (int i = 0; list && i < gs->totspots; ++i) n += list->mGetReverseMatch(i) >= 0;
  return n;
}

// Prefers the name of the gel's item, then the gel's own name; a missing gel gives an empty text.
std::string transfer_item_name(const GelSpots* gs) {
  return gs && gs->item ? gs->item->mDisplayName() : std::string(gs ? gs->name : "");
}

// A missing grid counts as empty, and a single value other than 0 makes it defined.
bool transfer_grid_empty(const GelSpots* gs) {
  if (!gs || !gs->dsn_grid) return true;
  for (int k = 0; k < kGspDsnGridCount; ++k)
    if (gs->dsn_grid[k] != 0) return false;
  return true;
}

}  // namespace

TransferRecord transfer_record(int kind, MatchSet* experiment, int fromMember, int toMember) {
  const TransferKind& k = transfer_kind(kind);
  TransferRecord r;
  r.fromMember = int16_t(fromMember);
  r.toMember = int16_t(toMember);
  r.step = k.step;
  r.kindName = k.name;
  r.kindNumber = k.number;
  r.experiment = experiment;
  return r;
}

// Follows a spot from one member to the other by way of the master. Example: spot 7 of member 2
// has the reverse match 12 on the master, and master spot 12 has the match 4 in member 3, so the
// answer is 4. A gap on either leg gives -1.
int transfer_map_spot(const MatchSet* experiment, int fromMember, int toMember, int s) {
  if (!experiment || s < 0) return -1;
  const SpotMatchList* from = fromMember > 0 ? experiment->mGetMasterMatchList(fromMember) : nullptr;
  const SpotMatchList* to = toMember > 0 ? experiment->mGetMasterMatchList(toMember) : nullptr;
  // Member 0 is the master itself, so the first leg falls away. From master to master gives -1,
  // because to is null then.
  if (fromMember == 0) return to ? to->mGetMatch(s) : -1;
  if (!from) return -1;
  const int master = from->mGetReverseMatch(s);
  // With the master as receiver the first leg is already the answer; a missing partner is passed
  // on as -1.
  if (toMember == 0 || master < 0) return master;
  return to ? to->mGetMatch(master) : -1;
}

// The SSP transfer replaces the receiver's whole numbering: all its numbers are wiped, matched
// spots get those of the from gel, and the rest are numbered afresh at the end.
int transfer_ssp_step(int step, MatchSet* experiment, GelSpots* from, int s, GelSpots* to, int t) {
  switch (step) {
    case TRANSFER_STEP_CHECK: return 0;
    case TRANSFER_STEP_PREPARE:
      // Nothing is changed unless the renumbering can be done.
      if (!to->sspnum || !from->sspnum || (!to->ssp_manager && !to->mCreateSspManager())) {
        transfer_alert("Unable to number the spots of the 'to' gel.", nullptr, experiment);
        return -1;
      }
      // The grid is worked out anew and every number and reference mark cleared, so that after the
      // pairs kSspNoNumber stands exactly at the spots that received nothing.
      to->mComputeSspGrid();
      for (int i = 0; i < to->totspots; ++i) {
        to->sspnum[i] = kSspNoNumber;
        to->set[i] &= ~uint32_t(GSP_REFERENCE_SSP);
      }
      return 0;
    case TRANSFER_STEP_PAIR:
      // A from spot without a number has none to give: its partner is
      // numbered afresh, not marked as received.
      if (!transfer_has_spot(from, s) || !transfer_has_spot(to, t) || !ssp_is_number(from->sspnum[s])) return -1;
      // The mark records that this number was received and not assigned here.
      to->sspnum[t] = from->sspnum[s];
      to->set[t] |= GSP_REFERENCE_SSP;
      return 0;
    case TRANSFER_STEP_FINISH: {
      // The order has to stay: the manager is set up again once the received numbers are in place,
      // and only then asked to number the spots still without one.
      to->mInitSspManager();
      for (int i = 0; i < to->totspots; ++i)
        if (to->sspnum[i] == kSspNoNumber) to->mAssignSsp(i);
      // The master's manager is set up again as well, also when the receiver is another member.
      if (GelSpots* master = experiment ? experiment->mGetMemberGelSpots(0) : nullptr) master->mInitSspManager();
      return 0;
    }
    default: return -1;
  }
}

// Unlike the SSP transfer this one wipes nothing: spots that receive no number keep the one they
// have, and only those without any are numbered at the end.
int transfer_dsn_step(int step, MatchSet* experiment, GelSpots* from, int s, GelSpots* to, int t) {
  switch (step) {
    case TRANSFER_STEP_CHECK:
      // Both gels need a grid of their own, so each is tested and the user told which side lacks
      // it.
      if (transfer_grid_empty(from)) {
        transfer_alert("DSN's not defined in 'from' gel.", nullptr, experiment);
        return -1;
      }
      if (transfer_grid_empty(to)) {
        transfer_alert("DSN grid not defined in 'to' gel.", nullptr, experiment);
        return -1;
      }
      if (!from->dsn || !to->dsn) {
        transfer_alert("DSN's not defined in 'from' gel.", nullptr, experiment);
        return -1;
      }
      return 0;
    case TRANSFER_STEP_PREPARE: return 0;
    case TRANSFER_STEP_PAIR:
      // The partner of a spot without a number keeps its own.
      if (!transfer_has_spot(from, s) || !transfer_has_spot(to, t) || !dsn_is_number(from->dsn[s])) return -1;
      to->dsn[t] = from->dsn[s];
      to->set[t] |= GSP_REFERENCE_DSN;
      return 0;
    case TRANSFER_STEP_FINISH:
      // The counters are rebuilt after the received numbers are in and before mAssignDsn hands out
      // new ones.
      to->mRebuildDsnCounters();
      for (int i = 0; i < to->totspots; ++i)
        if (to->dsn[i] == kDsnNoNumber) to->mAssignDsn(i);
      if (GelSpots* master = experiment ? experiment->mGetMemberGelSpots(0) : nullptr) master->mRebuildDsnCounters();
      return 0;
    default: return -1;
  }
}

// Transfers only the standards, not the values worked out from them; the receiver's other spots
// are calculated from the copied standards at the end.
int transfer_mr_pi_step(int step, MatchSet* experiment, GelSpots* from, int s, GelSpots* to, int t) {
  switch (step) {
    case TRANSFER_STEP_CHECK:
      if (!from->mHasMrPiStandard(kMrpiStandards)) {
        transfer_alert("No MrpI values defined in 'from' gel.", nullptr, experiment);
        return -1;
      }
      // A receiver with standards of its own is refused, so that two sets of standards are not
      // mixed on one gel.
      if (to->mHasMrPiStandard(kMrpiStandards)) {
        transfer_alert("Mr pI's already defined in 'to' gel.", nullptr, experiment);
        return -1;
      }
      if (!from->Mr || !from->pI || !to->Mr || !to->pI) {
        transfer_alert("No MrpI values defined in 'from' gel.", nullptr, experiment);
        return -1;
      }
      return 0;
    case TRANSFER_STEP_PREPARE: return 0;
    case TRANSFER_STEP_PAIR: {
      if (!transfer_has_spot(from, s) || !transfer_has_spot(to, t)) return -1;
      bool copied = false;
      // Mr and pI are copied separately, each with its own mark, since a spot may be a standard
      // for just one of them.
      if (mrpi_is_mr_standard(*from, s)) {
        to->Mr[t] = from->Mr[s];
        to->set[t] |= kMrpiMrStandard;
        copied = true;
      }
      if (mrpi_is_pi_standard(*from, s)) {
        to->pI[t] = from->pI[s];
        to->set[t] |= kMrpiPiStandard;
        copied = true;
      }
      // A pair counts once even when both values were copied, and a spot that is no standard does
      // not count, so the total shown at the end is a number of spots.
      return copied ? 0 : -1;
    }
    case TRANSFER_STEP_FINISH:
      skel_msg("...calculating Mr & pI values, please wait");
      mrpi_calculate(to);
      return 0;
    default: return -1;
  }
}

// Runs a whole transfer and gives 0 on success, -1 when it is refused, cancelled or a step fails.
// Up to the confirmation neither gel is changed.
int transfer_run(TransferRecord& record) {
  MatchSet* experiment = record.experiment;
  if (!experiment || !record.step) return -1;
  GelSpots* from = experiment->mGetMemberGelSpots(record.fromMember);
  GelSpots* to = experiment->mGetMemberGelSpots(record.toMember);
  if (!from || !to) {
    transfer_alert("Specified gel is null; cannot proceed.", nullptr, experiment);
    return -1;
  }
  // Each side is counted against the master by itself, so both counts may be above 0 while no spot
  // is matched across the two gels.
  const int fromMatched = transfer_matched_count(experiment, record.fromMember, from);
  const int toMatched = transfer_matched_count(experiment, record.toMember, to);
  if (fromMatched == 0 || toMatched == 0) {
    transfer_alert("Not all gels are matched; cannot proceed.", nullptr, experiment);
    return -1;
  }
  // A step gets -1 for both spots in each phase except the pairs, where real indices are passed.
  if (record.step(TRANSFER_STEP_CHECK, experiment, from, -1, to, -1) != 0) return -1;
  // Tested before anything is changed, because the audit entry at the end is written through the
  // receiver's item.
  if (!from->item || !to->item) return -1;

  char question[1024];
  std::snprintf(question, sizeof question,
                "Confirm transfer of %s values\n\nfrom\n\n%s - (%d matched spots)\n\nto\n\n%s - (%d matched spots) ?",
                record.kindName.c_str(), transfer_item_name(from).c_str(), fromMatched,
                transfer_item_name(to).c_str(), toMatched);
  const PlacementDesc at = transfer_placement(experiment);
  // Last point at which the user can stop: the prepare step that follows may clear the receiver's
  // numbers.
  if (alert_query(question, nullptr, kTransferConfirmButtons, 2, 0, &at) != 0) {
    skel_error_msg("No numbers transferred.");
    return -1;
  }
  if (record.step(TRANSFER_STEP_PREPARE, experiment, from, -1, to, -1) != 0) return -1;
  int transferred = 0;
  // Walks the from side, so a spot there without a partner in the receiver is passed over before
  // the step sees it.
  for (int s = 0; s < from->totspots; ++s) {
    const int t = transfer_map_spot(experiment, record.fromMember, record.toMember, s);
    if (!transfer_has_spot(to, t)) continue;
    // Adds 1 only when the step answers 0; a pair with nothing to give is left out of the count
    // but does not stop the run.
    transferred += record.step(TRANSFER_STEP_PAIR, experiment, from, s, to, t) == 0;
  }
  if (record.step(TRANSFER_STEP_FINISH, experiment, from, -1, to, -1) != 0) return -1;
  // Only the receiver is marked as changed; the from gel is just read.
  to->mSetChanged(true, kGspExpose);
  // The receiving experiment: its master carries the new numbers.
  if (MatchSet* receiving = experiment->mGetChildMatchSet(record.toMember)) receiving->mSetChanged(true, true);

  char title[300], detail[512];
  std::snprintf(title, sizeof title, "%s Transfer Completed", record.kindName.c_str());
  std::snprintf(detail, sizeof detail,
                "\n\nTotal spots in 'From' Gel  %d\nTotal spots in 'To' Gel    %d\n\n%ss transferred           %d\n",
                int(from->totspots), int(to->totspots), record.kindName.c_str(), transferred);
  alert_info(title, detail, &at);

  std::string lines;
  mset_lines_add_member_of_spots(lines, *experiment, from);
  mset_lines_add_member_of_spots(lines, *experiment, to);
  WsAuditDetails details{"From / To"};
  // Cuts the joined text into one audit line each. "A\nB\n" gives "A" and "B": the break at the
  // end adds no empty line, and a last line without a break is kept too.
  for (std::size_t start = 0; start < lines.size();) {
    const std::size_t end = lines.find('\n', start);
    details.push_back(lines.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? lines.size() : end + 1;
  }
  to->item->mAuditEntry(("Transfer " + record.kindName).c_str(), kTransferAuditCategory, details);
  return 0;
}

TransferPanel::TransferPanel(MatchSet* experiment, int kind) : m_experiment(experiment), m_kind(kind) {}

TransferPanel::~TransferPanel() = default;

// The name and total fields are given the panel's own text buffers, which mChoose and mValidate
// write and mUpdateControls puts on show.
void TransferPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder from = b.mAddTitledFrame(TRF_FROM_FRAME, ROW_NEW, "From Experiment", TITLED_FRAME_ETCHED);
  from.mAddValueLabel(TRF_FROM_LABEL, ROW_NEW, "Name:", kTransferLabelGroup);
  from.mAddComboField(TRF_FROM_NAME, TRF_FROM_PICK, ROW_SAME, m_fromName, int(sizeof m_fromName), kTransferNameChars);
  from.mAddValueLabel(TRF_FROM_TOTAL_LABEL, ROW_NEW, "Total spots", kTransferLabelGroup);
  from.mAddValueLabel(TRF_FROM_TOTAL, ROW_SAME, m_fromTotal, 0);
  PanelBuilder to = b.mAddTitledFrame(TRF_TO_FRAME, ROW_NEW, "To Experiment", TITLED_FRAME_ETCHED);
  to.mAddValueLabel(TRF_TO_LABEL, ROW_NEW, "Name:", kTransferLabelGroup);
  to.mAddComboField(TRF_TO_NAME, TRF_TO_PICK, ROW_SAME, m_toName, int(sizeof m_toName), kTransferNameChars);
  to.mAddValueLabel(TRF_TO_TOTAL_LABEL, ROW_NEW, "Total spots", kTransferLabelGroup);
  to.mAddValueLabel(TRF_TO_TOTAL, ROW_SAME, m_toTotal, 0);
  b.mAddValueLabel(TRF_MATCHED_LABEL, ROW_NEW, "Matched spots", kTransferLabelGroup);
  b.mAddValueLabel(TRF_MATCHED, ROW_SAME, m_matched, 0);
  b.mAddDoneButton(TRF_DONE, ROW_NEW, kTransferButtonGroup, kTransferButtonMargin);
  b.mAddCancelButton(TRF_CANCEL, ROW_SAME, kTransferButtonGroup, kTransferButtonMargin);
  b.mAddHelpButton(TRF_HELP, ROW_SAME, kTransferButtonGroup, kTransferButtonMargin);
  mSetDefaultControl(TRF_DONE);
  mSetCancelControl(TRF_CANCEL);
}

void TransferPanel::mAfterBuild() {
  mSetTitle(transfer_kind(m_kind).title);
  mUpdateControls();
}

// Shows the buffers in their controls. It also runs from mAfterBuild, so a control that is not
// found is skipped and a redraw is asked for only while the panel is open.
void TransferPanel::mUpdateControls() {
  const std::pair<int32_t, const char*> shown[] = {{TRF_FROM_NAME, m_fromName}, {TRF_TO_NAME, m_toName},
                                                   {TRF_FROM_TOTAL, m_fromTotal}, {TRF_TO_TOTAL, m_toTotal},
                                                   {TRF_MATCHED, m_matched}};
  pnl* record = mGetRecord();
  for (const auto& [ident, text] : shown) {
    pel* e = record ? record->mFindPel(ident) : nullptr;
    if (!e) continue;
    e->mSetText(text);
    if (panel_is_open(record)) mRefreshControl(ident, false);
  }
  // Steps over leading spaces and tabs; a text that ends there is blank. Done is enabled only when
  // both names are filled in.
  auto blank = [](const char* text) { return text[std::strspn(text, " \t")] == '\0'; };
  mEnableControl(TRF_DONE, !blank(m_fromName) && !blank(m_toName));
}

int TransferPanel::mMapSpot(int s) const { return transfer_map_spot(m_experiment, m_fromMember, m_toMember, s); }

// Checks the pair of members and fills in the totals and the matched count on the way. As long as
// one side is still unchosen there is nothing to compare, and the answer is true.
bool TransferPanel::mValidate() {
  if (m_fromMember < 0 || m_toMember < 0) return true;
  if (m_fromMember == m_toMember) {
    transfer_alert("Please select a different experiment", "'From' and 'To' must be different.", m_experiment);
    return false;
  }
  const GelSpots* from = m_experiment->mGetMemberGelSpots(m_fromMember);
  const GelSpots* to = m_experiment->mGetMemberGelSpots(m_toMember);
  std::snprintf(m_fromTotal, sizeof m_fromTotal, "%d", from ? from->totspots : int16_t(0));
  std::snprintf(m_toTotal, sizeof m_toTotal, "%d", to ? to->totspots : int16_t(0));
  int16_t matched = 0;
  // Counts with the same mapping that transfer_run uses, so this is the number of pairs across the
  // two gels, not of matches with the master.
  for (int s = 0; from && s < from->totspots; ++s) matched = int16_t(matched + (mMapSpot(s) >= 0));
  std::snprintf(m_matched, sizeof m_matched, "%d", matched);
  if (matched == 0) {
    transfer_alert("Not all gels/spots are matched; transfer cannot proceed.", nullptr, m_experiment);
    return false;
  }
  return true;
}

// Gives -1 without an experiment; mChoose treats any negative answer as no choice and leaves the
// panel as it was.
int TransferPanel::mPickMember(int32_t ident) {
  return m_experiment ? m_experiment->mChooseMember(this, ident, true, true) : -1;
}

void TransferPanel::mChoose(bool fromSide) {
  const int member = mPickMember(fromSide ? TRF_FROM_NAME : TRF_TO_NAME);
  if (member < 0 || !m_experiment) return;
  MatchSet* child = m_experiment->mGetChildMatchSet(member);
  if (!child) return;
  // References to the fields of the side being chosen, so the code below serves both sides alike.
  int16_t& chosen = fromSide ? m_fromMember : m_toMember;
  MatchSet*& chosenExperiment = fromSide ? m_fromExperiment : m_toExperiment;
  char* name = fromSide ? m_fromName : m_toName;
  // The choice is stored before it is checked, because mValidate reads the member fields.
  chosen = int16_t(member);
  chosenExperiment = child;
  if (mValidate()) {
    const std::string shown = child->m_item ? child->m_item->mDisplayName() : m_experiment->mGetMemberName(member);
    std::snprintf(name, kTransferNameChars + 1, "%s", shown.c_str());
  } else {
    // A refused choice is taken back completely. The emptied name also disables Done through
    // mUpdateControls, while the other side keeps its choice.
    chosen = -1;
    chosenExperiment = nullptr;
    name[0] = '\0';
  }
  mUpdateControls();
}

void TransferPanel::mChooseFrom() { mChoose(true); }

void TransferPanel::mChooseTo() { mChoose(false); }

int TransferPanel::mRun() {
  if (!m_experiment || m_fromMember < 0 || m_toMember < 0) return -1;
  TransferRecord record = transfer_record(m_kind, m_experiment, m_fromMember, m_toMember);
  // The test for unsaved changes applies only when the master is the source; another member passes
  // straight on to the transfer.
  if (m_fromMember == 0 && (m_experiment->m_flags & kTransferUnsavedMaster)) {
    transfer_alert("Save the current experiment before transferring data", nullptr, m_experiment);
    return -1;
  }
  return transfer_run(record);
}

int TransferPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case TRF_FROM_PICK: mChooseFrom(); return PANEL_GO_ON;
    case TRF_TO_PICK: mChooseTo(); return PANEL_GO_ON;
    // The panel closes whatever mRun answers, so another attempt means giving the command again.
    case TRF_DONE:
      mRun();
      mSetModalResult(0);
      return PANEL_END_MODAL;
    case TRF_CANCEL:
      mSetModalResult(PANEL_RESULT_CLOSED);
      return PANEL_END_MODAL;
    case TRF_HELP: guide_services().mShowHelpTopic(kTransferHelpTopic); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

namespace {

// The panel lives only for the length of the modal run. The answer is 0 once it was shown, also
// after Cancel or a refused transfer; -1 means the context did not fit.
int transfer_command(CommandRecord* record, int kind) {
  CommandContext* c = fun_check_context(record, kTransferContext);
  if (!c || !c->top_mset) return -1;
  TransferPanel panel(c->top_mset, kind);
  const PlacementDesc at = transfer_placement(c->top_mset);
  panel.mSetPlacement(&at);
  panel.mRunModal(kTransferOpenFlags);
  return 0;
}

}  // namespace

int cmd_transfer_ssps(CommandRecord* record) { return transfer_command(record, TRANSFER_SSP); }
int cmd_transfer_dsns(CommandRecord* record) { return transfer_command(record, TRANSFER_DSN); }
int cmd_transfer_mr_pi(CommandRecord* record) { return transfer_command(record, TRANSFER_MR_PI); }

// Called by numbering_install, so these commands come in together with the rest of the numbering.
void spot_transfer_install_commands() {
  const SkelCommandHandler rows[] = {
      {TRANSFER_CMD_SSPS, &cmd_transfer_ssps, 0},
      {TRANSFER_CMD_DSNS, &cmd_transfer_dsns, 0},
      {TRANSFER_CMD_MR_PI, &cmd_transfer_mr_pi, 0},
  };
  for (const SkelCommandHandler& row : rows) skel_add_command_handler(row);
}
