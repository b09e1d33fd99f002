// gv_detect_spots IMAGE: the spots the program's detection finds on a gel
// image (peak analysis with the default detection parameters, Gaussian fits
// with the neighbours taken off, residual spots, duplicates cancelled) as
// CSV, one line a spot, under the header "x,y,sigma_x,sigma_y,height,volume".
// Positions and widths
// are in pixels (the centre of pixel i at i + 0.5, y counted from the top
// row); each spot is h exp(-(dx/sigma_x)^2 - (dy/sigma_y)^2) above its
// local background, its height in the image's values and its volume the
// height times the Gaussian's area, pi sigma_x sigma_y. Spots are taken as
// lighter than the background; --dark-spots reads the image inverted.
// --params FILE.sdx detects with a saved parameter set instead of the
// defaults (a damaged file, or one with a value out of range, ends with
// status 2 and a message naming it, before anything runs); --write-params
// FILE.sdx saves the set used, with or without an image. The tool detects
// on the image as it is: a set's image processing (speckles, smoothing,
// background, streaks) is what the program runs before its detection.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/tiff/tiff_reader.h"

namespace {

constexpr std::size_t kPool = 512u << 20;
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

int ds_usage() {
  std::fprintf(stderr, "usage: gv_detect_spots [--dark-spots] [--params FILE.sdx] [--write-params FILE.sdx] IMAGE\n"
                       "       gv_detect_spots [--params FILE.sdx] --write-params FILE.sdx\n");
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  bool dark = false;
  const char* path = nullptr;
  const char* params_path = nullptr;
  const char* write_path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dark-spots") == 0) dark = true;
    else if (std::strcmp(argv[i], "--params") == 0 && i + 1 < argc) params_path = argv[++i];
    else if (std::strcmp(argv[i], "--write-params") == 0 && i + 1 < argc) write_path = argv[++i];
    else if (argv[i][0] == '-' && argv[i][1] != '\0') return ds_usage();
    else if (path) return ds_usage();
    else path = argv[i];
  }
  if (!path && !write_path) return ds_usage();
  DetectionParameters params;
  if (params_path) {
    std::string why;
    if (params.mLoadFile(params_path, &why) != DET_PARAMS_LOADED) {
      std::fprintf(stderr, "gv_detect_spots: %s\n", why.c_str());
      return kExitUsage;
    }
  }
  if (params.polarity == DET_POLARITY_DARK) dark = true;
  if (write_path) {
    std::string why;
    if (!params.mSaveFile(write_path, &why)) {
      std::fprintf(stderr, "gv_detect_spots: %s\n", why.c_str());
      return kExitFailure;
    }
  }
  if (!path) return 0;
  std::string full(path), dir = ".", name = full;
  if (const std::size_t slash = full.rfind('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : full.substr(0, slash);
    name = full.substr(slash + 1);
  }
  const char* tmp = std::getenv("TMPDIR");
  if (const char* why = qvm_setup(kPool, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr)) {
    std::fprintf(stderr, "gv_detect_spots: %s\n", why);
    return kExitFailure;
  }
  try {
    if (tiff_identify(dir.c_str(), name.c_str()) == TIFF_KIND_NONE) {
      std::fprintf(stderr, "gv_detect_spots: %s: not an image file this program reads\n", path);
      qvm_shutdown();
      return kExitFailure;
    }
    std::unique_ptr<ScanImage> scan(tiff_read_scan(dir.c_str(), name.c_str()));
    const int width = scan->h.nxpix, height = scan->h.nypix;
    // The image in an access of its own with square pixels of 0.1 mm; its
    // rows stay in the scan's order, from the bottom.
    ImageAccess image(1, UNIT_NONE, CImageSize(uint32_t(width), uint32_t(height)),
                      CRealSize(width * 0.01f, height * 0.01f));
    image.mClaimBuffer(ACCESS_WRITE);
    scan->mClaimPixels(false);
    for (int y = 0; y < height; ++y) {
      const std::size_t from = std::size_t(y) * std::size_t(width);
      uint16_t* out = static_cast<uint16_t*>(image.mRow(y));
      for (int x = 0; x < width; ++x) {
        const unsigned v = scan->pix16 ? scan->pix16[from + std::size_t(x)] : scan->pix8[from + std::size_t(x)];
        const unsigned top = scan->pix16 ? 65535u : 255u;
        out[x] = uint16_t(dark ? top - v : v);
      }
    }
    scan->mReleasePixels(false, false);
    image.mReleaseBuffer(true);
    scan.reset();
    GelSpotsPtr gs(gsp_create());
    if (!gs || det_detect_spots_in_image(image, nullptr, DET_MODE_WHOLE_IMAGE, params, gs.get()) < 0) {
      std::fprintf(stderr, "gv_detect_spots: %s: the detection failed\n", path);
      qvm_shutdown();
      return kExitFailure;
    }
    const CRealPoint origin = image.mPixelToRealF(CRealPoint(0, 0));
    const CRealPoint one = image.mPixelToRealF(CRealPoint(1, 1));
    const double sx = one.m_x - origin.m_x, sy = one.m_y - origin.m_y;
    std::printf("x,y,sigma_x,sigma_y,height,volume\n");
    for (int i = 0; i < gs->totspots; ++i) {
      if (!gs->mIsValidSpot(i)) continue;
      const double x = (gs->xcrd[i] - origin.m_x) / sx + 0.5;
      const double y = height - ((gs->ycrd[i] - origin.m_y) / sy + 0.5);
      const double wx = gs->xsig[i] / sx, wy = gs->ysig[i] / sy, h = gs->hgt[i];
      std::printf("%.3f,%.3f,%.3f,%.3f,%.3f,%.3f\n", x, y, wx, wy, h, M_PI * h * wx * wy);
    }
    gs.reset();
  } catch (const CTLException& e) {
    std::fprintf(stderr, "gv_detect_spots: %s: %s\n", path, e.text());
    qvm_shutdown();
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gv_detect_spots: %s: %s\n", path, e.what());
    qvm_shutdown();
    return kExitFailure;
  }
  qvm_shutdown();
  return 0;
}
