// The detection test panel ("Detection Test Panel...", developer command
// 3140): a developer's view of what a detection does on the gel of an
// image window. Detect runs the detection on the window's gel image (or
// scan) with the panel's settings, keeping the peak analysis's stages,
// which it draws over the window with the engine's own drawing operations
// as the user checks them, and the fitted spots; a read-out names the
// fitted spot nearest the cursor. Nothing is added to the workset. At most
// one panel is open; it lives until Done, its close box or the loss of its
// window.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "detection/detection_parameters.h"
#include "detection/gel_spots.h"
#include "panels/panel_base.h"

class Gvrwin;
class ImageAccess;
class PeakAnalysis;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

constexpr int32_t DET_CMD_DETECTION_TEST_PANEL = 3140;

enum : int32_t {
  DTP_SENSITIVITY_LABEL = 101,
  DTP_SENSITIVITY = 102,
  DTP_SIZE_SCALE_LABEL = 103,
  DTP_SIZE_SCALE = 104,
  DTP_MIN_PEAK_LABEL = 105,
  DTP_MIN_PEAK = 106,
  DTP_MIN_DIAMETER_LABEL = 107,
  DTP_MIN_DIAMETER = 108,
  DTP_LAYER_FRAME = 110,
  DTP_PEAKS = 111,  // the layers, in the order they are drawn
  DTP_CHAINS = 112,
  DTP_EDGES = 113,
  DTP_INFLECTIONS = 114,
  DTP_CENTRES = 115,
  DTP_CENTROIDS = 116,
  DTP_FITTED = 117,
  DTP_COUNTS = 120,
  DTP_READOUT = 121,
  DTP_DETECT = 130,
  DTP_DONE = 131,
};
constexpr int32_t DTP_LAYER_FIRST = DTP_PEAKS;
constexpr int32_t DTP_LAYER_LAST = DTP_FITTED;
constexpr int DTP_TEXT_SIZE = 32;
constexpr int DTP_LINE_SIZE = 160;

class CDetectTestPanel : public CPanel {
 public:
  // Takes the window's gel (CTLException "HA" without one) and draws over
  // the window until it closes.
  explicit CDetectTestPanel(Gvrwin* window);
  ~CDetectTestPanel() override;

  static CDetectTestPanel* mOpenPanel();

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // Detect: the peak analysis and the fits of the whole gel with the
  // fields' settings; false (with the read-out saying why) when a field
  // does not read or the gel cannot be read.
  bool mDetect();
  // The read-out for a window point (y up): the fitted spot nearest it.
  void mPointerAt(const Imgloc& window_point);
  void mDrawLayers(vgc* g);

  bool mLayerOn(int32_t ident) const;
  Gvrwin* mWindow() const { return m_window; }
  const PeakAnalysis* mEngine() const { return m_engine.get(); }
  const GelSpots* mSpots() const { return m_spots.get(); }
  const std::string& mCounts() const { return m_counts; }
  const std::string& mReadout() const { return m_readout; }
  // The fitted spot the read-out names, or -1.
  int mSpotUnderCursor() const { return m_spotUnderCursor; }

  static int mDrawHandler(PanelEvent* event, HandlerEntry* entry);
  static int mEventHandler(PanelEvent* event, HandlerEntry* entry);

 private:
  void mSetLine(std::string* text, int32_t ident, const std::string& value);
  void mInstallHandlers();
  void mRedrawWindow();

  Gvrwin* m_window = nullptr;
  std::unique_ptr<ImageAccess> m_image;
  std::unique_ptr<PeakAnalysis> m_engine;
  GelSpotsPtr m_spots;
  DetectionParameters m_set;
  bool m_layers[DTP_LAYER_LAST - DTP_LAYER_FIRST + 1] = {};
  int m_spotUnderCursor = -1;
  bool m_closing = false;
  std::string m_counts, m_readout;
  char m_sensitivityText[DTP_TEXT_SIZE] = {};
  char m_sizeScaleText[DTP_TEXT_SIZE] = {};
  char m_minPeakText[DTP_TEXT_SIZE] = {};
  char m_minDiameterText[DTP_TEXT_SIZE] = {};
};

// 3140: opens the panel on the command's window, or raises the open one.
int cmd_detection_test_panel(CommandRecord* record);
void det_install_test_panel();
// Closes the open panel (tests, shutdown).
void det_test_panel_reset();
