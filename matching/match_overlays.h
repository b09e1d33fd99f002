// The marking layers that show the landmarks and the unmatched spots of an
// experiment's gels, the commands that put them on the windows, the "Match
// Comparison" command, and the panel that removes, cancels or restores the
// unmatched spots of chosen members.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class CMultiSelectList;
class GelSpots;
class Gvrwin;
class MatchSet;
struct CommandRecord;
struct SymbolFlags;
struct vgc;

// Command codes.
enum : int32_t {
  CMD_REMOVE_UNMATCHED_SPOTS = 4551,
  CMD_MARK_LANDMARKS = 4680,
  CMD_MARK_LANDMARKS_2 = 4681,
  CMD_MARK_LANDMARKS_3 = 4682,
  CMD_MARK_UNMATCHED = 4690,
  CMD_MATCH_COMPARISON = 4720,
};
// The marking layers' bits and the layers they may join.
constexpr uint32_t kMatchLayerLandmarks = 0x4000;
constexpr uint32_t kMatchLayerUnmatched = 0x8000;
constexpr uint32_t kMatchLayerCompanions = 0x1 | 0x2;
// The help topic of the unmatched-spots panel.
constexpr int kUnmatchedPanelHelpTopic = 64090;

// Where a layer keeps its parameters in the marking record: the member
// whose list it draws (-1 all), the gel this window shows (0 the master),
// and the counts of the last drawing.
enum : int { MLAYER_MEMBER = 0, MLAYER_GEL = 1, MLAYER_TOTAL = 2, MLAYER_IN_WINDOW = 3 };

// The layer routines (the marking record's experiment and parameters).
void draw_master_landmarks(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);
void draw_member_landmarks(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);
void draw_member_unmatched(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);
void draw_master_unmatched(Gvrwin* window, vgc* g, SymbolFlags* record, const Imgbox& area);
// Puts a layer on a window; the record, or null when refused.
SymbolFlags* match_install_layer(Gvrwin* window, MatchSet* experiment, uint32_t bit, int gel, int member);

// The first member (in order, skipping those without spots or list and the
// one the given spots derive from) whose list gives the master spot a valid
// partner; count: the members examined up to it.
bool master_spot_member_symbol(int* count, char* symbol, MatchSet* experiment, const GelSpots* spots,
                               int master_spot);

int cmd_mark_landmarks(CommandRecord* request);
int cmd_mark_unmatched(CommandRecord* request);
int cmd_remove_unmatched_spots(CommandRecord* request);
int cmd_match_comparison(CommandRecord* request);

// ---- the unmatched spots of a member ----
enum : int32_t {
  UNMATCHED_ACTION_REMOVE = 107,
  UNMATCHED_ACTION_CANCEL = 108,
  UNMATCHED_ACTION_RESTORE = 109,
};
// Valid, not combined, not protected, and no valid partner in the master.
bool unmatched_spot_is_unmatched(MatchSet* experiment, int member, int spot);
// Cancelled by the panel: both "cancelled" and "matched".
bool unmatched_spot_is_cancelled(const GelSpots* spots, int spot);
// "Confirm remove spots in 2 members", and the message after the action.
std::string unmatched_confirm_text(int action, int members);
std::string unmatched_done_text(int action, int spots, int members);

class UnmatchedSpotsPanel : public CPanel {
 public:
  enum : int32_t {
    kSelectFrame = 101,
    kListFrame = 102,
    kButtonFrame = 103,
    kSelectAll = 104,
    kClearAll = 105,
    kActionFrame = 106,
    kApplyFrame = 110,
    kApply = 111,
    kDone = 112,
    kHelp = 113,
    kList = 114,
  };
  UnmatchedSpotsPanel(MatchSet* experiment, int32_t command);
  ~UnmatchedSpotsPanel() override;

  // The open panel, or null.
  static UnmatchedSpotsPanel* mOpen();

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemChanged(Wsitem* item) override;

  // Counts every member and marks the spots the next action touches; throws
  // CTLException without master spots.
  void mCountUnmatched();
  void mBuildMemberList();
  void mInstallMarks();
  void mRemoveMarks();
  // Asks, runs the action on the selected members and reports; false on No.
  bool mApply();
  int mRemoveMember(int member);
  int mCancelMember(int member);
  int mRestoreMember(int member);

  MatchSet* mExperiment() const { return m_experiment; }
  int mAction() const { return m_action; }
  void mSetAction(int action);
  int mUnmatchedCount(int member) const;
  int mCancelledCount(int member) const;
  CMultiSelectList* mList() const { return m_list.get(); }
  // The last message shown after an action.
  const std::string& mLastMessage() const { return m_lastMessage; }

 private:
  void mRecount();
  void mAudit(int member, const std::string& text);
  MatchSet* m_experiment;
  int32_t m_command;
  int m_action = UNMATCHED_ACTION_REMOVE;
  std::vector<int> m_unmatched;  // per member, in member order (index m - 1)
  std::vector<int> m_cancelled;
  std::unique_ptr<CMultiSelectList> m_list;
  std::string m_lastMessage;
};

// The draw handler of the panel's marks (owner: the panel).
int unmatched_marks_draw_handler(PanelEvent* event, HandlerEntry* entry);
