// What the second model does with its cooled camera that does not need the
// cutter itself: cooling the sensor to the setpoint, the survey of the
// defective pixels of a light and a dark frame with its report file, and
// the file names and lines of the camera's files.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cutters/veyra_setup_block.h"

class CCameraControl;
class ImageAccess;

// The cooling setpoint the camera is measured and used at (degrees).
constexpr int16_t kVeyraCoolingSetpoint = 0;
// Cooling is done once the sensor reads closer to the setpoint than this.
constexpr int kVeyraCooledWithin = 2;
constexpr const char* kVeyraCoolingFormat = "Camera is cooling to %d degrees";

// The defective-pixel survey: light-frame pixels below the dark threshold
// are dark pixels; dark-frame pixels above the hot threshold are hot, and
// those above the saturation threshold saturated.
constexpr uint16_t kVeyraDarkThreshold = 24000;
constexpr uint16_t kVeyraHotThreshold = 32000;
constexpr uint16_t kVeyraSaturationThreshold = 62258;
constexpr uint16_t kVeyraTargetLevel = 32000;
constexpr uint16_t kVeyraMaxPixelValue = 65535;
constexpr uint32_t kVeyraDarkExposureMs = 10000;
constexpr uint32_t kVeyraLongestExposureMs = 300000;

// The gauge of the cooling panel at the sensor's temperature: 1 - |T| /
// (high - low) of the camera's range, within 0 to 1; full when the range is
// empty.
double veyra_cooling_fraction(int16_t degrees, int16_t high, int16_t low);

// Sets the setpoint and waits until the sensor is within
// kVeyraCooledWithin degrees of it. Before each reading go_on lets the
// events run and answers false when the user cancelled (CTLCanceledException
// is thrown); gauge receives the fraction of each reading.
void veyra_cool_camera(CCameraControl& camera, const std::function<bool()>& go_on,
                       const std::function<void(double fraction)>& gauge);

struct VeyraOutlier {
  uint16_t x = 0, y = 0, value = 0;
  bool operator==(const VeyraOutlier&) const = default;
};

struct VeyraPixelSurvey {
  // The light frame's pixels below kVeyraDarkThreshold in row order, the
  // dark frame's above kVeyraHotThreshold by ascending value (row order
  // among equal values).
  std::vector<VeyraOutlier> light_outliers, dark_outliers;
  double light_mean = 0, dark_mean = 0;
  // The record made of them (serial and setpoint as given).
  VeyraCameraRecord record;
};

// Surveys two frames of width x height pixels.
VeyraPixelSurvey veyra_survey_pixels(const uint16_t* light, const uint16_t* dark, uint32_t width, uint32_t height,
                                     const std::string& serial);
// Surveys two 16-bit images of one size (their buffers are claimed for
// reading meanwhile).
VeyraPixelSurvey veyra_survey_images(ImageAccess& light, ImageAccess& dark, const std::string& serial);
// The text of the bad-pixel report of a survey.
std::string veyra_bad_pixel_report(const VeyraPixelSurvey& survey, uint32_t light_exposure_ms);

// A text kept to its letters, digits, '-' and '_', as a cutter's serial
// number or identifier goes into a file name.
std::string veyra_plain_name(const std::string& text);
// "badpix_%s.txt" of a serial number through veyra_plain_name.
std::string veyra_bad_pixel_file_name(const std::string& serial);

// The lamp profile: readings per pass, and the line of one pass.
constexpr int kVeyraProfileReadings = 20;
std::string veyra_lamp_profile_line(const std::string& when, int pass, int passes,
                                    const std::vector<int>& readings);
