/*
 * Settles what the question before closing says and offers, then turns the pressed control into an
 * answer. The constructor reads the item once and fills the texts and the button list;
 * mBuildControls makes controls from them, and mOnControlEvent looks the pressed control up in the
 * same list. The item is not kept, so a change to it afterwards does not alter the panel.
 */
#include "workset/services/save_query_panel.h"

#include <sstream>

#include "panels/panel_builder.h"
#include "workset/items/wsitem.h"

namespace {
// The buttons share one width.
constexpr int32_t kSaveQueryButtonWidths = 1;
}  // namespace

// A null item counts as unchanged and not checked out, with an empty name: the text then starts
// "Close '' ?" and the buttons are those of the unchanged case.
SaveQueryPanel::SaveQueryPanel(Wsitem* item, bool many, bool may_save) : m_many(many) {
  m_changed = item && item->mHasChanges(WS_NEEDS_SAVING);
  m_checkedOut = item && item->mIsCheckedOut();
  const std::string name = item ? item->mDisplayName() : std::string();
  m_message = std::string(m_changed ? "Save '" : "Close '") + name + "' ?\n" +
              (m_changed ? "Save is needed." : "(Save is not needed)");
  if (m_checkedOut)
    m_detail = std::string("You should allow others to change ") + (many ? "these files" : "this file") +
               " unless you intend to make\nfurther changes in the near future.\n";
  if (m_changed) {
    if (may_save) {
      m_buttons.push_back({"Save", SAVE_QUERY_SAVE, true});
      if (many) m_buttons.push_back({"Save all", SAVE_QUERY_SAVE_ALL, false});
    }
    // Takes over as the default when saving is not allowed, so the list has exactly one default in
    // either case.
    m_buttons.push_back({"Don't save", SAVE_QUERY_DONT_SAVE, !may_save});
    if (many) m_buttons.push_back({"Don't save any", SAVE_QUERY_DONT_SAVE_ANY, false});
  } else {
    // Gives the same result as "Don't save", so the caller needs no separate case for an unchanged
    // document.
    m_buttons.push_back({"Close", SAVE_QUERY_DONT_SAVE, true});
    if (many) m_buttons.push_back({"Close all", SAVE_QUERY_DONT_SAVE_ANY, false});
  }
}

void SaveQueryPanel::mBuildControls() {
  PanelBuilder root(this);
  // Lines are numbered upwards from 10331 and the detail starts at 10340, so the message can have
  // at most nine lines before the identifiers collide.
  int32_t ident = SAVE_QUERY_MESSAGE;
  std::istringstream lines(m_message);
  for (std::string line; std::getline(lines, line);) root.mAddPlainLabel(ident++, ROW_NEW, line.c_str());
  ident = SAVE_QUERY_DETAIL;
  std::istringstream details(m_detail);
  for (std::string line; std::getline(details, line);) root.mAddPlainLabel(ident++, ROW_NEW, line.c_str());
  if (m_checkedOut)
    root.mAddCheckBox(SAVE_QUERY_ALLOW_OTHERS, ROW_NEW,
                      m_many ? "Allow others to make changes to these files"
                             : "Allow others to make changes to this file",
                      0);
  bool first = true;
  for (const Button& b : m_buttons) {
    root.mAddButton(SAVE_QUERY_FIRST_BUTTON + b.result, first ? ROW_NEW : ROW_SAME, b.text.c_str(),
                    kSaveQueryButtonWidths);
    if (b.is_default) mSetDefaultControl(SAVE_QUERY_FIRST_BUTTON + b.result);
    first = false;
  }
  root.mAddCancelButton(SAVE_QUERY_CANCEL, ROW_SAME, kSaveQueryButtonWidths, 0);
  mSetCancelControl(SAVE_QUERY_CANCEL);
}

void SaveQueryPanel::mUpdateControls() {
  if (m_checkedOut) mSetChecked(SAVE_QUERY_ALLOW_OTHERS, m_allowOthers);
}

int SaveQueryPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == SAVE_QUERY_ALLOW_OTHERS) {
    m_allowOthers = mIsChecked(SAVE_QUERY_ALLOW_OTHERS);
    return PANEL_GO_ON;
  }
  int result = PANEL_RESULT_CLOSED;
  if (event.ident != SAVE_QUERY_CANCEL) {
    bool known = false;
    for (const Button& b : m_buttons)
      if (event.ident == SAVE_QUERY_FIRST_BUTTON + b.result) {
        result = b.result;
        known = true;
      }
    // An unknown control, such as a label, must neither set a result nor end the run.
    if (!known) return PANEL_GO_ON;
  }
  mSetModalResult(result);
  return mRunningModally() ? PANEL_END_MODAL : PANEL_GO_ON;
}
