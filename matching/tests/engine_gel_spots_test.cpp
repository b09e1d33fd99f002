// Spot point sets loaded from a gel's spots: only valid spots, by spot number.
#include <gtest/gtest.h>

#include <vector>

#include "detection/tests/gel_spots_fixture.h"
#include "matching/engine/spot_point_set.h"

class EngineGelSpotsTest : public dettest::GelSpotsTest {};

TEST_F(EngineGelSpotsTest, PointSetFromValidSpots) {
  GelSpotsPtr gs = make_spots(5);
  place(gs.get(), 0, 10, 20, 2, 50);
  place(gs.get(), 1, 30, 40, 2, 80, GSP_CANCELLED);  // not valid: left out
  place(gs.get(), 2, 50, 60, 2, 70);
  place(gs.get(), 3, 70, 80, 2, 90);
  place(gs.get(), 4, 15, 75, 2, 60);
  SpotPointSet set;
  std::vector<int32_t> numbers;
  set.mLoad(*gs, &numbers);
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 2, 3, 4}));
  ASSERT_EQ(set.count, 4);
  struct Row {
    double x, y, height;
    int level;
  };
  const Row rows[] = {{10, 20, 50, 10}, {50, 60, 70, 10}, {70, 80, 90, 10}, {15, 75, 60, 10}};
  for (int i = 0; i < 4; ++i) {
    const GM_Point& p = set.points[static_cast<size_t>(i)];
    EXPECT_EQ(p.id, i);
    EXPECT_EQ(p.x, rows[i].x);
    EXPECT_EQ(p.y, rows[i].y);
    EXPECT_EQ(p.height, rows[i].height);
    EXPECT_EQ(p.level, rows[i].level);
  }
  // The strongest first, in the mesh, with its edges attached.
  EXPECT_EQ(set.view.front()->id, 2);
  ASSERT_TRUE(set.mesh);
  EXPECT_EQ(set.mesh->mTriangleCount(), 1 + 2 * 4);
  EXPECT_EQ(std::make_tuple(set.frame.xmin, set.frame.ymin, set.frame.xmax, set.frame.ymax),
            std::make_tuple(10.0, 20.0, 70.0, 80.0));
}
