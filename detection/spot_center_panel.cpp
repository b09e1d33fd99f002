/*
 * Runs a test dialog for spot finding on the image of one window. The dialog owns an image access
 * object and a peak analysis engine; Test resets the engine, runs it with the current settings and
 * redraws the window. A draw handler on that window paints the layers that are ticked, and an
 * event handler follows the mouse to the nearest spot. The two mouse tools come back through
 * spot_center_command and work on the same engine. The spot pointers refer to spots the engine
 * owns, so they are cleared before the engine is reset or destroyed.
 */
#include "detection/spot_center_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "detection/lasso_tracing.h"
#include "detection/peak_analysis.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "shell/mouse_buttons.h"
#include "window/commands/command_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_registry.h"
#include "workset/scans/image_access.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

constexpr const char* kScpTitle = "Spot Center Test";
constexpr const char* kScpNeedsImage = "An image is required.";
constexpr const char* kScpCannotStart = "Unable to start center test dialog.";
constexpr const char* kScpNotRunning = "The Spot Center Dialog must be running.";
constexpr const char* kScpPeakToolLabel = "Spot Center Peak Test";
constexpr const char* kScpLassoToolLabel = "Spot Center Lasso Test";
constexpr int kScpFirstMouseRow = 0;
constexpr int kScpRadioGroup = 1;
constexpr int kScpWidthGroup = 1;
constexpr int kScpLayerGroup = 0;
constexpr int kScpButtonGroup = 3;
constexpr int kScpButtonMargin = 4;
constexpr int kScpMaxSizeScale = 255;  // the engine keeps it in a byte
// Indexed by the line width kind, so kind 2 is labelled "5". The constructor's clamp to 0 to 3
// matches these four entries.
constexpr const char* kScpWidthLabels[] = {"1", "3", "5", "7"};

// The one dialog of the program.
struct SpotCenterState {
  CSpotCenterPanel* open = nullptr;
};
// The constructor registers the dialog here as its last step and the destructor takes it out
// again, so a non-null pointer means a fully built dialog.
SpotCenterState g_spot_center;

// The image item the window shows in its current slot, or null.
Wsitem* scp_image_item(Gvrwin* window) {
  if (!window) return nullptr;
  const SlotRecord* slot = window->mGetSlot(SLOT_CURRENT);
  Wsitem* item = slot ? slot->item : nullptr;
  if (!item) return nullptr;
  const int kind = item->mType();
  return kind == WS_KIND_SCAN || kind == WS_KIND_FILTERED || kind == WS_KIND_GAUSSIAN ? item : nullptr;
}

// The first open window that shows the item.
Gvrwin* scp_window_showing(const Wsitem* item) {
  // scp_image_item gives null for a window without an image, so without this test a null item
  // would match the first such window.
  if (!item) return nullptr;
  for (Gvrwin* w : gfx_window_list(false))
    if (w && scp_image_item(w) == item) return w;
  return nullptr;
}

void scp_alert(const char* message, const char* detail, Gvrwin* window) {
  app_commands().mAlert(ALERT_ALERT, message, detail, window);
}

// The engine hands out its spots read-only; the tools that store a lasso
// reach the spot through the engine's own list.
PeakAnalysisSpot* scp_own_spot(const PeakAnalysis& engine, const PeakAnalysisSpot* spot) {
  // Finds the spot by address in the engine's list, which yields a writable pointer without a
  // cast. A null spot or one that is not in the list gives null.
  if (!spot || engine.mSpotCount() == 0) return nullptr;
  for (auto it = engine.mSpotsBegin(); it != engine.mSpotsEnd(); ++it)
    if (it->get() == spot) return it->get();
  return nullptr;
}

}  // namespace

CSpotCenterPanel::CSpotCenterPanel(Gvrwin* window, float sensitivity, int line_width_kind, bool invert)
    : m_sensitivity(sensitivity), m_lineWidthKind(std::clamp(line_width_kind, 0, 3)), m_invert(invert) {
  // Layers are indexed by their distance from SCP_LAYER_FIRST; only the spot centers are on at the
  // start.
  m_layers[SCP_SPOT_CENTERS - SCP_LAYER_FIRST] = true;
  // The fields show their numbers from the first drawing on.
  mWriteNumbers();
  m_imageItem = scp_image_item(window);
  // Thrown before the item is attached or a handler installed, because the destructor does not run
  // for an object whose constructor throws.
  if (!m_imageItem) throw CTLException("HA");
  mAttachItem(m_imageItem);
  m_image = std::make_unique<ImageAccess>(m_imageItem);
  m_engine = std::make_unique<PeakAnalysis>(PEAK_COORDS_IMAGE);
  m_window = window;
  // The handlers come after the image and the engine, which drawing and mouse tracking use.
  mInstallHandlers();
  g_spot_center.open = this;
}

CSpotCenterPanel::~CSpotCenterPanel() {
  // Set first, so that a PE_REMOVED event arriving while the handlers are taken off does not send
  // mDrawHandler into mForgetWindow.
  m_closing = true;
  mDetachItem();
  if (Gvrwin* w = m_window) {
    w->mRemoveEventHandler(&CSpotCenterPanel::mEventHandler, this);
    w->mRemoveDrawHandler(&CSpotCenterPanel::mDrawHandler, this);
    m_window = nullptr;
    // Redrawn only after the draw handler is gone, so the layers disappear from the image.
    skel_redraw_all(w);
  }
  m_spotUnderMouse = m_previousSpot = nullptr;
  m_image.reset();
  m_engine.reset();
  if (g_spot_center.open == this) g_spot_center.open = nullptr;
}

CSpotCenterPanel* CSpotCenterPanel::mOpenDialog() { return g_spot_center.open; }

CSpotCenterPanel* CSpotCenterPanel::mFindForWindow(Gvrwin* window) {
  // A window is served in two cases: it carries this dialog's draw handler, or it shows the
  // dialog's image item. Otherwise, a null window included, the user is told and the result is
  // null.
  CSpotCenterPanel* d = g_spot_center.open;
  bool serves = false;
  if (d && window) {
    serves = window->mFindDrawHandler(&CSpotCenterPanel::mDrawHandler, d) != nullptr;
    if (!serves && d->m_imageItem && scp_image_item(window) == d->m_imageItem) {
      serves = true;
      // A dialog that lost its window takes this one, which shows its item.
      if (!d->m_window) d->m_window = window;
    }
  }
  if (!serves) {
    scp_alert(kScpNotRunning, nullptr, window);
    return nullptr;
  }
  // A second window showing the same item is served too, but the handlers stay with the dialog's
  // own window.
  if (window == d->m_window) d->mInstallHandlers();
  return d;
}

void CSpotCenterPanel::mInstallHandlers() {
  // Can be called repeatedly: each handler is added only if the window does not have it yet. A
  // dialog without a window first adopts an open one that shows its item, and does nothing if
  // there is none.
  if (!m_window) m_window = scp_window_showing(m_imageItem);
  if (!m_window) return;
  if (!m_window->mFindDrawHandler(&CSpotCenterPanel::mDrawHandler, this))
    m_window->mAddDrawHandler(&CSpotCenterPanel::mDrawHandler, this, 0);
  if (!m_window->mFindEventHandler(&CSpotCenterPanel::mEventHandler, this))
    m_window->mPushEventHandler(&CSpotCenterPanel::mEventHandler, this, 0);
}

void CSpotCenterPanel::mForgetWindow() {
  if (!m_window) return;
  Gvrwin* w = m_window;
  // Cleared before the event handler is removed, so a nested call returns at once. The draw
  // handler needs no removal, since its own PE_REMOVED event leads here.
  m_window = nullptr;
  m_spotUnderMouse = m_previousSpot = nullptr;
  w->mRemoveEventHandler(&CSpotCenterPanel::mEventHandler, this);
}

void CSpotCenterPanel::mRedrawWindow() {
  if (m_window) skel_redraw_all(m_window);
}

void CSpotCenterPanel::mRunTest() {
  // mReset may discard the spots these point to, so they must be cleared first.
  m_spotUnderMouse = m_previousSpot = nullptr;
  m_engine->mReset();
  PeakAnalysisParams params;
  params.sensitivity = m_sensitivity;
  params.size_scale = uint8_t(m_sizeScale);
  params.min_peak = 0;
  params.min_chain_factor = 0;
  try {
    m_engine->mRun(*m_image, m_window, params, m_lineWidthKind, m_invert, true);
    // Lassos are traced from the spots just found; when mRun throws, this step is skipped.
    if (m_calculateLassos) peak_trace_lassos(*m_engine);
  } catch (const CTLException& e) {
    // The image could not be read: the dialog stays, with what it had.
    scp_alert(kScpTitle, e.text(), m_window);
  }
  mInstallHandlers();
  mRedrawWindow();
}

bool CSpotCenterPanel::mLayerOn(int32_t ident) const {
  return ident >= SCP_LAYER_FIRST && ident <= SCP_LAYER_LAST && m_layers[ident - SCP_LAYER_FIRST];
}

// True when a layer is on that draws the spot under the mouse. Centers and centroids are drawn for
// all spots, so they do not count.
bool CSpotCenterPanel::mFollowsMouse() const {
  return mLayerOn(SCP_SPOT_EDGES) || mLayerOn(SCP_SPOT_INFLECTIONS) || mLayerOn(SCP_SPOT_LASSOS) ||
         mLayerOn(SCP_SPOT_TEST_LASSOS);
}

void CSpotCenterPanel::mDrawLayers(vgc* g) {
  if (!g || !m_engine) return;
  PeakAnalysis& e = *m_engine;
  // Before the mouse moves over a spot the spot layers draw every spot.
  const PeakAnalysisSpot* spot = m_spotUnderMouse;
  // The engine's points are the image access object's real coordinates,
  // which are the view's world.
  if (mLayerOn(SCP_TRACE_PEAKS)) e.mDrawPeaks(g);
  if (mLayerOn(SCP_TRACE_CHAINS)) e.mDrawChains(g);
  if (mLayerOn(SCP_TRACE_EDGES)) e.mDrawEdges(g);
  if (mLayerOn(SCP_TRACE_INFLECTIONS)) e.mDrawInflections(g);
  if (mLayerOn(SCP_SPOT_CENTERS)) e.mDrawCentres(g, nullptr);
  if (mLayerOn(SCP_SPOT_CENTROIDS)) e.mDrawCentroids(g, nullptr);
  if (mLayerOn(SCP_SPOT_EDGES)) e.mDrawSpotEdges(g, spot);
  if (mLayerOn(SCP_SPOT_INFLECTIONS)) e.mDrawSpotInflections(g, spot);
  // Lassos are drawn from their image pixels.
  if (mLayerOn(SCP_SPOT_LASSOS)) e.mDrawLassos(g, spot);
  if (mLayerOn(SCP_SPOT_TEST_LASSOS)) peak_draw_test_lassos(e, g, scp_own_spot(e, spot));
}

void CSpotCenterPanel::mMouseMoved(const Imgloc& point) {
  // With nothing to follow, or no graphics context to convert the point with, both pointers are
  // dropped and the spot layers go back to drawing every spot.
  if (!mFollowsMouse() || !m_window || !m_window->gc) {
    m_spotUnderMouse = m_previousSpot = nullptr;
    return;
  }
  m_previousSpot = m_spotUnderMouse;
  m_spotUnderMouse = m_engine->mFindNearestSpot(peak_window_to_engine(*m_engine, m_window, point), nullptr);
  // The whole window is redrawn, so this happens only when the nearest spot changes, not on each
  // motion event.
  if (m_spotUnderMouse != m_previousSpot) mRedrawWindow();
}

int CSpotCenterPanel::mDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* d = entry ? static_cast<CSpotCenterPanel*>(entry->owner) : nullptr;
  if (!event || !d) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    // Someone else took the handler off the window, so the dialog lets go of that window but stays
    // open.
    if (!d->m_closing) d->mForgetWindow();
  } else if (event->type == PE_REDRAW || event->type == PE_EXPOSE) {
    // Prefers the event's own context, then the window's; mDrawLayers returns at once if neither
    // exists.
    d->mDrawLayers(event->gc ? event->gc : event->window ? event->window->gc : nullptr);
  }
  return HANDLER_GO_ON;
}

int CSpotCenterPanel::mEventHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* d = entry ? static_cast<CSpotCenterPanel*>(entry->owner) : nullptr;
  if (event && d && !d->m_closing && event->type == PE_MOTION && event->window == d->m_window)
    d->mMouseMoved({event->x, event->y});
  return HANDLER_GO_ON;
}

void CSpotCenterPanel::mBuildControls() {
  mSetTitle(kScpTitle);
  PanelBuilder b(this);
  PanelBuilder settings = b.mAddFrame(SCP_FRAME, ROW_NEW);
  settings.mAddLabel(SCP_SENSITIVITY_LABEL, ROW_NEW, "Sensitivity");
  settings.mAddTextInput(SCP_SENSITIVITY, ROW_SAME, m_sensitivityText, sizeof m_sensitivityText, SCP_TEXT_CHARS);
  settings.mAddLabel(SCP_SIZE_SCALE_LABEL, ROW_NEW, "Size Scale");
  settings.mAddTextInput(SCP_SIZE_SCALE, ROW_SAME, m_sizeScaleText, sizeof m_sizeScaleText, SCP_TEXT_CHARS);
  settings.mAddLabel(SCP_WIDTH_LABEL, ROW_NEW, "Trace Width");
  // The radio idents must be consecutive and as many as the labels, because the ident offset
  // serves both as label index and as line width kind.
  for (int k = 0; k <= SCP_WIDTH_7 - SCP_WIDTH_1; ++k)
    settings.mAddRadioButton(SCP_WIDTH_1 + k, ROW_SAME, kScpWidthLabels[k], kScpRadioGroup, kScpWidthGroup);
  settings.mAddCheckBox(SCP_CALCULATE_LASSOS, ROW_NEW, "Calculate spot lassos", 0);
  PanelBuilder trace = b.mAddTitledFrame(SCP_TRACE_FRAME, ROW_NEW, "Trace", TITLED_FRAME_ETCHED);
  trace.mAddCheckBox(SCP_TRACE_PEAKS, ROW_NEW, "Peaks", kScpLayerGroup);
  trace.mAddCheckBox(SCP_TRACE_CHAINS, ROW_SAME, "Chains", kScpLayerGroup);
  trace.mAddCheckBox(SCP_TRACE_EDGES, ROW_NEW, "Edges", kScpLayerGroup);
  trace.mAddCheckBox(SCP_TRACE_INFLECTIONS, ROW_SAME, "Inflections", kScpLayerGroup);
  PanelBuilder spot = b.mAddTitledFrame(SCP_SPOT_FRAME, ROW_SAME, "Spot", TITLED_FRAME_ETCHED);
  spot.mAddCheckBox(SCP_SPOT_CENTERS, ROW_NEW, "Centers", kScpLayerGroup);
  spot.mAddCheckBox(SCP_SPOT_CENTROIDS, ROW_SAME, "Centroids", kScpLayerGroup);
  spot.mAddCheckBox(SCP_SPOT_EDGES, ROW_NEW, "Edges", kScpLayerGroup);
  spot.mAddCheckBox(SCP_SPOT_INFLECTIONS, ROW_SAME, "Inflections", kScpLayerGroup);
  spot.mAddCheckBox(SCP_SPOT_LASSOS, ROW_NEW, "Lassos", kScpLayerGroup);
  spot.mAddCheckBox(SCP_SPOT_TEST_LASSOS, ROW_SAME, "Test lassos", kScpLayerGroup);
  PanelBuilder buttons = b.mAddFrame(SCP_BUTTON_FRAME, ROW_NEW);
  buttons.mAddButton(SCP_TEST, ROW_NEW, "Test", kScpButtonGroup, kScpButtonMargin);
  buttons.mAddButton(SCP_PROCESS_PEAK, ROW_SAME, "Process peak", kScpButtonGroup, kScpButtonMargin,
                     SPOT_CENTER_PEAK_ICON);
  buttons.mAddButton(SCP_LASSO_SPOT, ROW_SAME, "Lasso spot", kScpButtonGroup, kScpButtonMargin,
                     SPOT_CENTER_LASSO_ICON);
  buttons.mAddDoneButton(SCP_DONE, ROW_SAME, kScpButtonGroup, kScpButtonMargin);
}

void CSpotCenterPanel::mWriteNumbers() {
  // One decimal is shown: a typed 2.34 appears as 2.3 after the next update, while m_sensitivity
  // stays 2.34 until the field is committed again.
  std::snprintf(m_sensitivityText, sizeof m_sensitivityText, "%.1f", double(m_sensitivity));
  std::snprintf(m_sizeScaleText, sizeof m_sizeScaleText, "%d", m_sizeScale);
}

void CSpotCenterPanel::mUpdateControls() {
  mWriteNumbers();
  // The text buffers are filled even before the panel is open; the elements can be redrawn only
  // once it is.
  if (!mGetRecord() || !panel_is_open(mGetRecord())) return;
  // The fields keep their places: only their text changed.
  panel_redraw_element(mGetRecord(), SCP_SENSITIVITY);
  panel_redraw_element(mGetRecord(), SCP_SIZE_SCALE);
  // Only the boxes whose state differs are drawn again.
  auto show = [this](int32_t ident, bool on) {
    if (mIsChecked(ident) != on) mSetChecked(ident, on);
  };
  show(SCP_WIDTH_1 + m_lineWidthKind, true);
  show(SCP_CALCULATE_LASSOS, m_calculateLassos);
  // SCP_SPOT_FRAME lies within the layer range but is a frame, not a check box, so it is skipped
  // here and in mOnControlEvent.
  for (int32_t ident = SCP_LAYER_FIRST; ident <= SCP_LAYER_LAST; ++ident)
    if (ident != SCP_SPOT_FRAME) show(ident, mLayerOn(ident));
}

int CSpotCenterPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t id = event.ident;
  if (id >= SCP_WIDTH_1 && id <= SCP_WIDTH_7) {
    // Width and the lasso setting are only stored here and take effect at the next Test, whereas a
    // layer change redraws at once.
    m_lineWidthKind = id - SCP_WIDTH_1;
  } else if (id == SCP_CALCULATE_LASSOS) {
    m_calculateLassos = mIsChecked(id);
  } else if (id >= SCP_LAYER_FIRST && id <= SCP_LAYER_LAST && id != SCP_SPOT_FRAME) {
    m_layers[id - SCP_LAYER_FIRST] = mIsChecked(id);
    if (!mFollowsMouse()) m_spotUnderMouse = m_previousSpot = nullptr;
    mInstallHandlers();
    mRedrawWindow();
  } else if (id == SCP_TEST) {
    mRunTest();
  } else if (id == SCP_PROCESS_PEAK) {
    // Nothing is processed yet: the button only puts the tool on the mouse, whose command then
    // arrives in spot_center_command.
    mouse_set_button_command(kScpFirstMouseRow, CMD_SPOT_CENTER_PEAK_TEST, kScpPeakToolLabel, 0, nullptr);
  } else if (id == SCP_LASSO_SPOT) {
    mouse_set_button_command(kScpFirstMouseRow, CMD_SPOT_CENTER_LASSO_TEST, kScpLassoToolLabel, 0, nullptr);
  } else if (id == SCP_DONE) {
    return mOnCloseRequest(event, placement);
  }
  return PANEL_GO_ON;
}

int CSpotCenterPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  char* end = nullptr;
  if (event.ident == SCP_SENSITIVITY) {
    const float v = std::strtof(m_sensitivityText, &end);
    // An end pointer still at the start means no number was read, and the earlier value stays.
    if (end != m_sensitivityText) m_sensitivity = v;
  } else if (event.ident == SCP_SIZE_SCALE) {
    const long v = std::strtol(m_sizeScaleText, &end, 10);
    // Clamped as a long before the narrowing: "300" becomes 255, "-5" becomes 0, and a number too
    // large for a long also ends at 255.
    if (end != m_sizeScaleText) m_sizeScale = int(std::clamp(v, 0L, long(kScpMaxSizeScale)));
  }
  return PANEL_GO_ON;
}

int spot_center_command(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  // A null record leaves the window null and is refused here, before record->code is read.
  if (!scp_image_item(window)) {
    scp_alert(kScpNeedsImage, nullptr, window);
    return -1;
  }
  if (CSpotCenterPanel* open = CSpotCenterPanel::mOpenDialog()) {
    if (record->code == CMD_SPOT_CENTER) {
      open->mRaiseWindow();
      return 0;
    }
    CSpotCenterPanel* d = CSpotCenterPanel::mFindForWindow(window);
    if (!d || !window->gc) return -1;
    const Imgloc point{record->x, record->y};
    if (record->code == CMD_SPOT_CENTER_PEAK_TEST) {
      // The point goes from window pixels to real coordinates and from there to image pixels,
      // since mProcessPeak works on the image and not on the zoomed or scrolled view.
      const Crdloc real = crd_pixel_to_real(point, window->gc->view.window);
      const Imgloc pixel = crd_real_to_pixel(real, window->gc->view.image);
      try {
        d->mEngine().mProcessPeak(d->mImage(), CImagePoint(pixel.x, pixel.y));
      } catch (const CTLException& e) {
        scp_alert(kScpTitle, e.text(), window);
        return -1;
      }
    } else {
      peak_lasso_spot_at(d->mEngine(), window, point);
    }
    return 0;
  }
  CSpotCenterPanel* d = nullptr;
  try {
    // If the constructor throws, d is still null and the delete does nothing. If mShowDefault
    // throws, the delete runs the destructor, which removes the handlers and the g_spot_center
    // entry. After success that entry keeps the dialog reachable.
    d = new CSpotCenterPanel(window, SCP_DEFAULT_SENSITIVITY, SCP_DEFAULT_LINE_WIDTH_KIND, false);
    d->mShowDefault();
  } catch (const CTLException& e) {
    delete d;
    scp_alert(kScpCannotStart, e.text(), window);
    return -1;
  } catch (const std::bad_alloc&) {
    delete d;
    scp_alert(kScpCannotStart, "Insufficient memory.", window);
    return -1;
  }
  return 0;
}

void spot_center_install() {
  // The two mouse tools also run in image document windows.
  skel_add_command_handler({CMD_SPOT_CENTER, &spot_center_command, CFR_EVERYBODY});
  for (int32_t code : {CMD_SPOT_CENTER_PEAK_TEST, CMD_SPOT_CENTER_LASSO_TEST})
    skel_add_command_handler({code, &spot_center_command, uint32_t{CFR_EVERYBODY} | FUN_MOUSE_IMAGE1});
}

// The destructor clears the pointer, so a second call deletes null, which does nothing.
void spot_center_reset() { delete g_spot_center.open; }
