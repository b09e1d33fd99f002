/*
 * Converts between pixel grids and real coordinates, and checks the lookup tables of a scrolled
 * view and the subtraction of boxes from region lists. A grid's pixel centre lies at (pixel -
 * reference) * size + origin, and going back to pixels rounds halves to even; the expected numbers
 * follow from these two rules. A view joins an image grid and a window grid: setup finds the
 * visible part, and the tables are made after it.
 */
#include "foundation/coordinate_systems.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a grid of square pixels with the same origin on both axes. The inverse is updated last,
// once the sizes it depends on are set.
crd_system grid(int w, int h, float size, float origin = 0) {
  crd_system s;
  s.width = w;
  s.height = h;
  s.size_x = s.size_y = size;
  s.origin_x = s.origin_y = origin;
  crd_update_inverse(&s);
  return s;
}

std::vector<int> table(const int32_t* t, const Imgbox& vw, bool columns) {
  // The last pixel belongs to the box, hence the + 1.
  int n = columns ? vw.last.x - vw.first.x + 1 : vw.last.y - vw.first.y + 1;
  return std::vector<int>(t, t + n);
}

// Frees the tables when the test leaves its scope, also when a failed ASSERT returns early. The
// view starts zeroed, so this holds for one whose setup failed too.
struct View {
  crd_view v{};
  ~View() { crd_view_free_tables(&v); }
};

}  // namespace

TEST(CoordinateSystems, RoundingHalvesToEven) {
  crd_system s = grid(10, 10, 2.0f);
  EXPECT_EQ(crd_real_to_pixel_x(1.0f, s), 0);  // 0.5 -> 0
  EXPECT_EQ(crd_real_to_pixel_x(3.0f, s), 2);  // 1.5 -> 2
  EXPECT_EQ(crd_real_to_pixel_x(5.0f, s), 2);  // 2.5 -> 2
  EXPECT_EQ(crd_real_to_pixel_x(-1.0f, s), 0); // -0.5 -> -0 -> 0
  s.reference_x = 5;
  s.origin_x = 100;
  // (7 - 5) * 2 + 100 = 104.
  EXPECT_FLOAT_EQ(crd_pixel_to_real_x(7, s), 104.0f);
  Crdbox edges;
  // The pixel centres lie at 0 and 2. Edges are half a pixel, here 1, further out.
  crd_box_to_real_edges(&edges, {{0, 0}, {1, 1}}, grid(4, 4, 2.0f));
  EXPECT_FLOAT_EQ(edges.first.x, -1.0f);
  EXPECT_FLOAT_EQ(edges.last.x, 3.0f);
  Crdloc c;
  // The centre lies between the first and last pixel centres: (4 - 1) / 2 and (3 - 1) / 2.
  crd_center(&c, grid(4, 3, 1.0f));
  EXPECT_FLOAT_EQ(c.x, 1.5f);
  EXPECT_FLOAT_EQ(c.y, 1.0f);
}

TEST(CoordinateSystems, ConvertBetweenGrids) {
  crd_system image = grid(100, 100, 1.0f), window = grid(50, 50, 2.0f);
  Imgloc out;
  // The target grid comes before the value and the source grid after it.
  crd_pixel_convert(&out, window, {10, 11}, image);
  EXPECT_EQ(out.x, 5);
  EXPECT_EQ(out.y, 6);  // 5.5 -> 6 (even)
  Imgbox edges;
  crd_box_convert_edges(&edges, image, {{1, 1}, {2, 2}}, window);
  EXPECT_EQ(edges.first.x, 1);  // centre 2 - half a window pixel (1)
  EXPECT_EQ(edges.last.x, 5);   // centre 4 + 1
}

TEST(CoordinateSystems, ViewTablesAtZoomOneAndTwo) {
  View one;
  crd_system image = grid(8, 6, 1.0f), window = grid(8, 6, 1.0f);
  ASSERT_EQ(crd_view_setup(&one.v, &image, &window), 0);
  crd_view_make_tables(&one.v);
  EXPECT_EQ(table(one.v.column_table, one.v.visible_window, true), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));

  View two;
  // The offset puts the window centres at -0.25, 0.25, 0.75, 1.25 and so on, so each image pixel
  // gets exactly two columns. With origin 0 every second centre would fall on a half, and rounding
  // to even would give 0, 0, 1, 2, 2, 2.
  crd_system w2 = grid(16, 12, 0.5f, -0.25f);  // window pixels half an image pixel
  ASSERT_EQ(crd_view_setup(&two.v, &image, &w2), 0);
  crd_view_make_tables(&two.v);
  EXPECT_EQ(two.v.visible_window.first.x, 0);
  EXPECT_EQ(two.v.visible_window.last.x, 15);
  EXPECT_EQ(table(two.v.column_table, two.v.visible_window, true),
            (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}));
}

TEST(CoordinateSystems, ViewBesideTheImageFails) {
  View v;
  // The window begins at 500 while the image ends near 10, so they share nothing and setup fails.
  crd_system image = grid(10, 10, 1.0f), window = grid(10, 10, 1.0f, 500.0f);
  EXPECT_EQ(crd_view_setup(&v.v, &image, &window), -1);
}

TEST(CoordinateSystems, ScrollRebuildsOnlyTheChangedAxis) {
  View v;
  crd_system image = grid(100, 100, 1.0f), window = grid(20, 20, 1.0f, 10.0f);
  ASSERT_EQ(crd_view_setup(&v.v, &image, &window), 0);
  crd_view_make_tables(&v.v);
  int32_t* columns = v.v.column_table;
  int32_t* rows = v.v.row_table;
  EXPECT_EQ(v.v.visible_image.first.y, 10);
  ASSERT_EQ(crd_view_scroll(&v.v, 0, 5), 0);
  // A vertical scroll must keep the very same column table. The new row table is only checked for
  // presence, since an allocator may hand out the old address again.
  EXPECT_EQ(v.v.column_table, columns);
  EXPECT_NE(v.v.row_table, nullptr);
  (void)rows;
  // The window began at 10, so a scroll by +5 pixels moves its origin back by 5.
  EXPECT_EQ(v.v.visible_image.first.y, 5);
  // Scrolling the picture right past its edge is refused and changes nothing.
  crd_view before;
  // The copy preserves the origin from before the refused scroll for the comparison below.
  crd_view_copy(&before, v.v);
  EXPECT_EQ(crd_view_scroll(&v.v, 5000, 0), -1);
  EXPECT_FLOAT_EQ(v.v.window.origin_x, before.window.origin_x);
  EXPECT_EQ(v.v.column_table, nullptr);
}

TEST(CoordinateSystems, ClassConversions) {
  View v;
  crd_system image = grid(100, 100, 1.0f), window = grid(50, 50, 2.0f, 0.5f);
  ASSERT_EQ(crd_view_setup(&v.v, &image, &window), 0);
  CWindowPoint w(CImagePoint(10, 20), v.v, 0);
  EXPECT_EQ(w, CWindowPoint(5, 10));  // (10 - 0.5) / 2 = 4.75 -> 5
  CImagePoint back(w, v.v);
  EXPECT_EQ(back, CImagePoint(10, 20));  // 5*2+0.5 = 10.5 -> 10
  CWindowPoint corner(CImagePoint(10, 20), v.v, 3);
  EXPECT_EQ(corner, CWindowPoint(5, 10));
  // Sizes are scaled by the pixel sizes alone, without the origin: 10 / 2 and 4 / 2.
  CWindowSize ws(CImageSize(10, 4), v.v);
  EXPECT_EQ(ws.m_width, 5u);
  EXPECT_EQ(ws.m_height, 2u);
  // The point is multiplied by the ratio of the first grid's pixel size to the second's, 2 / 1.
  CImagePoint scaled = CImagePoint(4, 6).mScale(window, image);
  EXPECT_EQ(scaled, CImagePoint(8, 12));
  // The order is top, left, right, bottom, and each edge is rounded to the nearest pixel by
  // itself.
  CImageRect ir(CRealRect(9.6f, 0.4f, 4.6f, 1.4f), image);
  EXPECT_EQ(ir, CImageRect(10, 0, 5, 1));
}

TEST(RegionLists, SubtractAndFix) {
  rgn_list* list = nullptr;
  // Adding may reallocate, so the returned pointer replaces the old one.
  for (int i = 0; i < 5; ++i) list = rgn_add_rect(list, {{i * 100, 0}, {i * 100 + 9, 9}});
  EXPECT_EQ(list->capacity, 9);  // 4, then 4 + 1 + 4
  // A box covering the first item deletes it.
  list = rgn_subtract_rect(list, {{-5, -5}, {20, 20}});
  // Subtraction only marks a covered item. rgn_nullfix then closes the gap and trims the capacity
  // to the four items left.
  EXPECT_EQ(list->items[0].first.x, RGN_DELETED);
  list = rgn_nullfix(list);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count, 4);
  EXPECT_EQ(list->capacity, 4);
  EXPECT_EQ(list->items[0].first.x, 100);
  rgn_free(list, "test");

  // A hole in the middle of one item leaves four parts.
  rgn_list* one = rgn_add_rect(nullptr, {{0, 0}, {9, 9}});
  // The parts do not overlap: the left and right ones take 30 pixels each, the upper and lower
  // ones 12 each, which is 84, or 100 less the hole's 16.
  one = rgn_nullfix(rgn_subtract_rect(one, {{3, 3}, {6, 6}}));
  ASSERT_EQ(one->count, 4);
  auto is = [](const Imgbox& b, int fx, int fy, int lx, int ly) {
    return b.first.x == fx && b.first.y == fy && b.last.x == lx && b.last.y == ly;
  };
  EXPECT_TRUE(is(one->items[0], 4 - 1, 7, 6, 9));  // the item became the upper part
  EXPECT_TRUE(is(one->items[1], 0, 0, 2, 9));      // left, full height
  EXPECT_TRUE(is(one->items[2], 3, 0, 6, 2));      // lower, between
  EXPECT_TRUE(is(one->items[3], 7, 0, 9, 9));      // right, full height
  rgn_free(one, "test");

  rgn_list* gone = rgn_add_rect(nullptr, {{0, 0}, {1, 1}});
  // A list whose last item is deleted becomes null, which is also how an empty list is passed in.
  EXPECT_EQ(rgn_nullfix(rgn_subtract_rect(gone, {{0, 0}, {5, 5}})), nullptr);
  EXPECT_EQ(rgn_subtract_rect(nullptr, {{0, 0}, {1, 1}}), nullptr);
}
