// The image stack: the images of a workset (every open image) or of one
// experiment's gels shown one at a time in the image area of a panel, to
// flip through like the pages of a book. The user steps forward and back
// among the chosen gels, plays them at an adjustable speed and reorders
// them; a zoom or pan of the shown gel carries over to the others, shifted
// inside an experiment to the position of the same spot pattern. Over an
// experiment the stack shows one kind of image (scans, filtered, Gaussian
// or their warped forms, all) and lets the user flag spots of interest,
// shows which are matched to the master, adds the others to the master and
// saves the flagged spots as an analysis set.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "matching/tools/warped_member_items.h"
#include "panels/panel_base.h"
#include "shell/item_list.h"
#include "viewing/tools/image_choosers.h"
#include "window/windows/panel_event.h"

class CMultiSelectList;
class GelSpots;
class Gvrwin;
class MatchSet;
class PanelBuilder;
class Wsitem;
struct CommandRecord;

// The commands: the stack of every open image, the stack of an experiment
// (or of every image without one).
constexpr int32_t kImageStackToolCmd = 2155;
constexpr int32_t kImageStackCmd = 6040;

// Spot set-word bits of the flagging: a valid spot, flagged by the user,
// flagged while it had a master partner, a master spot collected for the
// flagged spot set.
constexpr uint32_t kStackValidSpot = 0x400;
constexpr uint32_t kStackFlagged = 0x4000;
constexpr uint32_t kStackMatchedToMaster = 0x10000;
constexpr uint32_t kStackCollected = 0x200000;

// The playback timer and its period for a speed of 0 (slow) to 1 (fast):
// (1 - speed) x 1000 + 100 milliseconds.
constexpr uint32_t kStackPlaybackTimer = 1;
int stack_playback_period(float speed);

// The view of one image of the stack, as it will be shown next.
struct StackViewState {
  Crdloc centre{0, 0};
  Crdscale scale{0, 0};
  bool valid = false;
};

// The flagged spots of an experiment's gels, with the flags on the plain
// gel spots of each gel (those of a warped gel's companion are its
// positions only): the parts the stack and the multichannel viewer share.
// The gel spots that carry the flags of the shown gel spots: those of the
// plain gel spots item of the same gel for a warped item, else its own.
GelSpots* stack_flag_holder(Wsitem* shownItem);
// Whether spot s of the (plain) gel spots has a partner in the master.
bool stack_has_master_partner(const MatchSet* experiment, const GelSpots* holder, int s);
// What a save of the flagged spots of these gels (flag holders) counted.
struct FlaggedSetCounts {
  int masterFlagged = 0, unmatched = 0, repeated = 0;
};
// Marks the master spots of the holders' flagged spots (kStackCollected),
// counting them, the flagged spots without a partner and the master spots
// reached twice ("Same spot on different gels").
FlaggedSetCounts stack_collect_flagged(MatchSet* experiment, const std::vector<GelSpots*>& holders);
// The whole save: the collection, the question about unmatched spots and
// their adding to the master, the analysis set and the audit entries. The
// gels are the flag holders of the chosen gels. True when a set was saved.
bool stack_save_flagged_spot_set(MatchSet* experiment, const std::vector<GelSpots*>& holders,
                                 const PlacementDesc* placement);

class CImageStackTool : public CPanel {
 public:
  // Controls.
  enum : int32_t {
    kEntireImage = 103, kZoomBox = 104, kZoomIn = 105, kZoomOut = 106, kGrab = 107, kHideOverlays = 108,
    kImageArea = 111, kGelsLabel = 114, kPlaybackFrame = 117, kStepLabel = 118, kStepBack = 119,
    kStepForward = 120, kAuto = 121, kSlow = 122, kSpeed = 123, kFast = 124, kShowCrosshairs = 126,
    kFlagFrame = 127, kFlagHelp = 128, kClearFlags = 129, kSaveFlags = 130, kFlagCountLabel = 131,
    kFlagCount = 132, kOrderFrame = 133, kOrderLabel = 134, kMoveUp = 135, kMoveDown = 136, kDone = 138,
    kHelp = 139, kGelList = 1000, kKinds = 2000,
  };
  static constexpr int kListWidthChars = 30;
  static constexpr int kMinAreaPixels = 300;

  // Every image below the source; throws CTLException when there is none.
  explicit CImageStackTool(Wsitem* source);
  ~CImageStackTool() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnSliderEvent(ControlEvent& event, PlacementDesc& placement) override;
  // A drag over the gel list selects the rows it passes; the last is shown.
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;
  // The panel's resize: the image area follows the window's size, never
  // below its least side each way.
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemNotify(int notice, Wsitem* item) override;
  void mOnTimer(uint32_t timer_id) override;

  // The rows and what they show.
  void mShowImage(int row);
  void mStepForward();
  void mStepBack();
  void mMoveImageUp();
  void mMoveImageDown();
  Wsitem* mRowItem(int row) const;
  GelSpots* mItemGelSpots(Wsitem* item) const;
  GelSpots* mRowGelSpots(int row) const { return mItemGelSpots(mRowItem(row)); }
  bool mIsRowSelected(int row) const;
  // Selects or deselects a row as a click on it does.
  void mClickRow(int row, bool selected);

  // Playback: the timer runs while "Auto" is on and at least two rows are
  // selected; each tick shows the next selected row.
  void mSetAutoPlayback(bool on);
  void mSetSpeed(float speed);
  bool mAutoPlayback() const { return m_autoPlayback; }
  float mSpeed() const { return m_speed; }
  // The period the playback timer was last started with; 0 while stopped.
  int mPlaybackPeriod() const { return m_playbackPeriod; }

  // Carries the shown gel's view over to every row's state.
  void mSyncViews();

  Wsitem* mSource() const { return m_source; }
  Gvrwin* mImageWindow() const { return m_window; }
  CMultiSelectList* mList() const { return m_list.get(); }
  int mCurrentRow() const { return m_currentRow; }
  int mImageCount() const { return m_images.mSize(); }
  const WsItemList& mImages() const { return m_images; }
  const StackViewState& mViewState(int image) const { return m_views.at(std::size_t(image)); }
  bool mFlaggingEnabled() const { return m_flagging; }
  // The flagged spot count as the panel shows it.
  const char* mCountText() const { return m_countText; }

 protected:
  virtual void mCollectImages();
  virtual void mBuildKindControls(PanelBuilder& /*builder*/) {}
  virtual void mFillList();
  virtual void mInstallSpotHandlers() {}
  virtual void mCountFlaggedSpots() {}
  virtual void mPrepareItem(Wsitem* /*image*/) {}
  virtual const MatchSet* mExperiment() const { return nullptr; }
  // The panel's title.
  virtual std::string mTitle() const { return "Image Stack"; }

  void mBuildList();
  void mShowFlaggedCount(int count);
  void mMakeViewStates();

  static int mViewHandler(PanelEvent* event, HandlerEntry* entry);

  Wsitem* m_source;
  bool m_flagging = false;
  Gvrwin* m_window = nullptr;
  int m_currentRow = -1;
  WsItemList m_images{true};
  WsItemList m_watched{true};
  // The claims the tool placed (released in the destructor but for the
  // item whose closing closed the tool).
  std::vector<Wsitem*> m_claimed;
  Wsitem* m_closingItem = nullptr;
  std::vector<StackViewState> m_views;
  std::unique_ptr<CMultiSelectList> m_list;
  bool m_redrawing = false;
  bool m_autoPlayback = false;
  float m_speed = 0.5f;
  int m_playbackPeriod = 0;
  char m_countText[8] = "0";
  // The panel's and the image area's sizes at opening, which a resize by
  // the user is measured from.
  struct ResizeBase {
    Imgloc window{0, 0}, area{0, 0};
  } m_resizeBase;
};

class GvrImageStackTool : public CImageStackTool {
 public:
  // The stack of the experiment's gels; throws CTLException without the
  // experiment or without images.
  explicit GvrImageStackTool(Wsitem* experimentItem);
  ~GvrImageStackTool() override;

  // The one open stack of an experiment; null when none.
  static GvrImageStackTool* mOpen();

  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The kind's images stacked instead; the rows of the same gels selected.
  void mChangeKind();
  ItemTypeSelectionComp* mKindSelection() const { return m_kinds.get(); }
  const ImageKind& mChosenKind() const { return m_kind; }

  // Flagging: a Control-click flags the valid spot near the point,
  // Shift-Control-click unflags it.
  void mFlagSpotAt(const Crdloc& point, bool unflag);
  int mFlaggedCount() const { return m_flagged; }
  void mClearSpotFlags();
  void mSaveFlaggedSpotSet();
  void mSetShowCrosshairs(bool on);
  bool mShowCrosshairs() const { return m_crosshairs; }
  void mCountFlaggedSpots() override;
  // The flag holders of the selected rows, in row order (rows without one
  // skipped).
  std::vector<GelSpots*> mSelectedHolders() const;
  // Before a command on the stack's image window: the spot-editing
  // commands are refused on a warped image ("... is not valid on warped
  // images."), and every command without an image shown; 0 allows.
  int mCheckCommand(CommandRecord* record);

 protected:
  void mCollectImages() override;
  void mBuildKindControls(PanelBuilder& builder) override;
  void mFillList() override;
  void mInstallSpotHandlers() override;
  void mPrepareItem(Wsitem* image) override;
  const MatchSet* mExperiment() const override { return m_experiment; }
  std::string mTitle() const override;

 private:
  static int mCommandHook(CommandRecord* record, void* tool);
  static int mSpotEventHandler(PanelEvent* event, HandlerEntry* entry);
  static int mSpotDrawHandler(PanelEvent* event, HandlerEntry* entry);
  void mDrawSpots(PanelEvent* event);
  // The nearest valid spot of the shown gel within reach of a window point.
  int mSpotNear(const Crdloc& point) const;

  MatchSet* m_experiment = nullptr;
  WarpedMemberItems m_warped;
  std::unique_ptr<ItemTypeSelectionComp> m_kinds;
  ImageKind m_kind;
  bool m_warperBusy = false;
  int m_flagged = 0;
  bool m_crosshairs = false;
  bool m_nearSpot = false;
  Crdloc m_pointer{-1e30f, -1e30f};
};

// The command handlers, and their installation.
int cmd_image_stack_tool(CommandRecord* record);
int cmd_image_stack(CommandRecord* record);
void image_stack_install();
