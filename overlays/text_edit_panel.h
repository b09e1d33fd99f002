// "Text Overlay Properties": the modal dialog in which a user edits a text
// overlay. The text is typed and formatted in a rich-edit control laid over
// the panel's text area, under a row of style, script, symbol, alignment
// and orientation buttons and a row of face, size, colour and background
// choosers; a timer keeps the buttons and the choosers in step with the
// format of the selection. OK gives the overlay its orientation, alignment,
// background and the edited text and keeps the format as the user's
// defaults for that kind of text; Cancel and the close box leave the
// overlay and the defaults as they were.
#pragma once
#include <cstdint>
#include <memory>

#include "overlays/modal_panels.h"
#include "overlays/text_choices.h"
#include "window/windows/placement.h"

class CCharFormat;
class CRichTextEditCtrlPC;
class CTextOverlay;
class Gvrwin;
struct HandlerEntry;
struct PanelEvent;
struct pnl;
struct vgc;

class CRichTextEditPanel : public CModalPanel {
 public:
  // Element idents of the panel.
  enum : int32_t {
    kToolbar = 1000,
    kBold = 1001, kItalic = 1002, kUnderline = 1003, kSuperscript = 1004, kSubscript = 1005,
    kInsertSymbol = 1006,
    kAlignLeft = 1007, kAlignCentre = 1008, kAlignRight = 1009,
    kHorizontal = 1010, kTurnedLeft = 1011, kTurnedRight = 1012,
    kTextFrame = 1013, kTextArea = 1014,
    kChoosers = 1015,
    kFaceText = 1016, kFaceButton = 1017, kSizeText = 1018, kSizeButton = 1019,
    kColorText = 1020, kColorButton = 1021, kBackgroundText = 1023, kBackgroundButton = 1024,
    kOk = 1030, kCancel = 1031, kHelp = 1032,
  };
  // The two radio groups of the toolbar.
  enum : int32_t { kAlignmentGroup = 1508, kOrientationGroup = 1509 };
  // The results of a run.
  static constexpr int32_t kResultOk = 0;
  static constexpr int32_t kResultCancelled = 1;
  // The timer that keeps the controls in step with the selection, and its
  // period in milliseconds.
  static constexpr uint32_t kRefreshTimer = 2121;
  static constexpr uint32_t kRefreshPeriodMs = 200;
  // The help topic of the dialog.
  static constexpr int kHelpTopic = 50510;
  // The font of the "Insert Symbol" buttons.
  static constexpr int32_t kSymbolButtonFont = 34;
  // The characters each chooser text shows.
  static constexpr int kSizeChars = 4;
  static constexpr int kFaceChars = 15;
  static constexpr int kColorChars = 10;
  static constexpr int kBackgroundChars = 10;

  // The overlay is not owned; it outlives the run.
  CRichTextEditPanel(CTextOverlay* overlay, const PlacementDesc& placement);
  ~CRichTextEditPanel() override;

  void mPrepareDesc(panel_desc* description, int32_t* extra) override;
  void mAfterCreate(pnl* panel) override;
  void mAfterOpen(pnl* panel) override;
  int mHandleEvent(pnl* panel) override;

  // The editor while the panel is open and its text area has a window with
  // a graphics context; else null.
  CRichTextEditCtrlPC* mEditor() const { return m_editor.get(); }
  // Whether the editor edits in a control (its text area has a native
  // window).
  bool mEditing() const;
  const CColor& mBackgroundChoice() const { return m_background; }
  const char* mFaceText() const { return m_faceText; }
  const char* mSizeText() const { return m_sizeText; }
  const char* mColorText() const { return m_colorText; }
  const char* mBackgroundText() const { return m_backgroundText; }

  // The buttons and the chooser texts from the selection's format.
  void mRefreshControls();

 protected:
  void mSetUp(pnl* panel);
  void mStartEditing(pnl* panel);
  // 1 when the dialog is finished (the panel has then been closed).
  int mOnPanelEvent(pnl* panel);
  // Stops the refresh, and unless cancelled gives the overlay the panel's
  // settings and the edited text; always 1.
  int mFinish(pnl* panel, bool cancelled);

 private:
  static int mOnEditorEvent(PanelEvent* event, HandlerEntry* entry);
  static int mOnEditorDraw(PanelEvent* event, HandlerEntry* entry);

  void mRefreshButtons(pnl* panel, const CCharFormat& format);
  // Sets an element's text to the buffer's, redrawing it when it changed.
  void mShowText(pnl* panel, int32_t ident, const char* text);
  void mShowBackground(pnl* panel);
  void mApplyBackgroundToEditor();
  void mRestartTimer();
  void mStopTimer();
  // The element's window has gone or the editing ended: the handlers, the
  // timer and the editor go.
  void mReleaseTextArea();
  void mChooseFace(pnl* panel);
  void mChooseSize(pnl* panel);
  void mChooseColor(pnl* panel);
  void mChooseBackground(pnl* panel);
  void mInsertSymbol(pnl* panel);

  PlacementDesc m_placement;
  CTextOverlay* m_overlay;
  std::unique_ptr<CRichTextEditCtrlPC> m_editor;
  // The text area's window while the handlers are on it; its removal
  // notice clears it, so it is never followed once the window has gone.
  Gvrwin* m_textWindow = nullptr;
  CEnumFonts m_fonts;
  CFontColors m_fontColors{FONT_COLORS_INK};
  CFontColors m_backgroundColors{FONT_COLORS_BACKGROUND};
  CColor m_background;
  char m_sizeText[kSizeChars + 1] = {};
  char m_faceText[kFaceChars + 1] = {};
  char m_colorText[kColorChars + 1] = {};
  char m_backgroundText[kBackgroundChars + 1] = {};
};

// Opens "Text Overlay Properties" centred on the window for the overlay;
// 0 after OK, 1 after Cancel or closing.
int text_overlay_properties_panel(CTextOverlay* overlay, Gvrwin* window, vgc* g);
// Makes it the properties panel of text overlays.
void text_edit_panel_install_services();
