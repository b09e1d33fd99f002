// The comparison of the matches of one gel in two experiments that share its
// master and member spots: counts in a text report, an overlay in both
// windows, and a view of offset vectors coloured by how well each agrees with
// its neighbourhood; and the A-B overlay of the master spots matched in two
// members.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "window/windows/panel_event.h"

class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;
struct CommandRecord;
struct vgc;

enum : int32_t { CMD_AB_COMPARE = 4710 };

// The offset grid: 11 x 11 cells over the gel's frame, the last index
// standing also for the cell beyond it.
constexpr int kMatchGridCells = 11;
constexpr int kMatchGridLastIndex = 9;
constexpr double kMatchGridCellFraction = 0.1;
// A vector agrees with a cell within these length ratios and this angle.
constexpr double kMatchAgreeLengthLow = 0.7142857142857143;
constexpr double kMatchAgreeLengthHigh = 1.4;
constexpr double kMatchAgreeAngle = 0.4;
constexpr double kMatchAgreeHalfTurn = 3.142;
constexpr int kMatchAgreeCellsNeeded = 3;

struct MatchComparisonCounts {
  int equal = 0, different = 0, only_a = 0, only_b = 0;
};

struct MatchOffsetVector {
  double x1, y1, x2, y2, dx, dy, length, angle;
  bool consistent;
  int member_spot;
};

class MatchComparison {
 public:
  MatchComparison(MatchSet* experiment_a, MatchSet* experiment_b, GelSpots* spots_a, GelSpots* spots_b);

  // The four counts over experiment A's master spots.
  MatchComparisonCounts mCount() const;
  // The report's text, as the alert shows it.
  std::string mReportText() const;
  // Shows the report in an information alert and clears the message line.
  void mReport(Gvrwin* centre_on) const;
  // The overlay on gel spots A (which 0) or B (which 1); answers the marks drawn.
  struct OverlayMarks {
    int letters = 0, unmatched = 0, different = 0;
    std::string title;
  };
  OverlayMarks mDraw(Gvrwin* window, vgc* g, int which) const;
  // The offset vectors of gel spots A (which 0) or B, judged against the grid.
  std::vector<MatchOffsetVector> mOffsetVectors(int which) const;
  // Draws them once into the window's vgc; answers the inconsistent ones.
  int mDrawOffsetView(Gvrwin* window, vgc* g, int which) const;

  bool m_alternate = false;
  int m_references = 0;

 private:
  SpotMatchList* mListA() const;
  SpotMatchList* mListB() const;
  MatchSet* m_experimentA;
  MatchSet* m_experimentB;
  GelSpots* m_spotsA;
  GelSpots* m_spotsB;
};

// The draw-handler entry of a comparison overlay: owner the comparison, user
// the gel drawn (0 A, 1 B). It draws on redraws and drops its reference when
// removed, deleting the comparison with the last one.
int match_comparison_draw_handler(PanelEvent* event, HandlerEntry* entry);
// Installs the overlay on a window with one reference (once per window).
void match_comparison_install(Gvrwin* window, MatchComparison* comparison, int which);
// Takes it off again, with its reference.
void match_comparison_remove(Gvrwin* window, MatchComparison* comparison);
// Takes every comparison overlay off the window.
void match_comparison_remove_all(Gvrwin* window);

// The A-B overlay record.
struct AbCompareRecord {
  GelSpots* spots_a;
  GelSpots* spots_b;
  GelSpots* master;
  Gvrwin* master_window;
  MatchSet* experiment;
  int member_a, member_b;
};
// The colour of master spot i in the A-B overlay: 221 A only, 224 B only,
// 223 both, 0 neither.
int ab_compare_tag(const AbCompareRecord& record, int master_spot);
int ab_compare_draw(PanelEvent* event, HandlerEntry* entry);
// Puts the A-B overlay of members a and b on the master window.
int ab_compare_install(MatchSet* experiment, int member_a, int member_b);
// "A-B Overlay..." (4710): members 1 and 2 of two, else chosen by the user.
int cmd_ab_compare(CommandRecord* request);
