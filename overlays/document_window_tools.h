// The document-window tools of a document window: the manager that keeps
// the window's tool records and switches the window tools on every window
// of the document on and off, the palette of buttons that shows them in a
// strip along the document's top edge, and the command hook that keeps the
// buttons in step when the tools' commands come from menus, keys or mouse
// buttons.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "panels/panel_base.h"
#include "window/windows/document_tools.h"
#include "window/windows/event_handler.h"

class CDocumentWindowToolPalette;
class Gvrwin;
class WindowGroup;
struct CommandRecord;

// Command codes the tools meet.
enum : int32_t {
  DOC_TOOL_CMD_HIDE_OVERLAYS = 2100,      // "Hide Overlays"
  DOC_TOOL_CMD_HIDE_ALL_OVERLAYS = 2101,  // "Hide All Overlays"
};
// The origin of commands run from the palette's buttons.
constexpr int32_t DOC_TOOL_ORIGIN_PALETTE = 5;
// The strip window: its window type is WT_DOC_TOOL_BASE (8), made with these
// open flags (GFX_OPEN_NOT_ACTIVATED | GFX_OPEN_CHILD) and cleared in this
// colour tag; the palette is shown in it with these open flags.
constexpr uint32_t DOC_TOOL_STRIP_FLAGS = 0x1000010;
constexpr int DOC_TOOL_STRIP_COLOR = 234;
constexpr uint32_t DOC_TOOL_PALETTE_OPEN_FLAGS = 0x5000010;

// The marker put on every window of the document while the tools are
// active: a window that loses it (a tile closed or rebuilt) lost its tools,
// and the manager looks again at what is still shown.
class CDocumentWindowToolManagerEventHandler : public CSkelEventHandler {
 public:
  explicit CDocumentWindowToolManagerEventHandler(CDocumentWindowToolManager* manager);
  void detach(int window_flag) override;
};

class CDocumentWindowToolManager : public DocumentToolsHolder {
 public:
  explicit CDocumentWindowToolManager(Gvrwin* window);
  ~CDocumentWindowToolManager() override;
  CDocumentWindowToolManager(const CDocumentWindowToolManager&) = delete;
  CDocumentWindowToolManager& operator=(const CDocumentWindowToolManager&) = delete;

  Gvrwin* mWindow() const { return m_window; }
  int mCount() const { return int(m_records.size()); }
  const std::vector<CDocumentWindowTool>& mRecords() const { return m_records; }
  // The menu item of a positive code is looked up in the main menu.
  void mAddRecord(CDocumentWindowTool record);
  void mReplaceRecords(const std::vector<CDocumentWindowTool>& records);
  // Throw CTLException for an index out of range.
  const CDocumentWindowTool& mRecord(int index) const;
  void mSetActive(int index, bool on);

  void mActivate();
  // "Restore selected overlays": the tools that windows lost are switched
  // on again and every active tool is run anew.
  void mRestore();
  void mRemoveTool(int32_t code);
  void mDeactivateAll();
  void mRefreshState();
  // A command of a window tool's code: true when it switched an active tool
  // off (the command is then not to run); otherwise the tool is on.
  bool mToggleByCommand(int32_t code, bool switching_off_allowed);
  // The command gate's hook: -1 refuses the command.
  int mOnCommand(const CommandRecord& record);
  // After a tool's command: a tool that did not go on shows as off.
  void mAfterCommand(const CommandRecord& record);
  // Whether some window of the document carries the tool of that code.
  bool mToolShown(int32_t code) const;

  // The palette, built when missing; the strip window when there is one.
  CDocumentWindowToolPalette* mPalette();
  Gvrwin* mStrip() const { return m_strip.get(); }
  void mShowPalette(Gvrwin* strip);
  // Without records there is no strip.
  void mDropStrip();
  // Gives the strip the top of the area and answers the rest.
  Imgbox mLayoutStrip(const Imgbox& area);

  bool mRestorePossible() const { return m_restore_possible; }
  bool mClearPossible() const { return m_clear_possible; }
  bool mBusy() const { return m_busy; }

 private:
  // The windows of the document's group (the document itself without one).
  std::vector<Gvrwin*> mGroupWindows() const;
  bool mGroupGoing() const;
  void mUpdatePalette();

  Gvrwin* m_window;
  std::vector<CDocumentWindowTool> m_records;
  std::unique_ptr<CDocumentWindowToolPalette> m_palette;
  std::unique_ptr<Gvrwin> m_strip;
  bool m_restore_possible = false;
  bool m_clear_possible = true;
  bool m_busy = false;
  bool m_closing = false;
  // Codes of window tools that windows lost while they were on.
  std::vector<int32_t> m_lost;
};

class CDocumentWindowToolPalette : public CPanel {
 public:
  static constexpr int32_t kFirstIdent = 100;
  // Icons and help texts of the restore, clear and properties buttons.
  static constexpr int kRestoreIcon = 161;
  static constexpr int kClearIcon = 131;
  static constexpr int kPropertiesIcon = 324;

  explicit CDocumentWindowToolPalette(CDocumentWindowToolManager* manager);
  static int32_t mButtonIdent(int index) { return kFirstIdent + 2 * index; }
  static int32_t mPropertiesIdent(int index) { return kFirstIdent + 2 * index + 1; }

  void mBuildControls() override;
  // Lays the buttons out in rows no wider than the width, left to right and
  // top to bottom (a button wider than that has a row of its own, a
  // toggle's properties button stays beside it), places them, and gives
  // the palette's size.
  void mWrapTo(int width, int* palette_width, int* palette_height);
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  // The strip's palette stays as long as its manager.
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  bool mBuilt() const { return m_built; }

 private:
  CDocumentWindowToolManager* m_manager;
  bool m_built = false;
};

// The manager of a window (made on demand by the add); null without one.
CDocumentWindowToolManager* doc_tool_manager(const Gvrwin* window);
CDocumentWindowToolManager* doc_tool_make_manager(Gvrwin* window);
// The draw handler of the strip window: clears it on redraw and expose.
int doc_tool_strip_draw_handler(PanelEvent* event, HandlerEntry* entry);
