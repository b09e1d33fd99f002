#include "matching/tools/member_warper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <string>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "numerics/thin_plate_spline.h"
#include "panels/alert_panel.h"
#include "panels/progress_panel.h"
#include "viewing/distortion_mesh.h"
#include "viewing/mesh_warp.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kWarpUnable = "Unable to warp member\n";
constexpr const char* kWarpNotEnough = "Not enough matches found";
constexpr const char* kWarpNoImage = "The member has no image whose frame a mesh could be laid over.";
constexpr const char* kWarpCancel = "Cancel";
// Each cell is this part of the frame's width and height.
constexpr double kWarpCellPart = 1.0 / kWarpCells;
// A regular mesh from edge to edge (not one node per cell).
constexpr bool kWarpMeshEdgeToEdge = false;
// The clone of the member's gel spots that matching warps (its data copied).
constexpr int kWarpCloneWithData = 2;

// The one warping progress panel and its steps.
struct WarpProgressState {
  std::unique_ptr<CProgressIndicator> panel;
  int step = 1;
  int total = 0;
};

WarpProgressState& warp_progress() {
  static WarpProgressState s;
  return s;
}

void warp_progress_close() {
  WarpProgressState& s = warp_progress();
  if (s.panel) s.panel->mClose();
  s.panel.reset();
  s.step = 1;
  s.total = 0;
}

// Shows the next step of the total; a press on Cancel ends the warp.
void warp_progress_step() {
  WarpProgressState& s = warp_progress();
  if (!s.panel) return;
  const bool pressed = s.panel->mSetCount(std::min(s.step, s.total), s.total);
  ++s.step;
  if (pressed) throw CTLCanceledException();
}

// Between the passes of an image warp: the gauge stays at the step reached,
// and a press on Cancel is heard at once rather than after the whole warp.
void warp_progress_poll() {
  WarpProgressState& s = warp_progress();
  if (!s.panel) return;
  if (s.panel->mSetCount(std::clamp(s.step - 1, 0, s.total), s.total)) throw CTLCanceledException();
}

// The warping progress of one request, closed on every way out.
class WarpProgress {
 public:
  WarpProgress(const std::string& text, int total, const PlacementDesc* placement) {
    warp_progress_close();
    WarpProgressState& s = warp_progress();
    s.panel = std::make_unique<CProgressIndicator>(true);
    s.panel->mSetText(text.c_str());
    s.panel->mAddButton(kWarpCancel);
    s.total = total;
    s.panel->mOpen(placement, false);
  }
  ~WarpProgress() { warp_progress_close(); }
  WarpProgress(const WarpProgress&) = delete;
  WarpProgress& operator=(const WarpProgress&) = delete;
  void mStep() { warp_progress_step(); }
};

// The mesh warp calls the warping progress while it warps images.
class MeshWarpProgressHook {
 public:
  MeshWarpProgressHook() : m_saved(mesh_warp_hooks()) { mesh_warp_hooks().progress = &warp_progress_poll; }
  ~MeshWarpProgressHook() { mesh_warp_hooks() = m_saved; }
  MeshWarpProgressHook(const MeshWarpProgressHook&) = delete;
  MeshWarpProgressHook& operator=(const MeshWarpProgressHook&) = delete;

 private:
  MeshWarpHooks m_saved;
};

// A claim of a gel image's pixels for the length of a warp.
class GelImageClaim {
 public:
  GelImageClaim(GelImage* image, bool writing) : m_image(image), m_writing(writing) {
    if (m_image->mClaimPixels(writing) != 0 || !m_image->pixels)
      throw CTLException("The pixels of a gel image cannot be reached for warping.");
    m_claimed = true;
  }
  ~GelImageClaim() {
    if (m_claimed) m_image->mReleasePixels(m_writing, m_writing);
  }
  GelImageClaim(const GelImageClaim&) = delete;
  GelImageClaim& operator=(const GelImageClaim&) = delete;

  WarpPlane mPlane() const {
    WarpPlane p;
    p.pixels = m_image->pixels;
    p.bytes = 2;
    p.width = m_image->h.nxpix;
    p.height = m_image->h.nypix;
    p.stride = std::ptrdiff_t(p.width) * p.bytes;
    return p;
  }

 private:
  GelImage* m_image;
  bool m_writing;
  bool m_claimed = false;
};

// The cell of a position along one axis of the frame; positions outside
// the frame go to its edge cells.
int warp_cell(double v, double first, double size) {
  if (!(size > 0)) return 0;
  const double c = std::trunc((v - first) / size);
  if (!(c > 0)) return 0;
  return c >= kWarpCells - 1 ? kWarpCells - 1 : int(c);
}

void warp_alert(const std::string& name, const char* detail, const PlacementDesc* placement) {
  alert_show((kWarpUnable + name).c_str(), detail, placement);
}

}  // namespace

void member_warp_progress_reset() { warp_progress_close(); }

MemberWarper::MemberWarper(MatchSet* experiment)
    : m_experiment(experiment) {}

MemberWarper::~MemberWarper() = default;

bool MemberWarper::mSelectControlPoints(int member) {
  m_controlPoints.clear();
  if (!m_experiment || member < 1) return false;
  const SpotMatchList* list = m_experiment->mGetMasterMatchList(member);
  const GelSpots* spots = m_experiment->mGetMemberGelSpots(member);
  const GelSpots* master = m_experiment->mGetMemberGelSpots(0);
  if (!list || !spots || !master || !spots->xcrd || !spots->ycrd) return false;

  const double width = (double(spots->lasx) - spots->fstx + 1) * kWarpCellPart;
  const double height = (double(spots->lasy) - spots->fsty + 1) * kWarpCellPart;
  std::array<std::vector<int>, kWarpCells * kWarpCells> cells;
  for (int i = 0; i < spots->totspots; ++i) {
    if (!spots->mIsValidSpot(i) || !master->mIsValidSpot(list->mGetReverseMatch(i))) continue;
    const int cx = warp_cell(spots->xcrd[i], spots->fstx, width);
    const int cy = warp_cell(spots->ycrd[i], spots->fsty, height);
    cells[std::size_t(cx) * kWarpCells + std::size_t(cy)].push_back(i);
  }
  for (std::vector<int>& cell : cells) {
    std::stable_sort(cell.begin(), cell.end(),
                     [spots](int a, int b) { return spots->mGetSpotQuantity(a) > spots->mGetSpotQuantity(b); });
    int taken = 0;
    for (int i : cell) {
      if (taken == kWarpPointsPerCell) break;
      // Two control points at one member position would make the spline's
      // system singular; the first (the larger spot) stands for both.
      const bool seen = std::any_of(m_controlPoints.begin(), m_controlPoints.end(), [&](int k) {
        return spots->xcrd[k] == spots->xcrd[i] && spots->ycrd[k] == spots->ycrd[i];
      });
      if (seen) continue;
      m_controlPoints.push_back(i);
      ++taken;
    }
  }
  return int(m_controlPoints.size()) >= kWarpMinControlPoints;
}

std::unique_ptr<ThinPlateSpline> warp_control_spline(const MatchSet* experiment, int member,
                                                     const std::vector<int>& controlPoints, std::string* why) {
  const SpotMatchList* list = experiment ? experiment->mGetMasterMatchList(member) : nullptr;
  const GelSpots* spots = experiment ? experiment->mGetMemberGelSpots(member) : nullptr;
  const GelSpots* master = experiment ? experiment->mGetMemberGelSpots(0) : nullptr;
  if (!list || !spots || !master) return nullptr;
  const int n = int(controlPoints.size());
  CDoubleMatrix from(n, 2, 0.0), to(n, 2, 0.0);
  for (int k = 0; k < n; ++k) {
    const int i = controlPoints[std::size_t(k)];
    const CRealPoint p = spots->mGetSpotPosition(i);
    const CRealPoint q = master->mGetSpotPosition(list->mGetReverseMatch(i));
    from[k][0] = p.m_x, from[k][1] = p.m_y;
    to[k][0] = q.m_x, to[k][1] = q.m_y;
  }
  auto spline = std::make_unique<ThinPlateSpline>(from, to);
  try {
    spline->mBuild();
  } catch (const CTLException& e) {
    if (why) *why = e.text();
    return nullptr;
  }
  return spline;
}

void MemberWarper::mBuildSpline(int member) {
  m_spline.reset();
  std::string why;
  m_spline = warp_control_spline(m_experiment, member, m_controlPoints, &why);
  if (!m_spline && !why.empty()) dbg_printf("member warping: no spline for member %d: %s\n", member, why.c_str());
}

void MemberWarper::mBuildMesh(int member) {
  if (!m_spline || !m_experiment) return;
  // The mesh lies over the scan; without one, over the gel spots' own
  // image, whose frame is that of the filtered image they were found on.
  Wsitem* item = m_experiment->mGetMemberScanItem(member);
  if (!item) item = m_experiment->mGetMemberGspItem(member);
  if (!item) return;
  m_sourceMesh.reset();
  m_targetMesh.reset();
  // Tables made from other meshes would map points the old way.
  if (m_meshWarp) m_meshWarp->mFree();
  try {
    auto source = std::make_unique<DistortionMesh>(item, kWarpMeshNodes, kWarpMeshNodes);
    auto target = std::make_unique<DistortionMesh>(item, kWarpMeshNodes, kWarpMeshNodes);
    source->mMakeRegularGrid(kWarpMeshEdgeToEdge);
    for (int r = 0; r < kWarpMeshNodes; ++r)
      for (int c = 0; c < kWarpMeshNodes; ++c) {
        const CRealPoint p = source->mGetNode(r, c);
        double x = 0, y = 0;
        m_spline->mMap(p.m_x, p.m_y, x, y);
        target->mSetNode(r, c, CRealPoint(float(x), float(y)));
      }
    m_sourceMesh = std::move(source);
    m_targetMesh = std::move(target);
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException& e) {
    dbg_printf("member warping: no mesh over member %d: %s\n", member, e.text());
  }
}

void MemberWarper::mWarpGelImage(GelImage* source, GelImage* target) {
  // The nodes in the pixels of each image: the gel images are reached
  // without access objects, through their own geometry.
  MeshNodeTable nodes;
  nodes.rows = kWarpMeshNodes;
  nodes.columns = kWarpMeshNodes;
  for (int r = 0; r < kWarpMeshNodes; ++r)
    for (int c = 0; c < kWarpMeshNodes; ++c) {
      const CRealPoint s = m_sourceMesh->mGetNode(r, c), t = m_targetMesh->mGetNode(r, c);
      nodes.source_x.push_back(source->dx ? (double(s.m_x) - source->x0) / source->dx : 0);
      nodes.source_y.push_back(source->dy ? (double(s.m_y) - source->y0) / source->dy : 0);
      nodes.target_x.push_back(target->dx ? (double(t.m_x) - target->x0) / target->dx : 0);
      nodes.target_y.push_back(target->dy ? (double(t.m_y) - target->y0) / target->dy : 0);
    }
  MeshWarp warp;
  if (!warp.mSetupNodes(nodes, source->h.nxpix, source->h.nypix, target->h.nxpix, target->h.nypix)) return;
  warp_progress_poll();
  GelImageClaim read(source, false);
  GelImageClaim write(target, true);
  warp.mWarp(read.mPlane(), write.mPlane());
}

void MemberWarper::mWarpImages(int member, Wsitem* targetScan, Wsitem* targetImage) {
  if (!m_experiment || !m_sourceMesh || !m_targetMesh) return;
  Wsitem* scan = m_experiment->mGetMemberScanItem(member);
  GelImage* gel = m_experiment->mGetMemberGelImage(member);
  GelImage* gelOut = targetImage ? targetImage->mGetGelImage() : nullptr;
  const bool scans = scan && targetScan, gels = gel && gelOut;
  if (!scans && !gels) return;
  std::unique_ptr<ImageAccess> scanIn, scanOut;
  try {
    MeshWarpProgressHook hook;
    if (scans) {
      scanIn = std::make_unique<ImageAccess>(scan);
      scanOut = std::make_unique<ImageAccess>(targetScan);
      if (!m_meshWarp) m_meshWarp = std::make_unique<MeshWarp>();
      m_meshWarp->mSetup(*m_sourceMesh, *m_targetMesh, scanIn.get(), scanOut.get(), nullptr, nullptr);
    }
    if (gels) mWarpGelImage(gel, gelOut);
  } catch (const CTLCanceledException&) {
    scanIn.reset();
    scanOut.reset();
    ws_delete_item(targetScan);
    ws_delete_item(targetImage);
    throw;
  }
}

bool warp_move_spots(const MeshWarp& warp, const DistortionMesh& mesh, GelSpots* gs) {
  if (!gs || !gs->xcrd || !gs->ycrd || !warp.mReady()) return false;
  // Positions go into the pixels the mesh warp's nodes are in (those of the
  // mesh's image), move unrounded, and come back the same way: a whole-pixel
  // round trip would move a centre by up to a pixel.
  const ImageAccess* image = mesh.mImage();
  const CRealPoint origin = image->mOrigin();
  const double sx = image->mPixelWidth(), sy = image->mPixelHeight();
  if (!(sx > 0) || !(sy > 0)) return false;
  for (int i = 0; i < gs->totspots; ++i) {
    double x = 0, y = 0;
    if (!warp.mMapPoint((gs->xcrd[i] - double(origin.m_x)) / sx, (gs->ycrd[i] - double(origin.m_y)) / sy, &x, &y))
      return false;
    gs->xcrd[i] = float(origin.m_x + x * sx);
    gs->ycrd[i] = float(origin.m_y + y * sy);
  }
  gsp_build_xindex(gs);
  gsp_build_yindex(gs);
  return true;
}

void MemberWarper::mWarpSpots(Wsitem* gelSpotsItem) {
  GelSpots* gs = gelSpotsItem ? gelSpotsItem->mGetGelSpots() : nullptr;
  if (!gs || !m_meshWarp || !m_sourceMesh) return;
  warp_move_spots(*m_meshWarp, *m_sourceMesh, gs);
}

bool MemberWarper::mPrepareSpotMapping(int member) {
  if (!m_sourceMesh || !m_targetMesh) return false;
  if (!m_meshWarp) m_meshWarp = std::make_unique<MeshWarp>();
  if (m_meshWarp->mReady()) return true;
  const GelSpots* spots = m_experiment ? m_experiment->mGetMemberGelSpots(member) : nullptr;
  int width = spots ? int(spots->gim_nxpix) : 0, height = spots ? int(spots->gim_nypix) : 0;
  // Points move the same whatever the tables' size; gel spots that do not
  // know their image's size take the mesh's.
  if (width <= 0 || height <= 0) {
    const CImageSize n = m_sourceMesh->mImage()->mPixelCounts();
    width = int(n.m_width), height = int(n.m_height);
  }
  return m_meshWarp->mSetupSize(*m_sourceMesh, *m_targetMesh, width, height);
}

bool MemberWarper::mWarpMember(int member, const PlacementDesc* placement, Wsitem* targetSpots, Wsitem* targetImage,
                               Wsitem* targetScan) {
  const std::string name = m_experiment ? m_experiment->mGetMemberImageName(member) : std::string();
  const bool images = targetImage || targetScan;
  WarpProgress progress("Warping '" + name + "'", images ? kWarpStepsWithImages : kWarpStepsSpotsOnly, placement);
  try {
    if (!mSelectControlPoints(member)) {
      warp_alert(name, kWarpNotEnough, placement);
      return false;
    }
    progress.mStep();
    mBuildSpline(member);
    // Control points on one line determine no spline: too few matches
    // spread over the gel.
    if (!m_spline) {
      warp_alert(name, kWarpNotEnough, placement);
      return false;
    }
    progress.mStep();
    mBuildMesh(member);
    if (!m_sourceMesh) {
      warp_alert(name, kWarpNoImage, placement);
      return false;
    }
    progress.mStep();
    if (images) {
      mWarpImages(member, targetScan, targetImage);
      progress.mStep();
    }
    if (targetSpots) {
      if (!mPrepareSpotMapping(member)) {
        warp_alert(name, kWarpNoImage, placement);
        return false;
      }
      mWarpSpots(targetSpots);
    }
    progress.mStep();
    return true;
  } catch (const CTLCanceledException&) {
    return false;
  } catch (const CTLException& e) {
    warp_alert(name, e.text(), placement);
    return false;
  } catch (const std::bad_alloc&) {
    warp_alert(name, CTLMemoryException().text(), placement);
    return false;
  }
}

Wsitem* MemberWarper::mWarpForMatching(int member, const PlacementDesc* placement, Wsitem* targetSpots) {
  if (!m_experiment) return nullptr;
  Wsitem* spotsItem = m_experiment->mGetMemberGspItem(member);
  if (!spotsItem || !m_experiment->mGetMemberGelSpots(member)) return nullptr;
  const std::string name = m_experiment->mGetMemberImageName(member);
  WarpProgress progress("Warping member " + name, kWarpStepsForMatching, placement);
  try {
    if (!mSelectControlPoints(member)) return nullptr;
    progress.mStep();
    mBuildSpline(member);
    if (!m_spline) return nullptr;
    progress.mStep();
    mBuildMesh(member);
    if (!m_sourceMesh) return nullptr;
    progress.mStep();
    if (!mPrepareSpotMapping(member)) return nullptr;
    std::unique_ptr<Wsitem> clone;
    Wsitem* item = targetSpots;
    if (!item) {
      clone.reset(spotsItem->mClone(kWarpCloneWithData, spotsItem->mVersion()));
      if (!clone || !clone->mGetGelSpots()) return nullptr;
      clone->mSetSubtype(GSP_SUB_WARPED);
      clone->mSetFlags(WS_TEMPORARY);
      clone->mRunTypeHooks();
      item = clone.get();
    }
    mWarpSpots(item);
    progress.mStep();
    return clone ? clone.release() : item;
  } catch (const CTLCanceledException&) {
    throw;
  } catch (const CTLException& e) {
    dbg_printf("member warping: member %d not warped for matching: %s\n", member, e.text());
    return nullptr;
  } catch (const std::bad_alloc&) {
    dbg_printf("member warping: member %d not warped for matching: no memory\n", member);
    return nullptr;
  }
}
