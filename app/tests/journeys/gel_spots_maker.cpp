// gv_journey_gel_spots FOLDER GEL: the gel spots file of a gel as the
// program's detection makes it, written beside the gel's TIFF (GEL.tif in
// FOLDER gives GEL.gsp there), for the journeys that open one. Prints the
// number of spots; exit status 1 with the reason when it cannot.
#include <cstdio>
#include <memory>
#include <string>

#include "detection/detection_install.h"
#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "detection/spot_detection.h"
#include "foundation/large_memory.h"
#include "imaging/imaging_install.h"
#include "platform/headless.h"
#include "testing/window_test_util.h"
#include "window/graphics/graphics_startup.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_item.h"
#include "workset/workset_install.h"

namespace {

constexpr std::size_t kPool = 256u << 20;
constexpr int kExitUsage = 2, kExitFailure = 1;
// The headless screen the detection's windows would lie on.
constexpr int kScreenWidth = 1000, kScreenHeight = 800;

int fail(const std::string& why) {
  std::fprintf(stderr, "gv_journey_gel_spots: %s\n", why.c_str());
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: gv_journey_gel_spots FOLDER GEL\n");
    return kExitUsage;
  }
  const std::string folder = argv[1], gel = argv[2];
  plat::headless::install({kScreenWidth, kScreenHeight});
  wtest::resetColors();
  wtest::ensureFonts();
  skel_init_graphics();
  if (const char* why = qvm_setup(kPool, folder.c_str(), nullptr, nullptr, nullptr, nullptr))
    return fail(std::string("no memory pool: ") + why);
  ws_install_services();
  imaging_install_services();
  gsp_install_item_hooks();
  detection_install_services();
  Wsitem* scan = scn_open_tiff(0, folder.c_str(), (gel + ".tif").c_str());
  if (!scan) return fail("cannot read " + folder + "/" + gel + ".tif");
  scan->mAttachToRoot(false);
  std::string report;
  WsGimFileItem* gim = gim_make_item_from_scan(scan, &report);
  if (!gim) return fail("no gel image: " + report);
  WsGspFileItem* gsp = det_detect_spots(gim, nullptr, DET_MODE_WHOLE_IMAGE, DetectionParameters());
  if (!gsp) return fail("the detection found nothing");
  gsp->mSetDirectory(folder);
  gsp->mSaveToFile();
  std::printf("%d\n", int(gsp->mGetGelSpots()->totspots));
  const std::string written = gsp->mGetFullPath();
  ws_delete_item(gsp);
  ws_delete_item(gim);
  ws_delete_item(scan);
  qvm_shutdown();
  return written == folder + "/" + gel + ".gsp" ? 0 : fail("written as " + written);
}
