// The confirmation image of a cut run: a camera image of the stage taken
// after cutting, with every cut request of the run's aligned gels marked at
// its place in the image, so that the user can tick cuts to be repeated in
// the cut list tool before the run goes on.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "panels/panel_base.h"

class CExcisionRequest;
class CGelPlacementManager;
class Gvrwin;
class Wsitem;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

enum : int32_t {
  CNF_IMAGE = 101,
  CNF_TEXT = 102,
  CNF_READY = 104,
  CNF_SAVE = 105,
  CNF_CLOSE = 106,
};

// The command of one cut-run step, queued by "Ready".
constexpr int32_t kConfirmationRunStepCommand = 1591;
// The image window is at least this large when the panel is resized.
constexpr int kConfirmationLeastWidth = 400;
constexpr int kConfirmationLeastHeight = 300;

inline constexpr const char* kConfirmationTitlePrefix = "Confirmation Image - ";
inline constexpr const char* kConfirmationText =
    "Inspect the cuts and determine if any need to be repeated.\nIf so, check the 'Cut' check boxes on the Analysis "
    "Set Excision Control\nTool for the cuts on the current gel you want to repeat, then click Ready.";
inline constexpr const char* kConfirmationSaveFailedText = "Unable to save image.";

// What the panel needs of the cut list tool that opens it.
class ConfirmationSource {
 public:
  struct Cut {
    Wsitem* gel = nullptr;
    const CExcisionRequest* request = nullptr;
  };
  virtual ~ConfirmationSource() = default;
  virtual std::string mSetName() const = 0;
  // Every cut item of the tool: its gel and its request.
  virtual std::vector<Cut> mCutItems() const = 0;
  // The gels on the stage and their alignments.
  virtual const CGelPlacementManager* mPlacements() const = 0;
  // "Ready": the run goes on.
  virtual void mResumeRun() = 0;
  // The close button: the run ends (cut_run_finish (true, true, placement)).
  virtual void mFinishRun() = 0;
  // The panel is gone: the tool forgets its confirmation image.
  virtual void mForgetConfirmationImage() = 0;
};

// Where a cut item's marks go in the confirmation image (its real
// coordinates): only for a gel aligned on the stage and a request position
// with both coordinates above 0; false otherwise.
bool confirmation_mark_position(const CGelPlacementManager& placements, const ConfirmationSource::Cut& cut,
                                CRealPoint* at);

class ConfirmationPanel : public CPanel {
 public:
  // The panel owns the image item from here on.
  ConfirmationPanel(ConfirmationSource* tool, Wsitem* image);
  ~ConfirmationPanel() override;
  ConfirmationPanel(const ConfirmationPanel&) = delete;
  ConfirmationPanel& operator=(const ConfirmationPanel&) = delete;

  void mBuildControls() override;
  void mAfterOpen() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // The marks of every cut item at its mapped place.
  void mDrawMarks(vgc* g) const;
  // The marks added to the image's overlay tree and the image saved.
  void mSave();
  Gvrwin* mImageWindow() const { return m_window; }
  Wsitem* mImage() const { return m_image; }
  bool mClosed() const { return m_closed; }

 private:
  static int sDraw(PanelEvent* event, HandlerEntry* entry);
  void mEndRun();
  void mForgetWindow();

  ConfirmationSource* m_tool;  // not owned
  Wsitem* m_image;             // owned
  Gvrwin* m_window = nullptr;
  bool m_closed = false;
};
