// What the gel images ask of the calibration strips, which belong to the
// experiments above the workset: the calibration curve of a strip's data,
// claimed for the length of a conversion. Until the experiments register,
// there is no curve and the answer says so.
#pragma once
#include <cstdint>
#include <string>

class Wsitem;
struct CalstripData;

// A claimed curve: quantity per mm² for each density level of the strip,
// valid from first to last (the background and the saturation level), in
// the unit of the code (the text for the code that stands for one).
struct CalibrationCurve {
  const float* values = nullptr;
  int length = 0;
  int first = 0, last = 0;
  int16_t units = 0;
  std::string units_text;
};

class WsCalibrationServices {
 public:
  virtual ~WsCalibrationServices() = default;
  // The curve of the strip item's data: true with the curve, or false with
  // the reasons.
  virtual bool mClaimCurve(Wsitem* /*strip*/, CalstripData* /*data*/, CalibrationCurve* /*curve*/,
                           std::string* reasons) {
    if (reasons) *reasons += "Calibration curves are not available.\n";
    return false;
  }
  // Gives back one claim of mClaimCurve.
  virtual void mReleaseCurve(CalstripData* /*data*/) {}
};

WsCalibrationServices& ws_calibration_services();
// Null returns to the default; the caller keeps ownership.
void ws_set_calibration_services(WsCalibrationServices* services);
