/*
 * Runs a panel that writes one text as annotation entries for the spots of an analysis set, filed
 * in a category of the experiment's annotation store. The command opens at most one tool, which
 * deletes itself when it is cancelled or has applied its work. Picking a set fills in the text,
 * and picking or creating a category sets the counts of new and existing entries that decide which
 * buttons are enabled. Add, Replace and Update share one apply step, which turns spot numbers into
 * annotation keys through the master spots, changes the category, reports the counts and writes an
 * audit entry.
 */
#include "analysis/set_annotations.h"

#include <cstdio>
#include <memory>
#include <unordered_set>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/annotation_store.h"
#include "analysis/experiment_sets.h"
#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "security/audit_details.h"
#include "shell/context_check.h"
#include "window/services/app_services.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// The command needs an experiment.
constexpr uint32_t kAfuContext = CTX_MSET_LOADED;
constexpr int32_t kButtonGroup = 1;

struct SetAnnotationsState {
  // Does not own the tool: the constructor sets it, the destructor clears it, and null means that
  // no tool is open.
  CAnnotFromUset* open = nullptr;
};

SetAnnotationsState& afu_state() {
  static SetAnnotationsState s;
  return s;
}

// The suffix for a count: "1 spot", but "0 spots" and "2 spots".
const char* plural(int n) { return n == 1 ? "" : "s"; }

// The audit trail keeps the first line of a text; the editor breaks lines
// with LF alone, which the trail would otherwise keep inside the line.
std::string with_crlf_lines(const std::string& text) {
  // A line feed that already follows a carriage return is left alone, so "a\nb" gains one
  // character and "a\r\nb" comes out unchanged.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace

CAnnotFromUset* CAnnotFromUset::mOpenTool() { return afu_state().open; }

// Forgets the tool without deleting it.
void set_annotations_reset() { afu_state().open = nullptr; }

CAnnotFromUset::CAnnotFromUset(MatchSet* experiment) : m_experiment(experiment) {
  if (experiment) {
    m_store = annotation_store_services().mStoreOf(experiment);
    m_masterSpots = experiment->mGetGelSpots(0);
    m_experimentItem = experiment->m_item;
  }
  // Checked before the item is attached and the tool registered: a constructor that throws runs no
  // destructor, so nothing may need undoing at this point.
  if (!m_store || !m_masterSpots || !m_experimentItem) throw CTLException(kAfuMissingPart);
  mAttachItem(m_experimentItem);
  afu_state().open = this;
}

CAnnotFromUset::~CAnnotFromUset() {
  mDetachItem();
  // The pointer may already have been reset or belong to another tool, so it is cleared only when
  // it still names this one.
  if (afu_state().open == this) afu_state().open = nullptr;
}

// Looks the set up by id on each call instead of keeping a pointer, so callers must expect null
// when no set is picked (id 0) or the manager no longer finds it.
AnalysisSet* CAnnotFromUset::mGetSet() const {
  if (!m_setId) return nullptr;
  AnalysisSetManager* sets = aset_manager_of(m_experiment);
  return sets ? sets->mFindSetById(m_setId, false) : nullptr;
}

// The fields work on the member buffers and are given their sizes; code that rewrites a buffer
// must refresh its control afterwards, as the pick methods do.
void CAnnotFromUset::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder set = b.mAddTitledFrame(AFU_SET_FRAME, ROW_NEW, "Step 1 - Select Analysis Set", TITLED_FRAME_ETCHED);
  set.mAddComboField(AFU_SET_NAME, AFU_SET_PICK, ROW_NEW, m_setName, int(sizeof m_setName), kAfuNameChars);
  set.mAddLabel(AFU_SET_COUNT_LABEL, ROW_SAME, "Spot count");
  set.mAddTextField(AFU_SET_COUNT, ROW_SAME, m_setCountText, int(sizeof m_setCountText), kAfuCountChars, false, false,
                    false);

  PanelBuilder category = b.mAddTitledFrame(AFU_CATEGORY_FRAME, ROW_NEW, "Step 2 - Select/Create Annotation Category",
                                            TITLED_FRAME_ETCHED);
  category.mAddComboField(AFU_CATEGORY_NAME, AFU_CATEGORY_PICK, ROW_NEW, m_categoryName, int(sizeof m_categoryName),
                          kAfuNameChars);
  category.mAddLabel(AFU_CATEGORY_COUNT_LABEL, ROW_SAME, "Spot count");
  category.mAddTextField(AFU_CATEGORY_COUNT, ROW_SAME, m_categoryCountText, int(sizeof m_categoryCountText),
                         kAfuCountChars, false, false, false);
  category.mAddButton(AFU_CREATE_CATEGORY, ROW_NEW, "Create category...", 0);

  PanelBuilder text = b.mAddTitledFrame(AFU_TEXT_FRAME, ROW_NEW, "Step 3 - Enter Text for Spots in Set",
                                        TITLED_FRAME_ETCHED);
  text.mAddTextEditor(AFU_TEXT, ROW_NEW, &m_text, kAfuTextRows, kAfuTextColumns);

  b.mAddButton(AFU_ADD, ROW_NEW, "Add", kButtonGroup);
  b.mAddButton(AFU_REPLACE, ROW_SAME, "Replace", kButtonGroup);
  b.mAddButton(AFU_UPDATE, ROW_SAME, "Update", kButtonGroup);
  b.mAddButton(AFU_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  b.mAddButton(AFU_HELP, ROW_SAME, "Help", kButtonGroup);
}

void CAnnotFromUset::mAfterBuild() {
  mSetCancelControl(AFU_CANCEL);
  PlacementDesc at{};
  at.mClear();
  // Without a display window no placement is set here.
  if (Gvrwin* w = m_experiment->mGetDisplayWindow(false)) {
    at.mCentreOn(w);
    mSetPlacement(&at);
  }
  char title[256];
  std::snprintf(title, sizeof title, kAfuTitle, m_experimentItem->mName().c_str());
  mSetTitle(title);
}

// Opens the steps in order: the category frame needs a set, the text frame a set and a category.
// With 3 new and 2 existing spots all three actions are enabled; with 5 new and none existing only
// Add is.
void CAnnotFromUset::mUpdateControls() {
  const bool haveSet = mGetSet() != nullptr;
  const bool haveBoth = haveSet && m_category;
  mEnableControl(AFU_CATEGORY_FRAME, haveSet);
  mEnableControl(AFU_TEXT_FRAME, haveBoth);
  mEnableControl(AFU_ADD, haveBoth && m_newCount > 0);
  mEnableControl(AFU_REPLACE, haveBoth && m_existingCount > 0);
  mEnableControl(AFU_UPDATE, haveBoth && m_existingCount > 0);
}

PlacementDesc CAnnotFromUset::mDialogPlacement() const { return mPlacementOverPanel(); }

// Valid spot numbers run from 0 to totspots - 1. On false the key is left untouched, so callers
// must skip the spot.
bool CAnnotFromUset::mSpotKey(int32_t spot, int64_t* key) const {
  if (spot < 0 || spot >= m_masterSpots->totspots) return false;
  *key = m_masterSpots->mGetSpotAnnotationKey(spot);
  return true;
}

// Returns a copy of the list. The exception for a set without one is caught in mOnControlEvent,
// which shows an alert and keeps the panel open.
std::vector<int32_t> CAnnotFromUset::mSetSpots(const AnalysisSet& set) const {
  if (!set.mHasSpotList()) throw CTLException(kAfuMissingPart);
  return std::vector<int32_t>(set.mGetSpotListBegin(), set.mGetSpotListEnd());
}

void CAnnotFromUset::mPickSet() {
  AnalysisSetManager* sets = aset_manager_of(m_experiment);
  AnalysisSet* chosen = sets ? sets->mChooseSet({}, this, AFU_SET_NAME) : nullptr;
  if (!chosen) return;
  m_setId = chosen->m_setId;
  m_setSpotCount = chosen->mHasSpotList() ? int(chosen->mGetSpotCount()) : 0;
  std::snprintf(m_setName, sizeof m_setName, "%s", chosen->mGetName().c_str());
  std::snprintf(m_setCountText, sizeof m_setCountText, "%d", m_setSpotCount);
  // Replaces whatever text was there with the set's name, followed on a new line by its
  // description if it has one.
  m_text = chosen->mGetName();
  const std::string description = chosen->mGetDescription();
  if (!description.empty()) m_text += "\n" + description;
  mRefreshControl(AFU_SET_NAME, false);
  mRefreshControl(AFU_SET_COUNT, false);
  // The editor has to be told that m_text changed; the opposite direction, from editor to m_text,
  // is the fetch made before mApply.
  if (pnl* record = mGetRecord())
    if (pel* editor = pnl_find(record, AFU_TEXT)) texteditor_set_text(editor);
}

// Needs m_category to be set; both callers assign it first.
void CAnnotFromUset::mShowCategory() {
  std::snprintf(m_categoryName, sizeof m_categoryName, "%s", m_category->mName().c_str());
  std::snprintf(m_categoryCountText, sizeof m_categoryCountText, "%d", m_category->mGetEntryCount());
  mRefreshControl(AFU_CATEGORY_NAME, false);
  mRefreshControl(AFU_CATEGORY_COUNT, false);
}

void CAnnotFromUset::mPickCategory() {
  AnalysisSet* set = mGetSet();
  if (!set) return;
  const PlacementDesc at = mDialogPlacement();
  EditableAnnotationCategory* chosen = m_store->mChooseCategory(kAfuChooseAction, &at);
  if (!chosen) return;
  m_category = chosen;
  mShowCategory();
  // Zeroed before mSetSpots, which can throw: the counts then stay 0 and the handler's update
  // leaves Add, Replace and Update disabled.
  m_newCount = m_existingCount = 0;
  for (int32_t spot : mSetSpots(*set)) {
    int64_t key = 0;
    // A spot outside the master's spots gets no entry, so it is not counted.
    if (!mSpotKey(spot, &key)) continue;
    if (m_category->mFindAnnotation(key)) ++m_existingCount;
    else ++m_newCount;
  }
  mUpdateControls();
}

void CAnnotFromUset::mCreateCategory() {
  const PlacementDesc at = mDialogPlacement();
  EditableAnnotationCategory* made = m_store->mAddCategoryDialog(&at);
  if (!made) return;
  m_category = made;
  mShowCategory();
  // A category just created is taken to have no entries, so the whole set counts as new and no
  // lookup is made.
  m_newCount = m_setSpotCount;
  m_existingCount = 0;
  mUpdateControls();
}

std::string CAnnotFromUset::mResultText(int created, int updated, int total) {
  char text[256];
  std::snprintf(text, sizeof text, "Created entries for %d spot%s.\nUpdated entries for %d spot%s.\n\nTotal entry count is now %d",
                created, plural(created), updated, plural(updated), total);
  return text;
}

// Both counts concern the category's entries: with 10 entries of which 4 belong to spots in the
// set, removed is 10 and outside is 6.
std::string CAnnotFromUset::mReplaceDetail(const std::string& category, int removed, int outside) {
  char text[256];
  std::snprintf(text, sizeof text, "\n\nAll %d entr%s of the category will be removed, %d of them for spots outside the analysis set.",
                removed, removed == 1 ? "y" : "ies", outside);
  return category + text;
}

// Returns false when nothing was changed, because a set or category is missing or the question was
// declined; the panel then stays open. True means the work is done and the caller closes the tool.
bool CAnnotFromUset::mApply(int32_t control) {
  AnalysisSet* set = mGetSet();
  if (!set || !m_category) return false;
  const std::vector<int32_t> spots = mSetSpots(*set);
  const PlacementDesc at = mDialogPlacement();
  // An empty category has nothing to lose, so Replace goes ahead without asking.
  if (control == AFU_REPLACE && m_category->mGetEntryCount() > 0) {
    // Replace empties the whole category; the question says how much of it
    // lies outside the set before anything goes.
    std::unordered_set<int64_t> inSet;
    for (int32_t spot : spots) {
      int64_t key = 0;
      if (mSpotKey(spot, &key)) inSet.insert(key);
    }
    int outside = 0;
    for (int64_t key : m_category->mGetEntryKeys())
      if (!inSet.count(key)) ++outside;
    const std::string detail = mReplaceDetail(m_category->mName(), m_category->mGetEntryCount(), outside);
    // Only an answer of 0 goes on; the entries are removed after it, so declining leaves the
    // category as it was.
    if (alert_yes_no(kAfuReplaceQuestion, detail.c_str(), 0, &at) != 0) return false;
    m_category->mRemoveAllAnnotations();
  }
  int created = 0, updated = 0;
  for (int32_t spot : spots) {
    int64_t key = 0;
    // A spot outside the master's spots has no key to file an entry under.
    if (!mSpotKey(spot, &key)) continue;
    // An existing entry gets the new text only under Update; Add leaves it as it is and does not
    // count it. A missing entry is created under all three actions, so Update also fills gaps, and
    // Replace, having emptied the category, creates its entries anew.
    if (EditableAnnotation* entry = m_category->mFindAnnotation(key)) {
      if (control == AFU_UPDATE) {
        entry->mSetText(m_text);
        ++updated;
      }
    } else {
      m_category->mSetAnnotation(key, spot, m_text);
      ++created;
    }
  }
  const std::string name = m_category->mName();
  const std::string title = "Updated category '" + name + "'";
  app_commands().mAlert(ALERT_INFO, title.c_str(), mResultText(created, updated, m_category->mGetEntryCount()).c_str(),
                        at.window);

  AuditEntryDetails details;
  details.mAddLine("Analysis Set: " + set->mGetName());
  // Add gets no method line in the audit entry.
  if (control == AFU_UPDATE) details.mAddLine("Method: Update");
  else if (control == AFU_REPLACE) details.mAddLine("Method: Replace");
  details.mAddLine("Category: " + name);
  details.mAddText("Text: " + with_crlf_lines(m_text));
  m_experimentItem->mAuditCommand(kAnnotFromSetCommand, kAnnotFromSetAuditCategory, details.lines);
  return true;
}

int CAnnotFromUset::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  try {
    // The tool may have deleted itself by the time this returns, so the result is passed straight
    // on without touching a member. An exception can only come before that deletion, which is why
    // the handler may still use the tool.
    return mOnControl(event.ident);
  } catch (const CTLException& e) {
    // A set that was never evaluated has no spot list to annotate.
    app_commands().mAlert(ALERT_ALERT, kAfuNoSpotList, e.text(), mDialogPlacement().window);
    mUpdateControls();
    return PANEL_GO_ON;
  }
}

int CAnnotFromUset::mOnControl(int32_t ident) {
  switch (ident) {
    case AFU_SET_PICK: mPickSet(); break;
    case AFU_CATEGORY_PICK: mPickCategory(); break;
    case AFU_CREATE_CATEGORY: mCreateCategory(); break;
    case AFU_ADD:
    case AFU_REPLACE:
    case AFU_UPDATE:
      // Brings the typed text into m_text; without it mApply would file the text as it stood
      // before the user's edits.
      if (pnl* record = mGetRecord()) panel_fetch_editor_texts(record);
      if (mApply(ident)) {
        // No member may be used after this; PANEL_STOP is returned at once instead of falling
        // through to mUpdateControls.
        delete this;
        return PANEL_STOP;
      }
      break;
    case AFU_CANCEL: delete this; return PANEL_STOP;
    case AFU_HELP: guide_services().mShowHelpTopic(kAnnotFromSetHelpTopic); return PANEL_GO_ON;
    default: break;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// The command.

int cmd_annotations_from_set(CommandRecord* record) {
  // Returns 0 when the tool is shown or an open one is raised, and -1 when it could not be
  // started.
  if (!record) return -1;
  CommandContext* c = fun_check_context(record, kAfuContext);
  if (!c || !c->mset) return -1;
  PlacementDesc at{};
  at.mClear();
  if (c->win) at.mCentreOn(c->win);
  if (!aset_has_sets(c->mset, &at)) return -1;
  // An open tool is raised whichever experiment it was opened for.
  if (CAnnotFromUset* open = CAnnotFromUset::mOpenTool()) {
    open->mRaiseWindow();
    return 0;
  }
  std::unique_ptr<CAnnotFromUset> tool;
  try {
    tool = std::make_unique<CAnnotFromUset>(c->mset);
    tool->mShowDefault();
    tool->mEnterModalState();
  } catch (const CTLException& e) {
    // Destroyed before the alert, so the item is detached and the open pointer cleared by the time
    // the message shows.
    tool.reset();
    app_commands().mAlert(ALERT_ALERT, kAfuStartFailed, e.text(), c->win);
    return -1;
  } catch (...) {
    tool.reset();
    app_commands().mAlert(ALERT_ALERT, kAfuStartFailed, nullptr, c->win);
    return -1;
  }
  // Shown: the tool owns itself from here and goes when closed.
  tool.release();
  return 0;
}

void set_annotations_install() {
  skel_add_command_handler({kAnnotFromSetCommand, &cmd_annotations_from_set, 0});
}

// Withdraws the store services and forgets an open tool, which is not deleted here.
void set_annotations_uninstall() {
  annotation_set_store_services(nullptr);
  set_annotations_reset();
}
