// The display transform panel of an image window ("Transform..."): the
// histogram of the visible image with the contrast limits marked on it,
// the low and high limits in pixel values, gamma and "Invert display" (the
// INVERTED option: light where the scan was dark); Auto takes the limits
// from the visible image, Full Range shows every value. Apply and OK merge
// the values into the window's slot, which redraws; Cancel gives the slot
// back the state it had when the panel opened.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/image_state.h"
#include "panels/panel_base.h"

class Gvrwin;
class ImageAccess;
class ImageHistogram;
struct vgc;

enum : int32_t {
  TRANSFORM_HISTOGRAM = 101,
  TRANSFORM_LOW = 102,
  TRANSFORM_HIGH = 103,
  TRANSFORM_GAMMA = 104,
  TRANSFORM_INVERT = 105,
  TRANSFORM_AUTO = 107,
  TRANSFORM_FULL_RANGE = 108,
  TRANSFORM_CANCEL = 109,
  TRANSFORM_APPLY = 110,
  TRANSFORM_OK = 111,
  TRANSFORM_RANGE_LABEL = 112,
};

class CTransformPanel : public CPanel {
 public:
  // The panel of the window's current slot; throws CTLException when the
  // window shows no image.
  explicit CTransformPanel(Gvrwin* window);
  ~CTransformPanel() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Runs the panel modally over the window; true when a state was applied
  // and kept.
  bool mRun();

  // The fields, as the user types them.
  void mSetFields(const std::string& low, const std::string& high, const std::string& gamma);
  void mSetInvert(bool on) { m_invert = on; }
  const char* mLowText() const { return m_low; }
  const char* mHighText() const { return m_high; }
  const char* mGammaText() const { return m_gamma; }
  bool mInvert() const { return m_invert; }

  // Checks the fields (an alert at the placement names what is wrong) and
  // merges them into the slot, which redraws; false when refused.
  bool mApply(const PlacementDesc& placement);
  // The limits of the visible image's histogram, applied.
  bool mAuto(const PlacementDesc& placement);
  // The limits 0 and the range top, applied.
  bool mFullRange(const PlacementDesc& placement);
  // The state the slot had when the panel was made.
  void mRestore();

  // The range top of the image (the highest value the limits may take).
  uint32_t mRangeTop() const { return m_top; }
  void mDrawHistogram(vgc* g);

 private:
  void mFillFields(const ImgState& state);
  void mShowFields();
  bool mMerge(const ImgState& state);

  Gvrwin* m_window;
  ImageAccess* m_access;
  int m_slot;
  uint32_t m_top;
  ImgState m_original;
  bool m_applied = false;
  std::unique_ptr<ImageHistogram> m_histogram;
  char m_low[16] = {}, m_high[16] = {}, m_gamma[16] = {};
  std::string m_range_text;
  bool m_invert = false;
};
