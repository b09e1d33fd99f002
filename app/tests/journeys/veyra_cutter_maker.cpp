// gv_journey_veyra_cutter, the second cutter model for the journeys that cut:
//
//   gv_journey_veyra_cutter calibrate INSTALL_PRM
//     saves a complete calibration of the gel head into the installation
//     parameter folder, as the setup wizard leaves it: the camera image of
//     kImageWidth x kImageHeight pixels maps onto the stage kMmPerPixel mm a
//     pixel, turned upright (image rows grow down, the stage's y up), its
//     middle on the middle of the cutting area (x 300 to 585 mm, y 0 to
//     238 mm).
//   gv_journey_veyra_cutter serve ROOT SERIAL
//     the simulated cutter on a hidraw tree under ROOT (GELVARA_HID_ROOT for
//     the program), the gel head fitted and the camera of that serial
//     number remembered in its setup block; it prints "READY" when the
//     program may find it and serves until its standard input closes.
//   gv_journey_veyra_cutter serve ROOT SERIAL DEPOSITS [HOLD_AFTER HELD RELEASE]
//     the same, each deposit into a 96-well plate appended to the file
//     DEPOSITS as it is made ("X Y", stage mm); with HOLD_AFTER the head
//     stops after that many deposits, writes the file HELD and goes on once
//     the file RELEASE exists.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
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
constexpr float kMmPerPixel = 0.2f;
constexpr float kImageLeftMm = 282.5f, kImageTopMm = 239;
// The grids a calibration keeps, each point of them on the mapping.
constexpr int kGridRows = 3, kGridColumns = 3;
constexpr uint16_t kFlatFieldLevel = 30000;

CRealPoint stage_of(float px, float py) { return {kImageLeftMm + px * kMmPerPixel, kImageTopMm - py * kMmPerPixel}; }

int calibrate(const std::string& folder) {
  install_paths().install_prm_dir = folder;
  CVeyraSpotCutter cutter(CSpotCutterTypes::kModelStrenixGelHead, true, true, false);
  CSpotCutterCalibration calibration(&cutter);
  SpotCutterCalibrationRecord& c = calibration.mRecord();
  c.m_MMperPix.m_x = c.m_MMperPix.m_y = kMmPerPixel;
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
          {int16_t(r), int16_t(k), stage_of(px, py), pixel, CRealPoint(px * kMmPerPixel, py * kMmPerPixel)});
    }
  c.m_flatFieldTarget = kFlatFieldLevel;
  c.m_avgTransform.m_cosval = 1;
  calibration.mSave(true);
  return 0;
}

// The cutter's units (cm) in stage millimetres, and the stage's top edge,
// whence its y runs down.
constexpr float kMmPerUnit = 10;
constexpr float kStageTopMm = 306;

// What the journey reads of the deposits and the hold.
struct Watch {
  std::string deposits;
  int hold_after = -1;
  std::string held, release;
};

// The simulator on the bus, each new deposit noted in the file after the
// report that made it.
class NotedDeposits : public VeyraReportHandler {
 public:
  NotedDeposits(veyra_sim::CVeyraCutterSim& sim, std::string file, float eject_z)
      : m_sim(sim), m_bus(sim), m_file(std::move(file)), m_ejectZ(eject_z) {}
  std::vector<VeyraReport> mOnReport(const VeyraReport& report) override {
    std::vector<VeyraReport> replies = m_bus.mOnReport(report);
    const std::vector<veyra_sim::CVeyraCutterSim::Dispense>& all = m_sim.mDispenses();
    for (; m_seen < all.size(); ++m_seen) {
      const veyra_sim::CVeyraCutterSim::Dispense& d = all[m_seen];
      if (std::fabs(d.z - m_ejectZ) >= kEjectTolerance) continue;
      std::ofstream(m_file, std::ios::app) << d.x * kMmPerUnit << ' ' << kStageTopMm - d.y * kMmPerUnit << '\n';
    }
    return replies;
  }

 private:
  static constexpr float kEjectTolerance = 1e-4f;
  veyra_sim::CVeyraCutterSim& m_sim;
  veyra_sim::SimulatorOnTheBus m_bus;
  std::string m_file;
  float m_ejectZ;
  std::size_t m_seen = 0;
};

int serve(const std::string& root, const std::string& serial, const Watch& watch) {
  veyra_sim::CVeyraCutterSim sim(veyra_sim::stage_travel_config());
  sim.mSwitches() |= kVeyraSwitchGelHead;
  VeyraCameraRecord camera;
  camera.serial = serial;
  camera.setpoint = kVeyraCoolingSetpoint;
  veyra_store_camera_record(camera, sim.mSetupBlock());
  // The deposits a run makes with the model's own heights.
  const float eject_z =
      CVeyraSpotCutterSettings(CSpotCutterTypes::kModelStrenixGelHead).mGetEjectHeight(MTP_TYPE_96_WELL) / kMmPerUnit;
  if (watch.hold_after >= 0) {
    veyra_sim::DepositHold hold;
    hold.deposits = watch.hold_after;
    hold.eject_z = eject_z;
    hold.released = [release = watch.release] { return std::filesystem::exists(release); };
    hold.held = [held = watch.held] { std::ofstream(held) << "held\n"; };
    sim.mHoldAfterDeposits(std::move(hold));
  }
  veyra_sim::SimulatorOnTheBus plain(sim);
  std::unique_ptr<NotedDeposits> noted;
  if (!watch.deposits.empty()) noted = std::make_unique<NotedDeposits>(sim, watch.deposits, eject_z);
  VeyraReportHandler& handler = noted ? static_cast<VeyraReportHandler&>(*noted) : plain;
  {
    VeyraHidDeviceProcess device(handler, root);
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
    if (what == "calibrate" && argc == 3) return calibrate(argv[2]);
    if (what == "serve" && argc == 4) return serve(argv[2], argv[3], {});
    if (what == "serve" && argc == 5) return serve(argv[2], argv[3], {argv[4], -1, "", ""});
    if (what == "serve" && argc == 8) return serve(argv[2], argv[3], {argv[4], std::atoi(argv[5]), argv[6], argv[7]});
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
  std::fprintf(stderr, "usage: gv_journey_veyra_cutter calibrate INSTALL_PRM | serve ROOT SERIAL [DEPOSITS [HOLD_AFTER HELD RELEASE]]\n");
  return kExitUsage;
}
