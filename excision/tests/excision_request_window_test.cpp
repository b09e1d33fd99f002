// Cut requests on a headless screen: each status draws its own mark, a
// request being moved draws its outline only, and the pointer moves a
// request (by (12, -4) here) unless the drag is cancelled.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/tests/stage_window_fixture.h"
#include "foundation/coordinate_systems.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"

namespace {

// Draws cut requests into the fixture's window and reads the pixels back, then moves one with
// synthetic pointer events. The drawing tests call mDraw, settle, and only then look at pixel
// colours or counts. The drag test compares the request with a copy taken beforehand. Requests are
// built in stage units with y growing upwards, while the pointer calls take screen points, so
// their positions go through screen() first.
constexpr float kTip = 0.5f;  // r = 5 stage units, 5 pixels here

class RequestWindow : public StageWindowTest {
 protected:
  plat::Point screen(int x, int y) const { return screen_point(w, x, y); }
};

// CRealRect takes top, left, right, bottom, with top the larger y: box_request(40, 40, 40, 20, 4)
// spans x 40 to 80 and y 40 to 60.
CExcisionRequest box_request(float x, float y, float width, float height, int cuts) {
  return CExcisionRequest(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, kTip, CRealRect(y + height, x, x + width, y), 0, 0,
                          true, cuts);
}

struct MarkCase {
  int32_t status;
  int tag;
  bool centre;  // the mark covers the cut's centre
};

TEST_F(RequestWindow, EachStatusDrawsItsMark) {
  const MarkCase cases[] = {
      {EXCISION_PLANNED, EXCISION_COLOR_PLANNED, true},  // the cross
      {EXCISION_CUT, EXCISION_COLOR_CUT, false},
      {EXCISION_RECUT, EXCISION_COLOR_RECUT, false},
      {EXCISION_CUTTING, EXCISION_COLOR_CUTTING, true},  // the disc
      {EXCISION_MOVING, EXCISION_COLOR_PLANNED, true},
  };
  for (const MarkCase& c : cases) {
    SCOPED_TRACE(c.status);
    // The statuses are drawn at the same place, so the clear keeps the previous mark from being
    // read as this one's; planned and moving even share a colour.
    vgi_clear(g, TAG_FIXED_BLACK);
    CExcisionRequest q = box_request(80, 80, 40, 40, 1);
    ASSERT_EQ(q.mExcisions().size(), 1u);
    q.mSetAllStatus(c.status);
    q.mExcisions()[0].mDraw(g, q, CRealPoint(100, 100));
    settle();
    const plat::Rgb colour = wtest::tagColor(c.tag);
    EXPECT_EQ(at(100, 100) == colour, c.centre);
    EXPECT_TRUE(at(105, 100) == colour) << "the ring at the cut radius";
    EXPECT_FALSE(at(108, 100) == colour) << "nothing beyond it";
  }
  // Any other status draws nothing.
  vgi_clear(g, TAG_FIXED_BLACK);
  CExcision odd(CRealPoint(100, 100), 9);
  odd.mDraw(g, box_request(80, 80, 40, 40, 1), CRealPoint(100, 100));
  settle();
  EXPECT_TRUE(at(105, 100) == wtest::tagColor(TAG_FIXED_BLACK));
}

TEST_F(RequestWindow, ARequestDrawsItsOutlineCutsAndLabelsWhereItIsShown) {
  CExcisionRequest q = box_request(40, 60, 40, 20, 4);
  q.mDraw(g, true, true, true, true, true, std::nullopt);
  settle();
  EXPECT_TRUE(at(40, 62) == wtest::tagColor(EXCISION_COLOR_OUTLINE)) << "the box's left side";
  EXPECT_GT(count(EXCISION_COLOR_PLANNED), 0);
  EXPECT_GT(count(EXCISION_COLOR_LABEL), 0) << "the label lines under the box";

  // Shown at a moved centre: the outline follows.
  vgi_clear(g, TAG_FIXED_BLACK);
  q.mDraw(g, false, false, false, false, false, CRealPoint(150, 150));
  settle();
  // A 40 by 20 box centred on (150, 150) has its left side at x = 130 and its lower edge at y =
  // 140.
  EXPECT_TRUE(at(130, 142) == wtest::tagColor(EXCISION_COLOR_OUTLINE));
  EXPECT_FALSE(at(40, 62) == wtest::tagColor(EXCISION_COLOR_OUTLINE));
}

TEST_F(RequestWindow, ThePointerMovesARequestAndEscapeLeavesIt) {
  CExcisionRequest q = box_request(40, 40, 40, 20, 4);
  const CExcisionRequest before(q);
  // The moves, the optional Escape and the release are sent before mDrag is called, which then
  // works through the gesture. moves must not be empty, since the release takes its last point.
  auto drag = [&](std::vector<std::pair<int, int>> moves, bool escape) {
    plat::headless::move(screen(50, 50));
    plat::headless::press(screen(50, 50));
    settle();
    for (auto [x, y] : moves) plat::headless::move(screen(x, y));
    if (escape) plat::headless::key(0x1B);
    plat::headless::release(screen(moves.back().first, moves.back().second));
    return q.mDrag(w, g, CRealPoint(50, 50));
  };
  EXPECT_FALSE(drag({{70, 80}}, true));
  EXPECT_EQ(q.mGetRect(), before.mGetRect());
  EXPECT_EQ(q.mExcisions(), before.mExcisions());
  EXPECT_FALSE(q.mIsMoving());
  settle();

  // The last position decides: (62, 46) less the start (50, 50) gives (12, -4), which takes the
  // box from top 60, left 40 to top 56, left 52.
  EXPECT_TRUE(drag({{55, 48}, {62, 46}}, false));
  EXPECT_FALSE(q.mIsMoving());
  EXPECT_EQ(q.mGetRect(), CRealRect(56, 52, 92, 36));
  for (std::size_t i = 0; i < q.mExcisions().size(); ++i) {
    EXPECT_EQ(q.mExcisions()[i].m_status, EXCISION_PLANNED);
    EXPECT_FLOAT_EQ(q.mExcisions()[i].m_point.m_x, before.mExcisions()[i].m_point.m_x + 12);
    EXPECT_FLOAT_EQ(q.mExcisions()[i].m_point.m_y, before.mExcisions()[i].m_point.m_y - 4);
  }
}

}  // namespace
