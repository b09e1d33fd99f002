// A borderless popup panel that holds one selectable list and answers the
// row the user picks; it runs modally beside the control that opened it.
// The choice-list popups of other panels derive from it.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "window/panels/panel_lifecycle.h"

// The list's first ident and the frame it is built into.
constexpr int32_t POPUP_LIST_FIRST_IDENT = 1000;
constexpr int32_t POPUP_LIST_FRAME_IDENT = 100;
// The record's popup style: it ends when the pointer or the focus goes
// elsewhere.
constexpr uint32_t POPUP_STYLE_FLAG = PNL_OPTION_NON_MODAL;  // 8
static_assert(POPUP_STYLE_FLAG == 8);

class CPopupScrollList : public CPanel {
 public:
  // With a list of that many visible rows and that width in characters.
  CPopupScrollList(int visible_rows, int width_chars);
  // Without a list; the owner makes it with mCreateList.
  CPopupScrollList();
  ~CPopupScrollList() override;

  // Refused with CTLException "HA" when the list exists.
  CMultiSelectList* mCreateList(int visible_rows, int width_chars);
  CMultiSelectList* mGetList() const { return m_list.get(); }

  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The modal result: the picked row, -2 when closed without one (at once
  // when there is no list).
  int mRunAt(const PlacementDesc& placement, uint32_t open_flags);

 protected:
  // Marks the record closing; ends a modal run (6), or deletes a modeless
  // popup (1).
  int mEndPopup();

 private:
  std::unique_ptr<CMultiSelectList> m_list;
};
