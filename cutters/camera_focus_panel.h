// The focus run's panel: live images of the camera's focus window with an
// optional grid, their histogram, the focus measure (levels), the ceiling,
// the target and the exposure, which the user may type; a toggle that
// shows and restarts the exposure search, Done and Help.
#pragma once
#include <array>
#include <cstdint>

#include "panels/panel_base.h"

class CCameraControl;
class ImageAccess;

enum : int32_t {
  FOCUS_EXPOSURE_FRAME = 101,
  FOCUS_FOCUS_FRAME = 104,
  FOCUS_BUTTON_FRAME = 105,
  FOCUS_TIME_LABEL = 106,
  FOCUS_TIME = 107,
  FOCUS_CEILING_LABEL = 110,
  FOCUS_CEILING = 111,
  FOCUS_TARGET_LABEL = 112,
  FOCUS_TARGET = 113,
  FOCUS_AUTO_EXPOSE = 114,
  FOCUS_LEVELS_LABEL = 115,
  FOCUS_LEVELS = 116,
  FOCUS_SHOW_GRID = 117,
  FOCUS_HISTOGRAM = 118,
  FOCUS_IMAGE = 119,
  FOCUS_DONE = 120,
  FOCUS_HELP = 121,
};

class CCameraFocusPanel : public CPanel {
 public:
  static constexpr int kHelpTopic = 65002;
  static constexpr int kGridLines = 5;
  static constexpr int kGridColours[2] = {221, 224};

  CCameraFocusPanel(CCameraControl* control, uint16_t target);
  ~CCameraFocusPanel() override;

  // The side of the image view: 400 pixels on a screen up to 800 high, 500
  // up to 900, 600 above; the histogram is as wide and a sixth as high.
  static int sViewSide(int screen_height);

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The image the views show (null: none), not owned.
  void mShowImage(ImageAccess* image) { m_image = image; }
  bool mShowsGrid() const { return m_grid; }
  // Draws the views (their drawing events).
  void mDrawImage(vgc* g);
  void mDrawHistogram(vgc* g);
  // The colour tag the grid takes at its next drawing.
  int mNextGridColour() const { return kGridColours[m_gridColour]; }

 private:
  static constexpr int kFieldChars = 7;
  CCameraControl* m_control;  // not owned
  uint16_t m_target;
  ImageAccess* m_image = nullptr;
  bool m_grid = true;
  int m_gridColour = 0;
  int m_side;
  std::array<char, kFieldChars + 1> m_levelsText{}, m_ceilingText{}, m_targetText{}, m_exposureText{};
};
