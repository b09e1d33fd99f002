// The cut requests placed by hand on a cutter image: planning, removal by
// the nearest centre and by box, serials after removals, the well texts
// that name a request, the plates and wells of a run, and on a headless
// screen the drawing, the right-click questions and dragging.
#include "excision/excision_request_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cutters/tests/test_cutter.h"
#include "excision/excision_request.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "testing/alert_answers.h"
#include "testing/thrown_text.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"

namespace {

using cutter_test::TestCutter;

// The corners are given as top, left, right, bottom with y growing upwards, as `box` below shows.
// The stage is 300 wide and 250 high, and the cutting area runs from x 20 to 270 and y 10 to 210,
// which agrees with its size of 250 x 200.
const CRealRect kStage(250, 0, 300, 0);
const CRealRect kCutting(210, 20, 270, 10);
const CRealSize kCuttingSize(250, 200);
// The 1.0 mm tip: R = 5 stage units, requests nearer than 10 are found.
constexpr float kR = 5;
// This is 20 units. The removal test takes half of it, the cut diameter 2R = 10, as the distance
// at which a request is no longer found.
constexpr float kNear = 4 * kR;
// A non-null pointer to no window. It may be handed on to the recorded alerts but must not be
// dereferenced.
Gvrwin* const kPlacement = reinterpret_cast<Gvrwin*>(0x1);

// The common start: one cut per box and 96 wells filled by rows. The maximum of 4 is set even
// while multiple cuts are off, so switching them on later has a limit to work with.
CExcisionToolOptions options(int tip = CExcisionToolOptions::kTip10, bool multiple = false) {
  CExcisionToolOptions o;
  o.mSetTipChoice(tip);
  o.mSetMultipleCuts(multiple);
  o.mSetMaxCuts(4);
  o.mSelectPlateType(MTP_TYPE_96_WELL);
  o.mSetLoadingOrder(MTP_FILL_BY_ROWS);
  return o;
}

// Turns a lower left corner and a size into the top, left, right, bottom order of the rectangle.
CRealRect box(float x, float y, float width, float height) { return CRealRect(y + height, x, x + width, y); }

// Serials are returned in list order, not sorted, so a comparison also checks the order of the
// requests.
std::vector<int> serials(const CExcisionRequestList& list) {
  std::vector<int> s;
  for (const auto& q : list.mRequests()) s.push_back(q->mGetSerial());
  return s;
}

class RequestList : public cutter_test::CutterFolderTest {
 protected:
  void SetUp() override {
    CutterFolderTest::SetUp();
    // The list is given a bare pointer to this cutter and must not outlive it. The tests keep
    // their lists as locals, which are gone before this member is destroyed.
    cutter = std::make_unique<TestCutter>(1, true, true, kStage, kCutting, kCuttingSize);
  }
  std::unique_ptr<CExcisionRequestList> list(int tip = CExcisionToolOptions::kTip10, bool multiple = false) {
    return std::make_unique<CExcisionRequestList>(cutter.get(), options(tip, multiple));
  }
  std::unique_ptr<TestCutter> cutter;
};

TEST_F(RequestList, SmallBoxesBecomePointsAndOnlyUntouchedRequestsArePlannedAgain) {
  // A list without a cutter is refused at construction with the text "HA", which the tests below
  // also meet for other misuse.
  EXPECT_EQ(thrown_text([] { CExcisionRequestList(nullptr, options()); }), "HA");
  auto l = list();
  // Under the cut diameter (2R = 10) both ways: a point at the centre.
  const CExcisionRequest& small = l->mAddBoxRequest(box(0, 0, 9.5f, 9.5f));
  EXPECT_TRUE(small.mIsPointRequest());
  // The point is the middle of the box that was drawn, 9.5 / 2 = 4.75 both ways.
  EXPECT_EQ(small.mGetPoint(), CRealPoint(4.75f, 4.75f));
  EXPECT_EQ(small.mGetExcisionCount(), 1);
  // As wide as the diameter one way: a box, one cut at its centre while
  // multiple cuts are off.
  CExcisionRequest& flat = l->mAddBoxRequest(box(100, 0, 10, 4));
  ASSERT_TRUE(flat.mIsBoxRequest());
  ASSERT_EQ(flat.mGetExcisionCount(), 1);
  EXPECT_EQ(flat.mExcisions()[0].m_point, CRealPoint(105, 2));
  // The references to requests are used after more have been added. That works because the list
  // stores pointers, so its growth does not move the requests themselves.
  CExcisionRequest& big = l->mAddBoxRequest(box(200, 0, 40, 20));
  CExcisionRequest& cut = l->mAddBoxRequest(box(300, 0, 40, 20));
  // Marked as cut before the options change, to show that later planning leaves it alone.
  cut.mSetAllStatus(EXCISION_CUT);
  EXPECT_EQ(serials(*l), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(l->mCountCuts(), 4);

  // Switching multiple cuts on plans the existing requests again. The 40 x 20 box goes from one
  // cut to the maximum of 4.
  l->mSetMultipleCuts(true, 4);
  EXPECT_EQ(big.mGetExcisionCount(), 4);
  EXPECT_EQ(cut.mGetExcisionCount(), 1) << "a cut request keeps its cuts";
  EXPECT_EQ(l->mMaxCutsPerRequest(), 4);
  // The two ones are the point request, which has a single cut, and the box already cut, which is
  // not planned again.
  EXPECT_EQ(l->mCountCuts(), 1 + big.mGetExcisionCount() + flat.mGetExcisionCount() + 1);
  l->mSetMultipleCuts(false, 0);
  EXPECT_EQ(l->mGetMaxCuts(), 4) << "a maximum of 0 keeps the last";
  EXPECT_EQ(big.mGetExcisionCount(), 1);

  // The radius is in mm here: the cut request stays at 0.5, that of the 1.0 mm tip it was cut
  // with, while the others take the new 0.75.
  l->mSetTipRadius(0.75f);
  EXPECT_FLOAT_EQ(big.mGetTipRadius(), 0.75f);
  EXPECT_FLOAT_EQ(cut.mGetTipRadius(), 0.5f);
  EXPECT_EQ(l->mCountRequestsWithStatus(EXCISION_CUT), 1);
  EXPECT_TRUE(l->mHasCutRequests());
  // One cut request is enough to make this false, while the remaining three still leave cuts to be
  // made.
  EXPECT_FALSE(l->mAllUncut());
  EXPECT_TRUE(l->mHasUncutCuts());
  // The box spans x 0 to 250 and so takes in the first three requests; the cut one begins at x
  // 300.
  EXPECT_EQ(l->mCountRequestsInBox(box(0, 0, 250, 20)), 3) << "edges included";
}

// A request to be set up for a table case. In the tables below status 2 is a request that has been
// cut and 1 one that has not.
struct Placed {
  float x, y;
  int32_t status;
};
struct RemoveCase {
  const char* name;
  int tip;
  std::vector<Placed> requests;
  CRealPoint click;
  std::vector<int> left;  // serials
  const char* alert;      // null for none
};

TEST_F(RequestList, TheNearestRequestGoesUnlessItIsCutOrTooFar) {
  // Distances decide: 7.5 is under the limit of 10 and found, exactly 10 is not. In the last case
  // but one the cut request is 1 away and the uncut one 7, and the click is refused instead of
  // passing on to the neighbour. Without a tip the limit is 15, so 14 is still found.
  const RemoveCase cases[] = {
      {"1.5 R away", CExcisionToolOptions::kTip10, {{50, 50, 1}}, {57.5f, 50}, {}, nullptr},
      {"cut, 1.5 R away", CExcisionToolOptions::kTip10, {{50, 50, 2}}, {57.5f, 50}, {1}, kExcisionAlreadyCutText},
      {"at the diameter", CExcisionToolOptions::kTip10, {{50, 50, 1}}, {50 + kNear / 2, 50}, {1},
       kExcisionTooFarText},
      {"tie: the older goes", CExcisionToolOptions::kTip10, {{45, 50, 1}, {55, 50, 1}}, {50, 50}, {2}, nullptr},
      {"the nearest is cut", CExcisionToolOptions::kTip10, {{50, 50, 2}, {56, 50, 1}}, {49, 50}, {1, 2},
       kExcisionAlreadyCutText},
      // No tip: the default 0.75 mm measures, 15 units.
      {"no tip", CExcisionToolOptions::kTipNone, {{50, 50, 1}}, {64, 50}, {}, nullptr},
  };
  for (const RemoveCase& c : cases) {
    SCOPED_TRACE(c.name);
    alerts_.alerts.clear();
    auto l = list(c.tip);
    for (const Placed& p : c.requests) l->mAddPointRequest(CRealPoint(p.x, p.y)).mSetAllStatus(p.status);
    // The last argument asks for alerts. A refusal leaves the list as it was and gives one
    // message.
    l->mRemoveNearest(c.click, kPlacement, true);
    EXPECT_EQ(serials(*l), c.left);
    EXPECT_EQ(alerts_.alerts, c.alert ? std::vector<std::string>{std::string(c.alert) + "|"}
                                      : std::vector<std::string>{});
    alerts_.alerts.clear();
    // The same click again with alerts off must be silent, whether it now removes a neighbour,
    // finds nothing or meets a cut request. The serials are checked before it because it may
    // change the list.
    l->mRemoveNearest(c.click, kPlacement, false);
    EXPECT_TRUE(alerts_.alerts.empty());
  }
}

TEST_F(RequestList, ABoxRemovesItsUncutRequestsAndSaysWhatStayed) {
  struct Case {
    std::vector<Placed> requests;
    std::vector<int> left;
    const char* alert;
  };
  // The four outcomes in turn: nothing in the box, nothing but cut requests in it, a mixture where
  // the uncut ones go and the cut one stays, and uncut ones alone, which go without a message. In
  // the last case (0, 0) lies on the box's corner and still counts as inside.
  const Case cases[] = {
      {{{500, 500, 1}}, {1}, kExcisionTooFarText},
      {{{10, 10, 2}, {500, 500, 1}}, {1, 2}, kExcisionAlreadyCutText},
      {{{10, 10, 1}, {20, 20, 2}, {30, 30, 1}}, {2}, kExcisionSomeCutText},
      {{{10, 10, 1}, {0, 0, 1}, {500, 500, 1}}, {3}, nullptr},
  };
  for (const Case& c : cases) {
    alerts_.alerts.clear();
    auto l = list();
    for (const Placed& p : c.requests) l->mAddPointRequest(CRealPoint(p.x, p.y)).mSetAllStatus(p.status);
    l->mRemoveInBox(box(0, 0, 100, 100), kPlacement, true);
    EXPECT_EQ(serials(*l), c.left);
    EXPECT_EQ(alerts_.alerts, c.alert ? std::vector<std::string>{std::string(c.alert) + "|"}
                                      : std::vector<std::string>{});
  }
}

TEST_F(RequestList, SerialsOfCutRequestsStayAndTheOthersFollowTheHighest) {
  auto l = list();
  // The points are 100 units apart, far beyond the limit of 10, so each removal below can reach
  // just the one that is clicked.
  for (int i = 0; i < 5; ++i) l->mAddPointRequest(CRealPoint(100.0f * i, 0));
  // Serial 4 is cut; 1 and 3 are removed.
  l->mRequests()[3]->mSetAllStatus(EXCISION_CUT);
  l->mRemoveNearest(CRealPoint(0, 0), kPlacement, false);
  l->mRemoveNearest(CRealPoint(200, 0), kPlacement, false);
  ASSERT_EQ(serials(*l), (std::vector<int>{2, 4, 5}));
  l->mRenumber();
  // The cut request keeps 4, which is also the highest cut serial. The uncut ones follow from
  // there in list order, 2 becoming 5 and 5 becoming 6, so the list is no longer ascending.
  EXPECT_EQ(serials(*l), (std::vector<int>{5, 4, 6}));
  // The next new request goes on from the highest serial in use, 6.
  EXPECT_EQ(l->mAddPointRequest(CRealPoint(900, 0)).mGetSerial(), 7);
  // Nothing cut: numbering starts again from 1.
  l->mRequests()[1]->mSetAllStatus(EXCISION_PLANNED);
  l->mRenumber();
  EXPECT_EQ(serials(*l), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(RequestList, WellTextsNameTheRequestInThatPlateAndWell) {
  auto l = list();
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetPlateNumber(2);
  CExcisionRequest& c05 = l->mAddPointRequest(CRealPoint(0, 0));
  // Row and column count from 0, so row 2 and column 4 are C05. Filled by rows that is well 2 x 12
  // + 4 = 28, and H12 below is 7 x 12 + 11 = 95. The plate is not added to the list, so the search
  // goes by what the requests themselves hold.
  c05.mAssignPlate(plate, mtp_well_index(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 2, 4));
  CExcisionRequest& h12 = l->mAddPointRequest(CRealPoint(50, 0));
  h12.mAssignPlate(plate, mtp_well_index(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, 7, 11));
  struct Case {
    const char* text;
    const CExcisionRequest* found;
  };
  // Letter case, a leading zero and a space after the comma do not matter. Columns run from 1 to
  // 12 and rows from A to H, so C00, C13 and I01 name no well. C06 is a real well, but no request
  // is in it.
  const Case cases[] = {
      {"2,C05", &c05}, {"2,c5", &c05},  {"2, C05", &c05}, {"2,H12", &h12}, {"2,Z01", nullptr},
      {"2", nullptr},  {"3,C05", nullptr}, {"2,C", nullptr}, {"2,C13", nullptr}, {"2,C00", nullptr},
      {"2,I01", nullptr}, {"2,C06", nullptr}, {"", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(l->mFindByWellText(c.text), c.found) << c.text;
  // The 300 leading spaces put the well text beyond what is read, although the same text alone
  // would be found.
  EXPECT_EQ(l->mFindByWellText(std::string(300, ' ') + "2,C05"), nullptr) << "read up to 255 characters";
}

TEST_F(RequestList, WellsComeFromThePlatesInOrderUntilTheyRunOut) {
  auto l = list();
  // Adds a plate whose first `used` wells are taken. With 94 used, wells 94 and 95 are free; with
  // 95 used, just 95 is.
  auto plate = [&](int number, int used) {
    CMicroTiterPlate p(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
    p.mSetPlateNumber(uint16_t(number));
    for (int w = 0; w < used; ++w) p.mSetWellUsed(w);
    return l->mAddPlate(p).mGetPlateNumber();
  };
  plate(1, 94);
  plate(2, 95);
  plate(3, 0);
  for (int i = 0; i < 4; ++i) l->mAddPointRequest(CRealPoint(100.0f * i, 0));
  l->mRemoveUnusedPlates();
  // An index equal to the number of plates left means that the plate was not found.
  EXPECT_EQ(l->mPlateIndex(3), 2) << "plate 3 had no used well";
  EXPECT_EQ(l->mPlates().size(), 2u);
  // Plate 9 is not in the list, and the other two have three free wells for four requests. The
  // call throws, yet the wells given out by then stay assigned, as the table below shows; the
  // fourth request is left with plate 0.
  EXPECT_EQ(thrown_text([&] { l->mAssignWells({9, 1, 2}); }), "HA");
  struct Well {
    int plate, well;
  };
  const Well expected[] = {{1, 94}, {1, 95}, {2, 95}, {0, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l->mRequests()[i]->mGetPlateNumber(), expected[i].plate) << i;
    EXPECT_EQ(l->mRequests()[i]->mGetWellNumber(), expected[i].well) << i;
  }
  // Well 94 filled by rows is 7 x 12 + 10, row H and column 11.
  EXPECT_EQ(l->mRequests()[0]->mGetWellText(), "1,H11");
  EXPECT_EQ(l->mGetWellName(1, 94), "H11");
  // Plate 0 is the number of a request without a plate, so it gets the same placeholder name as an
  // unknown plate and does not throw.
  EXPECT_EQ(l->mGetWellName(0, 94), "n.a.");
  EXPECT_EQ(l->mGetWellName(9, 94), "n.a.");
  EXPECT_EQ(l->mGetPlateName(2), "Plate002");
  EXPECT_EQ(l->mGetPlateName(9), "");
  // Asking for a plate to be loaded is stricter than asking for its name: an unknown plate throws
  // here, where the name is merely empty.
  EXPECT_EQ(thrown_text([&] { l->mPromptPlateLoad(9, kPlacement); }), "HA");
  EXPECT_EQ(thrown_text([&] { l->mPromptPlateLoad(1, kPlacement); }), "(nothing thrown)");

  // Sorted by plate and well, the request without a plate first.
  l->mSortByWell();
  // Serial 4 comes first because its plate is 0. From here on the indexes refer to this order, so
  // [1] is serial 1 in plate 1, well 94.
  EXPECT_EQ(serials(*l), (std::vector<int>{4, 1, 2, 3}));
  // The cut one keeps its well; the others give theirs back.
  l->mRequests()[1]->mSetAllStatus(EXCISION_CUT);
  l->mReleaseUncutWells();
  // Plate 1 gets back well 95, while 94 stays taken by the cut request. The wells that were used
  // from the beginning are not freed either.
  EXPECT_EQ(l->mGetPlate(1)->mCountFreeWells(), 1);
  EXPECT_EQ(l->mGetPlate(2)->mCountFreeWells(), 1);
  EXPECT_EQ(l->mRequests()[2]->mGetPlateNumber(), 0);
  EXPECT_EQ(l->mRequests()[1]->mGetPlateNumber(), 1);
}

TEST_F(RequestList, TheRunsPlateTableGivesThePlatesTheWellsComeFrom) {
  auto l = list();
  CMicroTiterPlate first(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  first.mSetPlateNumber(1);
  l->mAddPlate(first);
  CExcisionRequest& cut = l->mAddPointRequest(CRealPoint(123, 456));
  // The well is assigned while the request is still uncut, and then it is marked. This gives a
  // plate with a cut well in it, as after an earlier run.
  l->mAssignWells({1});
  cut.mSetAllStatus(EXCISION_CUT);
  l->mAddPointRequest(CRealPoint(10, 10));
  l->mAddPointRequest(CRealPoint(20, 10));

  // The table saw plate 1 with the cut request's position, was asked for
  // the two wells still needed, took plate 1 out of the run and added 2.
  int asked = 0;
  // Plays the user's table of plates: it checks what it is offered, edits the entries and returns
  // them. The returned list is what the wells are taken from.
  auto table = [&](std::vector<CAmbrovaPlate> entries, int32_t type, int32_t order, int needed) {
    ++asked;
    EXPECT_EQ(type, MTP_TYPE_96_WELL);
    EXPECT_EQ(order, MTP_FILL_BY_ROWS);
    EXPECT_EQ(needed, 2);
    EXPECT_EQ(entries.size(), 1u);
    // Positions are shown in mm with 10 stage units to the mm, so (123, 456) reads 12.3, 45.6.
    EXPECT_EQ(entries.at(0).mGetWellText(0), "12.3, 45.6");
    // Out of the run means that no new wells are taken from the plate. It stays in the list, since
    // the cut request's well is in it.
    entries.at(0).m_inUse = 0;
    CAmbrovaPlate second(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
    second.mSetPlateNumber(2);
    second.m_inUse = 1;
    entries.push_back(second);
    return entries;
  };
  l->mAssignPlates(table);
  EXPECT_EQ(asked, 1);
  ASSERT_EQ(l->mPlates().size(), 2u);
  // The new requests start at the first well of plate 2, although plate 1 still has 95 free wells,
  // because it was taken out of the run.
  EXPECT_EQ(l->mRequests()[1]->mGetWellText(), "2,A01");
  EXPECT_EQ(l->mRequests()[2]->mGetWellText(), "2,A02");
  EXPECT_EQ(cut.mGetWellText(), "1,A01");
  EXPECT_TRUE(l->mGetPlate(1)->mIsWellUsed(0)) << "the cut well came back with the table's plate";

  // Nothing left to cut: no table.
  for (const auto& q : l->mRequests()) q->mSetAllStatus(EXCISION_CUT);
  l->mAssignPlates(table);
  // The count staying at 1 shows that the table was not opened when no request needed a well.
  EXPECT_EQ(asked, 1);
  // Cancelled: nothing assigned.
  l->mAddPointRequest(CRealPoint(30, 10));
  // Cancelling reaches the caller as the exception itself and is not swallowed, and the waiting
  // request is left without a plate.
  EXPECT_THROW(l->mAssignPlates([](auto, int32_t, int32_t, int) -> std::vector<CAmbrovaPlate> {
    throw CTLCanceledException();
  }),
               CTLCanceledException);
  EXPECT_EQ(l->mRequests()[3]->mGetPlateNumber(), 0);
  // No plate type: refused before any table.
  CExcisionToolOptions none = options();
  none.mSelectPlateType(MTP_TYPE_UNKNOWN);
  l->mApplyOptions(none);
  ASSERT_EQ(l->mGetPlateType(), MTP_TYPE_UNKNOWN);
  EXPECT_EQ(thrown_text([&] { l->mAssignPlates(table); }), "HA");
  // A request without a well is waiting at this point, so the table would have been opened had the
  // plate type not been checked first.
  EXPECT_EQ(asked, 1);
}

TEST_F(RequestList, TheMarksSavedWithTheImageShowEveryRequest) {
  auto l = list(CExcisionToolOptions::kTip10, true);
  // Stage units as image pixels.
  vgc g{};
  // The sizes and their inverses are set together, so that converting in either direction keeps
  // the numbers as they are.
  g.view.image.size_x = g.view.image.size_y = g.view.image.inverse_x = g.view.image.inverse_y = 1;
  CExcisionRequest& boxed = l->mAddBoxRequest(box(100, 100, 40, 20));
  const CExcisionRequest& point = l->mAddPointRequest(CRealPoint(300, 300));
  CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetPlateNumber(1);
  // The box alone is given a well, so it alone gets a well label; the point adds nothing but its
  // circle.
  boxed.mAssignPlate(plate, 0);
  CRootOverlay root;
  l->mAddOverlays(&root, &g);
  // A circle per cut of the box and its well, one circle for the point.
  EXPECT_EQ(root.mDirectChildCount(), boxed.mGetExcisionCount() + 1 + 1);
  EXPECT_TRUE(boxed.mHasOverlaysIn(&root, &g, std::nullopt));
  EXPECT_TRUE(point.mHasOverlaysIn(&root, &g, std::nullopt));
}

// ---- on a headless screen ----

constexpr int kSide = 200;
// Grey levels above this are a label's ink.
constexpr int kInk = 40;

class RequestListWindow : public WindowTest, public cutter_test::CutterWorld {
 protected:
  // The window system comes first, then the cutter world, and the list last since it needs the
  // cutter. The window's bounds are inclusive, so 100 to 299 gives 200 pixels each way.
  void SetUp() override {
    WindowTest::SetUp();
    set_up();
    cutter = std::make_unique<TestCutter>(1, true, true, kStage, kCutting, kCuttingSize);
    w = window(100, 100, 100 + kSide - 1, 100 + kSide - 1);
    g = w->gc;
    ASSERT_NE(g, nullptr);
    wtest::unitView(g);
    l = std::make_unique<CExcisionRequestList>(cutter.get(), options());
  }
  // Undone in reverse: the list goes before the cutter it points to, and both before the services
  // beneath them.
  void TearDown() override {
    l.reset();
    cutter.reset();
    tear_down();
    WindowTest::TearDown();
  }
  // Counts the pixels of one palette colour in a rectangle given with inclusive bounds. Drawing
  // has y growing upwards and the surface has its rows from the top, so y 0 is read from row 199.
  int count(int tag, int x0, int y0, int x1, int y1) const {
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    const plat::Rgb c = wtest::tagColor(tag);
    int n = 0;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) n += s.pixel(x, kSide - 1 - y, *gfx_palette()) == c;
    return n;
  }

  std::unique_ptr<TestCutter> cutter;
  std::unique_ptr<CExcisionRequestList> l;
  Gvrwin* w = nullptr;
  vgc* g = nullptr;
};

TEST_F(RequestListWindow, EveryRequestIsDrawnWithItsMarksAndTheSerialUnderABox) {
  l->mAddPointRequest(CRealPoint(50, 150));
  // Multiple cuts are off, so the box has one cut at its centre (140, 140), inside the square that
  // is searched for the ring below.
  l->mAddBoxRequest(box(110, 110, 60, 60)).mSetAllStatus(EXCISION_CUT);
  l->mDraw(g, EXCISION_LABEL_SERIAL);
  // Drawing has to reach the window before its pixels are read, hence the wait in between.
  settle();
  EXPECT_GT(count(EXCISION_COLOR_PLANNED, 40, 140, 60, 160), 0) << "the point's cross";
  EXPECT_GT(count(EXCISION_COLOR_CUT, 130, 130, 150, 150), 0) << "the box's cut ring";
  // The search goes 2 pixels beyond the box on each side, which allows for the outline's own
  // width.
  EXPECT_GT(count(EXCISION_COLOR_OUTLINE, 108, 108, 172, 172), 0) << "the box";
  EXPECT_EQ(count(EXCISION_COLOR_OUTLINE, 0, 0, 100, 100), 0) << "nothing where no request is";
}

TEST_F(RequestListWindow, TheLabelChosenIsWrittenUnderTheBox) {
  l->mAddBoxRequest(box(70, 120, 60, 60));
  // The label's columns of grey ink (the text is smoothed) under the box:
  // "1", then "10.0,15.0".
  std::vector<int> widths;
  for (int kind : {EXCISION_LABEL_SERIAL, EXCISION_LABEL_POSITION}) {
    // Without clearing, the first label's ink would still be there and be counted with the second.
    vgi_clear(g, TAG_FIXED_BLACK);
    l->mDraw(g, kind);
    settle();
    const plat::Surface s = plat::headless::windowPixels(w->win->handle);
    int columns = 0;
    // Measures a label's width as the number of columns with at least one grey pixel in the 40
    // rows below the box. Equal red, green and blue are required, so coloured marks are not taken
    // for text.
    for (int x = 0; x < kSide; ++x) {
      bool ink = false;
      for (int y = 80; y < 120; ++y) {
        const plat::Rgb c = s.pixel(x, kSide - 1 - y, *gfx_palette());
        ink = ink || (c.r == c.g && c.g == c.b && c.r > kInk);
      }
      columns += ink;
    }
    widths.push_back(columns);
  }
  EXPECT_GT(widths[0], 0);
  // Nine characters against one leave a wide margin, so the test does not depend on the font's
  // exact widths.
  EXPECT_GT(widths[1], 3 * widths[0]);
}

TEST_F(RequestListWindow, ARightClickRemovesOrCutsAgainAsAnswered) {
  l->mAddPointRequest(CRealPoint(50, 50));
  CExcisionRequest& cut = l->mAddPointRequest(CRealPoint(150, 150));
  cut.mSetAllStatus(EXCISION_CUT);

  alert_answers::shown().clear();
  // The answer has to be in place before the click, because the question is asked and answered
  // within the call.
  alert_answers::answer_next(alert_answers::NO);
  // The result tells whether something was changed: a No gives false and leaves both requests.
  EXPECT_FALSE(l->mOnRightClick(w, CRealPoint(52, 50)));
  EXPECT_EQ(l->mCountRequests(), 2);
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_TRUE(l->mOnRightClick(w, CRealPoint(52, 50)));
  EXPECT_EQ(serials(*l), (std::vector<int>{2}));

  alert_answers::answer_next(alert_answers::NO);
  EXPECT_FALSE(l->mOnRightClick(w, CRealPoint(150, 153)));
  EXPECT_EQ(cut.mExcisions()[0].m_status, EXCISION_CUT);
  alert_answers::answer_next(alert_answers::YES);
  EXPECT_TRUE(l->mOnRightClick(w, CRealPoint(150, 153)));
  // The cut is marked to be made again, and the request stays in the list. An uncut request is
  // offered for removal instead.
  EXPECT_EQ(cut.mExcisions()[0].m_status, EXCISION_RECUT);
  EXPECT_STREQ(cut.mGetStatusText(), "Re-cut");
  EXPECT_EQ(alert_answers::shown(),
            (std::vector<std::string>{kExcisionRemoveQuestion, kExcisionRemoveQuestion, kExcisionRecutQuestion,
                                      kExcisionRecutQuestion}));
  // Neither is asked once it is to be cut again, nor away from requests.
  EXPECT_FALSE(l->mOnRightClick(w, CRealPoint(150, 153)));
  EXPECT_FALSE(l->mOnRightClick(w, CRealPoint(10, 190)));
  // Still four questions, so the last two clicks were passed over without asking.
  EXPECT_EQ(alert_answers::shown().size(), 4u);
}

TEST_F(RequestListWindow, OnlyUntouchedRequestsUnderThePointerAreDragged) {
  CExcisionRequest& q = l->mAddPointRequest(CRealPoint(50, 50));
  CExcisionRequest& cut = l->mAddPointRequest(CRealPoint(150, 150));
  cut.mSetAllStatus(EXCISION_CUT);
  // Plays a drag by the pointer. The press is worked off first, but the move and release are left
  // waiting, since mDragRequestsAt reads them itself; settling after them would use them up too
  // early.
  auto drag = [&](int x0, int y0, int x1, int y1) {
    plat::headless::move(screen_point(w, x0, y0));
    plat::headless::press(screen_point(w, x0, y0));
    settle();
    plat::headless::move(screen_point(w, x1, y1));
    plat::headless::release(screen_point(w, x1, y1));
    return l->mDragRequestsAt(w, g, CRealPoint(float(x0), float(y0)));
  };
  EXPECT_TRUE(drag(50, 50, 60, 45));
  // The request moves by the pointer's way, 10 to the right and 5 down, and its planned cut has to
  // move along with it or the cutter would go to the old place.
  EXPECT_EQ(q.mGetPoint(), CRealPoint(60, 45));
  EXPECT_EQ(q.mExcisions()[0].m_point, CRealPoint(60, 45));
  EXPECT_EQ(q.mExcisions()[0].m_status, EXCISION_PLANNED);
  // Clears what the first drag left behind, so that the second one starts with its own events.
  settle();
  // A request already cut marks a real hole in the gel, so it must keep its place and the call
  // reports that nothing was dragged.
  EXPECT_FALSE(drag(150, 150, 170, 170));
  EXPECT_EQ(cut.mGetPoint(), CRealPoint(150, 150));
}

}  // namespace
