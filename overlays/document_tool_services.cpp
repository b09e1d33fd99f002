// The window operations of the document-window tools, over the manager a
// window keeps, and the tool set of a new document window.
#include "overlays/document_window_tools.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_services.h"
#include "overlays/overlay_tools.h"
#include "overlays/overlays_install.h"
#include "viewing/configure_subwindows.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"

namespace {

// The window tools of a gel window: the detected spots as crosshairs and as
// ellipses, each with its colour properties.
enum : int32_t {
  kToolShowCrosshairs = 3502,
  kToolCrosshairsProperties = 3503,
  kToolShowEllipses = 3512,
  kToolEllipsesProperties = 3513,
};

class OverlayDocumentTools : public DocumentToolServices {
 public:
  bool mHasDocumentTools(const Gvrwin* window) override {
    CDocumentWindowToolManager* m = doc_tool_manager(window);
    return m && m->mCount() > 0;
  }
  void mAddDocumentTool(Gvrwin* window, const CDocumentWindowTool& record) override {
    if (CDocumentWindowToolManager* m = doc_tool_make_manager(window)) m->mAddRecord(record);
  }
  int mGetDocumentTools(const Gvrwin* window, CDocumentWindowToolVec* out) override {
    CDocumentWindowToolManager* m = doc_tool_manager(window);
    if (!m || !out) return 0;
    out->tools.insert(out->tools.end(), m->mRecords().begin(), m->mRecords().end());
    return m->mCount();
  }
  void mSetDocumentTools(Gvrwin* window, const CDocumentWindowToolVec& tools, bool activate) override {
    CDocumentWindowToolManager* m = doc_tool_make_manager(window);
    if (!m) return;
    m->mReplaceRecords(tools.tools);
    WindowGroup* group = window->mGetGroup();
    if (m->mCount() == 0) m->mDropStrip();
    if (!group || !window->win) return;
    const Imgbox area = mLayoutToolStrip(window, {{0, 0}, {window->win->width - 1, window->win->height - 1}});
    // Placed by the base's old size, the members would lie under the strip.
    group->mResizeBase(area.last.x - area.first.x + 1, area.last.y - area.first.y + 1);
    if (activate && m->mCount() > 0) m->mActivate();
  }
  int mActivateDocumentTools(Gvrwin* window) override {
    CDocumentWindowToolManager* m = doc_tool_manager(window);
    if (!m) return 0;
    m->mActivate();
    return 1;
  }
  bool mIsDocumentToolActive(const Gvrwin* window, int32_t code) override {
    CDocumentWindowToolManager* m = doc_tool_manager(window);
    if (!m) return false;
    for (const CDocumentWindowTool& r : m->mRecords())
      if (r.function_code == code && r.active) return true;
    return false;
  }
  Imgbox mLayoutToolStrip(Gvrwin* window, const Imgbox& area) override {
    CDocumentWindowToolManager* m = doc_tool_manager(window);
    if (!m || m->mCount() == 0) return area;
    return m->mLayoutStrip(area);
  }
  void mDocumentOpened(Gvrwin* window) override {
    if (!window || window->mType() != WT_DOCUMENT) return;
    CDocumentWindowToolVec tools;
    tools.tools = {
        {DOC_TOOL_WINDOW, kToolShowCrosshairs, kToolCrosshairsProperties},
        {DOC_TOOL_WINDOW, kToolShowEllipses, kToolEllipsesProperties},
        {DOC_TOOL_SEPARATOR, 0, 0},
        {DOC_TOOL_RESTORE, 0, 0},
        {DOC_TOOL_CLEAR, 0, 0},
    };
    mSetDocumentTools(window, tools, false);
  }
};

struct OverlaysState {
  OverlayDocumentTools document_tools;
};
OverlaysState g_overlays;

}  // namespace

DocumentToolServices& overlays_document_tool_services() { return g_overlays.document_tools; }

void overlays_install_services() {
  document_tool_set_services(&g_overlays.document_tools);
  // The image trees behind the window layer's overlay questions and the gel
  // spots' overlay list.
  overlays_install_tree_services();
  // An experiment window's sub-window layout keeps its document tools
  // across the rebuild.
  viewing_install_subwindow_configuration();
  // The shape tools of the menus, on the first mouse button.
  overlay_tools_install();
  // The overlays kept in the files of scans, filtered and Gaussian images.
  overlay_register_data_items();
}
