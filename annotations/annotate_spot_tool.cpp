/*
 * Turns a click on a spot into a modal editor for that spot's text in one annotation category.
 * annot_spot_command resolves the click to a master spot and its key, makes sure a category
 * exists, then runs the panel. mAfterOpen picks the category and loads the stored text; from then
 * on m_category and m_entry are the state the methods share. mOnControlEvent refreshes m_entry
 * from the editor before acting, and mApply compares it with the stored text, then writes, audits
 * and redraws if they differ. The current category is also kept on the experiment, where the next
 * panel finds it.
 */
#include "annotations/annotate_spot_tool.h"

#include <cstring>
#include <string>
#include <vector>

#include "annotations/spot_annotations.h"
#include "annotations/spot_marks.h"
#include "annotations/spot_page.h"
#include "detection/gel_spots.h"
#include "detection/spot_attribute_services.h"
#include "detection/spot_attributes.h"
#include "experiment/match_set.h"
#include "experiment/numbering/match_set_numbering.h"
#include "foundation/exceptions.h"
#include "foundation/text_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/text_editors.h"
#include "shell/context_check.h"
#include "shell/text_inputs.h"
#include "window/commands/command_table.h"
#include "window/menus/guide_panels.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

// Index of the member whose spots supply the annotation key and the SSP audit line.
constexpr int kAspMasterMember = 0;
constexpr int kAspEntryColumns = 35;
constexpr int kAspEntryRows = 3;
constexpr int kAspCategoryVisible = 24;
constexpr int32_t kAspButtonGroup = 2;
constexpr uint32_t kAspOpenFlags = 8;
// The standard-set question's buttons.
constexpr int kAspYesIcon = 311;
constexpr int kAspNoIcon = 332;

constexpr const char* kAspTitle = "Annotate Spots";
constexpr const char* kAspUnable = "Unable to annotate spot.";
constexpr const char* kAspDownloaded = "You may not edit data from Ambrova";
constexpr const char* kAspDownloadedDetail = "If you rename the category you will be able to edit the entries.";
constexpr const char* kAspApplyQuestion = "Do you want to apply the changes to the current category?";

}  // namespace

AnnotStandardAnswer annot_offer_standard_categories(CSpotAnnotStore* store, const PlacementDesc* placement) {
  CAlertPanel question("This Experiment has no annotation categories.", ALERT_ICON_QUERY, placement);
  question.mSetDetail("Would you like to add the standard set of categories?");
  question.mAddButton("Yes", kAspYesIcon, 0, true);
  question.mAddButton("No", kAspNoIcon, 1, false);
  // 0 and 1 are the values given to the Yes and No buttons above; any other result counts as
  // Cancel and adds nothing.
  switch (question.mRun()) {
    case 0: store->mAddStandardCategories(placement); return AnnotStandardAnswer::Yes;
    case 1: return AnnotStandardAnswer::No;
    default: return AnnotStandardAnswer::Cancel;
  }
}

// Splits the text at each \n and drops a \r directly before it, while a lone \r stays in its line:
// "a\r\nb" gives "Text: a" and "b". The last line is pushed after the loop, so an empty text still
// gives "Text: " and a trailing newline gives an empty last line.
std::vector<std::string> annot_entry_audit_lines(const char* category, const std::string& text) {
  std::vector<std::string> lines{text.empty() ? "Delete Annotation" : "Add/Edit Annotation",
                                 std::string("Category: ") + (category ? category : "")};
  std::string line = "Text: ";
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += text[i];
    }
  }
  lines.push_back(line);
  return lines;
}

void annot_refuse_unnumbered_spot(int masterSpot, const PlacementDesc* placement) {
  // Indexes start at 0 but the message counts from 1: index 4 is reported as master spot 5.
  const std::string message = "Master spot " + std::to_string(masterSpot + 1) +
                              " has no SSP number: it cannot carry an annotation entry.";
  annot_alert(ALERT_ALERT, message.c_str(), "Annotations are kept under the spots' SSP numbers.", placement);
}

// A key of 0 or less is accepted here: the panel opens with an empty text, and mApply refuses the
// write later.
CAnnotateSpotPanel::CAnnotateSpotPanel(MatchSet* experiment, int spotIndex, int32_t key)
    : m_experiment(experiment), m_spot(spotIndex), m_key(key),
      m_store(experiment ? annot_store_of(experiment) : nullptr) {
  if (!m_store) throw CTLException(kAnnotTag);
}

CAnnotateSpotPanel::~CAnnotateSpotPanel() { mReleaseResources(); }

void CAnnotateSpotPanel::mBuildControls() {
  PanelBuilder root(this);
  PanelBuilder frame = root.mAddFrame(ASP_FRAME, ROW_NEW);
  PanelBuilder category = frame.mAddFrame(ASP_CATEGORY_FRAME, ROW_NEW);
  category.mAddValueLabel(ASP_CATEGORY_LABEL, ROW_NEW, "Category:", 0);
  category.mAddComboField(ASP_CATEGORY, ASP_CATEGORY_PICK, ROW_SAME, m_categoryText, kAspCategoryBytes,
                          kAspCategoryVisible);
  PanelBuilder entry = frame.mAddFrame(ASP_ENTRY_FRAME, ROW_NEW);
  // The editor is tied to m_entry by address, so code that changes the text assigns m_entry first
  // and then tells the editor, as mSetEntryText does.
  entry.mAddTextEditor(ASP_ENTRY, ROW_NEW, &m_entry, kAspEntryRows, kAspEntryColumns);
  PanelBuilder buttons = root.mAddFrame(ASP_BUTTON_FRAME, ROW_NEW);
  buttons.mAddButton(ASP_APPLY, ROW_NEW, "Apply", kAspButtonGroup);
  buttons.mAddButton(ASP_CANCEL, ROW_SAME, "Cancel", kAspButtonGroup);
  buttons.mAddButton(ASP_HELP, ROW_SAME, "Help", kAspButtonGroup);
  mSetTitle(kAspTitle);
  mSetCancelControl(ASP_CANCEL);
}

void CAnnotateSpotPanel::mAfterOpen() {
  // Guards mCategoryAt(0) below when the panel is opened without mOfferStandardCategories having
  // been called first.
  if (!m_store->mHasCategories()) throw CTLException("The experiment has no annotation categories.");
  const std::string selected = m_experiment->m_selectedCategory;
  CSpotAnnotCategory* category = selected.empty() ? nullptr : m_store->mFindCategory(selected.c_str());
  // An empty selection, or a name the store does not find, falls back to the first category, and
  // the experiment is updated so that both agree.
  if (!category) {
    category = m_store->mCategoryAt(0);
    m_experiment->mSetSelectedCategory(category->m_text.name);
  }
  m_category = category;
  mLoadEntry();
  mUpdateControls();
}

// Refreshes the category field alone; the entry text is left as it is, so an update does not
// discard unsaved typing.
void CAnnotateSpotPanel::mUpdateControls() {
  str_ncopy(m_categoryText, m_category ? m_category->m_text.name : "", sizeof m_categoryText);
  shell_input_show(this, ASP_CATEGORY, m_categoryText);
}

// No category, a key of 0 or less, no entry and a null text all read as empty, so callers can
// compare the result with m_entry directly.
std::string CAnnotateSpotPanel::mStoredText() const {
  const CSpotAnnotation* entry = m_category && m_key > 0 ? m_category->mFindAnnotation(m_key) : nullptr;
  return entry && entry->mText() ? entry->mText() : "";
}

void CAnnotateSpotPanel::mLoadEntry() { mSetEntryText(mStoredText()); }

void CAnnotateSpotPanel::mSetEntryText(const std::string& text) {
  m_entry = text;
  if (pel* editor = pnl_find(mGetRecord(), ASP_ENTRY)) texteditor_set_text(editor);
}

// Replaces the edited text with the new category's entry, so unsaved typing has to be dealt with
// before the call, as mChooseCategory does.
void CAnnotateSpotPanel::mMakeCurrent(CSpotAnnotCategory* category) {
  m_category = category;
  mLoadEntry();
  m_experiment->mSetSelectedCategory(category->m_text.name);
  if (m_experiment->m_selectedSpotAttribute == GSP_ATTR_ANNOTATION) m_experiment->mRedrawMemberSubwindows();
  mUpdateControls();
}

void CAnnotateSpotPanel::mChooseCategory(const PlacementDesc* placement) {
  // Answer 0 is Yes. The chooser opens whatever the answer and whether or not mApply wrote the
  // text. After a No, the typing survives if no other category is chosen and is replaced
  // otherwise.
  if (m_entry != mStoredText() && alert_yes_no(kAspApplyQuestion, nullptr, 1, placement) == 0) mApply(placement);
  CSpotAnnotCategory* chosen = m_store->mChooseCategory(nullptr, placement);
  if (chosen && chosen != m_category) mMakeCurrent(chosen);
}

// True means the stored entry matches the editor, even when nothing had to change; false means the
// edit was refused. Both refusals come before the first write, so a refused edit changes no entry.
bool CAnnotateSpotPanel::mApply(const PlacementDesc* placement) {
  if (!m_category) return false;
  if (annot_is_from_ambrova(m_category->m_text.name)) {
    annot_alert(ALERT_ALERT, kAspDownloaded, kAspDownloadedDetail, placement);
    // Puts the stored text back in place of the typed one; the refusal for an unnumbered spot
    // leaves the typing alone.
    mLoadEntry();
    return false;
  }
  if (m_key <= 0) {
    annot_refuse_unnumbered_spot(m_spot, placement);
    return false;
  }
  CSpotAnnotation* entry = m_category->mFindAnnotation(m_key);
  if (entry) {
    // Unchanged text ends here, so it leaves no audit entry and causes no redraw.
    if (std::strcmp(entry->mText() ? entry->mText() : "", m_entry.c_str()) == 0) return true;
    // An emptied text removes the entry instead of storing an empty one; the entry pointer must
    // not be used after the deletion.
    if (m_entry.empty())
      m_category->mDeleteAnnotation(m_key);
    else
      entry->mSetText(m_entry);
  } else {
    if (m_entry.empty()) return true;
    m_category->mSetAnnotation(m_key, m_spot, m_entry.c_str());
  }
  // Reached after a change only. m_entry still holds what was written, so an empty one is audited
  // as a deletion.
  WsAuditDetails lines = annot_entry_audit_lines(m_category->m_text.name, m_entry);
  mset_lines_add_ssp(lines, m_experiment->mGetGelSpots(kAspMasterMember), m_spot);
  if (Wsitem* item = m_experiment->m_item) item->mAuditCommand(kAnnotateSpotCommand, kAnnotAuditCategory, lines);
  // The category's entries beside the spots.
  if (Gvrwin* display = m_experiment->mGetDisplayWindow(false)) {
    // Switches the display to this category's annotations even if another attribute was selected.
    // Without a display window this is skipped, and the change and its audit stand.
    m_experiment->mSetSelectedCategory(m_category->m_text.name);
    m_experiment->mSetSelectedSpotAttribute(GSP_ATTR_ANNOTATION);
    GspAttributeRequest request{GSP_ATTR_ANNOTATION, m_category->m_text.name};
    fun_exec_cmd(GSP_CMD_SHOW_SPOT_ATTRIBUTES, display, nullptr, FUN_ORIGIN_PROGRAM, m_category->m_text.name,
                 &request);
  }
  m_experiment->mRedrawMemberSubwindows();
  return true;
}

bool CAnnotateSpotPanel::mOfferStandardCategories(const PlacementDesc* placement) {
  // With categories present no question is asked. No and Cancel both give false.
  if (m_store->mHasCategories()) return true;
  return annot_offer_standard_categories(m_store, placement) == AnnotStandardAnswer::Yes;
}

int CAnnotateSpotPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  // Must come first: mApply and mChooseCategory compare m_entry with the stored text and would
  // miss typing not yet fetched.
  panel_fetch_editor_texts(mGetRecord());
  switch (event.ident) {
    case ASP_CATEGORY_PICK: mChooseCategory(&placement); return PANEL_GO_ON;
    case ASP_APPLY:
      if (!mApply(&placement)) return PANEL_GO_ON;
      [[fallthrough]];
    case ASP_CANCEL:
      // A modal run ends through the return value, because the panel is a local of
      // annot_spot_command and is destroyed there; otherwise it closes itself.
      if (mRunningModally()) return PANEL_END_MODAL;
      mClose();
      return PANEL_STOP;
    case ASP_HELP: guide_services().mShowHelpTopic(kAspHelpTopic); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

int annot_spot_command(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_MASTER_SHOWN);
  if (!c || !c->mset || !c->win) return -1;
  GelSpots* gel = c->gel_spots ? c->gel_spots : annot_window_spots(c->win);
  const AnnotClickedSpot clicked = annot_spot_at(c->mset, c->win, gel, record->real, c->placement);
  if (clicked.masterSpot < 0) return -1;
  PlacementDesc at{};
  // gelSpot indexes the clicked gel and gives the panel's place; masterSpot indexes the master and
  // gives the key. The same spot can have different indexes in the two, so they must not be
  // swapped.
  at.mAtImagePoint(c->win, {gel->xcrd[clicked.gelSpot], gel->ycrd[clicked.gelSpot]});
  const int32_t key = c->mset->mGetGelSpots(kAspMasterMember)->mGetSpotAnnotationKey(clicked.masterSpot);
  try {
    CAnnotateSpotPanel panel(c->mset, clicked.masterSpot, key);
    panel.mSetPlacement(&at);
    // Asked before the panel is run, since mAfterOpen throws when there is no category.
    if (!panel.mOfferStandardCategories(&at)) return -1;
    panel.mRunModal(kAspOpenFlags);
    return 0;
  } catch (const CTLException& e) {
    annot_alert(ALERT_ALERT, kAspUnable, e.text(), &at);
  } catch (...) {
    annot_alert(ALERT_ALERT, kAspUnable, nullptr, &at);
  }
  return -1;
}
