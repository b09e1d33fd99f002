// The question before a document window closes: save the document, do not
// save it, or answer for every document still to close; for documents
// checked out from the laboratory database, whether others may change them.
#pragma once
#include <string>
#include <vector>

#include "panels/panel_base.h"

class Wsitem;

// The results of its buttons; Cancel and closing give PANEL_RESULT_CLOSED.
enum : int {
  SAVE_QUERY_SAVE = 0,
  SAVE_QUERY_DONT_SAVE = 1,
  SAVE_QUERY_SAVE_ALL = 2,
  SAVE_QUERY_DONT_SAVE_ANY = 3,
};

// Controls: the check box for others, the buttons (each its result past the
// first), Cancel and the message lines.
constexpr int32_t SAVE_QUERY_ALLOW_OTHERS = 10317;
constexpr int32_t SAVE_QUERY_FIRST_BUTTON = 10320;
constexpr int32_t SAVE_QUERY_CANCEL = 10330;
constexpr int32_t SAVE_QUERY_MESSAGE = 10331;
constexpr int32_t SAVE_QUERY_DETAIL = 10340;

class SaveQueryPanel : public CPanel {
 public:
  struct Button {
    std::string text;
    int result;
    bool is_default;
  };
  // may_save: the user may save (not so in the regulated mode without the
  // rights to change documents).
  SaveQueryPanel(Wsitem* item, bool many, bool may_save = true);

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  const std::string& mMessage() const { return m_message; }
  const std::string& mDetail() const { return m_detail; }
  const std::vector<Button>& mButtons() const { return m_buttons; }
  bool mIsCheckedOut() const { return m_checkedOut; }
  bool mAllowOthers() const { return m_allowOthers; }
  void mSetAllowOthers(bool on) { m_allowOthers = on; }
  bool mIsChanged() const { return m_changed; }

 private:
  bool m_many = false;
  bool m_checkedOut = false;
  bool m_allowOthers = true;
  bool m_changed = false;
  std::string m_message;
  std::string m_detail;
  std::vector<Button> m_buttons;
};
