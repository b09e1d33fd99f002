// The panel a cutter shows after a run to photograph the filled microtiter
// plate on the stage ("Image Microtiter Plate"): the user checks that every
// used well got its gel plug, then asks for re-cuts (the plate image stays
// open in a window of its own meanwhile) or finishes.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class CSpotCutter;
class Gvrwin;
class Wsitem;
struct ControlEvent;
struct PlacementDesc;

enum : int32_t {
  MTP_SETUP_FRAME = 101,
  MTP_SETUP_WARNING = 102,
  MTP_SETUP_TEXT = 103,
  MTP_ACQUIRE = 104,
  MTP_EXAMINE_FRAME = 105,
  MTP_EXAMINE_TEXT = 106,
  MTP_IMAGE = 111,
  MTP_VIEW_COMMANDS = 112,  // the first of the six image commands' buttons
  MTP_ACTION_FRAME = 120,
  MTP_ACTION_TEXT = 121,
  MTP_RECUT = 122,
  MTP_NO_RECUT = 123,
};

inline constexpr const char* kMtpPanelTitle = "Image Microtiter Plate";
inline constexpr const char* kMtpImageName = "MTP Image";
inline constexpr const char* kMtpRemovePlateText = "Remove Microtiter Plate";
// The results: re-cuts asked for, or done.
constexpr int kMtpResultRecut = 0;
constexpr int kMtpResultDone = 1;

class CSpotCutterImageMTPPanel : public CPanel {
 public:
  // The commands are queued as the user answers; a close command of 0
  // queues nothing when the window closes the panel.
  CSpotCutterImageMTPPanel(CSpotCutter* cutter, int32_t value, int32_t recut_command, int32_t no_recut_command,
                           int32_t close_command);
  ~CSpotCutterImageMTPPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Home, doors, the old image dropped, a new one taken and shown. Cutter
  // failures pass to the caller (the old image is gone then).
  void mAcquire();
  // The plate image handed to a document window of its own, remembered
  // for the whole program (only when there is an image).
  void mKeepImageWindow();

  Wsitem* mImage() const { return m_image; }
  Gvrwin* mImageWindow() const { return m_window; }
  int32_t mValue() const { return m_value; }
  int mResult() const { return m_result; }

  // The remembered plate-image window: placed on a screen rectangle,
  // raised, closed; each does nothing when there is none.
  static Gvrwin* sMtpImageWindow();
  static void sPlaceMtpImageWindow(const Imgbox& rectangle);
  static void sRaiseMtpImageWindow();
  static void sCloseMtpImageWindow();

 private:
  void mDropImage();
  void mFinish(bool recut);
  void mQueue(int32_t code);

  CSpotCutter* m_cutter;  // not owned
  int32_t m_value;
  int32_t m_recutCommand;
  int32_t m_noRecutCommand;
  int32_t m_closeCommand;
  int m_result = kMtpResultDone;
  Wsitem* m_image = nullptr;  // owned until handed to its own window
  Gvrwin* m_window = nullptr;
};
