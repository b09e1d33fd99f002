/*
 * Runs a popup around one list and lets the first control or text event end it. The build puts the
 * list in a frame and marks the record as a popup; mRunAt then stays in the modal run until an
 * event handler reaches mEndPopup, which either ends that run or deletes the object.
 */
#include "panels/popup_scroll_list.h"

#include <cstring>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "window/panels/panel_element_state.h"

namespace {
constexpr int POPUP_LIST_FONT = 0;
}  // namespace

CPopupScrollList::CPopupScrollList(int visible_rows, int width_chars) { mCreateList(visible_rows, width_chars); }

CPopupScrollList::CPopupScrollList() = default;

// The list goes before the panel it registered with.
CPopupScrollList::~CPopupScrollList() { m_list.reset(); }

CMultiSelectList* CPopupScrollList::mCreateList(int visible_rows, int width_chars) {
  if (m_list) throw CTLException("HA");
  m_list = std::make_unique<CMultiSelectList>(this, POPUP_LIST_FIRST_IDENT, visible_rows, width_chars, false, 0);
  // The rows keep the frame's background, in the plain text font.
  m_list->mSetPlainRows(false);
  m_list->mSetFont(POPUP_LIST_FONT);
  if (pnl* p = mGetRecord(); p && p->root) {
    p->root->border = 0;
    std::memset(p->root->margin, 0, sizeof p->root->margin);
    p->root->packing[0] = 0;
  }
  return m_list.get();
}

void CPopupScrollList::mBuildControls() {
  if (!m_list) return;
  PanelBuilder root(this);
  PanelBuilder frame = root.mAddFrame(POPUP_LIST_FRAME_IDENT, ROW_NEW);
  m_list->mBuildControls(frame, ROW_NEW);
  mGetRecord()->options |= POPUP_STYLE_FLAG;
}

int CPopupScrollList::mRunAt(const PlacementDesc& placement, uint32_t open_flags) {
  if (!m_list) return PANEL_RESULT_CLOSED;
  mSetPlacement(&placement);
  return mRunModal(open_flags);
}

// A modeless popup deletes itself here, so it must have been made with new, and a caller may only
// pass the answer on, touching no member afterwards.
int CPopupScrollList::mEndPopup() {
  if (pnl* p = mGetRecord()) p->state |= PNL_CLOSING;
  if (mRunningModally()) return PANEL_END_MODAL;
  delete this;
  return PANEL_STOP;
}

int CPopupScrollList::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  // Stored before mEndPopup, which may delete the object. An event the list does not own counts as
  // closed without a pick.
  mSetModalResult(m_list && m_list->mOwnsEvent(event) ? m_list->mCurrentRow() : PANEL_RESULT_CLOSED);
  return mEndPopup();
}

int CPopupScrollList::mOnTextEvent(ControlEvent&, PlacementDesc&) { return mEndPopup(); }
