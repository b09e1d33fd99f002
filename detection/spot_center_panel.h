// The spot centre test dialog ("Spot Center Test"): a developer's panel for
// tuning the peak analysis on one image window. It runs the analysis with
// its own sensitivity, size scale and line width, draws the stages the user
// checks over the window, and offers two mouse tools: the line peak search
// run again at a clicked peak, and the lasso traced round a clicked spot.
// At most one dialog is open; it lives until Done, its close box or the
// loss of its image item.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/panel_base.h"

class Gvrwin;
class ImageAccess;
class PeakAnalysis;
class PeakAnalysisSpot;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

// The developer commands that open the dialog and its two mouse tools.
enum : int32_t {
  CMD_SPOT_CENTER = 150,
  CMD_SPOT_CENTER_PEAK_TEST = 151,
  CMD_SPOT_CENTER_LASSO_TEST = 152,
};
// The icons of the two mouse tools.
constexpr int SPOT_CENTER_PEAK_ICON = 254;
constexpr int SPOT_CENTER_LASSO_ICON = 293;

// Control idents, in the order they are built.
enum : int32_t {
  SCP_FRAME = 101,
  SCP_SENSITIVITY_LABEL = 102,
  SCP_SENSITIVITY = 103,
  SCP_SIZE_SCALE_LABEL = 104,
  SCP_SIZE_SCALE = 105,
  SCP_WIDTH_LABEL = 106,
  SCP_WIDTH_1 = 107,  // to 110: widths 1, 3, 5, 7 (line-width kinds 0 to 3)
  SCP_WIDTH_7 = 110,
  SCP_CALCULATE_LASSOS = 117,
  SCP_TRACE_FRAME = 118,
  SCP_TRACE_PEAKS = 119,
  SCP_TRACE_CHAINS = 120,
  SCP_TRACE_EDGES = 121,
  SCP_TRACE_INFLECTIONS = 122,
  SCP_SPOT_FRAME = 123,
  SCP_SPOT_CENTERS = 124,
  SCP_SPOT_CENTROIDS = 125,
  SCP_SPOT_EDGES = 126,
  SCP_SPOT_INFLECTIONS = 127,
  SCP_SPOT_LASSOS = 128,
  SCP_SPOT_TEST_LASSOS = 129,
  SCP_BUTTON_FRAME = 130,
  SCP_TEST = 131,
  SCP_PROCESS_PEAK = 132,
  SCP_LASSO_SPOT = 133,
  SCP_DONE = 134,
};
constexpr int SCP_LAYER_FIRST = SCP_TRACE_PEAKS;
constexpr int SCP_LAYER_LAST = SCP_SPOT_TEST_LASSOS;
constexpr int SCP_LAYER_COUNT = SCP_LAYER_LAST - SCP_LAYER_FIRST + 1;  // frame 123 among them

// The settings the opening command starts with.
constexpr float SCP_DEFAULT_SENSITIVITY = 10.0f;
constexpr int SCP_DEFAULT_SIZE_SCALE = 3;
constexpr int SCP_DEFAULT_LINE_WIDTH_KIND = 1;
constexpr int SCP_TEXT_SIZE = 32;
constexpr int SCP_TEXT_CHARS = 6;

class CSpotCenterPanel : public CPanel {
 public:
  // Takes the window's image item (CTLException without one) under a watch,
  // an access object over it and an engine in image units, and installs
  // its handlers on the window.
  CSpotCenterPanel(Gvrwin* window, float sensitivity, int line_width_kind, bool invert);
  ~CSpotCenterPanel() override;

  // The open dialog, or null.
  static CSpotCenterPanel* mOpenDialog();
  // The dialog that serves the window (through its draw handler or the
  // watch on the window's image item); null after the alert "The Spot
  // Center Dialog must be running." when there is none.
  static CSpotCenterPanel* mFindForWindow(Gvrwin* window);

  void mInstallHandlers();
  // "Test": the analysis run again over the window's view.
  void mRunTest();

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The layers checked, drawn in their table order.
  void mDrawLayers(vgc* g);
  // A motion of the mouse over the window (window pixels, y up).
  void mMouseMoved(const Imgloc& point);

  Gvrwin* mWindow() const { return m_window; }
  Wsitem* mItem() const { return m_imageItem; }
  PeakAnalysis& mEngine() const { return *m_engine; }
  ImageAccess& mImage() const { return *m_image; }
  const PeakAnalysisSpot* mSpotUnderMouse() const { return m_spotUnderMouse; }
  bool mLayerOn(int32_t ident) const;
  float mSensitivity() const { return m_sensitivity; }
  int mSizeScale() const { return m_sizeScale; }
  int mLineWidthKind() const { return m_lineWidthKind; }
  bool mCalculatesLassos() const { return m_calculateLassos; }

  static int mDrawHandler(PanelEvent* event, HandlerEntry* entry);
  static int mEventHandler(PanelEvent* event, HandlerEntry* entry);

 private:
  void mWriteNumbers();
  void mForgetWindow();
  void mRedrawWindow();
  // The spot layers that draw one spot while the mouse is over it.
  bool mFollowsMouse() const;

  Gvrwin* m_window = nullptr;
  Wsitem* m_imageItem = nullptr;
  std::unique_ptr<ImageAccess> m_image;
  std::unique_ptr<PeakAnalysis> m_engine;
  float m_sensitivity = SCP_DEFAULT_SENSITIVITY;
  int m_sizeScale = SCP_DEFAULT_SIZE_SCALE;
  int m_lineWidthKind = SCP_DEFAULT_LINE_WIDTH_KIND;
  bool m_invert = false;
  bool m_calculateLassos = false;
  bool m_layers[SCP_LAYER_COUNT] = {};
  const PeakAnalysisSpot* m_spotUnderMouse = nullptr;
  const PeakAnalysisSpot* m_previousSpot = nullptr;
  bool m_closing = false;
  char m_sensitivityText[SCP_TEXT_SIZE] = {};
  char m_sizeScaleText[SCP_TEXT_SIZE] = {};
};

// The handler of commands 150 to 152: opens the dialog (or raises it), or
// runs a mouse tool at the command's point when it is open.
int spot_center_command(CommandRecord* record);
// Adds the three commands to the command table.
void spot_center_install();
// Closes the open dialog (tests, shutdown).
void spot_center_reset();
