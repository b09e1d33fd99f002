// The marks of the analysis sets on the experiment's gel images, and the
// small dialog that names a set made from flagged spots.
//
// CAnalysisSetsEventHandler is the image-window tool that draws the marks:
// "Draw Analysis Sets" puts one on each window of its group that shows the
// gel spots of an experiment, and it draws the displayed sets of that
// experiment's manager after the image. CreateAnalysisSetDialog asks for
// the name and the description of a new set.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "window/windows/event_handler.h"

class AnalysisSet;
class AnalysisSetManager;
class Gvrwin;
class MatchSet;
class Wsitem;
struct CommandRecord;
struct PlacementDesc;
struct vgc;

// "Draw Analysis Sets" (guide text "Display analysis sets.").
constexpr int32_t kAsetCmdDrawMarks = 1584;
inline constexpr const char* kAsetMarksHandlerName = "Analysis Sets";
// The SSP text beside a mark is cut to this many characters.
constexpr std::size_t kAsetMarkSspChars = 127;

class CAnalysisSetsEventHandler : public CSkelEventHandler {
 public:
  // The item must belong to an experiment; else CTLException.
  CAnalysisSetsEventHandler(int ident, Wsitem* gelSpotsItem);
  ~CAnalysisSetsEventHandler() override;
  int draw(Gvrwin* window, vgc* g, const Imgbox& rect, int mode) override;
  MatchSet* mGetMatchSet() const { return m_experiment; }

 private:
  MatchSet* m_experiment;
};

// Whether the manager draws the set: displayed, not open in the set
// editor, and in set-only mode the chosen set.
bool aset_set_is_drawn(const AnalysisSetManager& manager, const AnalysisSet& set);
// The drawn sets of the manager, in list order, on the window (its current
// item decides the member); the box is the part to draw.
void aset_draw_manager_marks(AnalysisSetManager& manager, Gvrwin* window, vgc* g, const Imgbox& box);
// The same on the window of gel `member` (0 the master); the number of
// sets that drew.
int aset_draw_manager_member_marks(AnalysisSetManager& manager, int member, Gvrwin* window, vgc* g);
// One set's marks on the window; true when it drew (the name label then
// follows with the window labels on).
bool aset_draw_set_marks(AnalysisSet& set, Gvrwin* window, vgc* g);
// The same on the window of gel `member`; without a window no name label.
bool aset_draw_member_marks(AnalysisSet& set, int member, Gvrwin* window, vgc* g);
// Installs the marks on every window of the experiment's display window
// that shows its gel spots, and redraws the member sub-windows (what the
// manager window does after each change of the marks). The number of
// windows that have the tool.
int aset_redraw_marks(MatchSet* experiment);
// The command "Draw Analysis Sets": -1 without an open experiment.
int analysis_set_marks_install(CommandRecord* record);

// The dialog's controls and results.
enum : int32_t {
  CASD_NAME_LABEL = 101,
  CASD_NAME = 102,
  CASD_DESCRIPTION_LABEL = 103,
  CASD_DESCRIPTION = 104,
  CASD_DONE = 105,
  CASD_CANCEL = 106,
};
constexpr int kCasdNameChars = 40;
constexpr int kCasdDescriptionChars = 80;
constexpr int kCasdDescriptionShown = 40;
constexpr int kCasdDone = 0;
constexpr int kCasdCancelled = PANEL_RESULT_CLOSED;
// The dialog runs modally with the toolkit's default open flags.
constexpr uint32_t kCasdOpenFlags = 0;

class CreateAnalysisSetDialog : public CPanel {
 public:
  CreateAnalysisSetDialog() = default;
  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;

  // Filled by the caller before the run, read after a result of kCasdDone.
  char m_name[kCasdNameChars + 1] = {};
  char m_description[kCasdDescriptionChars + 1] = {};
};

// The master spots whose flag word shares a bit with mask kept as an
// arbitrary set: the dialog asks for its name and description (the given
// ones proposed, cut to the dialog's lengths), aset_save_spots_as_set keeps
// the set (the name's check, the question before a set of that name is
// overwritten), and the open Analysis Set Manager window lists it before the
// user is told. Null without the experiment's sets or master spots, on
// Cancel, and whenever no set is kept. MatchSet::mSaveSpotsAsAnalysisSet
// comes here once the editors are installed.
AnalysisSet* aset_save_flagged_spots(MatchSet* experiment, uint32_t mask, const PlacementDesc* placement,
                                     const std::string& name, const std::string& description);
