// The gels of a cut list on the cutter's stage: which of them go onto the
// stage together, the loading of a batch with one camera image of the stage,
// each gel's part of that image, the gels' alignments one after the other,
// and afterwards the mapping of gel positions into the stage image and the
// area to hydrate.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "excision/alignment_panel.h"
#include "excision/excision_request.h"
#include "excision/gel_loading_panels.h"
#include "excision/gel_placement.h"
#include "foundation/coordinates.h"

class CExcisionToolOptions;
class CSpotCutter;
class Gvrwin;
class ImageAccess;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

// The command that drags the data box of the open alignment.
constexpr int32_t kPositionDataAreaCommand = 1592;
// A gel's name in the alignment progress is cut to this many characters.
constexpr std::size_t kPlacementProgressNameChars = 40;

inline constexpr const char* kPlaceSeveralMessage = "Place more than one gel on the cutter?";
inline constexpr const char* kPlaceSeveralDetail =
    "More than one gel will fit on the cutter.\nDo you want to place more than one gel on the cutter at once?";
inline constexpr const char* kAlignProgressMessage = "Gel Alignment Progress";
inline constexpr const char* kDataBoxOnAnalysisText = "Drag data area on cutter image (right hand side) only.";

enum class PlaceSeveralAnswer { Multiple, Single, Cancel };

// What a batch's loading hands back: the stage image (owned by the taker)
// and, per gel of the batch in order, its pixel box in that image.
struct GelLoadingResult {
  Wsitem* stage = nullptr;
  std::vector<AlignPixelBox> boxes;
};

// The steps of a placement run that meet the user, replaceable (tests
// answer them): by default the several-gels question and the progress are
// alert panels and the loading is the gel loading panel. `align` opens the
// alignment of one placed gel; the manager learns the end through
// mOnAlignmentFinished. Without one the manager opens the alignment panel.
struct GelPlacementSteps {
  std::function<PlaceSeveralAnswer(const char* message, const char* detail)> ask_several;
  // False when the user cancelled.
  std::function<bool(CSpotCutter& cutter, const std::vector<GelLoadingGel>& gels, GelLoadingResult& result)> load;
  // False when the user cancelled.
  std::function<bool(const char* message, const char* detail)> confirm_next;
  std::function<void(CGelPlacement& placement, bool several)> align;
};
GelPlacementSteps& gel_placement_steps();
void gel_placement_reset_steps();

// "Begin alignment of '%s' (%d of %d)", the name cut to
// kPlacementProgressNameChars characters.
std::string gel_placement_progress_text(const std::string& name, int number, int count);

class CGelPlacementManager {
 public:
  using FinishCallback = std::function<void(void* user, bool proceed)>;
  // Stage-image pixels to stage millimetres (the cutter's calibration).
  using ImageToStage = std::function<CRealPoint(const CRealPoint& pixel)>;

  // Throws CTLException without any of them.
  CGelPlacementManager(CSpotCutter* cutter, CExcisionToolOptions* options, Wsitem* experiment);
  ~CGelPlacementManager();
  CGelPlacementManager(const CGelPlacementManager&) = delete;
  CGelPlacementManager& operator=(const CGelPlacementManager&) = delete;

  void mSetImageToStage(ImageToStage convert) { m_imageToStage = std::move(convert); }
  // The cutter's calibration as the alignment panels it opens need it.
  void mSetStageMap(AlignmentStageMap map) { m_stageMap = std::move(map); }
  // The open alignment panel, or null.
  CAlignmentPanel* mOpenPanel() const { return m_s.open; }

  // A gel with a placement already is left as it is.
  void mAddGel(Wsitem* gel, const std::vector<CExcisionRequest>& requests);
  // Places the next batch and opens the first alignment; throws
  // CTLCanceledException when the user cancels.
  void mPlaceAndAlign(FinishCallback callback, void* user);
  // Opens the alignment of the next placed gel with its part of the stage
  // image and no alignment yet.
  void mAlignNextGel();
  // The end of one alignment: the cut list tool hears it; a cancel returns
  // the batch to registered.
  void mOnAlignmentFinished(bool proceed);

  // A gel position in real coordinates of the stage image; (0, 0) for a
  // gel without a placement. The pixel form goes through the stage image.
  CRealPoint mMapToCutterImage(Wsitem* gel, const CRealPoint& position) const;
  CRealPoint mMapToCutterPixel(Wsitem* gel, const CRealPoint& position) const;
  // The stage rectangle to hydrate: the centre of the cutting area grown
  // over every placed gel's data box, the cutting area when none is placed.
  CRealRect mHydrationArea() const;

  // The stage image in the window, zoomed onto the request's place in it
  // at the stage view's scale, the request's cuts drawn where they map
  // (only cut number `cut` when it is not negative); nothing without a
  // stage image. The window shows them until another request is shown
  // there, the gel leaves the stage or the manager goes.
  void mShowRequestOnCutter(Gvrwin* window, Wsitem* gel, const CExcisionRequest& request, int cut = -1);
  // The stage-image positions of the cuts the window shows drawn; none
  // while the gel is not on the stage.
  std::vector<CRealPoint> mShownCutPositions() const;
  // The request as last shown on the cutter's image (its cuts' statuses
  // then), or null.
  const CExcisionRequest* mShownRequest() const { return m_shown.request ? &*m_shown.request : nullptr; }

  void mMarkCut(const std::set<Wsitem*>& gels);
  void mClearGels() { m_s.placements.clear(); }
  void mResetBatch();
  void mResetAll();
  // The handler of kPositionDataAreaCommand: 0 without an open alignment.
  int mMoveDataBox(CommandRecord* record);

  CGelPlacement* mFindPlacement(Wsitem* gel) const;
  bool mIsAligned(Wsitem* gel) const;
  bool mAnyGelPlaced() const { return mCountPlacedGels() > 0; }
  int mCountPlacedGels() const;
  bool mHasGels() const { return !m_s.placements.empty(); }
  bool mHasGelAwaitingAlignment() const;
  const std::vector<Wsitem*>& mBatch() const { return m_s.batch; }
  bool mAsked() const { return m_s.asked; }
  bool mSeveral() const { return m_s.several; }
  Wsitem* mStageImage() const { return m_s.stageImage.get(); }
  std::size_t mPlacementCount() const { return m_s.placements.size(); }
  CGelPlacement& mPlacement(std::size_t i) const { return *m_s.placements[i]; }

 private:
  // Settles whether several gels go onto the stage (asked at most once).
  void mAskMultipleGels();
  void mDropStageImage();
  static int sDrawShown(PanelEvent* event, HandlerEntry* entry);
  void mForgetShownWindow();
  static bool sPlacedOrAligned(const CGelPlacement& p) {
    return p.mState() == GEL_PLACEMENT_PLACED || p.mState() == GEL_PLACEMENT_ALIGNED;
  }

  CSpotCutter* m_cutter;             // not owned
  CExcisionToolOptions* m_options;   // not owned
  Wsitem* m_experiment;              // not owned
  ImageToStage m_imageToStage;
  AlignmentStageMap m_stageMap;
  struct ItemDeleter {
    void operator()(Wsitem* item) const;
  };
  struct State {
    std::unique_ptr<Wsitem, ItemDeleter> stageImage;
    std::unique_ptr<ImageAccess> stageAccess;
    bool asked = false;
    bool several = false;
    std::vector<Wsitem*> batch;
    FinishCallback finish;
    void* user = nullptr;
    std::vector<std::unique_ptr<CGelPlacement>> placements;
    // The alignment panel open now, and every panel opened: a panel ends
    // inside its own event, so it is deleted with the manager.
    CAlignmentPanel* open = nullptr;
    std::vector<std::unique_ptr<CAlignmentPanel>> panels;
  } m_s;
  // The request shown on the cutter's image, and the window showing it.
  struct Shown {
    Gvrwin* window = nullptr;
    Wsitem* gel = nullptr;
    std::optional<CExcisionRequest> request;
    int cut = -1;
  } m_shown;
};

// The manager whose alignment the data-area command drags (the latest
// made that still lives); null when none.
CGelPlacementManager* gel_placement_active_manager();
// The handler of kPositionDataAreaCommand.
int gel_placement_position_data_area(CommandRecord* record);
