// Member warping on experiments of a master and one member: which matches
// become control points, the refusals, warped spot centres against the mesh
// warp's own point mapping and against SciPy's thin-plate spline of the
// same control points, the warped 8- and 16-bit scans and filtered images
// against the mesh warp of the same mesh, the progress steps and Cancel,
// and what warping does to the recall of the point-pattern engine.
#include "matching/tools/tests/warp_fixture.h"

namespace {

using namespace warptest;

// A pair on one cell grid: spot k of each gel at the centre of cell k of
// a 1000 x 1000 frame (cells 100 wide), the member shifted by (3, -2).
GelPair one_per_cell(int cells) {
  GelPair g;
  g.width = g.height = 1000;
  for (int k = 0; k < cells; ++k) {
    const double x = 50 + 100 * (k % 10) + 7 * (k / 10 % 3), y = 50 + 100 * (k / 10) + 5 * (k % 4);
    g.master.push_back({x, y, 100});
    g.member.push_back({x + 3, y - 2, 100});
    g.partner.push_back(k);
  }
  return g;
}

// Which matched pairs become control points: at most the three largest
// member spots of each cell, only valid spots on both sides, positions
// outside the frame in its edge cells, one spot of a member position.
TEST_F(MemberWarping, ControlPointsAreTheLargestValidSpotsOfEachCell) {
  GelPair g = one_per_cell(12);  // cells (0..9, 0) and (0, 1), (1, 1)
  auto add = [&g](double x, double y, double height) {
    g.master.push_back({x - 3, y + 2, height});
    g.member.push_back({x, y, height});
    g.partner.push_back(int(g.member.size()) - 1);
    return int(g.member.size()) - 1;
  };
  // A crowded cell (4, 4): six spots, the three largest are taken.
  std::vector<int> crowded;
  for (int k = 0; k < 6; ++k) crowded.push_back(add(410 + 12 * k, 420 + 9 * k, 10 + 10 * k));
  // Larger still, but the member spot or its master partner is not valid.
  const int invalidMember = add(470, 470, 500), invalidMaster = add(480, 430, 600);
  // Outside the frame on the left (x < 0) and beyond its top: the edge cells.
  std::vector<int> left;
  for (int k = 0; k < 4; ++k) left.push_back(add(-40 - 5 * k, 650 + 11 * k, 50 + k));
  const int above = add(950, 1030, 50);
  // Two member spots at one position: the larger one alone.
  const int twinSmall = add(720, 720, 30), twinLarge = add(720, 720, 40);
  // A member spot without a partner.
  g.member.push_back({260, 860, 900});

  experiment(g, true);
  GelSpots* member = member_->mGetGelSpots();
  member->set[invalidMember] &= ~GSP_VALID;
  master_->mGetGelSpots()->set[invalidMaster] &= ~GSP_VALID;

  MemberWarper w(set_.get());
  ASSERT_TRUE(w.mSelectControlPoints(1));
  const std::vector<int>& cp = w.mControlPoints();
  auto has = [&cp](int i) { return std::find(cp.begin(), cp.end(), i) != cp.end(); };
  for (int k = 0; k < 12; ++k) EXPECT_TRUE(has(k)) << "cell spot " << k;
  EXPECT_FALSE(has(crowded[0]) || has(crowded[1]) || has(crowded[2]));
  EXPECT_TRUE(has(crowded[3]) && has(crowded[4]) && has(crowded[5]));
  EXPECT_FALSE(has(invalidMember));
  EXPECT_FALSE(has(invalidMaster));
  EXPECT_FALSE(has(left[0]));
  EXPECT_TRUE(has(left[1]) && has(left[2]) && has(left[3]));
  EXPECT_TRUE(has(above));
  EXPECT_TRUE(has(twinLarge));
  EXPECT_FALSE(has(twinSmall));
  EXPECT_FALSE(has(int(g.member.size()) - 1));
  EXPECT_EQ(cp.size(), 12u + 3 + 3 + 1 + 1);
  // Cell by cell, x cells outside, largest first within a cell.
  const auto at = [&](int i) { return std::find(cp.begin(), cp.end(), i) - cp.begin(); };
  EXPECT_LT(at(0), at(left[3]));  // cell (0, 0) before (0, 6)
  EXPECT_LT(at(left[3]), at(left[2]));
  EXPECT_LT(at(left[2]), at(crowded[5]));
  EXPECT_LT(at(crowded[5]), at(crowded[4]));
  EXPECT_LT(at(crowded[4]), at(crowded[3]));

  // The spline takes the pairs in that order and carries each member spot
  // onto its master partner.
  w.mBuildSpline(1);
  ASSERT_NE(w.mSpline(), nullptr);
  for (int i : cp) {
    double x = 0, y = 0;
    w.mSpline()->mMap(member->xcrd[i], member->ycrd[i], x, y);
    const int j = list_->mGetReverseMatch(i);
    EXPECT_NEAR(x, master_->mGetGelSpots()->xcrd[j], 1e-3) << i;
    EXPECT_NEAR(y, master_->mGetGelSpots()->ycrd[j], 1e-3) << i;
  }
}

// Members that cannot be warped: the full warp says so at the placement,
// the warp for matching answers null without a word, and neither leaves a
// progress panel.
TEST_F(MemberWarping, TooFewUsableMatchesRefuseTheWarp) {
  struct Case {
    const char* name;
    std::function<GelPair()> make;
    bool selected;
  } cases[] = {
      {"nine usable pairs",
       [] {
         GelPair g = one_per_cell(11);
         g.partner[9] = g.partner[10] = -1;  // two unmatched
         return g;
       },
       false},
      {"an empty member", [] {
         GelPair g = one_per_cell(12);
         g.member.clear();
         std::fill(g.partner.begin(), g.partner.end(), -1);
         return g;
       }, false},
      {"ten pairs, two at one member position",
       [] {
         GelPair g = one_per_cell(10);
         g.member[9] = g.member[8];
         return g;
       },
       false},
      {"twelve pairs on one line",
       [] {
         GelPair g;
         g.width = g.height = 1000;
         for (int k = 0; k < 12; ++k) {
           g.master.push_back({40.0 + 80 * k, 60.0 + 70 * k, 100});
           g.member.push_back({44.0 + 80 * k, 58.0 + 70 * k, 100});
           g.partner.push_back(k);
         }
         return g;
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    afterWindowsClose();
    experiment(c.make(), true);
    MemberWarper w(set_.get());
    EXPECT_EQ(w.mSelectControlPoints(1), c.selected);
    alert_answers::shown().clear();
    answer_alert();
    auto steps = watch_gauge(40);
    EXPECT_FALSE(w.mWarpMember(1, nullptr, member_, nullptr, nullptr));
    settle();  // the watch's steps left over
    ASSERT_EQ(alert_answers::shown().size(), 1u);
    EXPECT_EQ(alert_answers::shown()[0], "Unable to warp member\nmember\nNot enough matches found");
    EXPECT_EQ(steps->text, "Warping 'member'");
    EXPECT_EQ(warping_panel(), nullptr);
    // Nothing was moved.
    if (!c.make().member.empty()) {
      EXPECT_EQ(member_->mGetGelSpots()->xcrd[0], float(c.make().member[0].x));
    }

    EXPECT_EQ(w.mWarpForMatching(1, nullptr, nullptr), nullptr);
    EXPECT_EQ(alert_answers::shown().size(), 1u);
    EXPECT_EQ(warping_panel(), nullptr);
  }
}

// Warped spot centres are the mesh warp's own real-valued mapping of the
// spots, and follow SciPy's thin-plate spline of the same control points
// within half a pixel inside the control points' hull; the old road
// (whole pixel indices through mMapRow) is measured beside it.
struct SpotWarpCase {
  const char* name;
  bool scipyWarp;  // the member made by SciPy's spline, else by the pair generator's waves
  friend void PrintTo(const SpotWarpCase& c, std::ostream* os) { *os << c.name; }
};

class MemberWarpingSpots : public MemberWarping, public ::testing::WithParamInterface<SpotWarpCase> {};

TEST_P(MemberWarpingSpots, CentresFollowTheMeshWarpAndTheSpline) {
  GelPair pair;
  std::string why;
  if (GetParam().scipyWarp) {
    synth::WarpSettings s;
    s.scaleX = 1.02, s.scaleY = 0.98, s.rotationDegrees = 0.7, s.shiftX = 25, s.shiftY = -18;
    // One bend over the gel: a 3 x 3 grid of control points moved by up
    // to 12 pixels besides the scale, rotation and shift.
    s.controlsPerSide = 3;
    s.bend = 0.006 * synth::kFrameWidth;
    s.dropShare = 0.1, s.addShare = 0.1;
    synth::Pair p;
    if (!synth::make_pair(synth::master_spots(900, 31), s, 32, synth::scipy_tps_warp(synth::warp_controls(s, 33), &why), p))
      GTEST_SKIP() << why;
    pair = from_synth(p);
  } else {
    pair = from_synthetic(gvmatch::SyntheticPair(700, 41, 0.1, 0.1, 1200, 1000), 1200, 1000);
  }
  experiment(pair, true);
  std::vector<float> before(member_->mGetGelSpots()->xcrd, member_->mGetGelSpots()->xcrd + pair.member.size());

  MemberWarper w(set_.get());
  auto steps = watch_gauge(200);
  std::unique_ptr<Wsitem> clone(w.mWarpForMatching(1, nullptr, nullptr));
  settle();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(steps->text, "Warping member member");
  EXPECT_EQ(steps->values, fractions(4, kWarpStepsForMatching));
  EXPECT_EQ(warping_panel(), nullptr);
  EXPECT_EQ(clone->mType(), WS_KIND_GAUSSIAN);
  EXPECT_EQ(clone->mSubtype(), GSP_SUB_WARPED);
  EXPECT_TRUE(clone->mHasFlags(WS_TEMPORARY, false));
  EXPECT_FALSE(clone->mIsInWorkset());
  const GelSpots* warped = clone->mGetGelSpots();
  const GelSpots* member = member_->mGetGelSpots();
  ASSERT_NE(warped, member);
  ASSERT_EQ(warped->totspots, member->totspots);
  for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(member->xcrd[i], before[i]) << "the member stays";

  // The mesh warp's own mapping, to the float rounding of the columns.
  for (int i = 0; i < member->totspots; ++i) {
    const synth::Point q = mapped(w, member->xcrd[i], member->ycrd[i]);
    ASSERT_FLOAT_EQ(warped->xcrd[i], float(q.x)) << i;
    ASSERT_FLOAT_EQ(warped->ycrd[i], float(q.y)) << i;
  }
  // The x order follows the moved spots.
  for (int k = 1; k < warped->xindex_count; ++k)
    ASSERT_LE(warped->xcrd[warped->xindex[k - 1]], warped->xcrd[warped->xindex[k]]);

  // A given item is warped in place and handed back.
  std::unique_ptr<Wsitem> target(member_->mClone(2, member_->mVersion()));
  MemberWarper again(set_.get());
  EXPECT_EQ(again.mWarpForMatching(1, nullptr, target.get()), target.get());
  for (int i = 0; i < member->totspots; ++i) ASSERT_EQ(target->mGetGelSpots()->xcrd[i], warped->xcrd[i]);

  // Against SciPy inside the hull of the control points.
  const auto pairs = controls(w);
  std::vector<synth::Point> corners;
  for (const auto& c : pairs) corners.push_back(c.first);
  const std::vector<synth::Point> hull = synth::convex_hull(corners);
  std::vector<synth::Point> inside;
  std::vector<int> index;
  for (int i = 0; i < member->totspots; ++i)
    if (synth::inside_hull(hull, {member->xcrd[i], member->ycrd[i]})) {
      inside.push_back({member->xcrd[i], member->ycrd[i]});
      index.push_back(i);
    }
  ASSERT_GT(inside.size(), std::size_t(member->totspots) / 2);
  std::vector<synth::Point> oracle;
  const pyrun::RunStatus status = synth::scipy_tps_map(pairs, inside, oracle, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  double worst = 0, sum = 0, worstRow = 0;
  for (std::size_t k = 0; k < inside.size(); ++k) {
    const int i = index[k];
    const double e = std::hypot(warped->xcrd[i] - oracle[k].x, warped->ycrd[i] - oracle[k].y);
    worst = std::max(worst, e);
    sum += e;
    // The whole-pixel road: the spot's pixel through mMapRow and back.
    int px = 0, py = 0, qx = 0, qy = 0;
    member->mCoordToPixel(member->xcrd[i], member->ycrd[i], &px, &py);
    w.mMeshWarp()->mMapRow(px, py, &qx, &qy);
    float rx = 0, ry = 0;
    member->mPixelToCoord(qx, qy, &rx, &ry);
    worstRow = std::max(worstRow, std::hypot(rx - oracle[k].x, ry - oracle[k].y));
  }
  std::printf("%s: %zu control points, %zu spots inside their hull: mean %.3f, max %.3f pixels from SciPy "
              "(whole pixel indices: max %.3f)\n",
              GetParam().name, pairs.size(), inside.size(), sum / double(inside.size()), worst, worstRow);
  EXPECT_LE(worst, 0.5);
}

INSTANTIATE_TEST_SUITE_P(Warps, MemberWarpingSpots,
                         ::testing::Values(SpotWarpCase{"generator waves", false}, SpotWarpCase{"scipy spline", true}),
                         [](const ::testing::TestParamInfo<SpotWarpCase>& info) {
                           return std::string(info.param.scipyWarp ? "ScipySpline" : "GeneratorWaves");
                         });

// The pixels of an access object's image.
std::vector<uint16_t> pixels_of(ImageAccess& image) {
  image.mClaimBuffer(ACCESS_READ);
  const CImageSize n = image.mPixelCounts();
  std::vector<uint16_t> out;
  for (uint32_t y = 0; y < n.m_height; ++y)
    for (uint32_t x = 0; x < n.m_width; ++x)
      out.push_back(image.mIsSixteenBit() ? static_cast<const uint16_t*>(image.mRow(int(y)))[x]
                                          : static_cast<const uint8_t*>(image.mRow(int(y)))[x]);
  image.mReleaseBuffer(false);
  return out;
}

// The full warp of a member's scan (8 bits, dark spots on light; 16 bits,
// light on dark) gives the mesh warp of the same meshes, moves the strong
// spots onto their master partners, and counts five steps; without images
// it counts four and still moves the spots as the warp for matching does.
TEST_F(MemberWarping, FullWarpOfScansAndSpots) {
  for (int bytes : {1, 2}) {
    SCOPED_TRACE(bytes == 1 ? "8-bit scan" : "16-bit scan");
    afterWindowsClose();
    const GelPair pair = from_synthetic(gvmatch::SyntheticPair(260, 50 + bytes, 0.1, 0.1, 520, 440), 520, 440);
    experiment(pair, true, bytes);
    Wsitem* targetScan = blank_scan("warped scan", pair.width, pair.height, bytes);
    std::unique_ptr<Wsitem> targetSpots(member_->mClone(2, member_->mVersion()));

    MemberWarper w(set_.get());
    auto steps = watch_gauge(300);
    ASSERT_TRUE(w.mWarpMember(1, nullptr, targetSpots.get(), nullptr, targetScan));
    settle();
    EXPECT_TRUE(alert_answers::shown().empty());
    EXPECT_EQ(steps->text, "Warping 'member scan'");
    EXPECT_EQ(steps->values, fractions(kWarpStepsWithImages, kWarpStepsWithImages));
    EXPECT_EQ(warping_panel(), nullptr);

    ImageAccess source(set_->mGetMemberScanItem(1)), warped(targetScan);
    ImageAccess reference(bytes - 1, UNIT_NONE, source.mPixelCounts(), source.mImageSizeCm());
    MeshWarp mesh;
    mesh.mSetup(*w.mSourceMesh(), *w.mTargetMesh(), &source, &reference, nullptr, nullptr);
    const std::vector<uint16_t> got = pixels_of(warped);
    ASSERT_EQ(got, pixels_of(reference));

    // The strongest spots of the member now peak at their master partners.
    const GelSpots* a = master_->mGetGelSpots();
    const GelSpots* b = member_->mGetGelSpots();
    std::vector<int> strong;
    for (int i = 0; i < b->totspots; ++i)
      if (list_->mGetReverseMatch(i) >= 0) strong.push_back(i);
    std::sort(strong.begin(), strong.end(), [b](int p, int q) { return b->hgt[p] > b->hgt[q]; });
    int near = 0, tried = 0;
    for (std::size_t k = 0; k < strong.size() && tried < 20; ++k) {
      const int j = list_->mGetReverseMatch(strong[k]);
      const int cx = int(a->xcrd[j]), cy = int(a->ycrd[j]);
      if (cx < 6 || cy < 6 || cx >= pair.width - 6 || cy >= pair.height - 6) continue;
      ++tried;
      // The extreme within 5 pixels: darkest for 8 bits, brightest for 16.
      int bx = cx, by = cy, best = bytes == 1 ? 256 : -1;
      for (int y = cy - 5; y <= cy + 5; ++y)
        for (int x = cx - 5; x <= cx + 5; ++x) {
          const int v = got[std::size_t(y) * pair.width + x];
          if (bytes == 1 ? v < best : v > best) best = v, bx = x, by = y;
        }
      near += std::hypot(bx + 0.5 - a->xcrd[j], by + 0.5 - a->ycrd[j]) <= 1.5;
    }
    EXPECT_GE(near, tried - 2) << near << " of " << tried;

    // The target gel spots moved as the warp for matching moves them.
    MemberWarper matching(set_.get());
    std::unique_ptr<Wsitem> forMatching(matching.mWarpForMatching(1, nullptr, nullptr));
    ASSERT_NE(forMatching, nullptr);
    for (int i = 0; i < b->totspots; ++i)
      ASSERT_FLOAT_EQ(targetSpots->mGetGelSpots()->xcrd[i], forMatching->mGetGelSpots()->xcrd[i]);

    // Only a gel spots target: four steps, the spots moved all the same.
    std::unique_ptr<Wsitem> spotsOnly(member_->mClone(2, member_->mVersion()));
    MemberWarper alone(set_.get());
    auto four = watch_gauge(300);
    ASSERT_TRUE(alone.mWarpMember(1, nullptr, spotsOnly.get(), nullptr, nullptr));
    settle();
    EXPECT_EQ(four->values, fractions(kWarpStepsSpotsOnly, kWarpStepsSpotsOnly));
    for (int i = 0; i < b->totspots; ++i)
      ASSERT_FLOAT_EQ(spotsOnly->mGetGelSpots()->xcrd[i], forMatching->mGetGelSpots()->xcrd[i]);
  }
}

// The filtered image is warped the same way as a scan of the same pixels.
TEST_F(MemberWarping, FilteredImageIsWarpedAsItsScan) {
  const GelPair pair = from_synthetic(gvmatch::SyntheticPair(120, 61, 0.1, 0.1, 400, 360), 400, 360);
  experiment(pair, true, 2, true);
  Wsitem* targetScan = blank_scan("warped scan", pair.width, pair.height, 2);
  Wsitem* targetImage = gel_image_item("warped filtered", blank_scan("blank", pair.width, pair.height, 2));
  MemberWarper w(set_.get());
  ASSERT_TRUE(w.mWarpMember(1, nullptr, nullptr, targetImage, targetScan));
  ImageAccess scan(targetScan);
  const std::vector<uint16_t> expected = pixels_of(scan);
  GelImage* g = targetImage->mGetGelImage();
  ASSERT_EQ(g->mClaimPixels(false), 0);
  const std::vector<uint16_t> got(g->pixels, g->pixels + expected.size());
  g->mReleasePixels(false, false);
  EXPECT_EQ(got, expected);
  EXPECT_NE(got, std::vector<uint16_t>(got.size(), got[0])) << "something was warped";
}

// Cancel during the image warp deletes both targets and ends the full warp
// with false and no alert; Cancel during the warp for matching passes on.
TEST_F(MemberWarping, CancelEndsTheWarpAndDeletesItsTargets) {
  const GelPair pair = from_synthetic(gvmatch::SyntheticPair(120, 71, 0.1, 0.1, 400, 360), 400, 360);
  experiment(pair, true, 2, true);
  Wsitem* targetScan = blank_scan("warped scan", pair.width, pair.height, 2);
  Wsitem* targetImage = gel_image_item("warped filtered", blank_scan("blank", pair.width, pair.height, 2));
  // The targets are the workset's: the warp deletes them.
  for (Wsitem* t : {targetScan, targetImage}) {
    for (auto& item : items_)
      if (item.get() == t) item.release();
    t->mAttachToRoot(false);
  }
  const auto find = [](int32_t type, const char* name) {
    WsQuery q;
    q.type = type;
    q.name = name;
    return ws_root_item()->mFindByQuery(q);
  };
  ASSERT_EQ(find(WS_KIND_SCAN, "warped scan"), targetScan);
  ASSERT_EQ(find(WS_KIND_FILTERED, "warped filtered"), targetImage);
  atest::when([] { return mesh_warp_hooks().progress != nullptr; }, [] { click_cancel(); });
  MemberWarper w(set_.get());
  EXPECT_FALSE(w.mWarpMember(1, nullptr, nullptr, targetImage, targetScan));
  EXPECT_EQ(find(WS_KIND_SCAN, "warped scan"), nullptr);
  EXPECT_EQ(find(WS_KIND_FILTERED, "warped filtered"), nullptr);
  EXPECT_TRUE(alert_answers::shown().empty());
  EXPECT_EQ(warping_panel(), nullptr);
  EXPECT_EQ(mesh_warp_hooks().progress, nullptr);

  atest::when([] { pnl* p = warping_panel(); return p && gauge_record(pnl_find(p, PROGRESS_ID_GAUGE))->fraction > 0.3f; },
              [] { click_cancel(); });
  MemberWarper matching(set_.get());
  EXPECT_THROW(std::unique_ptr<Wsitem>(matching.mWarpForMatching(1, nullptr, nullptr)), CTLCanceledException);
  EXPECT_EQ(warping_panel(), nullptr);
}

// Warping before matching keeps the engine's recall on the engine tests'
// seeded warped pairs: the member is matched, warped through those
// matches, and matched again.
class MemberWarpingRecall : public MemberWarping, public ::testing::WithParamInterface<int> {};

std::vector<VessaSpotPoint> engine_points(const GelSpots* gs) {
  std::vector<VessaSpotPoint> out;
  for (int i = 0; i < gs->totspots; ++i) {
    VessaSpotPoint p;
    p.x = gs->xcrd[i], p.y = gs->ycrd[i], p.height = gs->hgt[i], p.id = i;
    out.push_back(p);
  }
  return out;
}

struct EngineScore {
  int pairs = 0, correct = 0;
  std::vector<std::pair<int, int>> matches;
};

EngineScore engine_match(const GelSpots* master, const GelSpots* member, const std::vector<int>& partner) {
  vessa_reset_tuning();
  VessaMatcher m;
  m.mSetMasterSpots(engine_points(master));
  m.mSetMemberSpots(engine_points(member));
  m.mRun(nullptr);
  EngineScore s;
  for (int k = 0; k < m.mGetMatchCount(); ++k) {
    const int a = m.mGetMatchMasterId(k), b = m.mGetMatchMemberId(k);
    s.matches.push_back({a, b});
    ++s.pairs;
    s.correct += partner[std::size_t(a)] == b;
  }
  return s;
}

TEST_P(MemberWarpingRecall, WarpingKeepsTheEnginesRecall) {
  const int n = GetParam();
  // The engine tests' moderate warp of this size.
  std::mt19937 g(4242 + uint32_t(n));
  synth::WarpSettings s;
  s.scaleX = 0.95 + 0.1 * synth::uniform(g);
  s.scaleY = 0.95 + 0.1 * synth::uniform(g);
  s.rotationDegrees = 2 * synth::uniform(g) - 1;
  s.shiftX = 200 * synth::uniform(g) - 100;
  s.shiftY = 200 * synth::uniform(g) - 100;
  s.bend = 0.02 * synth::kFrameWidth;
  s.jitter = 0.7;
  s.heightNoise = 0.2;
  s.dropShare = 0.1;
  s.addShare = 0.1;
  std::vector<synth::Spot> master;
  ASSERT_TRUE(synth::gel_master_spots(synth::gel_master_settings(n), 2000 + uint32_t(n), master));
  synth::Pair p;
  std::string why;
  if (!synth::make_pair(master, s, 99 + uint32_t(n), synth::scipy_tps_warp(synth::warp_controls(s, 5 + uint32_t(n)), &why), p))
    GTEST_SKIP() << why;
  const GelPair pair = from_synth(p);
  // Gel spots alone: the mesh lies over their own image.
  experiment(pair, false);
  int partnered = 0;
  for (int j : pair.partner) partnered += j >= 0;

  const EngineScore plain = engine_match(master_->mGetGelSpots(), member_->mGetGelSpots(), pair.partner);
  for (const auto& [a, b] : plain.matches) list_->mSetMatch(a, b, SPOT_MATCH_AUTOMATIC, 1);
  MemberWarper w(set_.get());
  std::unique_ptr<Wsitem> warped(w.mWarpForMatching(1, nullptr, nullptr));
  ASSERT_NE(warped, nullptr);
  const EngineScore after = engine_match(master_->mGetGelSpots(), warped->mGetGelSpots(), pair.partner);

  // How far the true partners lie from their master spots, before and after.
  auto mean_offset = [&](const GelSpots* gs) {
    double sum = 0;
    int count = 0;
    const GelSpots* a = master_->mGetGelSpots();
    for (std::size_t i = 0; i < pair.partner.size(); ++i)
      if (const int j = pair.partner[i]; j >= 0) {
        sum += std::hypot(gs->xcrd[j] - a->xcrd[i], gs->ycrd[j] - a->ycrd[i]);
        ++count;
      }
    return sum / count;
  };
  const double r0 = double(plain.correct) / partnered, r1 = double(after.correct) / partnered;
  char text[400];
  std::snprintf(text, sizeof text,
                "%d spots, %d true pairs, %zu control points\n"
                "unwarped: %d pairs, %d right: precision %.4f, recall %.4f; partners %.2f pixels away\n"
                "warped:   %d pairs, %d right: precision %.4f, recall %.4f; partners %.2f pixels away\n",
                n, partnered, w.mControlPoints().size(), plain.pairs, plain.correct,
                double(plain.correct) / plain.pairs, r0, mean_offset(member_->mGetGelSpots()), after.pairs,
                after.correct, double(after.correct) / after.pairs, r1, mean_offset(warped->mGetGelSpots()));
  std::printf("%s", text);
  std::ofstream(gvtest::testOutputPath("member_warp_recall_" + std::to_string(n) + ".txt")) << text;
  EXPECT_GE(r1, r0 - 0.005);
  EXPECT_GE(double(after.correct) / after.pairs, double(plain.correct) / plain.pairs - 0.005);
}

INSTANTIATE_TEST_SUITE_P(Spots, MemberWarpingRecall, ::testing::Values(1500, 3000));

}  // namespace
