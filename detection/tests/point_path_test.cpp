// Point paths: the pixels a line appends, the coordinate hash, the free
// list and a full path, counting and arcs along the closed path, cutting,
// copying and replacing segments, the storage a path takes, and drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "detection/point_path.h"
#include "foundation/debug_log.h"
#include "foundation/large_memory.h"
#include "testing/temp_dir.h"
#include "testing/window_test_util.h"

namespace {

using Pixels = std::vector<std::pair<int, int>>;

// The points from first to last; fails when the links do not end at last.
Pixels sequence(const PointPath& p) {
  Pixels out;
  for (uint16_t at = p.first; at != PATH_NO_LINK; at = p.points[at].next) {
    out.push_back({p.points[at].x, p.points[at].y});
    // count covers the slots handed out, released ones included, so a walk that has gathered more
    // points than that has met a slot twice.
    if (out.size() > p.count) {
      ADD_FAILURE() << "the links loop";
      break;
    }
    if (p.points[at].next == PATH_NO_LINK) {
      EXPECT_EQ(at, p.last) << "the links end elsewhere than at last";
    }
  }
  return out;
}

// Every slot handed out is on the path or on the free list, once.
void expect_slots_accounted(const PointPath& p) {
  std::set<uint16_t> seen;
  for (uint16_t at = p.first; at != PATH_NO_LINK && seen.size() <= p.count; at = p.points[at].next)
    EXPECT_TRUE(seen.insert(at).second) << "point " << at << " twice on the path";
  for (uint16_t at = p.free; at != PATH_NO_LINK && seen.size() <= p.count; at = p.points[at].next)
    EXPECT_TRUE(seen.insert(at).second) << "slot " << at << " on the path and free";
  // The two lists together must make up count. Cutting the ring after 2 up to 5 leaves five points
  // linked and three free, still the eight slots handed out.
  EXPECT_EQ(seen.size(), p.count);
}

// Walks the links rather than using the hash, so it also works on paths that were not hashed, such
// as the sources of the replace test. Gives the first match, or PATH_NO_LINK.
uint16_t index_of(const PointPath& p, int x, int y) {
  for (uint16_t at = p.first; at != PATH_NO_LINK; at = p.points[at].next)
    if (p.points[at].x == x && p.points[at].y == y) return at;
  return PATH_NO_LINK;
}

// Owns a path for one test. A new path hands out its slots from 0 upwards, so the tests can use
// positions as indexes: slot 3 of the ring is (2, 1). Appending does not hash; a test that needs
// lookups calls hash_all first.
struct Path {
  PointPathPtr p = path_make("path", "test");
  explicit Path(const Pixels& points = {}) {
    for (auto [x, y] : points) path_append_point(p.get(), x, y);
  }
  PointPath* operator->() const { return p.get(); }
  PointPath* get() const { return p.get(); }
  void hash_all() const {
    for (uint16_t at = p->first; at != PATH_NO_LINK; at = p->points[at].next) path_hash_insert(p.get(), at);
  }
};

// The debug log's diagnostics, captured while logging is on.
struct LogCapture {
  wtest::DebugCapture capture;
  LogCapture() { log_set_logging(true); }
  ~LogCapture() { log_set_logging(false); }
  bool has(const std::string& text) const { return capture.text().find(text) != std::string::npos; }
};

// A closed 3 x 3 ring of corners, anticlockwise from (0, 0).
const Pixels kRing{{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}};

TEST(PointPath, LinesStepOnePixelInOneCoordinateAndEndAtTheTarget) {
  struct Case {
    int x0, y0, x1, y1;
    Pixels exact;  // when given, the points in order
  } cases[] = {
      {0, 0, 3, 1, {{1, 0}, {2, 0}, {2, 1}, {3, 1}}},
      {0, 0, 1, 3, {{0, 1}, {0, 2}, {1, 2}, {1, 3}}},
      {0, 0, -3, -1, {{-1, 0}, {-2, 0}, {-2, -1}, {-3, -1}}},
      {5, 5, 5, 9, {{5, 6}, {5, 7}, {5, 8}, {5, 9}}},
      {5, 5, 2, 5, {{4, 5}, {3, 5}, {2, 5}}},
      {0, 0, 2, 2, {{1, 0}, {1, 1}, {2, 1}, {2, 2}}},
      {10, -4, -17, 30, {}},
      {-100, 7, 250, -3, {}},
      {0, 0, 1, 100, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1);
    Path path({{c.x0, c.y0}});
    ASSERT_EQ(path_line_to(path.get(), c.x1, c.y1), 0);
    const Pixels s = sequence(*path.get());
    // A step changes one coordinate by one, so the line appends |dx| + |dy| points after its
    // start: (0, 0) to (3, 1) gives 1 + 3 + 1 = 5 points.
    ASSERT_EQ(int(s.size()), 1 + std::abs(c.x1 - c.x0) + std::abs(c.y1 - c.y0));
    if (!c.exact.empty()) {
      EXPECT_EQ(Pixels(s.begin() + 1, s.end()), c.exact);
    }
    EXPECT_EQ(s.back(), std::make_pair(c.x1, c.y1));
    // No diagonal step, and never more than a pixel off the straight line.
    const double len = std::hypot(double(c.x1 - c.x0), double(c.y1 - c.y0));
    for (std::size_t k = 1; k < s.size(); ++k) {
      EXPECT_EQ(std::abs(s[k].first - s[k - 1].first) + std::abs(s[k].second - s[k - 1].second), 1) << k;
      // Distance from the straight line: the cross product with its direction over its length. For
      // (0, 0) to (3, 1), the point (2, 0) is |3 * 0 - 1 * 2| / sqrt(10), about 0.63 off. No case
      // starts and ends on one point, so the length is not zero.
      const double off = std::fabs(double(c.x1 - c.x0) * (s[k].second - c.y0) -
                                   double(c.y1 - c.y0) * (s[k].first - c.x0)) / len;
      EXPECT_LE(off, 1.0) << k;
    }
  }
  Path empty;
  ASSERT_EQ(path_line_to(empty.get(), 4, 7), 0);
  EXPECT_EQ(sequence(*empty.get()), (Pixels{{4, 7}}));
  ASSERT_EQ(path_line_to(empty.get(), 4, 7), 0);
  EXPECT_EQ(empty->count, 1) << "a line to the last point appends nothing";
}

TEST(PointPath, TheHashFindsWhatWasEnteredAndReportsWhatWasNot) {
  Path path;
  // Far more points than hash slots, negative coordinates among them, so
  // that chains are long and shared.
  for (int y = -30; y < 30; ++y)
    for (int x = -40; x < 40; ++x) path_append_point(path.get(), x * 7, y * 3);
  // 60 rows of 80 points. The x are multiples of 7 from -280 to 273 and the y multiples of 3 from
  // -90 to 87, which is why (1, 1) below cannot be there.
  ASSERT_EQ(path->count, 4800);
  EXPECT_EQ(path_find_point(path.get(), 0, 0), PATH_NO_LINK) << "appended points are not hashed";
  path.hash_all();
  for (uint16_t at = path->first; at != PATH_NO_LINK; at = path->points[at].next) {
    ASSERT_EQ(path_find_point(path.get(), path->points[at].x, path->points[at].y), at);
    ASSERT_LT(path_hash_slot(path->points[at].x, path->points[at].y), PATH_HASH_SIZE);
  }
  EXPECT_EQ(path_find_point(path.get(), 1, 1), PATH_NO_LINK);
  // Unlinked points are no longer found; the others still are.
  const uint16_t a = path_find_point(path.get(), -280, -90), b = path_find_point(path.get(), 273, 87);
  path_hash_unlink(path.get(), a);
  path_hash_unlink(path.get(), b);
  EXPECT_EQ(path_find_point(path.get(), -280, -90), PATH_NO_LINK);
  EXPECT_EQ(path_find_point(path.get(), 273, 87), PATH_NO_LINK);
  EXPECT_NE(path_find_point(path.get(), 266, 87), PATH_NO_LINK);
  LogCapture log;
  path_hash_unlink(path.get(), a);
  EXPECT_TRUE(log.has("Path index " + std::to_string(a) + " not found on hash table unlink.\n"));
  // A second entry of the same pixel is found first (new entries lead).
  path_append_point(path.get(), 0, 0);
  path_hash_insert(path.get(), path->last);
  EXPECT_EQ(path_find_point(path.get(), 0, 0), path->last);
}

TEST(PointPath, SlotsAreRecycledAndAFullPathSaysSo) {
  Path path(kRing);
  LogCapture log;
  // The ring ends in (0, 1), so this repeats its last point. The message is a diagnostic, not a
  // refusal: the point gets slot 8.
  path_append_point(path.get(), 0, 1);
  EXPECT_TRUE(log.has("\nDuplicate (0,1).\n"));
  EXPECT_EQ(path->count, 9) << "a duplicate is still appended";
  // Released slots come back before new ones, the last released first.
  path_cut_between(path.get(), 1, 3);
  // The cut keeps slot 1 and releases 2 and then 3, so they come back as 3, 2. Slots 0 to 8 were
  // handed out before, so the next new one is 9.
  EXPECT_EQ(path_alloc_point(path.get()), 3);
  EXPECT_EQ(path_alloc_point(path.get()), 2);
  EXPECT_EQ(path_alloc_point(path.get()), 9);

  Path full;
  for (int i = 0; i < PATH_CAPACITY; ++i) ASSERT_EQ(path_append_point(full.get(), i, 0), 0) << i;
  EXPECT_EQ(full->count, PATH_CAPACITY);
  EXPECT_FALSE(log.has("path full"));
  EXPECT_EQ(path_alloc_point(full.get()), PATH_NO_LINK);
  EXPECT_TRUE(log.has("\npath_alloc_point : path full\n"));
  EXPECT_EQ(path_append_point(full.get(), 1, 1), -1);
  EXPECT_EQ(path_line_to(full.get(), 0, 9), -1);
  EXPECT_EQ(full->last, PATH_CAPACITY - 1) << "nothing linked in from a full path";
  path_reset(full.get());
  EXPECT_EQ(full->count, 0);
  EXPECT_EQ(full->first, PATH_NO_LINK);
  EXPECT_EQ(path_append_point(full.get(), 3, 3), 0);
  EXPECT_EQ(path_find_point(full.get(), 0, 0), PATH_NO_LINK) << "the reset empties the hash";
}

TEST(PointPath, CountsAndArcs) {
  Path path(kRing);
  // Both bounds are counted, and the walk does not wrap: from 5 to 1 it counts 5, 6 and 7 and ends
  // with the path, giving 3. PATH_NO_LINK as from gives 0, and as to it counts up to the end.
  struct Count {
    uint16_t from, to;
    int n;
  } counts[] = {{0, 7, 8}, {2, 2, 1}, {3, 5, 3}, {5, 1, 3}, {PATH_NO_LINK, 3, 0}, {6, PATH_NO_LINK, 2}};
  for (const Count& c : counts) EXPECT_EQ(path_count_between(path.get(), c.from, c.to), c.n) << c.from << "->" << c.to;

  // Here the path is closed, so the last point is one step from the first. From 1 to 7 is 6 steps
  // forwards, but from 7 over 0 to 1 is 2, so the arc starts at 7. When both ways are equal, as
  // the 4 steps between 1 and 5, it starts at a.
  struct Arc {
    uint16_t a, b;
    int steps;
    uint16_t start;
  } arcs[] = {{1, 5, 4, 1}, {1, 7, 2, 7}, {5, 1, 4, 5}, {0, 7, 1, 7}, {7, 0, 1, 7}, {3, 3, 0, 3}, {2, 4, 2, 2}};
  for (const Arc& c : arcs) {
    // 99 is no slot of the ring, so a call that leaves start unset fails, also when a equals b and
    // the arc has no steps.
    uint16_t start = 99;
    EXPECT_EQ(path_shorter_arc(path.get(), c.a, c.b, &start), c.steps) << c.a << "," << c.b;
    EXPECT_EQ(start, c.start) << c.a << "," << c.b;
  }
}

TEST(PointPath, ClearingAndCuttingReleaseTheirPoints) {
  {
    Path path(kRing);
    path.hash_all();
    // Releases the points before slot 3, which becomes the first. The kept points stay in their
    // slots, so (2, 1) is still found at 3.
    path_clear_to(path.get(), 3);
    EXPECT_EQ(sequence(*path.get()), Pixels(kRing.begin() + 3, kRing.end()));
    EXPECT_EQ(path_find_point(path.get(), 1, 0), PATH_NO_LINK);
    EXPECT_EQ(path_find_point(path.get(), 2, 1), 3);
    expect_slots_accounted(*path.get());
  }
  {
    // An index off the path: the walk stops at the path's end and says so.
    Path path(kRing);
    LogCapture log;
    path_clear_to(path.get(), 40);
    EXPECT_TRUE(log.has("Error in path_clear_to("));
    EXPECT_EQ(path->first, 40);
  }
  // from stays, and to goes with the points between them: 2 to 5 releases slots 3, 4 and 5. When
  // to is the last point, last moves back to from, as in 5 to 7.
  struct Cut {
    uint16_t from, to;
    Pixels left;
    uint16_t last;
  } cuts[] = {
      {2, 5, {{0, 0}, {1, 0}, {2, 0}, {0, 2}, {0, 1}}, 7},
      {5, 7, {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}}, 5},
      {0, 1, {{0, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}}, 7},
      {3, 3, kRing, 7},
      {5, 2, kRing, 7},  // behind from: not reachable, nothing cut
  };
  for (const Cut& c : cuts) {
    SCOPED_TRACE(testing::Message() << c.from << "-" << c.to);
    Path path(kRing);
    path.hash_all();
    // The callers' `to` was never hashed.
    path_hash_unlink(path.get(), c.to);
    // The capture starts after the unlink above, so a "not found" message can come from the cut
    // alone, which would mean that it tried to unlink to a second time.
    LogCapture log;
    path_cut_between(path.get(), c.from, c.to);
    EXPECT_EQ(sequence(*path.get()), c.left);
    EXPECT_EQ(path->last, c.last);
    EXPECT_FALSE(log.has("not found")) << "to is released without a hash unlink";
    expect_slots_accounted(*path.get());
  }
}

TEST(PointPath, CopiedSegmentsAreHashedAndFitOrAreRefused) {
  Path source(kRing);
  Path target;
  // The copy includes from and stops before to: slots 2 to 5 of the source, four points. With
  // PATH_NO_LINK as to it runs to the source's end, as for rest below.
  ASSERT_EQ(path_copy_segment(target.get(), source.get(), 2, 6), 0);
  EXPECT_EQ(sequence(*target.get()), (Pixels{{2, 0}, {2, 1}, {2, 2}, {1, 2}}));
  for (auto [x, y] : sequence(*target.get())) EXPECT_NE(path_find_point(target.get(), x, y), PATH_NO_LINK);
  EXPECT_EQ(path_copy_segment(target.get(), source.get(), 0, 2), -1) << "only into an empty path";
  EXPECT_EQ(target->count, 4);
  Path rest;
  ASSERT_EQ(path_copy_segment(rest.get(), source.get(), 5, PATH_NO_LINK), 0);
  EXPECT_EQ(sequence(*rest.get()), (Pixels{{1, 2}, {0, 2}, {0, 1}}));

  // A source longer than the room left: the target stays empty, never half
  // a segment.
  Path longer;
  for (int i = 0; i < 100; ++i) path_append_point(longer.get(), i, 0);
  Path crowded;
  // Slots taken without being linked use up the room while the path stays empty, so the refusal
  // comes from the capacity and not from the rule about empty paths. There is room for 50 of the
  // 100 points.
  for (int i = 0; i < PATH_CAPACITY - 50; ++i) path_alloc_point(crowded.get());
  LogCapture log;
  EXPECT_EQ(path_copy_segment(crowded.get(), longer.get(), longer->first, PATH_NO_LINK), -1);
  EXPECT_TRUE(log.has("path full"));
  EXPECT_EQ(crowded->first, PATH_NO_LINK);
  // Slots taken and then released would still be part of count, so an unchanged count shows that
  // none were taken.
  EXPECT_EQ(crowded->count, PATH_CAPACITY - 50);
}

// The ring with a detour: replaced segments read in the closed path's order
// from a given point.
Pixels closed_from(const PointPath& p, int x, int y) {
  // Makes the comparison independent of which point is first after a replacement. On the ring, (2,
  // 2) is at position 4, so the fifth entry out is (4 + 4) % 8 = 0, the first point. A pixel that
  // is missing leaves the list starting at the first point.
  Pixels s = sequence(p), out;
  std::size_t at = 0;
  while (at < s.size() && s[at] != std::make_pair(x, y)) ++at;
  for (std::size_t k = 0; k < s.size(); ++k) out.push_back(s[(at + k) % s.size()]);
  return out;
}

TEST(PointPath, ReplacedSegmentsFollowTheMatchingBound) {
  // The stretch of the closed path from a on to b gives way to the source from c to d. The source
  // is taken forwards when c is at the pixel of a, backwards when it is at that of b. In the
  // second case a is slot 4 and b slot 2: slots 5, 6, 7, 0 and 1 go, (3, 2), (3, 1) and (3, 0)
  // come in, and 8 - 5 + 3 = 6 points are left.
  struct Case {
    const char* what;
    std::pair<int, int> a, b;
    Pixels source;
    std::pair<int, int> c, d;
    Pixels closed;  // from a, round the closed path
  } cases[] = {
      {"forwards: a matches c",
       {2, 0}, {2, 2}, {{2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}}, {2, 0}, {2, 2},
       {{2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}, {1, 0}}},
      {"backwards: b matches c, round the path's end",
       {2, 2}, {2, 0}, {{2, 0}, {3, 0}, {3, 1}, {3, 2}, {2, 2}}, {2, 0}, {2, 2},
       {{2, 2}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {2, 1}}},
      {"forwards from the last point, the first removed",
       {0, 1}, {1, 0}, {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}}, {0, 1}, {1, 0},
       {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}}},
      {"backwards before the first point",
       {0, 1}, {1, 0}, {{1, 0}, {1, -1}, {0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}}, {1, 0}, {0, 1},
       {{0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {2, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}}},
      {"nothing between the source bounds",
       {1, 0}, {2, 1}, {{1, 0}, {2, 1}}, {1, 0}, {2, 1},
       {{1, 0}, {2, 1}, {2, 2}, {1, 2}, {0, 2}, {0, 1}, {0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Path path(kRing);
    path.hash_all();
    Path source(c.source);
    const uint16_t a = index_of(*path.get(), c.a.first, c.a.second), b = index_of(*path.get(), c.b.first, c.b.second);
    const uint16_t sc = index_of(*source.get(), c.c.first, c.c.second), sd = index_of(*source.get(), c.d.first, c.d.second);
    ASSERT_EQ(path_replace(path.get(), a, b, source.get(), sc, sd), 0);
    EXPECT_EQ(closed_from(*path.get(), c.a.first, c.a.second), c.closed);
    expect_slots_accounted(*path.get());
    // The new points are hashed; the removed ones are gone from the hash.
    for (auto [x, y] : c.closed) EXPECT_NE(path_find_point(path.get(), x, y), PATH_NO_LINK) << x << "," << y;
    for (auto [x, y] : kRing) {
      const bool kept = std::find(c.closed.begin(), c.closed.end(), std::make_pair(x, y)) != c.closed.end();
      // The bounds belong to both the ring and the result and must still be found; a point cut
      // from between them, such as (2, 1) in the first case, must not.
      if (!kept) {
        EXPECT_EQ(path_find_point(path.get(), x, y), PATH_NO_LINK) << x << "," << y;
      }
    }
  }
}

TEST(PointPath, AReplaceThatCannotBeDoneChangesNothing) {
  // Neither bound where the source starts.
  Path path(kRing);
  // The source starts at (5, 5), while slots 2 and 4 of the ring are (2, 0) and (2, 2), so neither
  // direction fits.
  Path source({{5, 5}, {6, 6}, {7, 7}});
  LogCapture log;
  EXPECT_EQ(path_replace(path.get(), 2, 4, source.get(), 0, 2), -1);
  EXPECT_TRUE(log.has("Segment mismatch in path_replace."));
  EXPECT_EQ(sequence(*path.get()), kRing);

  // A path with room for one more point takes a detour of one point, not
  // one of two.
  Path line;
  for (int i = 0; i < PATH_CAPACITY - 1; ++i) path_append_point(line.get(), i, 0);
  // Slots 10 and 11 are neighbours, so the replacement releases nothing and needs a new slot for
  // each source point between the bounds: one for the first source, two for the second. One slot
  // is left.
  Path one({{10, 0}, {10, 1}, {11, 0}}), two({{10, 0}, {10, 1}, {11, 1}, {11, 0}});
  const Pixels before = sequence(*line.get());
  EXPECT_EQ(path_replace(line.get(), 10, 11, two.get(), 0, 3), -1);
  EXPECT_TRUE(log.has("path full"));
  EXPECT_EQ(sequence(*line.get()), before);
  ASSERT_EQ(path_replace(line.get(), 10, 11, one.get(), 0, 2), 0);
  EXPECT_EQ(line->count, PATH_CAPACITY);
  const Pixels after = sequence(*line.get());
  EXPECT_EQ(Pixels(after.begin() + 10, after.begin() + 13), (Pixels{{10, 0}, {10, 1}, {11, 0}}));
}

TEST(PointPath, StorageIsANamedLargeBlockWhenTheManagerRuns) {
  TempDir scratch("point_path");
  constexpr std::size_t kPool = 104857600;
  // The manager is global and may still run from an earlier test, so it is stopped before it is
  // set up with this test's pool and directory.
  if (qvm_is_setup()) qvm_shutdown();
  ASSERT_EQ(qvm_setup(kPool, scratch.root().c_str(), nullptr, nullptr, nullptr, nullptr), nullptr);
  PointPath path;
  ASSERT_EQ(path_create(&path, "Edit", "Lasso"), 0);
  EXPECT_TRUE(path.points_in_large_block);
  EXPECT_EQ(qvm_find_and_lock("Edit", "Lasso"), path.points);
  EXPECT_EQ(path.capacity, PATH_CAPACITY);
  EXPECT_EQ(path.hash_size, PATH_HASH_SIZE);
  path_free(&path);
  EXPECT_EQ(path.points, nullptr);
  EXPECT_EQ(qvm_find_and_lock("Edit", "Lasso"), nullptr);
  // Refused: the record says so and holds nothing.
  void* filler = qvm_alloc("filler", "", std::size_t(qvm_pool_size()));
  // A block as large as the whole pool leaves no room for a path. It can be had because path_free
  // has given the first path's block back.
  ASSERT_NE(filler, nullptr);
  PointPath refused;
  EXPECT_EQ(path_create(&refused, "Original", "Lasso"), -1);
  EXPECT_EQ(refused.points, nullptr);
  EXPECT_EQ(refused.hash, nullptr);
  // Freeing a record whose creation was refused is allowed, so callers can clean up the same way
  // in both cases.
  path_free(&refused);
  qvm_free(filler);
  qvm_shutdown();
}

// Paths drawn along pixel corners into canvases whose image pixels are four
// window pixels wide.
constexpr int kDrawTag = 207;

void prepare(wtest::Canvas& canvas) {
  crd_system image;
  image.size_x = image.size_y = 4;
  // The inverse has to be the reciprocal of the size. With this view corner n lies on window pixel
  // 4n - 2, so 1 falls on 2 and 2 on 6.
  image.inverse_x = image.inverse_y = 0.25f;
  vgi_set_view(canvas.g, &image, nullptr);
  vgi_set_color(canvas.g, kDrawTag);
}

int drawn(const wtest::Canvas& canvas) { return canvas.count(wtest::tagColor(kDrawTag)); }

TEST(PointPathDrawing, FromAndToRunRoundTheClosedPath) {
  // The corners of a 1 x 1 square of pixels: window (2, 2) to (6, 6).
  Path square({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
  wtest::Canvas closed(64, 64), open(64, 64);
  prepare(closed);
  prepare(open);
  // The same index as start and end means once round, not nothing. The sides are 4 window pixels
  // long, so the outline has 4 * 4 = 16 pixels.
  path_draw(closed.g, square.get(), square->first, square->first);
  EXPECT_EQ(drawn(closed), 16) << "the whole outline, closed";
  EXPECT_TRUE(closed.is(2, 2, wtest::tagColor(kDrawTag)));
  EXPECT_TRUE(closed.is(6, 6, wtest::tagColor(kDrawTag)));
  EXPECT_FALSE(closed.is(4, 4, wtest::tagColor(kDrawTag)));
  // Ending at the last point leaves out the closing side: 3 * 4 = 12 pixels, which would be 13
  // with the end pixel.
  path_draw(open.g, square.get(), square->first, square->last);
  EXPECT_EQ(drawn(open), 12) << "three sides, the end pixel left out";
}

TEST(PointPathDrawing, NothingWithoutAStartAndALogLineWhenTheEndIsNeverMet) {
  wtest::Canvas canvas(64, 64);
  prepare(canvas);
  Path square({{1, 1}, {2, 1}, {2, 2}, {1, 2}});
  path_draw(canvas.g, square.get(), PATH_NO_LINK, square->first);
  Path empty;
  path_draw(canvas.g, empty.get(), 0, 0);
  EXPECT_EQ(drawn(canvas), 0);
  LogCapture log;
  // With no end to meet, the walk would go round the closed path for ever; path_draw gives up and
  // logs it instead.
  path_draw(canvas.g, square.get(), square->first, PATH_NO_LINK);
  EXPECT_TRUE(log.has("Infinite loop in path_draw().\n"));
}

TEST(PointPathDrawing, LongPathsDrawAsOnePolylineWould) {
  // A zigzag of 3000 corners, more than two polyline batches.
  wtest::Canvas canvas(64, 64);
  prepare(canvas);
  Path zigzag;
  std::vector<Imgloc> window;
  for (int i = 0; i < 3000; ++i) {
    // x and y run from 1 to 15, so the window points lie between 2 and 58, inside the canvas. The
    // pattern repeats after 225 points, which the path accepts, since duplicates are appended too.
    const int x = 1 + (i % 15), y = 1 + (i / 15) % 15;
    path_append_point(zigzag.get(), x, y);
    window.push_back({4 * x - 2, 4 * y - 2});
  }
  path_draw(canvas.g, zigzag.get(), zigzag->first, zigzag->last);
  wtest::Canvas reference(64, 64);
  // The reference has no view set, because its points are already in window pixels.
  vgi_set_color(reference.g, kDrawTag);
  vgi_polyline(reference.g, int(window.size()), window.data());
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(canvas.at(x, y) == reference.at(x, y), true) << x << "," << y;
  // Two blank canvases would agree as well, so something must have been drawn.
  EXPECT_GT(drawn(canvas), 100);
}

}  // namespace
