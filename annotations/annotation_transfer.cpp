/*
 * Lets the user copy spot annotations between two members of one experiment, through a panel and
 * the command that opens it. Picking From or To fills that side, then mCheckExperiments counts the
 * spots mMapSpot can carry across and sets m_valid, without which mTransfer refuses to run.
 * mTransfer passes categories to mTransferCategory, which asks through mAsk and counts its work in
 * m_changes and the two transferred totals. A cancelled question travels as CTLCanceledException
 * up to mTransfer, where m_changes decides whether To is still marked and audited. Once shown, the
 * panel owns itself and is deleted by its own events.
 */
#include "annotations/annotation_transfer.h"

#include <cstdio>
#include <string>

#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "security/audit_details.h"
#include "shell/context_check.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// A higher-level experiment with a designated master.
constexpr uint32_t kAtrContext = CTX_HIGHER_LEVEL | CTX_MASTER_SET;
// One byte of the 40 is kept for the terminating null, so 39 characters of a name fit.
constexpr int kNameChars = kAtrNameBytes - 1;
constexpr int kCountChars = 8;
constexpr int32_t kCategoryRadios = 4;
constexpr int32_t kButtonGroup = 3;
constexpr int kQueryKind = 2;
constexpr int kAuditCategory = 403;
constexpr const char* kMissingPart = "HA";
constexpr const char* kEllipsis = "...";

// Gives an empty string when the experiment or its item is missing. A longer name is cut to what
// the name buffers hold: 50 characters become 39.
std::string display_name(MatchSet* experiment) {
  if (!experiment || !experiment->m_item) return {};
  return experiment->m_item->mDisplayName().substr(0, std::size_t(kNameChars));
}

std::string item_name(MatchSet* experiment) {
  return experiment && experiment->m_item ? experiment->m_item->mName() : std::string();
}

// Null text counts as empty. The ellipsis is part of the limit, not added to it: a text of 60
// characters becomes its first 46 plus "...", 49 in all, while one of exactly 49 is returned
// whole.
std::string cut_quoted(const char* text) {
  std::string s = text ? text : "";
  if (s.size() <= std::size_t(kAtrQuotedChars)) return s;
  return s.substr(0, std::size_t(kAtrQuotedChars) - std::char_traits<char>::length(kEllipsis)) + kEllipsis;
}

}  // namespace

// The null test comes before the first use of the experiment's item. An experiment without an item
// is accepted, and the panel is then simply not attached to one.
CTransferAnnot::CTransferAnnot(MatchSet* experiment) : m_experiment(experiment) {
  if (!experiment) throw CTLException(kMissingPart);
  if (experiment->m_item) mAttachItem(experiment->m_item);
}

CTransferAnnot::~CTransferAnnot() { mDetachItem(); }

// The text fields are bound to the panel's own char arrays, so other methods change a value by
// writing the array, and mUpdateControls then refreshes the control. An array must therefore keep
// its size and outlive its control.
void CTransferAnnot::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder from = b.mAddTitledFrame(ATR_FROM_FRAME, ROW_NEW, "From Experiment", TITLED_FRAME_ETCHED);
  from.mAddEmptyLabel(ATR_FROM_LABEL, ROW_NEW, 0);
  from.mAddComboField(ATR_FROM, ATR_FROM_PICK, ROW_SAME, m_fromName, int(sizeof m_fromName), kNameChars);
  from.mAddLabel(ATR_FROM_TOTAL_LABEL, ROW_NEW, "Total spots");
  from.mAddTextField(ATR_FROM_TOTAL, ROW_SAME, m_fromTotal, int(sizeof m_fromTotal), kCountChars, false, false, false);
  PanelBuilder to = b.mAddTitledFrame(ATR_TO_FRAME, ROW_NEW, "To Experiment", TITLED_FRAME_ETCHED);
  to.mAddEmptyLabel(ATR_TO_LABEL, ROW_NEW, 0);
  to.mAddComboField(ATR_TO, ATR_TO_PICK, ROW_SAME, m_toName, int(sizeof m_toName), kNameChars);
  to.mAddLabel(ATR_TO_TOTAL_LABEL, ROW_NEW, "Total spots");
  to.mAddTextField(ATR_TO_TOTAL, ROW_SAME, m_toTotal, int(sizeof m_toTotal), kCountChars, false, false, false);
  PanelBuilder category = b.mAddTitledFrame(ATR_CATEGORY_FRAME, ROW_NEW, "Category", TITLED_FRAME_ETCHED);
  category.mAddRadioButton(ATR_ALL, ROW_NEW, "All categories", kCategoryRadios, 0);
  category.mAddRadioButton(ATR_SPECIFIED, ROW_SAME, "Specified category", kCategoryRadios, 0);
  category.mAddEmptyLabel(ATR_CATEGORY_LABEL, ROW_NEW, 0);
  category.mAddComboField(ATR_CATEGORY, ATR_CATEGORY_PICK, ROW_SAME, m_categoryName, int(sizeof m_categoryName),
                          kNameChars);
  b.mAddLabel(ATR_MATCHED_LABEL, ROW_NEW, "Matched spots");
  b.mAddTextField(ATR_MATCHED, ROW_SAME, m_matched, int(sizeof m_matched), kCountChars, false, false, false);
  b.mAddCheckBox(ATR_REPLACE_CATEGORIES, ROW_NEW, "Replace categories", 0);
  b.mAddCheckBox(ATR_REPLACE_ENTRIES, ROW_NEW, "Replace entries", 0);
  b.mAddCheckBox(ATR_CONFIRM, ROW_NEW, "Confirm before replacing", 0);
  b.mAddButton(ATR_DONE, ROW_NEW, "Done", kButtonGroup);
  b.mAddButton(ATR_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  b.mAddButton(ATR_HELP, ROW_SAME, "Help", kButtonGroup);
  mSetCancelControl(ATR_CANCEL);
  mSetTitle("Transfer Annotations");
}

// Derives the whole look of the panel from the member variables, so handlers need only change
// those and call this afterwards. The stored options are not altered here.
void CTransferAnnot::mUpdateControls() {
  for (int32_t ident : {ATR_FROM, ATR_TO, ATR_CATEGORY}) mRefreshControl(ident, false);
  mSetChecked(ATR_ALL, m_allCategories);
  mSetChecked(ATR_SPECIFIED, !m_allCategories);
  // Replacing a category replaces its entries; the entries option still
  // decides for categories that are left.
  mSetChecked(ATR_REPLACE_CATEGORIES, m_replaceCategories);
  // Shown as on and locked while categories are replaced, but m_replaceEntries keeps the user's
  // own choice, which reappears when Replace categories is switched off.
  mSetChecked(ATR_REPLACE_ENTRIES, m_replaceCategories || m_replaceEntries);
  mEnableControl(ATR_REPLACE_ENTRIES, !m_replaceCategories);
  const bool replacing = m_replaceCategories || m_replaceEntries;
  // With nothing to replace there is no question to ask, so the box is shown off and disabled.
  // m_confirm keeps its value for when a replace option is switched on again.
  mSetChecked(ATR_CONFIRM, m_confirm && replacing);
  mEnableControl(ATR_CONFIRM, replacing);
  const bool specified = m_valid && !m_allCategories;
  for (int32_t ident : {ATR_CATEGORY_LABEL, ATR_CATEGORY, ATR_CATEGORY_PICK}) mEnableControl(ident, specified);
  // In the specified mode a valid pair is not enough: the category name must be filled too.
  // Picking a new From empties that name, so Done goes off until a category is picked again.
  mEnableControl(ATR_DONE, m_valid && (m_allCategories || m_categoryName[0] != '\0'));
  for (int32_t ident : {ATR_FROM_TOTAL, ATR_TO_TOTAL, ATR_MATCHED}) mRefreshControl(ident, false);
}

// A negative member means none was chosen, and the earlier From stays as it was.
void CTransferAnnot::mChooseFrom(const PlacementDesc* placement) {
  const int member = m_experiment->mChooseMember(this, ATR_FROM, true, true);
  if (member >= 0) mSelectFrom(member, placement);
}

void CTransferAnnot::mChooseTo(const PlacementDesc*) {
  const int member = m_experiment->mChooseMember(this, ATR_TO, true, true);
  if (member >= 0) mSelectTo(member);
}

// The checks come before m_from is written, so a refused member leaves the earlier side, its name
// and its category in place. From must already have categories, as there is otherwise nothing to
// copy; mSelectTo makes no such demand, since a To without categories can receive them.
bool CTransferAnnot::mSelectFrom(int member, const PlacementDesc* placement) {
  MatchSet* experiment = m_experiment->mGetChildMatchSet(member);
  if (!experiment) return false;
  CSpotAnnotStore* store = annot_store_of(experiment);
  if (!store || !store->mHasCategories()) {
    annot_alert(ALERT_ALERT, kAtrNoAnnotations, nullptr, placement);
    return false;
  }
  m_from = {member, experiment, store};
  std::snprintf(m_fromName, sizeof m_fromName, "%s", display_name(experiment).c_str());
  // The chosen category belongs to the previous From store, so the pointer must not outlive the
  // change of side.
  mSelectCategory(nullptr);
  return true;
}

bool CTransferAnnot::mSelectTo(int member) {
  MatchSet* experiment = m_experiment->mGetChildMatchSet(member);
  CSpotAnnotStore* store = annot_store_of(experiment);
  if (!experiment || !store) return false;
  m_to = {member, experiment, store};
  std::snprintf(m_toName, sizeof m_toName, "%s", display_name(experiment).c_str());
  return true;
}

// Keeps the pointer and the shown name in step; null clears both, which is what disables Done in
// the specified mode.
void CTransferAnnot::mSelectCategory(CSpotAnnotCategory* category) {
  m_category = category;
  std::snprintf(m_categoryName, sizeof m_categoryName, "%s", category ? category->m_text.name : "");
}

void CTransferAnnot::mChooseCategory(const PlacementDesc* placement) {
  if (m_from.store) mSelectCategory(m_from.store->mChooseCategory("transfer", placement));
}

// A member without gel spots counts as having none, so the loops over its spots do not run.
int CTransferAnnot::mSpotCount(int member) const {
  const GelSpots* spots = m_experiment->mGetMemberGelSpots(member);
  return spots ? spots->totspots : 0;
}

// Must run after a change of either side, since it alone sets m_valid. The flag is cleared first,
// so an early return leaves the transfer disabled. Nothing is said while one side is still
// unchosen, as the user has to pick them one after the other.
void CTransferAnnot::mCheckExperiments(const PlacementDesc* placement) {
  m_valid = false;
  if (!m_from.experiment || !m_to.experiment) return;
  if (m_from.member == m_to.member) {
    annot_alert(ALERT_ALERT, kAtrSame, kAtrSameDetail, placement);
    return;
  }
  const int fromTotal = mSpotCount(m_from.member);
  std::snprintf(m_fromTotal, sizeof m_fromTotal, "%d", fromTotal);
  std::snprintf(m_toTotal, sizeof m_toTotal, "%d", mSpotCount(m_to.member));
  int matched = 0;
  // Uses the same mapping as the transfer, but without its tests for valid, numbered spots, so the
  // count is an upper limit on the From spots that can carry an entry. One match is enough: 3
  // mapped spots out of 500 show "3" and make the pair valid.
  for (int i = 0; i < fromTotal; ++i)
    if (mMapSpot(i) >= 0) ++matched;
  std::snprintf(m_matched, sizeof m_matched, "%d", matched);
  if (matched > 0) m_valid = true;
  else annot_alert(ALERT_ALERT, kAtrUnmatched, nullptr, placement);
}

// Match lists run from the higher-level master to a member, so a spot goes back from From to the
// master and then forward to To. If From's spot 5 is matched by master spot 12, and 12 is matched
// to spot 30 in To, the result is 30. When one side is member 0, the step on that side drops out.
// A missing list or match gives -1.
int CTransferAnnot::mMapSpot(int i) const {
  if (m_from.member == 0) {
    const SpotMatchList* to = m_experiment->mGetMasterMatchList(m_to.member);
    return to ? to->mGetMatch(i) : -1;
  }
  const SpotMatchList* from = m_experiment->mGetMasterMatchList(m_from.member);
  const int master = from ? from->mGetReverseMatch(i) : -1;
  // A negative master must stop here, before it is used as an index into To's list.
  if (m_to.member == 0 || master < 0) return master;
  const SpotMatchList* to = m_experiment->mGetMasterMatchList(m_to.member);
  return to ? to->mGetMatch(master) : -1;
}

int CTransferAnnot::mAsk(const std::string& message, const std::string& detail, const PlacementDesc* placement) const {
  // The order of the buttons must follow the ATR_ANSWER values: Replace is 0, Leave 1 and Cancel
  // 2.
  static const char* const kButtons[] = {"Replace", "Leave", "Cancel"};
  const int answer = alert_run_plain(kQueryKind, message.c_str(), detail.c_str(), kButtons, 3, ATR_ANSWER_REPLACE,
                                     placement);
  // Whatever is neither Replace nor Leave counts as Cancel, not just the value 2, so an unexpected
  // answer can never lead to a replacement.
  if (answer != ATR_ANSWER_REPLACE && answer != ATR_ANSWER_LEAVE) throw CTLCanceledException();
  return answer;
}

// First settles which category in To receives the entries: a new copy, a replacement or the one
// already there. It then carries the entries over spot by spot. An exception from mAsk leaves the
// work done so far in place, and m_changes tells mTransfer how much that was. Raise m_changes with
// any new edit to To, or a cancelled run could leave that edit unmarked.
void CTransferAnnot::mTransferCategory(const CSpotAnnotCategory& from, const PlacementDesc* placement) {
  CSpotAnnotStore& toStore = *m_to.store;
  CSpotAnnotCategory* t = toStore.mFindCategory(from.m_text.name);
  if (!t) {
    t = toStore.mAddCategoryCopy(from);
    ++m_changes;
  } else if (m_replaceCategories) {
    int answer = ATR_ANSWER_REPLACE;
    if (m_confirm) {
      char message[256];
      std::snprintf(message, sizeof message, "Do you want to replace the category\n '%s/%s'?", t->m_text.name,
                    t->m_text.desc);
      answer = mAsk(message,
                    "To delete the current category and replace it press 'Replace'\n"
                    "To leave the current category and copy the entries press 'Leave'",
                    placement);
    }
    if (answer == ATR_ANSWER_REPLACE) {
      // The old category goes first, so To does not hold two of the same name, and t is then
      // pointed at the copy because the deleted one must not be used again. After a Leave answer,
      // t remains the current category and the entries are merged into it.
      toStore.mDeleteCategoryAndFile(t);
      t = toStore.mAddCategoryCopy(from);
      ++m_changes;
    }
  }
  if (!t) return;
  ++m_categoriesTransferred;

  // The From spots come from the higher-level experiment's view of the member, while To's are
  // taken from its own gel 0, the gel whose keys its annotations are filed under.
  const GelSpots* fromSpots = m_experiment->mGetMemberGelSpots(m_from.member);
  const GelSpots* toMaster = m_to.experiment->mGetGelSpots(0);
  const int fromTotal = fromSpots ? fromSpots->totspots : 0;
  for (int i = 0; i < from.mCount(); ++i) {
    const CSpotAnnotation& entry = *from.mEntryAt(i);
    // An index outside From's master names no spot to carry.
    if (entry.m_spotnum < 0 || entry.m_spotnum >= fromTotal || !toMaster) continue;
    const int a = mMapSpot(entry.m_spotnum);
    // The match list is not trusted to agree with To's present gel: an index past its end, or one
    // that names no valid spot there, is skipped.
    if (a < 0 || a >= toMaster->totspots || !toMaster->mIsValidSpot(a)) continue;
    const int32_t key = toMaster->mGetSpotAnnotationKey(a);
    // The key 0 stands for every spot without a number: it carries nothing.
    if (key == 0) continue;
    // Entries are looked up by annotation key, not by spot index. Spot index a is handed over as
    // well when a new entry is set.
    CSpotAnnotation* existing = t->mFindAnnotation(int64_t(key));
    if (!existing) {
      t->mSetAnnotation(key, a, entry.mText());
      ++m_entriesTransferred;
      ++m_changes;
      continue;
    }
    // An equal text counts as transferred but not as a change, so no question is asked. A run that
    // finds nothing but equal texts and is then cancelled leaves To unmarked.
    if (!existing->mTextDiffers(entry.mText())) {
      ++m_entriesTransferred;
      continue;
    }
    if (!m_replaceEntries) continue;
    int answer = ATR_ANSWER_REPLACE;
    if (m_confirm) {
      const std::string message = "Do you want to replace the entry for spot " + toMaster->mGetSspText(a) + "?";
      const std::string detail = "Current entry:\n" + cut_quoted(existing->mText()) + "\n\nNew entry:\n" +
                                 cut_quoted(entry.mText()) +
                                 "\n\nTo replace the current entry press 'Replace'\n"
                                 "To leave the current entry press 'Leave'";
      answer = mAsk(message, detail, placement);
    }
    if (answer == ATR_ANSWER_REPLACE) {
      existing->mSetText(entry.mText());
      ++m_entriesTransferred;
      ++m_changes;
    }
  }
}

// Checks the preconditions, runs the categories, then marks and audits To. A false result covers a
// refused start as well as a cancelled run, and the panel stays open in both cases.
bool CTransferAnnot::mTransfer(const PlacementDesc* placement) {
  if (!m_valid || !m_from.store || !m_to.store) return false;
  // Membership is tested before the category's name is read below, so a category that has left
  // From's store since it was picked is refused instead of being used.
  if (!m_allCategories && (!m_category || !m_from.store->mContainsCategory(m_category))) return false;
  AuditEntryDetails details;
  details.mAddLine("From: " + item_name(m_from.experiment));
  details.mAddLine("To: " + item_name(m_to.experiment));
  const std::string choice = m_allCategories ? std::string("All Categories")
                                             : std::string("Category: ") + m_category->m_text.name;
  m_changes = 0;
  bool cancelled = false;
  try {
    if (m_allCategories) {
      // A replaced category leaves From alone: From and To are different
      // experiments, so their lists are too.
      for (int i = 0; i < m_from.store->mCount(); ++i) mTransferCategory(*m_from.store->mCategoryAt(i), placement);
    } else {
      mTransferCategory(*m_category, placement);
    }
  } catch (const CTLCanceledException&) {
    cancelled = true;
  }
  details.mAddLine(choice);
  if (cancelled) {
    // A run cancelled at its first question, before anything was written, leaves no mark and no
    // audit entry. With even one change made, both follow, and only the completion message is
    // dropped.
    if (m_changes == 0) return false;
    details.mAddLine(kAtrCancelled);
  }
  m_to.experiment->mSetChanged(true, true);
  if (!cancelled) {
    char counts[128];
    std::snprintf(counts, sizeof counts, "  Categories transferred = %d\n  Entries transferred = %d",
                  m_categoriesTransferred, m_entriesTransferred);
    annot_alert(ALERT_INFO, kAtrCompleted, counts, placement);
  }
  // The audit entry goes to To's item, since To is the experiment that was altered.
  if (m_to.experiment->m_item)
    m_to.experiment->m_item->mAuditCommand(kAnnotTransferCommand, kAuditCategory, details.lines);
  return !cancelled;
}

// After a pick the pair is checked again even if the chooser was cancelled, which restores m_valid
// from the sides still held. Breaking out of the switch leads to the redraw.
int CTransferAnnot::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case ATR_FROM_PICK:
      mChooseFrom(&placement);
      mCheckExperiments(&placement);
      break;
    case ATR_TO_PICK:
      mChooseTo(&placement);
      mCheckExperiments(&placement);
      break;
    case ATR_ALL: m_allCategories = true; break;
    case ATR_SPECIFIED: m_allCategories = false; break;
    case ATR_CATEGORY_PICK: mChooseCategory(&placement); break;
    case ATR_REPLACE_CATEGORIES: m_replaceCategories = mIsChecked(ATR_REPLACE_CATEGORIES); break;
    case ATR_REPLACE_ENTRIES: m_replaceEntries = mIsChecked(ATR_REPLACE_ENTRIES); break;
    case ATR_CONFIRM: m_confirm = mIsChecked(ATR_CONFIRM); break;
    case ATR_DONE:
      if (mTransfer(&placement)) {
        // The object is gone after this, so the return must come at once: reaching mUpdateControls
        // below would touch freed memory. Cancel follows the same rule.
        delete this;
        return PANEL_STOP;
      }
      break;
    case ATR_CANCEL: delete this; return PANEL_STOP;
    case ATR_HELP: guide_services().mShowHelpTopic(kAtrHelpTopic); break;
    default: break;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// Returns 0 once the panel is open and -1 if the context does not fit or the panel cannot be
// built. The transfer itself happens later, from the panel's events.
int annot_transfer_command(CommandRecord* record) {
  if (!record) return -1;
  CommandContext* c = fun_check_context(record, kAtrContext);
  if (!c) return -1;
  // The top experiment is preferred when the context has one. If neither is set, the panel's
  // constructor throws and the failure message below appears.
  MatchSet* experiment = c->top_mset ? c->top_mset : c->mset;
  std::unique_ptr<CTransferAnnot> panel;
  try {
    panel = std::make_unique<CTransferAnnot>(experiment);
    if (Gvrwin* w = experiment->mGetDisplayWindow(false)) {
      PlacementDesc at{};
      at.mClear();
      at.mCentreOn(w);
      panel->mSetPlacement(&at);
    }
    panel->mShowDefault(false);
  } catch (...) {
    // Until release the unique_ptr owns the panel, so a failure while placing or showing it
    // destroys it here, before the alert is run.
    panel.reset();
    app_commands().mAlert(ALERT_ALERT, kAtrStartFailed, nullptr, c->win);
    return -1;
  }
  // From here on the panel deletes itself on Done or Cancel; keeping ownership would delete it a
  // second time.
  panel.release();
  return 0;
}
