// The filter wizard (4134, "Filter Wizard..."): a modeless panel tied to
// one image window that asks what noise a background region shows, which
// shape the density histogram of the visible image has and how large the
// noise features are, names the neighbourhood filter that fits and runs it
// on the window with OK. It goes with OK, Cancel or its image window.
#pragma once
#include <cstdint>
#include <memory>

#include "panels/panel_base.h"

class Gvrwin;
class ImageAccess;
class ImageHistogram;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

enum : int32_t { CMD_FILTER_WIZARD = 4134 };

// Control idents.
enum : int32_t {
  FWZ_NOISE_FRAME = 100,
  FWZ_NOISE_TEXT = 101,
  FWZ_PEPPER = 103,
  FWZ_SALT = 104,
  FWZ_SHAPE_TEXT = 107,
  FWZ_GAUSSIAN = 109,
  FWZ_GAUSSIAN_OUTLIER = 111,
  FWZ_UNIFORM = 113,
  FWZ_OUTLIER = 115,
  FWZ_HISTOGRAM_LABEL = 117,
  FWZ_HISTOGRAM = 118,
  FWZ_SIZE_FRAME = 119,
  FWZ_SIZE_TEXT = 120,
  FWZ_SIZE_3X3 = 122,
  FWZ_SIZE_9X9 = 125,
  FWZ_SELECTED_LABEL = 127,
  FWZ_SELECTED = 128,
  FWZ_OK = 130,
  FWZ_CANCEL = 131,
  FWZ_HELP = 132,
};

// The histogram shapes the user can pick.
enum : int {
  FWZ_SHAPE_OUTLIER = 1,
  FWZ_SHAPE_GAUSSIAN = 2,
  FWZ_SHAPE_GAUSSIAN_OUTLIER = 3,
  FWZ_SHAPE_UNIFORM = 4,
};

// The noise class of the answers (the filter value of filter_code_lookup):
// median for outliers and salt with pepper, weighted mean for a spread
// histogram, power mean without pepper, contra-harmonic mean for pepper
// alone.
int filter_wizard_noise_class(int shape, bool pepper, bool salt);

// The histogram window's size.
constexpr int kFwzHistogramWidth = 400;
constexpr int kFwzHistogramHeight = 100;
constexpr int kFwzNameSize = 41;  // 40 characters

class CFilterWizard : public CPanel {
 public:
  // CTLException when the window or its current item is missing. The code
  // is the opening command's (the wizard's own).
  CFilterWizard(Gvrwin* window, int32_t function_code);
  ~CFilterWizard() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The answers and what they choose.
  void mSetNoise(bool pepper, bool salt);
  void mSetShape(int shape);
  void mSetSize(int size);
  int mNoiseClass() const { return m_noiseClass; }
  int32_t mFilterCode() const { return m_filterCode; }
  const char* mFilterName() const { return m_filterName; }
  float mLowFraction() const { return m_low; }
  float mHighFraction() const { return m_high; }
  Gvrwin* mWindow() const { return m_window; }

  static int mWindowHandler(PanelEvent* event, HandlerEntry* entry);
  static int mHistogramDraw(PanelEvent* event, HandlerEntry* entry);

 private:
  void mChooseFilter();
  // Counts the visible part of the image again and redraws the histogram.
  void mRecountVisible();
  void mShowRange();
  void mWindowGone();

  Gvrwin* m_window = nullptr;
  std::unique_ptr<ImageAccess> m_image;
  std::unique_ptr<ImageHistogram> m_histogram;
  float m_low = 0, m_high = 1;
  bool m_pepper = true, m_salt = true;
  int m_shape = FWZ_SHAPE_OUTLIER;
  int m_size = 1;
  int m_noiseClass = 0;
  int32_t m_filterCode = 0;
  char m_filterName[kFwzNameSize] = {};
};

int cmd_filter_wizard(CommandRecord* record);
void filter_wizard_install();
