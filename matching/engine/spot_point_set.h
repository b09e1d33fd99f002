// The spots of one gel as engine points: ranked into levels by height, with an
// ordered view and a Delaunay neighbourhood mesh of the higher levels whose
// recorded edges are attached to the points.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "matching/engine/delaunay_mesh.h"
#include "matching/engine/edge_list.h"
#include "matching/engine/gm_point.h"

class GelSpots;

// What the ordered view is sorted by.
inline constexpr uint8_t kViewIndexOrder = 0;
inline constexpr uint8_t kViewXYOrder = 1;
inline constexpr uint8_t kViewHeightOrder = 2;

// The lowest level a loaded set inserts into its mesh (the 2000 highest spots).
inline constexpr int32_t kMeshLoadLevel = 3;
// meshLevel of a set with nothing in its mesh.
inline constexpr int32_t kMeshLevelEmpty = 11;

// One spot as the engine takes it from a caller: position in pixels and the
// ranking height.
struct SpotXYH {
  double x = 0;
  double y = 0;
  double height = 0;
};

// The valid spots of a gel (set bit "valid") in spot-number order: their
// positions and heights, and the spot number of each.
void spots_from_gel_spots(const GelSpots& gs, std::vector<SpotXYH>& spots,
                          std::vector<int32_t>& spotNumbers);

// The result of a box query.
struct PointList {
  int32_t count = 0;
  uint8_t flag = 0;
  std::vector<GM_Point*> points;
  FrameBox box;

  void mAdd(GM_Point* p);
};

class SpotPointSet {
 public:
  SpotPointSet();
  ~SpotPointSet();
  SpotPointSet(const SpotPointSet&) = delete;
  SpotPointSet& operator=(const SpotPointSet&) = delete;

  void mClear();
  // Appends a copy of a free-standing point with empty edge lists. Pointers
  // into the set (view, mesh, pairs) are only valid once loading is over.
  void mAddPoint(const GM_Point& p);
  void mRebuildView();
  void mResetRepresentatives();
  void mClearMatched();
  void mSortByXY();
  void mSortByHeight();
  void mAssignLevels();
  void mInsertLevels(int32_t level);
  std::vector<double> mGridLinesX(int32_t n) const;
  std::vector<double> mGridLinesY(int32_t n) const;
  PointList mPointsInBox(const FrameBox& box);
  // Both need a non-empty view ordered by x.
  int32_t mFindFirstAfterX(double v) const;
  int32_t mFindLastBeforeX(double v) const;

  // The whole loading: clear, add the spots with ids 0.., rebuild the view,
  // reset the representatives, take the frame, assign the levels and insert
  // the levels from 3 into the mesh.
  void mLoad(const SpotXYH* spots, int32_t n);
  void mLoad(const std::vector<SpotXYH>& spots) {
    mLoad(spots.data(), static_cast<int32_t>(spots.size()));
  }
  // The same with the valid spots of a gel; spotNumbers (when given)
  // receives the spot number of each point, by point id.
  void mLoad(const GelSpots& gs, std::vector<int32_t>* spotNumbers = nullptr);

  int32_t count = 0;
  uint8_t order = kViewIndexOrder;
  std::vector<GM_Point*> view;
  FrameBox runningBox;
  std::vector<GM_Point> points;  // index = id
  int32_t meshLevel = kMeshLevelEmpty;
  FrameBox frame;
  std::unique_ptr<DelaunayMesh> mesh;  // edge recording mode 2
  std::unique_ptr<EdgeList> edges;     // what the mesh records
};
