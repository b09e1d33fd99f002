// Small dialogs built from a static panel description and run in a modal
// loop of their own: the base that creates, opens, runs and forgets the
// panel, and the message dialog with a "do not show again" choice, which
// each dialog class remembers for the rest of the session.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "window/panels/panel_desc.h"

struct PanelEvent;
struct pnl;

// A panel description put together row by row: an element and its row
// mode, then attributes of the same element, then the end row.
class ModalDescRows {
 public:
  void element(int32_t ident, int32_t type, int32_t row) {
    add(int16_t(ident), PD_TYPE, type);
    same(PD_ROW, row);
  }
  void same(uint32_t attribute, int32_t value, const void* pointer = nullptr) {
    add(PD_SAME, attribute, value, pointer);
  }
  std::vector<panel_desc_row> end() {
    add(0, PD_END, 0);
    return std::move(rows_);
  }

 private:
  void add(int16_t ident, uint32_t attribute, int32_t value, const void* pointer = nullptr) {
    rows_.push_back(panel_desc_row{ident, attribute, value, pointer});
  }
  std::vector<panel_desc_row> rows_;
};

class CModalPanel {
 public:
  // The result of a run whose panel could not be made, and of a run that
  // its subclass gave no other result.
  static constexpr int32_t kResultNotCreated = 5;
  // Placement mode 1 opens the panel with these flags, any other with the
  // plain ones.
  static constexpr int32_t kPlacementModeOwn = 1;
  static constexpr uint32_t kOpenFlagsOwnPlacement = 0x20;
  static constexpr uint32_t kOpenFlagsPlain = 0x08;

  // The description is not owned; it outlives the object (a static table).
  CModalPanel(panel_desc* description, int32_t placement_mode);
  virtual ~CModalPanel() = default;
  CModalPanel(const CModalPanel&) = delete;
  CModalPanel& operator=(const CModalPanel&) = delete;

  // Builds, opens and runs the panel until mHandleEvent says it is done;
  // the result code.
  virtual int mRun();
  // Patches the description before the panel is built; *extra starts at 0.
  virtual void mPrepareDesc(panel_desc* description, int32_t* extra);
  virtual void mAfterCreate(pnl* panel);
  virtual void mAfterOpen(pnl* panel);
  // Handles the panel's current event (frame 0); 1 when the dialog is done,
  // in which case the panel has been closed.
  virtual int mHandleEvent(pnl* panel) = 0;
  // Every window event of the panel's window passes here first; the
  // handler code (the base passes it on).
  virtual int mFilterWindowEvent(PanelEvent* event);

  int32_t mResult() const { return m_result; }
  // The panel while mRun runs, else null.
  pnl* mPanel() const { return m_panel; }

 protected:
  int32_t m_result = kResultNotCreated;
  int32_t m_placementMode;
  pnl* m_panel = nullptr;
  panel_desc* m_description;
};

// A message with a title, an OK button and the toggle "Don't show me this
// dialog anymore."; once the toggle was clicked, runs of the same class
// return 0 at once until the program ends.
class CDontShowMeAnymoreDialog : public CModalPanel {
 public:
  // Element idents of its description.
  enum : int32_t {
    kFrame = 100, kOk = 101, kMessage = 102, kTitle = 103, kDontShow = 104,
  };
  static constexpr int32_t kResultSuppressed = 0;

  // The texts are not owned; they outlive the run.
  CDontShowMeAnymoreDialog(const char* title, const char* message);

  int mRun() override;
  void mPrepareDesc(panel_desc* description, int32_t* extra) override;
  int mHandleEvent(pnl* panel) override;
  virtual void mSetDontShow(bool flag);
  virtual bool mDontShow() const;

 private:
  const char* m_title;
  const char* m_message;
};

// The warning that a volume lies partly or wholly outside its image; it is
// suppressed on its own, apart from other message dialogs.
class CVolumeOutsideDialog : public CDontShowMeAnymoreDialog {
 public:
  using CDontShowMeAnymoreDialog::CDontShowMeAnymoreDialog;
  void mSetDontShow(bool flag) override;
  bool mDontShow() const override;
};

// Forgets every dialog's "do not show again" choice (a fresh session).
void modal_panels_reset();
