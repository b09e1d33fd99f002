// gv_journey_calibration: the calibration a cutter's setup leaves, for the
// journeys that run a real first-model cutter without calibrating it first.
//
//   gv_journey_calibration FILE
//     writes FILE, the calibration file of a first-model cutter (the
//     program reads it from the model's folder of the installation's
//     parameter folder) holding a complete, dated calibration: the flat
//     field, lens grid and calibration points of a camera that sees the
//     stage five pixels a millimetre, mirrored in y.
//
// Exit status 1 with the reason on standard error when it cannot.
#include <cstdio>
#include <string>

#include "cutters/spot_cutter_calib_file.h"
#include "cutters/spot_cutter_calibration.h"
#include "testing/calibration_fixture.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "foundation/date_time.h"

int main(int argc, char** argv) {
  constexpr int kExitUsage = 2, kExitFailure = 1;
  if (argc != 2) {
    std::fprintf(stderr, "usage: gv_journey_calibration FILE\n");
    return kExitUsage;
  }
  try {
    CSpotCutterCalibration calibration;
    SpotCutterCalibrationRecord& record = calibration.mRecord();
    cutter_test::fill_calibration(record);
    record.m_savedModel = CSpotCutterTypes::kModelKarvosta25;
    record.m_calibClock = int32_t(tm_now());
    CSpotCutterCalibSettings(calibration).mWritePath(argv[1]);
  } catch (const CTLException& e) {
    std::fprintf(stderr, "gv_journey_calibration: %s\n", e.text());
    return kExitFailure;
  }
  return 0;
}
