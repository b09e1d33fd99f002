// The pieces of the multichannel tools that stand alone: the area the
// refit and the y adjustment work on, the percentages typed for it, and
// the overlays a sample channel gives up and takes from its standard.
#include "quantities/multiplex_gel_tools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gel_spots_services.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "quantities/multiplex_gels.h"
#include "testing/overlay_shapes.h"
#include "workset/tests/workset_fixture.h"

namespace {

// The percentage is taken of the signed height and counted from fsty; only then are the ends put
// in ascending order. At 1% the frame 2 to 12 gives 2 + 0.1 = 2.1. The reversed frame 12 to 2 at
// 50% runs from 12 by half of -10 to 7, so the box is 7 to 12: the half beside fsty, not the half
// with the smaller numbers.
TEST(MultiplexLowerArea, RunsFromTheFrameStartByThePercentageOfItsHeight) {
  const struct {
    float fstx, lasx, fsty, lasy;
    int percent;
    float x0, x1, y0, y1;
  } cases[] = {
      // A frame that does not start at 0: the box starts where it does.
      {0.5f, 19.5f, 2.0f, 12.0f, 50, 0.5f, 19.5f, 2.0f, 7.0f},
      {0.5f, 19.5f, 2.0f, 12.0f, 100, 0.5f, 19.5f, 2.0f, 12.0f},
      {0.5f, 19.5f, 2.0f, 12.0f, 1, 0.5f, 19.5f, 2.0f, 2.1f},
      // A reversed frame gives a normalised box.
      {19.5f, 0.5f, 12.0f, 2.0f, 50, 0.5f, 19.5f, 7.0f, 12.0f},
  };
  for (const auto& c : cases) {
    GelSpots gs;
    gs.fstx = c.fstx;
    gs.lasx = c.lasx;
    gs.fsty = c.fsty;
    gs.lasy = c.lasy;
    const Crdbox box = multiplex_lower_area(gs, c.percent);
    SCOPED_TRACE(testing::Message() << c.fsty << ".." << c.lasy << " at " << c.percent << "%");
    EXPECT_FLOAT_EQ(box.first.x, c.x0);
    EXPECT_FLOAT_EQ(box.last.x, c.x1);
    EXPECT_FLOAT_EQ(box.first.y, c.y0);
    EXPECT_FLOAT_EQ(box.last.y, c.y1);
  }
}

// Blanks around the number are accepted, while trailing letters, a decimal point and a number too
// long for an int are refused.
TEST(MultiplexParseInt, TakesWholeNumbersInTheRangeOnly) {
  const struct {
    const char* text;
    bool ok;
    int value;
  } cases[] = {
      {"50", true, 50},   {" 7 ", true, 7},  {"1", true, 1},     {"100", true, 100}, {"0", false, 0},
      {"101", false, 0},  {"", false, 0},    {"5x", false, 0},   {"2.5", false, 0},  {"-3", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const auto& c : cases) {
    // -1 lies outside the range 1 to 100, so it shows that a refused text leaves the caller's
    // value untouched.
    int value = -1;
    EXPECT_EQ(multiplex_parse_int(c.text, 1, 100, &value), c.ok) << '"' << c.text << '"';
    EXPECT_EQ(value, c.ok ? c.value : -1) << '"' << c.text << '"';
  }
  int value = -1;
  EXPECT_FALSE(multiplex_parse_int(nullptr, 1, 100, &value));
}

class MultiplexOverlays : public wstest::WorksetTest {
 protected:
  // An item without overlays has no root and gives an empty list. Children of other classes than
  // BoxShape are passed over.
  static std::vector<std::string> names(Wsitem* item) {
    std::vector<std::string> out;
    CRootOverlay* root = COverlayFindRoot(item);
    for (int k = 0; root && k < root->mDirectChildCount(); ++k)
      if (auto* box = dynamic_cast<ovtest::BoxShape*>(root->mChildAt(k))) out.push_back(box->name);
    return out;
  }
  static CImageRect box(int n) { return CImageRect(n + 4, n, n + 4, n); }
};

TEST_F(MultiplexOverlays, TheChannelGivesUpItsOwnAndTakesTheStandardsInTheirOrder) {
  Wsitem* standard = wstest::attached(WS_KIND_FILTERED, "g1 Cy2");
  Wsitem* channel = wstest::attached(WS_KIND_FILTERED, "g1 Cy3");
  for (const char* name : {"a", "b", "c"}) new ovtest::BoxShape(COverlayFindRoot(standard), box(1), name);
  new ovtest::BoxShape(COverlayFindRoot(channel), box(2), "own");
  // The order is read back instead of written out, so the test does not depend on which end a new
  // overlay joins. The count keeps two empty lists from passing as equal.
  const std::vector<std::string> order = names(standard);
  ASSERT_EQ(order.size(), 3u);

  // Cleared before the copy, so that "own" cannot stay among the standard's overlays.
  MultiplexGelManager::mClearOverlays(channel);
  EXPECT_TRUE(names(channel).empty());
  MultiplexGelManager::mCopyOverlays(standard, channel);
  EXPECT_EQ(names(channel), order);
  EXPECT_EQ(names(standard), order) << "the standard keeps its own";
  // Copies, not the standard's overlays moved.
  EXPECT_NE(COverlayFindRoot(channel)->mChildAt(0), COverlayFindRoot(standard)->mChildAt(0));
}

TEST_F(MultiplexOverlays, AnImageWithoutOverlaysGetsNoOverlayItem) {
  Wsitem* standard = wstest::attached(WS_KIND_FILTERED, "g1 Cy2");
  Wsitem* channel = wstest::attached(WS_KIND_FILTERED, "g1 Cy5");
  // Looking for overlays to clear or copy must not create an overlay item as a side effect, on
  // either image.
  MultiplexGelManager::mClearOverlays(channel);
  MultiplexGelManager::mCopyOverlays(standard, channel);
  EXPECT_EQ(channel->mCountByType(WS_KIND_OVERLAY, 0), 0);
  EXPECT_EQ(standard->mCountByType(WS_KIND_OVERLAY, 0), 0);
  // A null item on either side is accepted and does nothing.
  MultiplexGelManager::mClearOverlays(nullptr);
  MultiplexGelManager::mCopyOverlays(nullptr, channel);
}

}  // namespace
