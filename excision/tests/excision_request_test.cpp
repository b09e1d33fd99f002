// Cut requests: the cuts planned in a box (rows, columns and the staggered
// lattice, never outside the box, never overlapping, never more than asked
// or than the options allow), the status the cuts add up to, hits, moves,
// the stored form that a damaged file cannot turn into a request, and the
// marks a request leaves in an overlay tree.
#include "excision/excision_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "testing/excision_records.h"
#include "testing/python_runner.h"
#include "testing/temp_dir.h"
#include "testing/thrown_text.h"
#include "window/graphics/vgc.h"

namespace {

constexpr float kTip10 = 0.5f;   // r = 5 stage units
constexpr float kTip15 = 0.75f;  // r = 7.5

class FixedOwner : public CExcisionRequestOwner {
 public:
  explicit FixedOwner(float tip) : m_tip(tip) {}
  float mGetTipRadiusMM() const override { return m_tip; }
  int32_t mGetPlateType() const override { return MTP_TYPE_96_WELL; }
  int32_t mGetFillOrder() const override { return MTP_FILL_BY_COLUMNS; }
  int32_t mNextSerial() override { return ++m_serial; }

 private:
  float m_tip;
  int32_t m_serial = 40;
};

// A box {top, left, right, bottom} of a width and height with its lower
// left corner at (x, y).
CRealRect box_at(float x, float y, float w, float h) { return CRealRect(y + h, x, x + w, y); }

CExcisionRequest planned(const CRealRect& box, float tip, bool multiple, int maxCuts) {
  return CExcisionRequest(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, tip, box, 0, 0, multiple, maxCuts);
}

struct Offset {
  float dx, dy;
};

std::vector<Offset> offsets_from_centre(const CExcisionRequest& q) {
  std::vector<Offset> out;
  const CRealPoint c = q.mGetCentre();
  for (const CExcision& e : q.mExcisions()) out.push_back({e.m_point.m_x - c.m_x, e.m_point.m_y - c.m_y});
  return out;
}

double min_spacing(const CExcisionRequest& q) {
  double best = std::numeric_limits<double>::infinity();
  const auto& cuts = q.mExcisions();
  for (std::size_t i = 0; i < cuts.size(); ++i)
    for (std::size_t j = i + 1; j < cuts.size(); ++j)
      best = std::min(best, std::hypot(double(cuts[i].m_point.m_x) - cuts[j].m_point.m_x,
                                       double(cuts[i].m_point.m_y) - cuts[j].m_point.m_y));
  return best;
}

struct PlanCase {
  const char* what;
  CRealRect box;
  float tip;
  bool multiple;
  int maxCuts;
  // The cuts in the order they are appended, from the box centre; empty
  // when only the count is known.
  std::vector<Offset> offsets;
  std::size_t count;
};

TEST(ExcisionRequest, BoxesArePlannedIntoRowsColumnsAndLattices) {
  const std::vector<PlanCase> cases = {
      {"3 x 1 mm, M 3: a row at the centre and 2r either side", box_at(100, 200, 30, 10), kTip10, true, 3,
       {{0, 0}, {10, 0}, {-10, 0}}, 3},
      {"tall box, M 3: a column", box_at(0, 0, 10, 40), kTip10, true, 3, {{0, 0}, {0, 10}, {0, -10}}, 3},
      {"even row: -r, +r, -3r, +3r", box_at(0, 0, 40, 10), kTip10, true, 4, {{-5, 0}, {5, 0}, {-15, 0}, {15, 0}}, 4},
      {"too narrow for two cuts: one", box_at(0, 0, 20, 10), kTip10, true, 4, {{0, 0}}, 1},
      {"zero height: one cut at the centre", box_at(0, 0, 80, 0), kTip10, true, 8, {{0, 0}}, 1},
      {"zero width: one cut at the centre", box_at(0, 0, 0, 80), kTip10, true, 8, {{0, 0}}, 1},
      {"M 1 with multiple cuts: the centre", box_at(0, 0, 100, 38), kTip10, true, 1, {{0, 0}}, 1},
      {"multiple cuts off: the centre", box_at(0, 0, 100, 38), kTip10, false, 10, {{0, 0}}, 1},
      {"M taken as 16 bits: 65536 is 0, the centre", box_at(0, 0, 100, 38), kTip10, true, 65536, {{0, 0}}, 1},
      {"M taken as 16 bits: 65538 is 2", box_at(0, 0, 40, 10), kTip10, true, 65538, {{-5, 0}, {5, 0}}, 2},
      {"a box drawn upside down plans as the same box", CRealRect(0, 30, 0, 10), kTip10, true, 3,
       {{0, 0}, {10, 0}, {-10, 0}}, 3},
      {"the 1.5 mm tip spaces the row 15 apart", box_at(0, 0, 45, 15), kTip15, true, 3,
       {{0, 0}, {15, 0}, {-15, 0}}, 3},
      // H 38, W 100, r 5: two lines, six places, the ten nearest the centroid.
      {"the wide lattice", box_at(0, 0, 100, 38), kTip10, true, 10, {}, 10},
      {"the tall lattice", box_at(0, 0, 38, 100), kTip10, true, 10, {}, 10},
      // Lattice lines of one: a row of M through the centre.
      {"a lattice of one line", box_at(0, 0, 125, 25), kTip10, true, 5, {{0, 0}, {10, 0}, {-10, 0}, {20, 0}, {-20, 0}}, 5},
      // M x aspect below 0.25: no lattice line; the row its length holds.
      {"a long thin box", box_at(0, 0, 2000, 25), kTip10, true, 6, {}, 6},
      {"no more than the options' largest count", box_at(0, 0, 400, 10), kTip10, true, 20, {},
       std::size_t(CExcisionToolOptions::kMaxCuts)},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.what);
    const CExcisionRequest q = planned(c.box, c.tip, c.multiple, c.maxCuts);
    ASSERT_EQ(q.mExcisions().size(), c.count);
    for (const CExcision& e : q.mExcisions()) {
      EXPECT_EQ(e.m_status, EXCISION_PLANNED);
      EXPECT_TRUE(c.box.mContains(e.m_point)) << e.m_point.m_x << ", " << e.m_point.m_y;
    }
    if (c.count > 1) {
      EXPECT_GE(min_spacing(q), 2 * q.mCutRadius() - 1e-3);
    }
    if (c.offsets.empty()) continue;
    const std::vector<Offset> got = offsets_from_centre(q);
    for (std::size_t i = 0; i < c.offsets.size(); ++i) {
      EXPECT_NEAR(got[i].dx, c.offsets[i].dx, 1e-3) << "cut " << i;
      EXPECT_NEAR(got[i].dy, c.offsets[i].dy, 1e-3) << "cut " << i;
    }
  }
}

TEST(ExcisionRequest, TheLatticeStaggersTouchingCutsOnTwoLines) {
  const CExcisionRequest q = planned(box_at(0, 0, 100, 38), kTip10, true, 10);
  ASSERT_EQ(q.mExcisions().size(), 10u);
  std::vector<float> ys;
  for (const CExcision& e : q.mExcisions()) ys.push_back(e.m_point.m_y);
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end(), [](float a, float b) { return std::fabs(a - b) < 1e-3f; }), ys.end());
  ASSERT_EQ(ys.size(), 2u);
  EXPECT_NEAR(ys[1] - ys[0], std::sqrt(2.0) * 5, 1e-3);
  // Every cut touches a neighbour on a diagonal.
  for (const CExcision& a : q.mExcisions()) {
    double nearest = std::numeric_limits<double>::infinity();
    for (const CExcision& b : q.mExcisions())
      if (&a != &b) nearest = std::min(nearest, double(std::hypot(a.m_point.m_x - b.m_point.m_x, a.m_point.m_y - b.m_point.m_y)));
    EXPECT_NEAR(nearest, 10.0, 1e-3);
  }
}

TEST(ExcisionRequest, RandomBoxesGetAtMostMSeparateCutsInside) {
  std::mt19937 random(20261220);
  std::uniform_real_distribution<float> place(-5000, 5000), side(0, 400);
  std::uniform_int_distribution<int> count(1, 25);
  for (int trial = 0; trial < 3000; ++trial) {
    const CRealRect box = box_at(place(random), place(random), side(random), side(random));
    const int m = count(random);
    const float tip = trial % 2 ? kTip10 : kTip15;
    const CExcisionRequest q = planned(box, tip, true, m);
    SCOPED_TRACE(::testing::Message() << "box " << box.m_left << "," << box.m_bottom << " " << box.m_right - box.m_left
                                      << " x " << box.m_top - box.m_bottom << " M " << m << " tip " << tip);
    ASSERT_GE(q.mExcisions().size(), 1u);
    ASSERT_LE(q.mExcisions().size(), std::size_t(std::min(m, CExcisionToolOptions::kMaxCuts)));
    for (const CExcision& e : q.mExcisions()) ASSERT_TRUE(box.mContains(e.m_point));
    if (q.mExcisions().size() > 1) {
      ASSERT_GE(min_spacing(q), 2 * q.mCutRadius() - 1e-2);
    }
  }
}

// The same boxes laid out by a reference written from the rules alone in
// Python: the same cuts in the same order.
TEST(ExcisionRequest, RandomBoxesArePlannedAsTheReferenceLaysThemOut) {
  std::mt19937 random(7121);
  std::uniform_real_distribution<float> place(-3000, 3000), side(0, 300);
  std::uniform_int_distribution<int> count(1, 25);
  std::string input;
  std::vector<std::string> cases;
  std::vector<CExcisionRequest> plans;
  char line[160];
  for (int trial = 0; trial < 1500; ++trial) {
    const float x = place(random), y = place(random), w = side(random), h = side(random);
    const int m = count(random);
    const float tip = trial % 3 ? kTip10 : kTip15;
    std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %.9g %d\n", x, y, w, h, tip, m);
    input += line;
    cases.push_back(line);
    plans.push_back(planned(box_at(x, y, w, h), tip, true, m));
  }
  std::string output, why;
  if (pyrun::run(pyrun::source_file("excision/tests/cut_plan_reference.py"), "plan", input, &output, &why) !=
      pyrun::kOk)
    GTEST_SKIP() << why;
  std::size_t from = 0, lattices = 0;
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const std::size_t end = output.find('\n', from);
    ASSERT_NE(end, std::string::npos) << "the reference stopped at case " << i;
    const std::string want = output.substr(from, end - from);
    from = end + 1;
    std::string got;
    std::set<float> ys, xs;
    for (const CExcision& e : plans[i].mExcisions()) {
      std::snprintf(line, sizeof line, "%s%.9g,%.9g", got.empty() ? "" : ";", e.m_point.m_x, e.m_point.m_y);
      got += line;
      xs.insert(e.m_point.m_x);
      ys.insert(e.m_point.m_y);
    }
    if (xs.size() > 1 && ys.size() > 1) ++lattices;
    ASSERT_EQ(got, want) << "left bottom width height tip M: " << cases[i];
  }
  // The boxes reached the lattice often enough for the comparison to mean
  // something.
  EXPECT_GT(lattices, plans.size() / 10);
}

TEST(ExcisionRequest, OwnedRequestsTakeTipAndSerialAndSmallBoxesBecomePoints) {
  FixedOwner owner(kTip10);
  CExcisionRequest small(&owner, box_at(10, 20, 9, 9));
  EXPECT_TRUE(small.mIsPointRequest());
  EXPECT_FALSE(small.mIsBoxRequest());
  EXPECT_EQ(small.mGetPoint(), CRealPoint(14.5f, 24.5f));
  EXPECT_EQ(small.mGetSerial(), 41);
  small.mPlanCuts(true, 5);
  ASSERT_EQ(small.mExcisions().size(), 1u);
  EXPECT_EQ(small.mExcisions()[0].m_point, CRealPoint(14.5f, 24.5f));

  // Wide enough in one direction: a box.
  CExcisionRequest wide(&owner, box_at(10, 20, 10, 9));
  EXPECT_TRUE(wide.mIsBoxRequest());
  EXPECT_EQ(wide.mGetSerial(), 42);
  EXPECT_FLOAT_EQ(wide.mGetTipRadius(), kTip10);

  EXPECT_EQ(thrown_text([] { CExcisionRequest(nullptr, CRealPoint(1, 2)); }), "HA");
  EXPECT_EQ(thrown_text([] { CExcisionRequest(nullptr, box_at(0, 0, 50, 50)); }), "HA");
}

TEST(ExcisionRequest, ReplanningCopiesKeepEverythingButTheCuts) {
  CExcisionRequest q = planned(box_at(0, 0, 40, 10), kTip10, true, 4);
  q.mSetSpotNumber("117");
  q.mSetPlateNumber(3);
  q.mExcisions()[0].m_status = EXCISION_CUT;
  const CExcisionRequest copy(q);
  EXPECT_EQ(copy.mExcisions(), q.mExcisions());
  const CExcisionRequest replanned(q, false, 4);
  ASSERT_EQ(replanned.mExcisions().size(), 1u);
  EXPECT_EQ(replanned.mExcisions()[0].m_status, EXCISION_PLANNED);
  EXPECT_EQ(replanned.mGetSpotNumber(), "117");
  EXPECT_EQ(replanned.mGetPlateNumber(), 3);
}

struct StatusCase {
  std::vector<int32_t> statuses;
  const char* text;
  bool done, touched;
};

TEST(ExcisionRequest, StatusTextsFollowTheCutsInOrder) {
  const StatusCase cases[] = {
      {{}, "Unknown", true, false},
      {{EXCISION_RECUT, EXCISION_PLANNED}, "Un-cut", false, true},
      {{EXCISION_PLANNED, EXCISION_RECUT}, "Re-cut", false, true},
      {{EXCISION_CUT, EXCISION_CUT}, "Cut", true, true},
      {{EXCISION_PLANNED, EXCISION_CUT}, "Un-cut", false, true},
      {{EXCISION_CUT, EXCISION_RECUT}, "Re-cut", false, true},
      {{EXCISION_CUTTING}, "Unknown", true, true},
      {{EXCISION_MOVING, EXCISION_MOVING}, "Unknown", true, false},
      {{EXCISION_PLANNED}, "Un-cut", false, false},
  };
  for (const StatusCase& c : cases) {
    CExcisionRequest q = planned(box_at(0, 0, 50, 50), kTip10, false, 1);
    q.mRemoveAllExcisions();
    for (int32_t s : c.statuses) {
      q.mAddExcision(CRealPoint(25, 25));
      q.mExcisions().back().m_status = s;
    }
    SCOPED_TRACE(c.text);
    EXPECT_STREQ(q.mGetStatusText(), c.text);
    EXPECT_EQ(q.mIsDone(), c.done);
    EXPECT_EQ(q.mHasTouchedCuts(), c.touched);
  }
}

struct HitCase {
  const char* what;
  CRealPoint point;
  int32_t status;
  bool hit;
};

TEST(ExcisionRequest, HitsOfPointAndBoxRequests) {
  FixedOwner owner(kTip10);
  CExcisionRequest point(&owner, CRealPoint(100, 100));
  point.mPlanCuts(false, 1);
  const HitCase pointCases[] = {
      {"on the point", {100, 100}, 0, true},
      {"at the cut radius", {103, 104}, 0, true},
      {"just beyond it", {103, 104.1f}, 0, false},
      {"with the cuts' status", {101, 101}, EXCISION_PLANNED, true},
      {"with another status", {101, 101}, EXCISION_CUT, false},
  };
  for (const HitCase& c : pointCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(point.mHitTest(c.point, c.status), c.hit);
  }

  CExcisionRequest box = planned(box_at(0, 0, 40, 10), kTip10, true, 4);
  box.mExcisions()[1].m_status = EXCISION_CUT;
  const HitCase boxCases[] = {
      {"inside", {20, 5}, 0, true},
      {"on the left edge", {0, 5}, 0, true},
      {"on the top right corner", {40, 10}, 0, true},
      {"outside", {40.5f, 5}, 0, false},
      {"one cut already cut: not all planned", {20, 5}, EXCISION_PLANNED, false},
  };
  for (const HitCase& c : boxCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(box.mHitTest(c.point, c.status), c.hit);
  }

  EXPECT_TRUE(point.mIsInsideRect(box_at(90, 90, 10, 10)));
  EXPECT_TRUE(box.mIsInsideRect(box_at(0, 0, 40, 10)));
  EXPECT_FALSE(box.mIsInsideRect(box_at(1, 0, 40, 10)));
  EXPECT_DOUBLE_EQ(point.mDistanceTo(CRealPoint(103, 96)), 5.0);
}

TEST(ExcisionRequest, MovingShiftsTheRequestAndEveryCut) {
  FixedOwner owner(kTip10);
  CExcisionRequest point(&owner, CRealPoint(100, 100));
  point.mPlanCuts(false, 1);
  CExcisionRequest box = planned(box_at(0, 0, 100, 38), kTip10, true, 10);
  for (CExcisionRequest* q : {&point, &box}) {
    const CExcisionRequest before(*q);
    q->mMoveBy(CRealDistance(CRealPoint(0, 0), CRealPoint(12, -4)));
    EXPECT_EQ(q->mGetPoint().m_x, before.mGetPoint().m_x + (q->mIsPointRequest() ? 12 : 0));
    const CRealRect& r = q->mGetRect();
    const CRealRect& b = before.mGetRect();
    if (q->mIsBoxRequest()) {
      EXPECT_EQ(r, CRealRect(b.m_top - 4, b.m_left + 12, b.m_right + 12, b.m_bottom - 4));
    }
    EXPECT_EQ(q->mGetCentre(), CRealPoint(before.mGetCentre().m_x + 12, before.mGetCentre().m_y - 4));
    ASSERT_EQ(q->mExcisions().size(), before.mExcisions().size());
    for (std::size_t i = 0; i < before.mExcisions().size(); ++i) {
      EXPECT_FLOAT_EQ(q->mExcisions()[i].m_point.m_x, before.mExcisions()[i].m_point.m_x + 12);
      EXPECT_FLOAT_EQ(q->mExcisions()[i].m_point.m_y, before.mExcisions()[i].m_point.m_y - 4);
    }
  }
  EXPECT_EQ(point.mGetPositionText(), "11.2, 9.6");
}

TEST(ExcisionRequest, AMoveIsRefusedOnceACutIsTouchedAndUndoneWhenTheDragFails) {
  vgc off_screen{};
  vgi_init(&off_screen, VGC_PRINTER);
  CExcisionRequest q = planned(box_at(0, 0, 40, 10), kTip10, true, 4);
  const CExcisionRequest before(q);
  q.mExcisions()[2].m_status = EXCISION_CUTTING;
  EXPECT_FALSE(q.mDrag(nullptr, &off_screen, CRealPoint(5, 5)));
  EXPECT_FALSE(q.mIsMoving());
  EXPECT_EQ(q.mExcisions()[2].m_status, EXCISION_CUTTING);
  EXPECT_EQ(q.mCountExcisions(EXCISION_PLANNED), 3);
  // All planned, but no drag can run on a page: the request stays, planned.
  q.mExcisions()[2].m_status = EXCISION_PLANNED;
  EXPECT_FALSE(q.mDrag(nullptr, &off_screen, CRealPoint(5, 5)));
  EXPECT_FALSE(q.mIsMoving());
  EXPECT_EQ(q.mExcisions(), before.mExcisions());
  EXPECT_EQ(q.mGetRect(), before.mGetRect());
}

TEST(ExcisionRequest, LabelTextsAndAnchors) {
  FixedOwner owner(kTip10);
  CExcisionRequest q(&owner, box_at(0, 100, 40, 20));
  EXPECT_EQ(q.mLabelLines(true, true, true, true, true, std::nullopt),
            (std::vector<std::string>{"41", "-,---", "2.0,11.0", "---", "--,--"}));
  q.mSetPlateNumber(7);
  q.mSetWellNumber(9);  // by the owner's columns: B02
  q.mSetSpotNumber("S12");
  q.mSetSpotMrPI(45.25f, 0);
  EXPECT_EQ(q.mLabelLines(false, true, false, true, true, CRealPoint(30, 40)),
            (std::vector<std::string>{"7,B02", "S12", "45.2,0.00"}));
  EXPECT_EQ(q.mLabelLines(false, false, true, false, false, CRealPoint(30, 40)), (std::vector<std::string>{"3.0,4.0"}));

  const CExcisionRequest::LabelAnchors moved = q.mLabelAnchors(CRealPoint(30, 40));
  EXPECT_EQ(moved.shownCentre, CRealPoint(30, 40));
  EXPECT_FLOAT_EQ(moved.offset.m_x, 10);
  EXPECT_FLOAT_EQ(moved.offset.m_y, -70);
  // Below the moved box bottom (100 - 70) by r / 10.
  EXPECT_FLOAT_EQ(moved.labelAnchor.m_x, 30);
  EXPECT_FLOAT_EQ(moved.labelAnchor.m_y, 29.5f);
  CExcisionRequest p(&owner, CRealPoint(5, 6));
  EXPECT_EQ(p.mLabelAnchors(std::nullopt).labelAnchor, CRealPoint(5, 6));
}

struct DamageCase {
  const char* what;
  void (*damage)(ExcisionRequestStored&);
};

TEST(ExcisionRequest, StoredRequestsComeBackAndDamagedOnesAreRefused) {
  CExcisionRequest q = planned(box_at(10, 20, 100, 38), kTip10, true, 10);
  q.mSetSpotNumber("A-7");
  q.mSetPlateNumber(2);
  q.mSetWellNumber(95);
  q.mExcisions()[3].m_status = EXCISION_RECUT;
  const CExcisionRequest back = CExcisionRequest::sFromRecord(q.mToRecord());
  EXPECT_EQ(back.mExcisions(), q.mExcisions());
  EXPECT_EQ(back.mGetRect(), q.mGetRect());
  EXPECT_EQ(back.mGetSpotNumber(), "A-7");
  EXPECT_EQ(back.mGetWellText(), "2,H12");
  EXPECT_FALSE(CExcisionRequest::sFromRecord(planned(box_at(0, 0, 5, 5), kTip10, false, 1).mToRecord()).mHasSpotNumber());

  const DamageCase cases[] = {
      {"a box corner not a number", [](ExcisionRequestStored& r) { r.m_rect.m_left = std::numeric_limits<float>::quiet_NaN(); }},
      {"an infinite point", [](ExcisionRequestStored& r) { r.m_point.m_y = -std::numeric_limits<float>::infinity(); }},
      {"a box beyond 10^6 units", [](ExcisionRequestStored& r) { r.m_rect.m_top = 1.5e6f; }},
      {"a drag start beyond 10^6 units", [](ExcisionRequestStored& r) { r.m_drag_start.m_x = -2e6f; }},
      {"a cut beyond 10^6 units", [](ExcisionRequestStored& r) { r.m_excisions.m_items[0].m_point.m_x = 1e7f; }},
      {"a negative tip", [](ExcisionRequestStored& r) { r.m_tipRadiusMM = -0.5f; }},
      {"a tip not a number", [](ExcisionRequestStored& r) { r.m_tipRadiusMM = std::numeric_limits<float>::quiet_NaN(); }},
      {"more cuts than the capacity", [](ExcisionRequestStored& r) { r.m_excisions.m_count = r.m_excisions.m_capacity + 1; }},
      {"more cuts than a plan makes", [](ExcisionRequestStored& r) {
         r.m_excisions.m_count = r.m_excisions.m_capacity = uint32_t(CExcisionToolOptions::kMaxCuts) + 1;
       }},
      {"cuts without their array", [](ExcisionRequestStored& r) { r.m_excisions.m_items = nullptr; }},
      {"both a point and a box", [](ExcisionRequestStored& r) { r.m_point_defined = 1; }},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    CExcisionRequest copy(q);
    ExcisionRequestStored r = copy.mToRecord();
    std::vector<ExcisionStored> cuts(r.m_excisions.m_items, r.m_excisions.m_items + r.m_excisions.m_count);
    cuts.resize(CExcisionToolOptions::kMaxCuts + 1);
    r.m_excisions.m_items = cuts.data();
    c.damage(r);
    EXPECT_THROW(CExcisionRequest::sFromRecord(r), CTLException);
  }
}

TEST(ExcisionRequest, ARequestWrittenToAStableFileReadsBackWhole) {
  TempDir dir("requests");
  CExcisionRequest box = planned(box_at(-120.5f, 30.25f, 100, 38), kTip15, true, 10);
  box.mSetSpotNumber("1207 (b)");
  box.mSetPlateNumber(4);
  box.mSetWellNumber(383);
  box.mSetSpotMrPI(31.5f, 6.25f);
  box.mExcisions()[0].m_status = EXCISION_CUT;
  box.mExcisions()[4].m_status = EXCISION_RECUT;
  FixedOwner owner(kTip10);
  CExcisionRequest point(&owner, CRealPoint(7.5f, -3));
  point.mPlanCuts(false, 1);

  for (const CExcisionRequest* q : {&box, &point}) {
    const std::string path = dir.path(q->mIsBoxRequest() ? "box.sf" : "point.sf");
    excision_records::write_request_file(path, *q);
    const CExcisionRequest back = excision_records::read_request_file(path);
    EXPECT_EQ(back.mIsPointRequest(), q->mIsPointRequest());
    EXPECT_EQ(back.mIsBoxRequest(), q->mIsBoxRequest());
    EXPECT_EQ(back.mGetPoint(), q->mGetPoint());
    EXPECT_EQ(back.mGetRect(), q->mGetRect());
    EXPECT_EQ(back.mExcisions(), q->mExcisions());
    EXPECT_EQ(back.mGetPlateNumber(), q->mGetPlateNumber());
    EXPECT_EQ(back.mGetWellNumber(), q->mGetWellNumber());
    EXPECT_EQ(back.mGetPlateType(), q->mGetPlateType());
    EXPECT_EQ(back.mGetFillOrder(), q->mGetFillOrder());
    EXPECT_EQ(back.mGetTipRadius(), q->mGetTipRadius());
    EXPECT_EQ(back.mGetSerial(), q->mGetSerial());
    EXPECT_EQ(back.mHasSpotNumber(), q->mHasSpotNumber());
    EXPECT_EQ(back.mGetSpotNumber(), q->mGetSpotNumber());
    EXPECT_EQ(back.mLabelLines(true, true, true, true, true, std::nullopt),
              q->mLabelLines(true, true, true, true, true, std::nullopt));
  }
}

// A view whose stage units are image pixels and window pixels.
struct UnitView {
  vgc g{};
  UnitView() {
    g.view.image.size_x = g.view.image.size_y = 1;
    g.view.image.inverse_x = g.view.image.inverse_y = 1;
  }
};

TEST(ExcisionRequest, OverlayMarksAreFoundWhereTheRequestLies) {
  UnitView view;
  FixedOwner owner(kTip10);
  CExcisionRequest box = planned(box_at(100, 100, 100, 38), kTip10, true, 10);
  CExcisionRequest point(&owner, CRealPoint(400, 400));
  point.mPlanCuts(false, 1);
  CExcisionRequest labelled(&owner, CRealPoint(600, 600));
  labelled.mSetPlateNumber(1);

  CRootOverlay root;
  EXPECT_FALSE(box.mHasOverlaysIn(&root, &view.g, std::nullopt));
  EXPECT_FALSE(point.mHasOverlaysIn(&root, &view.g, std::nullopt));
  box.mAddOverlays(&root, &view.g, std::nullopt);
  EXPECT_EQ(root.mDirectChildCount(), 10);
  point.mAddOverlays(&root, &view.g, std::nullopt);
  EXPECT_EQ(root.mDirectChildCount(), 11);
  EXPECT_TRUE(box.mHasOverlaysIn(&root, &view.g, std::nullopt));
  EXPECT_TRUE(point.mHasOverlaysIn(&root, &view.g, std::nullopt));

  // Moved away from the marks: not shown.
  CExcisionRequest moved(box);
  moved.mMoveBy(CRealDistance(CRealPoint(0, 0), CRealPoint(500, 0)));
  EXPECT_FALSE(moved.mHasOverlaysIn(&root, &view.g, std::nullopt));

  // With a plate the well label goes in as well and alone shows the request.
  CRootOverlay labels;
  labelled.mAddOverlays(&labels, &view.g, std::nullopt);
  EXPECT_EQ(labels.mDirectChildCount(), 2);
  delete labels.mChildAt(1);  // the circle
  ASSERT_EQ(labels.mDirectChildCount(), 1);
  EXPECT_TRUE(labelled.mHasOverlaysIn(&labels, &view.g, std::nullopt));
}

}  // namespace
