// gv_detect_spots [options] IMAGE: the spots the program's detection finds
// on a TIFF file the program reads, as CSV on standard output (the usage
// text below says what each column holds); the polarity the detection took
// goes to standard error. A saved parameter set may be read (--params) and
// the set used saved (--write-params).
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "detection/detection_memory.h"
#include "detection/gel_spots.h"
#include "detection/spot_detection.h"
#include "detection/spot_pixel_rows.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "foundation/unit_kinds.h"
#include "workset/scans/image_access.h"
#include "workset/scans/scan_image.h"
#include "workset/tiff/tiff_reader.h"
#include "bench/tools/scan_access.h"
#include "bench/tools/tool_output.h"

namespace {

// The statuses a calling script can rely on. A refused parameter file counts as kExitUsage like a
// wrong option, while a parameter set that cannot be saved, an unreadable image and output that
// cannot be written all end with kExitFailure.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "usage: gv_detect_spots [--dark-spots | --light-spots] [--std-sigma]\n"
    "                       [--params FILE.sdx] [--write-params FILE.sdx] IMAGE\n"
    "       gv_detect_spots [--params FILE.sdx] --write-params FILE.sdx\n"
    "\n"
    "Detects the spots of a gel image (a TIFF file) as the program does and writes\n"
    "them as CSV, one line a spot, after the header line\n"
    "    x,y,sigma_x,sigma_y,height,volume\n"
    "  x, y      the centre in pixels, the centre of pixel i at i + 0.5, y counted\n"
    "            from the top row\n"
    "  sigma_x,  the widths of the spot's model h exp(-(dx/sigma_x)^2 - (dy/sigma_y)^2),\n"
    "  sigma_y   in pixels: the distance at which the spot falls to 1/e of its height,\n"
    "            sqrt(2) times the standard deviation of the spot's profile\n"
    "  height    h, in the image's values above the local background (below it for\n"
    "            dark spots)\n"
    "  volume    pi h sigma_x sigma_y, the spot's sum over its pixels\n"
    "\n"
    "Options:\n"
    "  --dark-spots   the spots have lower values than the background (a transmission\n"
    "                 scan of a stained gel)\n"
    "  --light-spots  the spots have higher values than the background (a fluorescence\n"
    "                 scan, or values that are densities)\n"
    "                 Without either the detection decides from the image, or from the\n"
    "                 file's PhotometricInterpretation when it is WhiteIsZero (values\n"
    "                 that grow with density: spots are higher). The decision is\n"
    "                 written to standard error.\n"
    "  --std-sigma    write the standard deviations sigma / sqrt(2) in the width columns,\n"
    "                 under the header x,y,sd_x,sd_y,height,volume\n"
    "  --params FILE.sdx\n"
    "                 detect with a saved parameter set instead of the defaults; a\n"
    "                 damaged file, or one with a value out of range, ends the tool with\n"
    "                 status 2 and a message naming it before anything runs. The set's\n"
    "                 image processing (speckles, smoothing, background, streaks) is\n"
    "                 what the program runs before its detection: the tool detects on\n"
    "                 the image as it is. --dark-spots and --light-spots override the\n"
    "                 set's polarity.\n"
    "  --write-params FILE.sdx\n"
    "                 save the parameter set used, with or without an image\n"
    "  --help         this text\n"
    "\n"
    "Exit status: 0 spots written (perhaps none), 1 the image could not be read or\n"
    "held, or held more spots than gel spots hold (\"Too many spots were found.\"),\n"
    "2 a wrong command line or a parameter file that cannot be used.\n";

// Help that was asked for is a result and goes to standard output with status 0. After a wrong
// command line the same text goes to standard error with status 2, so a reader of the CSV does not
// take it for rows.
int ds_usage(bool asked) {
  std::fputs(kUsage, asked ? stdout : stderr);
  return asked ? kExitOk : kExitUsage;
}

// What the detection's polarity rests on, as the tool says it.
const char* ds_polarity_reason(int source, bool from_file, bool from_set) {
  // This test has to come first. When the file decides, main has put DET_POLARITY_LIGHT into the
  // parameters before the detection runs, so the detection is handed a polarity just as it is with
  // an option, and source alone could not tell the two apart.
  if (from_file) return "as the file's PhotometricInterpretation (WhiteIsZero) says";
  if (from_set && source == DET_POLARITY_GIVEN) return "as the parameter set says";
  return source == DET_POLARITY_FROM_IMAGE ? "decided from the image" : "as the command line says";
}

// Shuts the large-memory pool down when main leaves its scope, by whichever return. main declares
// it before the try block and creates the scan, the pixel copy and the spots inside that block, so
// they are destroyed while the pool still stands. up stays false until qvm_setup has succeeded,
// which keeps qvm_shutdown from running on a pool that was not set up.
struct DsLargeMemory {
  bool up = false;
  ~DsLargeMemory() {
    if (up) qvm_shutdown();
  }
};

// Returns the failure status so that main can report and leave in one statement. why is a string
// of its own, so text taken from a caught exception is copied before it is printed.
int ds_fail(const char* path, const std::string& why) {
  std::fprintf(stderr, "gv_detect_spots: %s: %s\n", path, why.c_str());
  return kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  int polarity = DET_POLARITY_AUTO;
  bool stdSigma = false;
  const char* path = nullptr;
  const char* paramsPath = nullptr;
  const char* writePath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--dark-spots") == 0) {
      // The two polarity options exclude each other in either order; giving the same one twice is
      // accepted.
      if (polarity == DET_POLARITY_LIGHT) return ds_usage(false);
      polarity = DET_POLARITY_DARK;
    } else if (std::strcmp(argv[i], "--light-spots") == 0) {
      if (polarity == DET_POLARITY_DARK) return ds_usage(false);
      polarity = DET_POLARITY_LIGHT;
    } else if (std::strcmp(argv[i], "--std-sigma") == 0) {
      stdSigma = true;
    } else if (std::strcmp(argv[i], "--params") == 0 && i + 1 < argc) {
      // Takes the next argument as the value and steps over it. With --params as the last argument
      // the i + 1 < argc test fails, and the word falls through to the unknown options below,
      // which ends in the usage text.
      paramsPath = argv[++i];
    } else if (std::strcmp(argv[i], "--write-params") == 0 && i + 1 < argc) {
      writePath = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      return ds_usage(true);
    } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
      // A lone "-" does not come here, because its second character is the terminator; it is taken
      // as the image's path.
      return ds_usage(false);
    } else if (path) {
      return ds_usage(false);
    } else {
      path = argv[i];
    }
  }
  // The image may be left out only when there is a parameter set to save.
  if (!path && !writePath) return ds_usage(false);
  DetectionParameters params;
  if (paramsPath) {
    std::string why;
    if (params.mLoadFile(paramsPath, &why) != DET_PARAMS_LOADED) {
      std::fprintf(stderr, "gv_detect_spots: %s: the parameter file is refused: %s\n", paramsPath, why.c_str());
      return kExitUsage;
    }
  }
  // The command line's polarity overrides the set's.
  const bool polarityFromSet = polarity == DET_POLARITY_AUTO && params.polarity != DET_POLARITY_AUTO;
  // From here on the local polarity and the set's agree. With --dark-spots and a set that says
  // light the result is dark; with no option and that same set it is light; with neither it stays
  // DET_POLARITY_AUTO, and the file or the detection decides later.
  if (polarity == DET_POLARITY_AUTO) polarity = params.polarity;
  params.polarity = polarity;
  if (writePath) {
    std::string why;
    // The set is saved before the image is looked at, so the file holds the polarity that was
    // asked for, DET_POLARITY_AUTO included, and not one taken from the image file further down.
    if (!params.mSaveFile(writePath, &why)) {
      std::fprintf(stderr, "gv_detect_spots: %s\n", why.c_str());
      return kExitFailure;
    }
  }
  if (!path) return kExitOk;
  // The TIFF functions take the folder and the file name apart. "scans/gel.tif" becomes "scans"
  // and "gel.tif", "/gel.tif" becomes "/" and "gel.tif", and a bare "gel.tif" keeps the folder
  // ".".
  std::string full(path), dir = ".", name = full;
  if (const std::size_t slash = full.rfind('/'); slash != std::string::npos) {
    dir = slash == 0 ? "/" : full.substr(0, slash);
    name = full.substr(slash + 1);
  }
  if (tiff_identify(dir.c_str(), name.c_str()) == TIFF_KIND_NONE)
    return ds_fail(path, "not an image file this program reads");
  uint32_t width = 0, height = 0;
  int bytes = 2;
  if (!tiff_read_dimensions(dir.c_str(), name.c_str(), &width, &height, &bytes))
    return ds_fail(path, "not an image file this program reads");
  // The pool holds the image twice (as read, and as the detection's 16-bit
  // copy); the detection's own planes come on top. What memory cannot hold
  // is refused before anything is read.
  const DetMemoryPlan plan = det_memory_plan(width, height, bytes);
  const std::string refusal = det_memory_refusal(plan, det_available_memory(), width, height);
  if (!refusal.empty()) return ds_fail(path, refusal);
  DsLargeMemory memory;
  const char* tmp = std::getenv("TMPDIR");
  // A null result means success; otherwise it is the reason, which is reported as it stands. An
  // empty TMPDIR is treated like an unset one and gives /tmp.
  if (const char* why = qvm_setup(plan.pool_bytes, tmp && *tmp ? tmp : "/tmp", nullptr, nullptr, nullptr, nullptr))
    return ds_fail(path, why);
  memory.up = true;
  try {
    std::unique_ptr<ScanImage> scan(tiff_read_scan(dir.c_str(), name.c_str()));
    // Copied out because the scan is released before the frame for the output needs its height.
    const int h = scan->h.nypix;
    const bool whiteIsZero = scan->h.qinf.blackIsZero == 0;
    bool polarityFromFile = false;
    // The file has a say only when neither the command line nor the parameter set gave a polarity.
    // A file whose black is zero leaves it at DET_POLARITY_AUTO, and the detection decides from
    // the image.
    if (polarity == DET_POLARITY_AUTO && whiteIsZero) {
      polarity = DET_POLARITY_LIGHT;
      polarityFromFile = true;
    }
    std::unique_ptr<ImageAccess> access = scan_access_copy(*scan);
    if (!access) return ds_fail(path, "the image's pixels could not be held in memory");
    ImageAccess& image = *access;
    // The detection works on the copy, so the scan is let go before the detection's own planes are
    // needed. Nothing below may use scan.
    scan.reset();
    GelSpotsPtr gs(gsp_create());
    if (!gs) return ds_fail(path, "the detection failed");
    params.polarity = polarity;
    DetectionOutcome outcome;
    // A negative result is a failure. Only DET_STATUS_TOO_MANY gets a message with numbers, the
    // count found and the limit kGspMaxSpots; no rows have been printed by then.
    if (det_detect_spots_in_image(image, nullptr, DET_MODE_WHOLE_IMAGE, params, gs.get(), &outcome) < 0)
      return ds_fail(path, outcome.status == DET_STATUS_TOO_MANY
                               ? std::string(kGspTooManySpots) + " (" + std::to_string(outcome.found) +
                                     " spots, more than the " + std::to_string(kGspMaxSpots) + " a gel holds)"
                               : std::string("the detection failed"));
    std::fprintf(stderr, "gv_detect_spots: %s: spots taken as %s than the background (%s); noise %.3g\n", path,
                 outcome.polarity == DET_POLARITY_DARK ? "darker" : "lighter",
                 ds_polarity_reason(outcome.polarity_source, polarityFromFile, polarityFromSet), outcome.noise);
    const SpotPixelFrame frame = scan_access_frame(image, h);
    // The model's sigma is the 1/e distance, sqrt(2) standard deviations.
    const double widthScale = stdSigma ? 1 / std::sqrt(2.0) : 1.0;
    // The header changes together with widthScale so that a reader can tell the two widths apart:
    // a sigma_x of 4.24 is written as an sd_x of about 3.00.
    std::printf(stdSigma ? "x,y,sd_x,sd_y,height,volume\n" : "x,y,sigma_x,sigma_y,height,volume\n");
    for (int i = 0; i < gs->totspots; ++i) {
      // The spot list can hold entries that are not valid, so there may be fewer lines than
      // totspots.
      if (!gs->mIsValidSpot(i)) continue;
      std::printf("%s\n", spot_pixel_fields(gsp_spot_in_pixels(*gs, i, frame), widthScale).c_str());
    }
  } catch (const CTLException& e) {
    // By the time a handler runs, everything created in the try block is gone, and the pool is
    // shut down only on the return. std::bad_alloc must be caught ahead of std::exception, its
    // base class, or its own message would not be reached.
    return ds_fail(path, e.text());
  } catch (const std::bad_alloc&) {
    return ds_fail(path, "the image could not be held in memory");
  } catch (const std::exception& e) {
    return ds_fail(path, e.what());
  }
  // The results of the printf calls above are not looked at one by one; this single check at the
  // end decides whether the rows count as written.
  return tool_stdout_written() ? kExitOk : ds_fail(path, "the spots could not be written");
}
