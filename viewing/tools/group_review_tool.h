// "Group Consensus...": how consistently the spots of each replicate group
// (or of picked gels or sample classes) were matched. For every group the
// group consensus joins the pairwise matches of its gels into spot groups;
// the tool's table counts them by the number of gels they were found in,
// with the ambiguous ones last. A cell is paged through spot group by spot
// group while the group's gels show side by side, centred on it, with a bar
// graph of its quantities; spots are edited by hand or added, cancelled and
// removed in all gels at once, and the consensus is recomputed on demand.
// One tool and one selection dialog exist at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class CPanelTable;
class ConsensusConflict;
class ConsensusSpot;
class GelSpots;
class GroupConsensus;
class Gvrwin;
class MatchSet;
class MatchSetMemberSelection;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

constexpr int32_t kGroupConsensusCmd = 6041;
constexpr int32_t kGroupSelectSpotCmd = 6042;
constexpr int kGroupReviewHelpTopic = 65100;
constexpr int kGroupSelectionHelpTopic = 65101;
// The drawing area of the quantity graph.
constexpr int kGroupGraphWidth = 79, kGroupGraphHeight = 87;

enum : int32_t {
  GRS_MEMBERS_FRAME = 101,
  GRS_BUTTONS_FRAME = 102,
  GRS_DONE = 103,
  GRS_CANCEL = 104,
  GRS_HELP = 105,
  GRS_SELECTION_FIRST = 106,
};

enum : int32_t {
  GRT_SUMMARY_FRAME = 101,
  GRT_TABLE_FRAME = 102,
  GRT_UPDATE = 103,
  GRT_REVIEW_FRAME = 104,
  GRT_ACTIVE_LABEL = 105,
  GRT_ACTIVE_FIELD = 106,
  GRT_NEXT = 107,
  GRT_PREVIOUS = 108,
  GRT_FIRST = 109,
  GRT_LAST = 110,
  GRT_HINT_ICON = 111,
  GRT_HINT = 112,
  GRT_SELECT_SPOT = 113,
  GRT_MISSING_MASTER = 114,
  GRT_EDIT_FRAME = 115,
  GRT_GRAPH_FRAME = 117,
  GRT_GRAPH = 118,
  GRT_MANUAL_FRAME = 120,
  GRT_ADD_SPOT = 121,
  GRT_REMOVE_SPOT = 122,
  GRT_RESTORE_SPOT = 123,
  GRT_CANCEL_SPOT = 124,
  GRT_COMBINE_SPOT = 125,
  GRT_UNCOMBINE_SPOT = 126,
  GRT_AUTO_FRAME = 127,
  GRT_AUTO_ADD = 128,
  GRT_AUTO_REMOVE = 129,
  GRT_AUTO_CANCEL = 130,
  GRT_GLOBAL_FRAME = 131,
  GRT_AUTO_ADD_ALL = 132,
  GRT_AUTO_CANCEL_ALL = 133,
  GRT_AUTO_REMOVE_ALL = 134,
  GRT_JUMP_NEXT = 135,
  GRT_MATCH_FRAME = 136,
  GRT_ADD_LANDMARK = 137,
  GRT_REMOVE_LANDMARK = 138,
  GRT_ADD_MANUAL = 139,
  GRT_REMOVE_MANUAL = 140,
  GRT_ADD_TO_MASTER = 141,
  GRT_REMOVE_FROM_MASTER = 142,
  GRT_SHOW_SYMBOLS = 143,
  GRT_DISPLAY_SSPS = 144,
  GRT_CLOSE = 146,
  GRT_HELP = 147,
  GRT_TABLE_FIRST = 500,
};

// One column of a group's row: the gel count it stands for (n + 1 the
// ambiguous column), the spot group last shown there, and whether it is
// empty.
struct ReviewCell {
  int count = 0;
  int index = 0;
  bool empty = false;
};

struct ReviewGroupRow {
  int gels = 0;
  std::vector<ReviewCell> cells;  // gels + 1
  int selectedColumn = 0;
};

// One slot of the quantity graph: a gel's spot (its quantity, -1 none), a
// saturated spot, or the separator between the gels of an ambiguous group.
enum class ReviewGraphSlot { Missing, Quantity, Saturated, Separator };
struct ReviewGraphValue {
  ReviewGraphSlot kind = ReviewGraphSlot::Missing;
  float quantity = -1;
};
// What the graph draws in its area's units (y up): a filled box from
// (x0, y0) to (x1, y1), hatched or not, in a colour tag.
struct ReviewGraphMark {
  int x0, y0, x1, y1;
  int colour;
  bool hatched;
  bool operator==(const ReviewGraphMark&) const = default;
};
// The marks of the slots of one spot group (ambiguous: the separators
// between gels among the slots). Quantities without value (below 0) draw
// as missing, and the bars scale by the largest positive quantity.
std::vector<ReviewGraphMark> group_review_graph_marks(const std::vector<ReviewGraphValue>& slots, bool ambiguous);

class GroupReviewSelection : public CPanel {
 public:
  explicit GroupReviewSelection(MatchSet* experiment);
  ~GroupReviewSelection() override;
  static GroupReviewSelection* mOpenDialog();

  void mBuildControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  // The tool of the picked gels, groups or classes, shown; null (after the
  // reason) when it could not be built.
  class GroupReviewTool* mCreateTool();
  MatchSetMemberSelection* mSelection() const { return m_selection.get(); }

 private:
  MatchSet* m_experiment;
  std::unique_ptr<MatchSetMemberSelection> m_selection;
};

class GroupReviewTool : public CPanel {
 public:
  GroupReviewTool(MatchSet* experiment, int32_t code);
  ~GroupReviewTool() override;
  static GroupReviewTool* mOpenTool();

  // While open the tool keeps the user to its own commands; it runs other
  // commands itself (Show Crosshairs over the group's gels, the spot edits of
  // the automatic actions) without that restriction refusing them, and
  // returns fun_exec_cmd's result.
  void mRestrict();
  int mRunOwnCommand(int32_t code, Gvrwin* window, const Imgloc* at);

  // A group of fewer than two members is dropped.
  void mAddGroup(const std::vector<int>& members, const std::string& name);
  // Consensus of every group (with Cancel); throws what the set-up and the
  // update throw.
  void mBuildConsensus();

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  void mOnItemChanged(Wsitem* item) override;
  void mOnItemNotify(int notice, Wsitem* item) override;

  // ---- the table and the cells ----
  void mBuildTable();
  void mFillTableCounts();
  void mMarkEmptyCells();
  // A click on a table cell (row, table column).
  void mSelectCell(int row, int column);
  void mNext();
  void mPrevious();
  void mFirst();
  void mLast();
  void mNextMissingMaster();
  // The cell's text as the table shows it.
  std::string mCellText(int row, int column) const;
  int mTableColumns() const { return m_columns; }

  // ---- windows ----
  void mPlaceWindows();
  void mShowGroupWindows();
  void mAttachDrawHandlers();
  void mRemoveDrawHandlers();
  void mCentreOnActive();
  void mRedrawMemberWindows();

  // ---- spot picking ----
  void mSelectSpotAt(GelSpots* gel, const CRealPoint& point, int32_t code);
  void mSelectSpot(GelSpots* gel, int spot);

  // ---- the graph ----
  std::vector<ReviewGraphMark> mGraphMarks() const;
  void mDrawQuantityGraph(vgc* g);
  void mRedrawGraph();

  // ---- updates and automatic edits ----
  void mUpdateConsensus(bool cancellable);
  void mRefreshConsensus(const PlacementDesc* placement);
  void mAutoAdd(ConsensusSpot* spot, bool global);
  void mAutoCancel(ConsensusSpot* spot, bool global);
  void mAutoRemove(ConsensusSpot* spot, bool global);
  void mAutoCancelAmbiguous(ConsensusConflict* conflict, bool global);
  void mAutoRemoveAmbiguous(ConsensusConflict* conflict, bool global);
  void mAutoAddAll(const PlacementDesc* placement);
  void mAutoCancelAll(const PlacementDesc* placement);
  void mAutoRemoveAll(const PlacementDesc* placement);
  // A global action's edits draw nothing: mGlobalAction draws each gel
  // once after them.
  int mCancelSpot(GelSpots* gel, int spot, bool global);
  void mRemoveSpot(GelSpots* gel, int spot, bool global);
  int mAddSpotAt(GelSpots* gel, float x, float y, bool global);
  int mFindFreeSpotNear(GelSpots* gel, float x, float y);
  // Whether the gel's edited spots were fitted again (and its windows drawn).
  bool mRequantify(GelSpots* gel);

  // ---- state ----
  int mGroupCount() const { return int(m_consensus.size()); }
  GroupConsensus* mConsensus(int group) const;
  const std::string& mGroupName(int group) const { return m_names[std::size_t(group)]; }
  const std::vector<int>& mGroupMembers(int group) const { return m_members[std::size_t(group)]; }
  const ReviewGroupRow& mRow(int group) const { return m_rows[std::size_t(group)]; }
  int mActiveRow() const { return m_activeRow; }
  int mActiveColumn() const { return m_activeColumn; }
  int mActiveIndex() const { return m_activeIndex; }
  bool mInAmbiguousColumn() const;
  // The active cell's spot group or ambiguous group, null when none.
  ConsensusSpot* mActiveSpot() const;
  ConsensusConflict* mActiveConflict() const;
  int mActiveCellCount() const;
  const char* mActiveText() const { return m_activeText; }
  CPanelTable* mTable() const { return m_table.get(); }
  bool mReady() const { return m_ready; }
  bool mBusy() const { return m_busy; }
  bool mWindowMoved() const { return m_moved; }
  // The counts a global action's progress showed, in order.
  const std::vector<int>& mProgressShown() const { return m_progressShown; }

  bool m_displaySsps = true;
  bool m_jumpNext = false;
  Crdscale m_centreScale{};

  static int mDrawHandler(PanelEvent* event, HandlerEntry* entry);
  static int mGraphHandler(PanelEvent* event, HandlerEntry* entry);

 private:
  GroupConsensus* mActiveConsensus() const;
  std::string mColumnHeader(int column) const;
  int mTableColumnOf(int row, int column) const;
  void mHighlightActiveCell(bool on);
  void mRemember();
  void mAfterSpotChange();
  // Runs one global action over the active cell; kind 0 add, 1 cancel, 2
  // remove.
  void mGlobalAction(int kind, const PlacementDesc* placement);
  // Cancels or removes every spot of an ambiguous group.
  void mEditConflict(ConsensusConflict* conflict, bool global, bool remove);
  bool mIsMasterSource(const GelSpots* gel) const;
  Gvrwin* mSubwindowOf(const GelSpots* gel) const;

  MatchSet* m_experiment;
  int32_t m_code;
  Wsitem* m_item = nullptr;
  int m_columns = 1;
  int m_activeRow = 0, m_activeColumn = 0, m_activeIndex = 0;
  std::vector<std::vector<int>> m_members;
  std::vector<std::string> m_names;
  std::vector<std::unique_ptr<GroupConsensus>> m_consensus;
  std::vector<ReviewGroupRow> m_rows;
  Gvrwin* m_window = nullptr;
  Imgbox m_savedRect{};
  bool m_moved = false;
  bool m_layoutSaved = false;
  std::unique_ptr<CPanelTable> m_table;
  bool m_ready = false;
  bool m_busy = false;
  bool m_masterChanged = false;
  Gvrwin* m_graphWindow = nullptr;
  std::vector<Gvrwin*> m_handled;
  std::vector<int> m_progressShown;
  char m_activeText[13] = {};
};

int cmd_group_consensus(CommandRecord* record);
int cmd_group_select_spot(CommandRecord* record);
void group_review_install();
