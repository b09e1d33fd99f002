// Loading gels on the cutter stage: the panel that asks the user to put one
// gel, or up to four at once, on the stage and to take (or, for developers,
// load) one camera image of it, with the rules of a placement run that
// decide how many gels go on the stage together and which area of the
// stage is hydrated before cutting.
//
// Quadrants of the stage: 0 upper left, 1 upper right, 2 lower left, 3 lower
// right (as the camera image shows them, row 0 at the top).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class CPanelComponent;
class ImageAccess;
class Wsitem;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

constexpr int kGelLoadingMaxGels = 4;

// One gel to be placed: its name, its analysis image (not owned; none draws
// the name only), its stage quadrant and its physical size in millimetres.
struct GelLoadingGel {
  std::string name;
  Wsitem* image = nullptr;
  int quadrant = 0;
  CRealSize size_mm;
};

// ---- the rules of a placement run ----

// Whether gels may share the stage: more than one gel waiting, and the
// largest of them less than half the cutting area in both directions.
bool gel_loading_fits_several(const std::vector<GelLoadingGel>& gels, const CRealSize& cutting_area_mm);
// The next batch: the indices of the gels not yet placed, in order, at most
// kGelLoadingMaxGels of them, or only the first when several is false.
std::vector<int> gel_loading_next_batch(const std::vector<bool>& placed, bool several);
// The stage area to hydrate: the centre of the cutting area grown to take
// in every placed gel's data box (stage millimetres, top above bottom), or
// the whole cutting area when no gel is placed.
CRealRect gel_loading_hydration_area(const CRealRect& cutting_area, const std::vector<CRealRect>& data_boxes);

// ---- the panel's layout ----

enum : int32_t {
  GLP_STEP1_FRAME = 102,
  GLP_ANALYSIS_FRAME = 104,
  GLP_INSTRUCTION = 105,
  GLP_ANALYSIS_VIEW = 106,
  GLP_STAGE_FRAME = 107,
  GLP_STAGE_VIEW = 108,
  GLP_STEP2_FRAME = 111,
  GLP_ACQUIRE = 113,
  GLP_LOAD = 114,
  GLP_LIGHT_FRAME = 115,
  GLP_DISPLAY_FRAME = 116,
  GLP_SHOW_ANALYSIS = 117,
  GLP_SHOW_STAGE = 118,
  GLP_PROCEED = 120,
  GLP_SAVE_IMAGE = 121,
  GLP_CLOSE = 122,
  GLP_HELP = 123,
  GLP_LIGHT_OPTIONS = 125,  // the first ident of the light options
};

// The results of a run.
constexpr int kGelLoadingProceed = 0;
constexpr int kGelLoadingClosed = -2;
constexpr int kGelLoadingOther = -1;

inline constexpr const char* kGelLoadingTitleOne = "Place Gel/Blot on Spot Cutter.";
inline constexpr const char* kGelLoadingTitleSeveral = "Place Gels/Blots on Spot Cutter.";
inline constexpr const char* kGelLoadingTooSmallText = "This image is too small for multiple-gel mode.";
inline constexpr const char* kGelLoadingSaveFailedText = "Unable to save image.";

const char* gel_loading_title(bool several);
const char* gel_loading_instruction(bool several);
// The size of each image view: 600 pixels wide, 800 on a screen wider than
// 1024, as high as the smaller aspect (height / width) of the camera image
// and of the cutting area makes it.
CutterIntPair gel_loading_view_size(int screen_width, const CutterIntPair& camera_pixels,
                                    const CRealSize& cutting_area_mm);
// With several gels an image narrower or lower than the camera's is refused.
bool gel_loading_image_accepted(bool several, const CImageSize& image, const CutterIntPair& camera_pixels);
// The box of a quadrant within a box (y upwards, as views draw): 0 and 1 the
// upper half, 0 and 2 the left half.
Imgbox gel_loading_quadrant_box(const Imgbox& box, int quadrant);
// Where a quadrant's label starts in a box (y upwards): kGelLoadingLabelInset
// from the quadrant's outer corner, text_width and text_height the label's.
constexpr int kGelLoadingLabelInset = 5;
Imgloc gel_loading_label_origin(const Imgbox& box, int quadrant, int text_width, int text_height);

class CGelLoadingPanel : public CPanel {
 public:
  static constexpr int kHelpTopic = 65009;

  // Throws CTLException "HA" without a cutter or with no gel or more than
  // kGelLoadingMaxGels of them.
  CGelLoadingPanel(CSpotCutter* cutter, std::vector<GelLoadingGel> gels);
  ~CGelLoadingPanel() override;

  // Runs the panel modally beside the window (null: centred); the result.
  int mRun(Gvrwin* placement);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  bool mSeveral() const { return m_gels.size() > 1; }
  int mResult() const { return m_result; }
  const std::vector<GelLoadingGel>& mGels() const { return m_gels; }
  // The stage image, still owned by the panel; null when there is none.
  Wsitem* mStageImage() const { return m_stageImage; }
  // The stage image handed over to the caller (null when there is none).
  Wsitem* mTakeStageImage();
  // The pixel box of the stage image where a gel of the batch was placed
  // (its quadrant, or the whole image for one gel); empty without an image.
  CImageRect mPlacementBox(int index) const;
  // The size of each image view.
  CutterIntPair mViewSize() const { return m_viewSize; }
  // The pane count of the analysis view: one, or four for several gels.
  int mAnalysisPanes() const { return mSeveral() ? kGelLoadingMaxGels : 1; }
  // The choice that shows its view (GLP_SHOW_ANALYSIS or GLP_SHOW_STAGE).
  int32_t mShownView() const { return m_shown; }

 private:
  void mAcquire();
  void mLoad();
  // Shows the new stage image and checks its size; a refused one is dropped.
  void mTakeImage(Wsitem* image);
  void mDropImage();
  void mSaveImage();
  void mShowView(int32_t choice);
  void mDrawStage(vgc* g);
  void mDrawAnalysis(vgc* g);
  void mDrawLabel(vgc* g, const Imgbox& box, int quadrant, const std::string& name);
  static int sDraw(PanelEvent* event, HandlerEntry* entry);

  CSpotCutter* m_cutter;  // not owned
  std::vector<GelLoadingGel> m_gels;
  int m_result = kGelLoadingOther;
  Wsitem* m_stageImage = nullptr;  // owned
  std::unique_ptr<CPanelComponent> m_lightOptions;
  CutterIntPair m_viewSize;
  int32_t m_shown = GLP_SHOW_ANALYSIS;
};
