// "Multi-channel Viewer...": up to three gel images laid over one another in
// one image area as the red, green and blue channels of a colour picture.
// Every channel keeps its own view, so the channels can be moved against
// one another with the Grab tool; images show light on dark or dark on
// light, and the picture can be exported as a TIFF file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "matching/tools/warped_member_items.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "viewing/tools/image_choosers.h"
#include "window/windows/placement.h"

class GelSpots;
class Gvrwin;
class MatchSet;
class Wsitem;
struct CommandRecord;
struct vgc;

// The command and its texts.
constexpr int32_t kMultiChannelViewerCmd = 6045;
inline constexpr const char* kMcvTitle = "Multi-Channel Viewer";
inline constexpr const char* kMcvNothingLoaded = "There are no Images or Experiments loaded.";
inline constexpr const char* kMcvNoImages = "No images are open.";
inline constexpr const char* kMcvClearChoice = "Clear this channel";
inline constexpr const char* kMcvUnableToExport = "Unable to export";

// Channels: index 0, 1, 2 for red, green and blue.
constexpr int kMcvChannels = 3;
constexpr std::size_t kMcvNameSize = 257;
constexpr std::size_t kMcvCountSize = 7;

// The controls.
enum : int32_t {
  MCV_CHANNELS_FRAME = 102,
  MCV_RED_LABEL = 103,
  MCV_RED_PICK = 104,
  MCV_RED_NAME = 105,
  MCV_GREEN_LABEL = 106,
  MCV_GREEN_PICK = 107,
  MCV_GREEN_NAME = 108,
  MCV_BLUE_LABEL = 109,
  MCV_BLUE_PICK = 110,
  MCV_BLUE_NAME = 111,
  MCV_DISPLAY_FRAME = 112,
  MCV_DISPLAY_RED = 113,
  MCV_DISPLAY_GREEN = 114,
  MCV_DISPLAY_BLUE = 115,
  MCV_GRAB_FRAME = 116,
  MCV_GRAB_RED = 117,
  MCV_GRAB_GREEN = 118,
  MCV_GRAB_BLUE = 119,
  MCV_OPTIONS_FRAME = 120,
  MCV_DARK_BACKGROUND = 122,
  MCV_AUTO_ALIGN = 123,
  MCV_SHOW_CROSSHAIRS = 124,
  MCV_FLAG_FRAME = 125,
  MCV_FLAG_HELP = 126,
  MCV_CLEAR_FLAGS = 127,
  MCV_SAVE_FLAGGED = 128,
  MCV_FLAG_COUNT_LABEL = 129,
  MCV_FLAG_COUNT = 130,
  MCV_ENTIRE_IMAGE = 132,
  MCV_ZOOM_BOX = 133,
  MCV_ZOOM_IN = 134,
  MCV_ZOOM_OUT = 135,
  MCV_GRAB = 136,
  MCV_TRANSFORM = 137,
  MCV_CROSS_SECTION = 138,
  MCV_HIDE_OVERLAYS = 139,
  MCV_IMAGE = 140,
  MCV_DONE = 142,
  MCV_EXPORT_TIFF = 144,
  MCV_HELP = 145,
};

// The window's slot number that draws the shown channels (red, green, blue
// in this order): one channel 1-3, pairs 4-6, all three 7, none 0; two
// channels on a light background take the pair numbers 8-10.
int mcv_display_number(const bool shown[kMcvChannels], bool dark_background);
// The channel combination the Grab tool moves: the channels that are both
// shown and have their "Grab" box on (codes as the display numbers 0-7).
int mcv_grab_combination(const bool moved[kMcvChannels]);
// A window command the image area lets through: Transform, the commands
// meant for windows that are not documents, and codes the table lacks.
bool mcv_command_allowed(int32_t code);

class CMultiChannelViewer : public CPanel {
 public:
  // Over the workset root or an experiment item (which adds the experiment
  // options).
  explicit CMultiChannelViewer(Wsitem* source);
  ~CMultiChannelViewer() override;

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnDragEvent(ControlEvent& event, PlacementDesc& placement) override;

  virtual bool mChooseChannelImage(int index, int32_t ident, const PlacementDesc& placement);
  virtual void mAlignChannels() {}
  virtual void mInstallSpotHandlers() {}
  virtual void mSetShowCrosshairs(bool /*on*/) {}
  virtual void mClearSpotFlags(const PlacementDesc* /*placement*/) {}
  virtual void mSaveFlaggedSpotSet(const PlacementDesc* /*placement*/) {}

  // Shows the item in the channel (0-2); an item shown in another channel
  // moves from there.
  void mAssignChannelImage(Wsitem* item, int index, const PlacementDesc* placement);
  void mClearChannel(int index, bool update);
  // The slot's invert flag again from the background option; its cached
  // picture goes.
  void mApplyBackground(int index);
  // Moves the channel's view by (dx, dy) world units at the same scale.
  void mShiftChannel(int channel, double dx, double dy);
  // The TIFF export of the picture; failures are shown, the viewer stays.
  void mExportTiff(const PlacementDesc* placement);

  Gvrwin* mImageWindow() const { return m_window; }
  Wsitem* mSource() const { return m_source; }
  Wsitem* mChannelItem(int index) const;
  bool mShown(int index) const { return m_shown[index]; }
  const char* mChannelName(int index) const { return m_names[index]; }
  bool mDarkBackground() const { return m_dark; }
  bool mAutoAlign() const { return m_autoAlign; }
  bool mFlagging() const { return m_flagging; }

  static void mItemNotify(int notice, Wsitem* item, void* viewer);

 protected:
  void mReleaseClaim(int index);
  void mClearAllChannels();
  // Whether the slot's image should show inverted: its own appearance
  // differs from the chosen background.
  bool mInverted(int index) const;

  Wsitem* m_source;
  Gvrwin* m_window = nullptr;
  bool m_flagging;
  bool m_shown[kMcvChannels] = {false, false, false};
  bool m_dark = false;
  bool m_autoAlign = true;
  char m_names[kMcvChannels][kMcvNameSize] = {};
  char m_count[kMcvCountSize] = "0";
  // The items the viewer watches, one per channel.
  Wsitem* m_watched[kMcvChannels] = {nullptr, nullptr, nullptr};
  bool m_closing = false;
};

// The viewer over one experiment: the channel images are chosen by image
// kind among the experiment's gels (the forms warped onto the master too),
// and the channels can be aligned on corresponding positions.
class GvrMultiChannelViewer : public CMultiChannelViewer {
 public:
  // Throws CTLException when the item has no experiment or the experiment
  // no workset item.
  explicit GvrMultiChannelViewer(Wsitem* experiment_item);
  ~GvrMultiChannelViewer() override;

  void mUpdateControls() override;
  bool mChooseChannelImage(int index, int32_t ident, const PlacementDesc& placement) override;

  // The gel spots shown with the channel's (0-2) image: its own for gel
  // spots, the warped gel spots of its gel for a warped image, the plain
  // gel spots of its gel otherwise; null when none.
  GelSpots* mChannelGelSpots(int index) const;
  void mAlignChannels() override;
  void mInstallSpotHandlers() override;
  void mSetShowCrosshairs(bool on) override;
  void mClearSpotFlags(const PlacementDesc* placement) override;
  void mSaveFlaggedSpotSet(const PlacementDesc* placement) override;
  // What the spot layer draws over the channels (draw events of the image
  // area): crosshairs, the flags' crosses and the highlighted spot; the
  // flagged count is written and the flag buttons follow it.
  void mDrawSpots(vgc* g);
  // The pointer at a window pixel: the nearest valid spot of the mapped
  // channels, red first (an earlier channel keeps a tie); true when the
  // highlight changed.
  bool mHighlightAt(const Imgloc& pixel);
  // Control-click: flags the highlighted spot on its gel's flag holder
  // (with its master partner noted), or unflags it.
  void mFlagHighlighted(bool unflag);
  int mHighlightedSpot() const { return m_highlightSpot; }
  int mHighlightedChannel() const { return m_highlightChannel; }
  int mFlaggedCount() const { return m_flagged; }

  MatchSet* mExperiment() const { return m_experiment; }
  const ImageKind& mChosenKind() const { return m_kind; }
  void mSetChosenKind(const ImageKind& kind) { m_kind = kind; }
  bool mShowCrosshairs() const { return m_showCrosshairs != 0; }

 protected:
  MatchSet* m_experiment;
  WarpedMemberItems m_warper;
  ImageKind m_kind;
  uint8_t m_showCrosshairs = 0;
  int32_t m_highlightSpot = -1;
  int32_t m_highlightChannel = 0;
  int m_flagged = 0;

 private:
  // The flag holders of the mapped channels' gel spots, one each, in the
  // experiment's member order.
  std::vector<GelSpots*> mMappedHolders(bool shown_only) const;
};

// The command handler and its installation.
int cmd_multichannel_viewer(CommandRecord* record);
void multichannel_viewer_install();
