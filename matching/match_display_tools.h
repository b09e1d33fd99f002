// The image-window tools that show the matching of an experiment: the match
// symbols with their counts ("Show Symbols"), the offset of every matched
// spot from its master partner ("Show Offsets"), and the frame that follows
// the spot under the mouse into every gel window of the group.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "window/windows/event_handler.h"

struct CommandRecord;
class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;
class Wsitem;

// Command codes of the tools.
enum : int32_t {
  CMD_SHOW_SYMBOLS = 4662,
  CMD_MATCH_SYMBOLS_PROPERTIES = 4663,
  CMD_SHOW_OFFSETS = 4671,
};
// The half-size of the highlight frame and the reach of the pointer, in gel units.
constexpr float kShowMatchFrameHalf = 12;
constexpr float kShowMatchPointerReach = 20;
// The 7 x 7 grid of the offsets and the outlier limit in deviations.
constexpr int kMatchOffsetCells = 7;
constexpr float kMatchOffsetCellFraction = 0.14285715f;
constexpr float kMatchOffsetOutlierDeviations = 3;
constexpr float kMatchOffsetAreaMargin = 50;
constexpr float kMatchSymbolAreaMinimum = 14;

// The highlight tool and the base of the two others.
class CShowMatchEventHandler : public CSkelEventHandler {
 public:
  // Throws CTLException when the experiment has no master spots.
  CShowMatchEventHandler(const char* name, int funcode, MatchSet* experiment, int member);
  ~CShowMatchEventHandler() override = default;

  int draw(Gvrwin* window, vgc* g, const Imgbox& area, int mode) override;
  int motion(Gvrwin* window, vgc* g, const Imgloc& point) override;

  // Moves this tool's frame to master spot a (-1 hides it).
  void mSetHighlight(Gvrwin* window, int master_spot);
  void mDrawFrame(Gvrwin* window, vgc* g);

  int mHighlightedSpot() const { return m_highlighted; }
  bool mFrameShown() const { return m_frameShown; }
  bool mFrameUnmatched() const { return m_frameUnmatched; }
  const CRealRect& mFrameBox() const { return m_frameBox; }
  int mMember() const { return m_member; }
  MatchSet* mExperiment() const { return m_experiment; }

 protected:
  MatchSet* m_experiment;
  int16_t m_member;
  GelSpots* m_masterSpots;
  int m_highlighted = -1;
  CRealRect m_frameBox;
  bool m_frameShown = false;
  bool m_frameUnmatched = false;
};

// "Match symbols" (4662).
class CMatchSymbolsEventHandler : public CShowMatchEventHandler {
 public:
  CMatchSymbolsEventHandler(MatchSet* experiment, int member);
  int draw(Gvrwin* window, vgc* g, const Imgbox& area, int mode) override;
  int crossing(Gvrwin* window, vgc* g, bool entered) override;

  // True when the selection changed to member m; m < 1 clears it.
  bool match_symbols_select_member(int member);
  int mMatchedCount() const { return m_matched; }
  int mUnmatchedCount() const { return m_unmatched; }
  int mSelectedMember() const { return m_selectedMember; }
  // The title the last drawing wrote ("" when it drew none).
  const std::string& mTitle() const { return m_title; }

 private:
  Crdbox mCountArea(const Crdbox& drawn, int mode);
  void mDrawMemberSymbols(Gvrwin* window, vgc* g, const Imgbox& area, int mode);
  void mDrawMasterSymbols(Gvrwin* window, vgc* g, const Imgbox& area, int mode);
  void mDrawTitle(Gvrwin* window, vgc* g);
  int m_selectedMember = -1;
  GelSpots* m_selectedSpots = nullptr;
  SpotMatchList* m_selectedList = nullptr;
  int m_matched = -1;
  int m_unmatched = -1;
  // The part of the gel the counts are of: what the last redraw drew (an
  // expose counts it again, since the matches may have changed since).
  Crdbox m_countArea{};
  bool m_countAreaSet = false;
  std::string m_title;
};

// "Match offsets" (4671).
class CMatchOffsetsEventHandler : public CShowMatchEventHandler {
 public:
  CMatchOffsetsEventHandler(MatchSet* experiment, int member);
  int draw(Gvrwin* window, vgc* g, const Imgbox& area, int mode) override;
  // The lines of the last drawing: all and outliers.
  int mLinesDrawn() const { return m_lines; }
  int mOutliersDrawn() const { return m_outliers; }

 private:
  int m_lines = 0;
  int m_outliers = 0;
};

// The match of master spot i in any member: matched when some member (not
// one the master was derived from) has a valid partner; symbol the match's
// symbol, else the spot's letter. asked: the members that could be asked.
bool match_symbols_any_member(MatchSet* experiment, int* asked, char* symbol, int master_spot);

// One outcome of the offset grid for a pair (tests and the drawing).
struct MatchOffsetPair {
  int member_spot, master_spot;
  float dx, dy;
  bool outlier;
};
// The pairs of member m's valid spots with valid master partners, judged
// against the 7 x 7 grid of the member's frame; global mean offset out.
std::vector<MatchOffsetPair> match_offset_pairs(MatchSet* experiment, int member, CRealPoint* mean);

int cmd_show_symbols(CommandRecord* request);
int cmd_show_offsets(CommandRecord* request);
