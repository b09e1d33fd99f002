/*
 * Runs a trial detection on one window's pixels and keeps two results: the fitted spots, and a
 * peak analysis engine run again with the polarity that detection settled on. mDetect fills both,
 * and the draw handler and the pointer read-out work from them, so nothing is drawn or named
 * before a first successful run. The window calls the panel through handlers registered with the
 * panel as owner, which have to come off before the panel's memory goes. One static pointer to the
 * open panel joins the command, the reset and the class.
 */
#include "detection/detect_test_panel.h"

#include <cstdio>
#include <new>

#include "detection/detect_picks.h"
#include "detection/detect_wizard.h"
#include "detection/lasso_tracing.h"
#include "detection/peak_analysis.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_detection.h"
#include "detection/spot_dialogs.h"
#include "foundation/exceptions.h"
#include "foundation/xml_document.h"
#include "panels/panel_builder.h"
#include "window/commands/command_table.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/security_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kDtpTitle = "Detection Test Panel";
constexpr const char* kDtpNeedsGel = "The Detection Test Panel needs a gel: a scan, gel image or gel spots window.";
constexpr const char* kDtpCannotStart = "Unable to start the Detection Test Panel.";
constexpr int kDtpFieldChars = 8;
constexpr int kDtpLineWidth = 420;
constexpr int kDtpLayerGroup = 0;
constexpr int kDtpButtonGroup = 3;
constexpr int kDtpButtonMargin = 4;

// The panel sets and clears this pointer itself, in its constructor and destructor, so callers
// just test it for null.
struct DtpState {
  CDetectTestPanel* open = nullptr;
};
DtpState g_dtp;

}  // namespace

// Works on a copy of the wizard's current set, so values typed here do not reach the wizard. The
// throw for a window without pixels comes before the handlers and g_dtp.open are set; C++ runs no
// destructor after a throwing constructor, so nothing may need undoing at that point.
CDetectTestPanel::CDetectTestPanel(Gvrwin* window) : m_set(det_current_parameters()) {
  m_image = det_window_pixels(window);
  if (!m_image) throw CTLException("HA");
  m_window = window;
  // m_layers is indexed by identifier less DTP_LAYER_FIRST: DTP_CENTRES gives 115 - 111 = slot 4,
  // DTP_FITTED gives slot 6.
  m_layers[DTP_CENTRES - DTP_LAYER_FIRST] = true;
  m_layers[DTP_FITTED - DTP_LAYER_FIRST] = true;
  std::snprintf(m_sensitivityText, sizeof m_sensitivityText, "%g", double(m_set.sensitivity));
  std::snprintf(m_sizeScaleText, sizeof m_sizeScaleText, "%d", m_set.size_scale);
  std::snprintf(m_minPeakText, sizeof m_minPeakText, "%g", double(m_set.min_peak));
  std::snprintf(m_minDiameterText, sizeof m_minDiameterText, "%g", double(m_set.min_spot_diam_mm));
  mInstallHandlers();
  g_dtp.open = this;
}

CDetectTestPanel::~CDetectTestPanel() {
  // Set before the window is touched, so that a motion event delivered during the teardown stops
  // in mEventHandler and does not reach mPointerAt.
  m_closing = true;
  Gvrwin* w = m_window;
  m_window = nullptr;
  if (det_window_alive(w)) {
    // The handlers come off before the redraw; the other way round the redraw would call back into
    // a panel that is being destroyed.
    w->mRemoveEventHandler(&CDetectTestPanel::mEventHandler, this);
    w->mRemoveDrawHandler(&CDetectTestPanel::mDrawHandler, this);
    skel_redraw_all(w);
  }
  if (g_dtp.open == this) g_dtp.open = nullptr;
}

// The window drops its handlers when it shows something else or redraws
// from scratch; the panel puts them back before it draws again.
void CDetectTestPanel::mInstallHandlers() {
  if (!det_window_alive(m_window)) return;
  // Looking for the handler first makes this callable before each redraw without stacking a second
  // entry that would draw the layers twice.
  if (!m_window->mFindDrawHandler(&CDetectTestPanel::mDrawHandler, this))
    m_window->mAddDrawHandler(&CDetectTestPanel::mDrawHandler, this, 0);
  if (!m_window->mFindEventHandler(&CDetectTestPanel::mEventHandler, this))
    m_window->mPushEventHandler(&CDetectTestPanel::mEventHandler, this, 0);
}

CDetectTestPanel* CDetectTestPanel::mOpenPanel() { return g_dtp.open; }

bool CDetectTestPanel::mLayerOn(int32_t ident) const {
  // The range test comes before the index, so an identifier outside 111 to 117 reads as off and
  // does not reach the array.
  return ident >= DTP_LAYER_FIRST && ident <= DTP_LAYER_LAST && m_layers[ident - DTP_LAYER_FIRST];
}

void CDetectTestPanel::mBuildControls() {
  mSetTitle(kDtpTitle);
  PanelBuilder b(this);
  b.mAddLabel(DTP_SENSITIVITY_LABEL, ROW_NEW, "Sensitivity");
  // The buffers handed to the four inputs are the ones mDetect reads, so each field here must stay
  // paired with its attribute there.
  b.mAddTextInput(DTP_SENSITIVITY, ROW_SAME, m_sensitivityText, sizeof m_sensitivityText, kDtpFieldChars);
  b.mAddLabel(DTP_SIZE_SCALE_LABEL, ROW_SAME, "Size scale");
  b.mAddTextInput(DTP_SIZE_SCALE, ROW_SAME, m_sizeScaleText, sizeof m_sizeScaleText, kDtpFieldChars);
  b.mAddLabel(DTP_MIN_PEAK_LABEL, ROW_NEW, "Minimum peak");
  b.mAddTextInput(DTP_MIN_PEAK, ROW_SAME, m_minPeakText, sizeof m_minPeakText, kDtpFieldChars);
  b.mAddLabel(DTP_MIN_DIAMETER_LABEL, ROW_SAME, "Minimum diameter (mm)");
  b.mAddTextInput(DTP_MIN_DIAMETER, ROW_SAME, m_minDiameterText, sizeof m_minDiameterText, kDtpFieldChars);
  PanelBuilder layers = b.mAddTitledFrame(DTP_LAYER_FRAME, ROW_NEW, "Show", TITLED_FRAME_ETCHED);
  layers.mAddCheckBox(DTP_PEAKS, ROW_NEW, "Peaks", kDtpLayerGroup);
  layers.mAddCheckBox(DTP_CHAINS, ROW_SAME, "Chains", kDtpLayerGroup);
  layers.mAddCheckBox(DTP_EDGES, ROW_SAME, "Edges", kDtpLayerGroup);
  layers.mAddCheckBox(DTP_INFLECTIONS, ROW_SAME, "Inflections", kDtpLayerGroup);
  layers.mAddCheckBox(DTP_CENTRES, ROW_NEW, "Centres", kDtpLayerGroup);
  layers.mAddCheckBox(DTP_CENTROIDS, ROW_SAME, "Centroids", kDtpLayerGroup);
  layers.mAddCheckBox(DTP_FITTED, ROW_SAME, "Fitted spots", kDtpLayerGroup);
  for (int32_t ident : {DTP_COUNTS, DTP_READOUT}) b.mAddValueLabel(ident, ROW_NEW, "", 0)->fixed_width = kDtpLineWidth;
  PanelBuilder buttons = b.mAddFrame(0, ROW_NEW);
  buttons.mAddButton(DTP_DETECT, ROW_NEW, "Detect", kDtpButtonGroup, kDtpButtonMargin);
  buttons.mAddDoneButton(DTP_DONE, ROW_SAME, kDtpButtonGroup, kDtpButtonMargin);
}

void CDetectTestPanel::mAfterOpen() {
  // Carries the layers switched on by the constructor into the check boxes. Afterwards
  // mOnControlEvent copies the other way, and the drawing reads m_layers, not the boxes.
  for (int32_t ident = DTP_LAYER_FIRST; ident <= DTP_LAYER_LAST; ++ident)
    if (mLayerOn(ident)) mSetChecked(ident, true);
}

// Stores the value first, so mCounts and mReadout answer even while there is no panel record; the
// element is redrawn only when the panel is open.
void CDetectTestPanel::mSetLine(std::string* text, int32_t ident, const std::string& value) {
  *text = value;
  pnl* record = mGetRecord();
  if (pel* line = record ? panel_find_pel(record, ident) : nullptr) line->mSetText(value.c_str());
  if (record && panel_is_open(record)) panel_redraw_element(record, ident);
}

// Builds the engine and the spots as locals and moves them into the members at the end, so a
// failed run leaves the last good results on the window. m_set and m_spotUnderCursor change
// earlier, once the fields have been read.
bool CDetectTestPanel::mDetect() {
  if (!det_window_alive(m_window)) {
    mSetLine(&m_counts, DTP_COUNTS, "The panel's window is gone.");
    return false;
  }
  XMLDocNode fields(kDetParamsElement);
  fields.mSetAttribute("sensitivity", std::string(m_sensitivityText));
  fields.mSetAttribute("size_scale", std::string(m_sizeScaleText));
  fields.mSetAttribute("min_peak", std::string(m_minPeakText));
  fields.mSetAttribute("min_spot_diam_mm", std::string(m_minDiameterText));
  // Reading into a copy keeps m_set whole when a field is refused.
  DetectionParameters set = m_set;
  std::string error;
  if (!set.mReadNode(fields, &error)) {
    mSetLine(&m_counts, DTP_COUNTS, error);
    return false;
  }
  m_set = set;
  m_spotUnderCursor = -1;
  // The engine uses image coordinates, as the fitted spots do, which lets mPointerAt convert a
  // point through the engine and then search m_spots with it.
  auto engine = std::make_unique<PeakAnalysis>(PEAK_COORDS_IMAGE);
  GelSpotsPtr spots(gsp_create());
  // Starts as failure, so a null spots object ends in the same message as a detection or peak
  // analysis that fails.
  int fitted = -1;
  try {
    // The stages shown are those of the detection's own peak analysis: with
    // the polarity the detection took.
    DetectionOutcome outcome;
    if (spots) fitted = det_detect_spots_in_image(*m_image, nullptr, DET_MODE_WHOLE_IMAGE, m_set, spots.get(), &outcome);
    // The polarity found goes into a copy, so m_set keeps the user's setting for the next Detect.
    DetectionParameters taken = m_set;
    taken.polarity = outcome.polarity;
    if (fitted >= 0 && det_run_peak_analysis(*engine, *m_image, nullptr, DET_MODE_WHOLE_IMAGE, taken) != 0) fitted = -1;
  } catch (const CTLException& e) {
    mSetLine(&m_counts, DTP_COUNTS, e.text());
    return false;
  }
  if (fitted < 0) {
    mSetLine(&m_counts, DTP_COUNTS, "The detection failed.");
    return false;
  }
  // Indexed while still local, so m_spots is never in place without its index.
  gsp_build_xindex(spots.get());
  m_engine = std::move(engine);
  m_spots = std::move(spots);
  char text[DTP_LINE_SIZE];
  std::snprintf(text, sizeof text, "%u peak analysis spots, %d fitted spots.", m_engine->mSpotCount(), fitted);
  mSetLine(&m_counts, DTP_COUNTS, text);
  mRedrawWindow();
  return true;
}

void CDetectTestPanel::mPointerAt(const Imgloc& window_point) {
  if (!det_window_alive(m_window) || !m_spots || !m_engine) return;
  const CRealPoint at = peak_window_to_engine(*m_engine, m_window, window_point);
  const int i = gsp_find_nearest_spot(m_spots.get(), at.m_x, at.m_y, kGspNearDistance, kGspNearDistance, GSP_VALID, 0);
  // Motion events come in quick succession, so an unchanged spot costs no new text. The test for
  // an empty read-out lets the first "No spot near the cursor." through, when both indices are -1.
  if (i == m_spotUnderCursor && !m_readout.empty()) return;
  m_spotUnderCursor = i;
  if (i < 0) {
    mSetLine(&m_readout, DTP_READOUT, "No spot near the cursor.");
    return;
  }
  const GelSpots& gs = *m_spots;
  char text[DTP_LINE_SIZE];
  std::snprintf(text, sizeof text, "Spot %d at (%.1f, %.1f): height %.0f, widths %.2f x %.2f, quantity %.0f", i,
                double(gs.xcrd[i]), double(gs.ycrd[i]), double(gs.hgt[i]), double(gs.xsig[i]), double(gs.ysig[i]),
                double(gs.bstdpm[i]));
  mSetLine(&m_readout, DTP_READOUT, text);
}

void CDetectTestPanel::mDrawLayers(vgc* g) {
  if (!g || !m_engine) return;
  // The window's world counts the image's own units: the engine's points
  // and the spots' centres are drawn as they are.
  const PeakAnalysis& e = *m_engine;
  // Later layers lie over earlier ones, which puts the crosshairs of the fitted spots on top.
  if (mLayerOn(DTP_PEAKS)) e.mDrawPeaks(g);
  if (mLayerOn(DTP_CHAINS)) e.mDrawChains(g);
  if (mLayerOn(DTP_EDGES)) e.mDrawEdges(g);
  if (mLayerOn(DTP_INFLECTIONS)) e.mDrawInflections(g);
  if (mLayerOn(DTP_CENTRES)) e.mDrawCentres(g, nullptr);
  if (mLayerOn(DTP_CENTROIDS)) e.mDrawCentroids(g, nullptr);
  if (mLayerOn(DTP_FITTED) && m_spots)
    for (int i = 0; i < m_spots->totspots; ++i) gsp_draw_spot_crosshair(m_spots.get(), g, i);
}

void CDetectTestPanel::mRedrawWindow() {
  if (!det_window_alive(m_window)) return;
  // The redraw is what calls mDrawHandler, so handlers the window has dropped must be back before
  // it.
  mInstallHandlers();
  skel_redraw_all(m_window);
}

int CDetectTestPanel::mDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  // The handler is static and finds its panel through the owner that mInstallHandlers registered.
  auto* p = entry ? static_cast<CDetectTestPanel*>(entry->owner) : nullptr;
  if (!event || !p) return HANDLER_GO_ON;
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE) {
    // Prefers the event's own drawing context, then the window's; with neither, mDrawLayers gets
    // null and returns.
    p->mDrawLayers(event->gc ? event->gc : event->window ? event->window->gc : nullptr);
  }
  return HANDLER_GO_ON;
}

int CDetectTestPanel::mEventHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* p = entry ? static_cast<CDetectTestPanel*>(entry->owner) : nullptr;
  if (event && p && !p->m_closing && event->type == PE_MOTION && event->window == p->m_window)
    p->mPointerAt({event->x, event->y});
  return HANDLER_GO_ON;
}

int CDetectTestPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t id = event.ident;
  if (id >= DTP_LAYER_FIRST && id <= DTP_LAYER_LAST) {
    // Stored before the redraw, because mDrawLayers looks at m_layers.
    m_layers[id - DTP_LAYER_FIRST] = mIsChecked(id);
    mRedrawWindow();
  } else if (id == DTP_DETECT) {
    // The result can be dropped: mDetect writes success and failure alike to the counts line.
    mDetect();
  } else if (id == DTP_DONE) {
    return mOnCloseRequest(event, placement);
  }
  return PANEL_GO_ON;
}

int cmd_detection_test_panel(CommandRecord* record) {
  Gvrwin* window = record ? record->window : nullptr;
  // An open panel is raised and stays on the window it was opened for, even when the command comes
  // from another.
  if (CDetectTestPanel* open = g_dtp.open) {
    open->mRaiseWindow();
    return 0;
  }
  CDetectTestPanel* panel = nullptr;
  try {
    panel = new CDetectTestPanel(window);
    panel->mShowDefault();
  } catch (const CTLException&) {
    // When the constructor threw, panel is still null and the delete does nothing; when
    // mShowDefault threw, the delete takes the handlers off and clears g_dtp.open.
    delete panel;
    gsp_dialogs().mAlert(ALERT_ALERT, kDtpCannotStart, kDtpNeedsGel, nullptr);
    return -1;
  } catch (const std::bad_alloc&) {
    delete panel;
    gsp_dialogs().mAlert(ALERT_ALERT, kDtpCannotStart, "Insufficient memory.", nullptr);
    return -1;
  }
  return 0;
}

void det_install_test_panel() {
  skel_add_command_handler({DET_CMD_DETECTION_TEST_PANEL, &cmd_detection_test_panel, CFR_EVERYBODY});
}

// The destructor clears the pointer and deleting null does nothing, so this may be called
// repeatedly.
void det_test_panel_reset() { delete g_dtp.open; }
