// gv_journey_veyra_cutter, the second cutter model for the journeys that cut:
//
//   gv_journey_veyra_cutter calibrate INSTALL_PRM [whole-area]
//     saves a complete calibration of the gel head into the installation
//     parameter folder, as the setup wizard leaves it: the camera image of
//     kImageWidth x kImageHeight pixels maps onto the stage 0.2 mm a pixel,
//     turned upright (image rows grow down, the stage's y up), its middle on
//     the middle of the cutting area (x 300 to 585 mm, y 0 to 238 mm).
//     With whole-area the image takes in the whole stage the cutter
//     reaches, 0.25 mm a pixel from (211.5, 300) mm, as the service tests
//     that image the calibration pucks at the area's edges need.
//   gv_journey_veyra_cutter serve ROOT SERIAL [INSTALL_PRM DEPOSITS [HOLD_AFTER HELD RELEASE]]
//     the simulated cutter on a hidraw tree under ROOT (GELVARA_HID_ROOT for
//     the program), the gel head fitted and the camera of that serial
//     number remembered in its setup block; it prints "READY" when the
//     program may find it and serves until its standard input closes.
//     Given the installation parameter folder of the cutter's settings and
//     a file, it keeps there what it deposited into a 96-well plate, in
//     order (the file replaced whole as they come), one "POSITION WELL X Y"
//     line a plug: the carrier position (1 to 4) and the well ("A01") the
//     head stood over when it ejected, and where on the camera's image it
//     had wetted the gel before the cut, in mm along the image's columns
//     and rows from its first pixel of the first calibration's image. With HOLD_AFTER the head stops after
//     that many deposits, writes the file HELD and goes on once the file
//     RELEASE exists.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cutters/spot_cutter_calibration.h"
#include "cutters/veyra_camera.h"
#include "cutters/veyra_setup_block.h"
#include "cutters/veyra_spot_cutter.h"
#include "cutters/veyra_status_page.h"
#include "cutters/veyra_cutter_settings.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "platform/font.h"
#include "foundation/coordinates.h"
#include "shell/install_paths.h"
#include "testing/veyra_cutter_sim.h"
#include "testing/veyra_hid_transport.h"
#include "testing/veyra_sim_bus.h"

namespace {

constexpr int kExitUsage = 2, kExitFailure = 1;
// The stand-in camera's sensor, and where its image lies on the stage.
constexpr int kImageWidth = 1600, kImageHeight = 1200;
// Where the camera's image lies on the stage: the size of a pixel and the
// stage point of its first pixel, the image's rows counting down the
// stage's y; and the exposure the calibration keeps for the cutter's own
// images of the stage (0: none kept).
struct ImageOnStage {
  float mm_per_pixel, left_mm, top_mm;
  int32_t exposure_ms;
  CRealPoint stage_of(float px, float py) const { return {left_mm + px * mm_per_pixel, top_mm - py * mm_per_pixel}; }
};
// Centred on the cutting area.
constexpr ImageOnStage kCuttingAreaImage{0.2f, 282.5f, 239, 0};
// The whole stage the head reaches, the nine calibration pucks' places
// (40 mm in from its edges) well inside; exposed as the flat field step
// leaves it: the stand-in's lit stage, 30 counts a millisecond, at the
// flat field's level.
constexpr int32_t kFlatFieldExposureMs = 1000;
constexpr ImageOnStage kWholeAreaImage{0.25f, 211.5f, 300, kFlatFieldExposureMs};
// The grids a calibration keeps, each point of them on the mapping.
constexpr int kGridRows = 3, kGridColumns = 3;
constexpr uint16_t kFlatFieldLevel = 30000;

// Stage millimetres a cutter unit (cm); the reach within which the head
// stands over a well (its pitch is 9 mm) or at a height (cm).
constexpr float kStageMmPerUnit = 10;
constexpr float kWellReachMm = 1;
constexpr float kHeightReach = 1e-3f;
// The carrier's positions.
constexpr int kCarrierPositions = 4;

int calibrate(const std::string& folder, const ImageOnStage& image) {
  install_paths().install_prm_dir = folder;
  CVeyraSpotCutter cutter(CSpotCutterTypes::kModelStrenixGelHead, true, true, false);
  CSpotCutterCalibration calibration(&cutter);
  SpotCutterCalibrationRecord& c = calibration.mRecord();
  c.m_MMperPix.m_x = c.m_MMperPix.m_y = image.mm_per_pixel;
  c.point_layout = kCalibLayoutFullGrid;
  c.m_flatFieldRows = c.m_lensGridRows = c.m_calibGridRows = kGridRows;
  c.m_flatFieldCols = c.m_lensGridCols = c.m_calibGridCols = kGridColumns;
  for (int r = 0; r < kGridRows; ++r)
    for (int k = 0; k < kGridColumns; ++k) {
      const float px = float(kImageWidth) * float(k) / float(kGridColumns - 1);
      const float py = float(kImageHeight) * float(r) / float(kGridRows - 1);
      const CRealPoint pixel(px, py);
      c.m_flatFieldCells.push_back({CImagePoint(int(px), int(py)), kFlatFieldLevel});
      c.m_lensGrid.push_back({int16_t(r), int16_t(k), pixel, pixel, true});
      c.m_calibGrid.push_back(
          {int16_t(r), int16_t(k), image.stage_of(px, py), pixel,
           CRealPoint(px * image.mm_per_pixel, py * image.mm_per_pixel)});
    }
  c.m_flatFieldTarget = kFlatFieldLevel;
  c.m_cameraExposure = image.exposure_ms;
  c.m_avgTransform.m_cosval = 1;
  calibration.mSave(true);
  return 0;
}

// The carrier position and the well name of a 96-well plate's well under
// the head (stage mm), if any.
std::optional<std::pair<int, std::string>> well_under(CVeyraSpotCutter& cutter, const CRealPoint& at) {
  for (int position = 1; position <= kCarrierPositions; ++position)
    for (int well = 0; well < mtp_type_well_count(MTP_TYPE_96_WELL); ++well) {
      const CRealPoint w = cutter.mGetWellPosition(MTP_TYPE_96_WELL, position, MTP_FILL_BY_ROWS, well);
      if (std::hypot(w.m_x - at.m_x, w.m_y - at.m_y) <= kWellReachMm)
        return std::make_pair(position, mtp_well_name(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS, well, '\0'));
    }
  return std::nullopt;
}

// The plugs the simulator deposited, kept in a file as they come (the
// file replaced whole): each ejection at a 96-well plate's height, with
// the wetting of the gel before it (the last dispense away from the wash
// station's and the plates' heights). The device's process has the
// simulator: the file is written there, after each report that added a
// dispense and before the host has its answer.
class DepositRecorder : public VeyraReportHandler {
 public:
  DepositRecorder(veyra_sim::CVeyraCutterSim& sim, float stage_top_mm, const std::string& folder, std::string file)
      : m_sim(sim), m_bus(sim), m_stageTopMm(stage_top_mm), m_file(std::move(file)) {
    install_paths().install_prm_dir = folder;
    m_cutter = std::make_unique<CVeyraSpotCutter>(CSpotCutterTypes::kModelStrenixGelHead, true, true, false);
    m_cutter->mLoadSettings();
    const CVeyraSpotCutterSettings& settings = m_cutter->mVeyraSettings();
    m_eject = settings.mGetEjectHeight(MTP_TYPE_96_WELL) / kStageMmPerUnit;
    m_wash = settings.mHeightWash / kStageMmPerUnit;
  }
  std::vector<VeyraReport> mOnReport(const VeyraReport& report) override {
    std::vector<VeyraReport> replies = m_bus.mOnReport(report);
    if (m_sim.mDispenses().size() != m_kept) mWrite();
    return replies;
  }

 private:
  CRealPoint mStage(float x, float y) const { return {x * kStageMmPerUnit, m_stageTopMm - y * kStageMmPerUnit}; }
  void mWrite() {
    const std::string part = m_file + ".part";
    std::ofstream out(part);
    CRealPoint wetted;
    bool wet = false;
    for (const veyra_sim::CVeyraCutterSim::Dispense& d : m_sim.mDispenses()) {
      if (std::fabs(d.z - m_wash) < kHeightReach) continue;
      if (std::fabs(d.z - m_eject) >= kHeightReach) {
        wetted = mStage(d.x, d.y);
        wet = true;
        continue;
      }
      const std::optional<std::pair<int, std::string>> well = well_under(*m_cutter, mStage(d.x, d.y));
      out << (well ? well->first : 0) << ' ' << (well ? well->second : "none") << ' ';
      if (wet)
        out << wetted.m_x - kCuttingAreaImage.left_mm << ' ' << kCuttingAreaImage.top_mm - wetted.m_y << '\n';
      else
        out << "none none\n";
      wet = false;
    }
    out.close();
    if (out && std::rename(part.c_str(), m_file.c_str()) == 0) m_kept = m_sim.mDispenses().size();
  }

  veyra_sim::CVeyraCutterSim& m_sim;
  veyra_sim::SimulatorOnTheBus m_bus;
  std::unique_ptr<CVeyraSpotCutter> m_cutter;
  float m_stageTopMm, m_eject = 0, m_wash = 0;
  std::string m_file;
  std::size_t m_kept = 0;
};

// What the journey asks of the simulator beside its service: where the
// deposits are kept, and the hold between two cuts.
struct Watch {
  std::string folder, deposits;
  int hold_after = -1;
  std::string held, release;
};

int serve(const std::string& root, const std::string& serial, const Watch& watch = {}) {
  const veyra_sim::Config config = veyra_sim::stage_travel_config();
  veyra_sim::CVeyraCutterSim sim(config);
  if (watch.hold_after >= 0) {
    veyra_sim::DepositHold hold;
    hold.deposits = watch.hold_after;
    hold.eject_z =
        CVeyraSpotCutterSettings(CSpotCutterTypes::kModelStrenixGelHead).mGetEjectHeight(MTP_TYPE_96_WELL) /
        kStageMmPerUnit;
    hold.released = [release = watch.release] { return std::filesystem::exists(release); };
    hold.held = [held = watch.held] { std::ofstream(held) << "held\n"; };
    sim.mHoldAfterDeposits(std::move(hold));
  }
  sim.mSwitches() |= kVeyraSwitchGelHead;
  VeyraCameraRecord camera;
  camera.serial = serial;
  camera.setpoint = kVeyraCoolingSetpoint;
  veyra_store_camera_record(camera, sim.mSetupBlock());
  std::unique_ptr<VeyraReportHandler> handler;
  if (watch.deposits.empty())
    handler = std::make_unique<veyra_sim::SimulatorOnTheBus>(sim);
  else
    handler = std::make_unique<DepositRecorder>(sim, config.y_travel * kStageMmPerUnit, watch.folder, watch.deposits);
  {
    VeyraHidDeviceProcess device(*handler, root);
    // The program runs as another user: it must find and open the nodes.
    namespace fs = std::filesystem;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root))
      ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0666);
    ::chmod(root.c_str(), 0755);
    std::printf("READY\n");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
  }
  // The display's clock brought fontconfig up: it goes back as the
  // program gives it back.
  plat::releaseFontConfiguration();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  try {
    if (what == "calibrate" && argc == 3) return calibrate(argv[2], kCuttingAreaImage);
    if (what == "calibrate" && argc == 4 && std::string(argv[3]) == "whole-area")
      return calibrate(argv[2], kWholeAreaImage);
    if (what == "serve" && argc == 4) return serve(argv[2], argv[3]);
    if (what == "serve" && argc == 6) return serve(argv[2], argv[3], {argv[4], argv[5], -1, "", ""});
    if (what == "serve" && argc == 9)
      return serve(argv[2], argv[3], {argv[4], argv[5], std::atoi(argv[6]), argv[7], argv[8]});
  } catch (const CTLException& e) {
    std::fprintf(stderr, "gv_journey_veyra_cutter: %s\n", e.text());
    return kExitFailure;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gv_journey_veyra_cutter: %s\n", e.what());
    return kExitFailure;
  } catch (...) {
    std::fprintf(stderr, "gv_journey_veyra_cutter: failed\n");
    return kExitFailure;
  }
  std::fprintf(stderr, "usage: gv_journey_veyra_cutter calibrate INSTALL_PRM [whole-area] | serve ROOT SERIAL [INSTALL_PRM DEPOSITS [HOLD_AFTER HELD RELEASE]]\n");
  return kExitUsage;
}
