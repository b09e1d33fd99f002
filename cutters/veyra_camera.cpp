/*
 * Cools the camera and turns a light and a dark frame into lists of defective pixels, then words
 * the report and file names that go with them. veyra_survey_images checks and claims the two
 * images and hands their raw pixels to veyra_survey_pixels, which fills one VeyraPixelSurvey.
 * veyra_bad_pixel_report then only formats that struct and measures nothing again. The functions
 * share no state, so cooling and surveying can be called apart from each other.
 */
#include "cutters/veyra_camera.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cutters/camera_control.h"
#include "foundation/exceptions.h"
#include "workset/scans/image_access.h"

// With high 20 and low -30 the span is 50, so a reading of 10 gives 1 - 10/50 = 0.8. A reading
// further from the setpoint than the span would go negative and is clamped to 0.
double veyra_cooling_fraction(int16_t degrees, int16_t high, int16_t low) {
  const int span = std::abs(int(high) - int(low));
  if (span == 0) return 1;
  const double fraction = 1 - std::abs(int(degrees) - kVeyraCoolingSetpoint) / double(span);
  return std::clamp(fraction, 0.0, 1.0);
}

void veyra_cool_camera(CCameraControl& camera, const std::function<bool()>& go_on,
                       const std::function<void(double fraction)>& gauge) {
  camera.mSetTemperature(kVeyraCoolingSetpoint);
  int16_t high = 0, low = 0;
  camera.mGetTemperatureRange(high, low);
  // There is no time limit: the loop ends when the setpoint is reached, go_on answers false or a
  // call throws. The gauge is fed before the test, so it also receives the final reading.
  for (;;) {
    if (!go_on()) throw CTLCanceledException();
    const int16_t degrees = camera.mGetTemperature();
    gauge(veyra_cooling_fraction(degrees, high, low));
    if (std::abs(int(degrees) - kVeyraCoolingSetpoint) < kVeyraCooledWithin) return;
  }
}

namespace {

double mean_of(const uint16_t* pixels, size_t count) {
  double sum = 0;
  for (size_t i = 0; i < count; ++i) sum += pixels[i];
  return count ? sum / double(count) : 0;
}

// A piece longer than 255 characters is cut, so texts of unknown length, such as the serial, are
// appended to the string directly. The attribute lets the compiler check the arguments against the
// format.
__attribute__((format(printf, 2, 3))) void append_line(std::string& text, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  text += line;
}

bool kept_in_file_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

void append_pixels(std::string& text, const char* title, const std::vector<VeyraPixel>& pixels) {
  text += title;
  for (const VeyraPixel& p : pixels) append_line(text, "%d\t%d\n", int(p.x), int(p.y));
}

void append_outliers(std::string& text, const char* title, const std::vector<VeyraOutlier>& outliers) {
  text += title;
  for (const VeyraOutlier& o : outliers) append_line(text, "%d\t%d\t%d\n", int(o.x), int(o.y), int(o.value));
}

}  // namespace

// Both frames must hold width * height values in row order. Coordinates are stored in 16 bits,
// which bounds the frame's sides.
VeyraPixelSurvey veyra_survey_pixels(const uint16_t* light, const uint16_t* dark, uint32_t width, uint32_t height,
                                     const std::string& serial) {
  VeyraPixelSurvey s;
  const size_t count = size_t(width) * height;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t(y) * width + x;
      if (light[i] < kVeyraDarkThreshold) s.light_outliers.push_back({uint16_t(x), uint16_t(y), light[i]});
      if (dark[i] > kVeyraHotThreshold) s.dark_outliers.push_back({uint16_t(x), uint16_t(y), dark[i]});
    }
  }
  // The record's hot and saturated lists are filled from this order, so they run by ascending
  // value, while its dark list stays in row order.
  std::stable_sort(s.dark_outliers.begin(), s.dark_outliers.end(),
                   [](const VeyraOutlier& a, const VeyraOutlier& b) { return a.value < b.value; });
  s.light_mean = mean_of(light, count);
  s.dark_mean = mean_of(dark, count);
  s.record.serial = serial;
  s.record.setpoint = kVeyraCoolingSetpoint;
  for (const VeyraOutlier& o : s.light_outliers) s.record.dark.push_back({o.x, o.y});
  // Each dark-frame outlier goes into exactly one list: 40000 and 62258 are hot, 62259 is
  // saturated.
  for (const VeyraOutlier& o : s.dark_outliers)
    (o.value > kVeyraSaturationThreshold ? s.record.saturated : s.record.hot).push_back({o.x, o.y});
  return s;
}

VeyraPixelSurvey veyra_survey_images(ImageAccess& light, ImageAccess& dark, const std::string& serial) {
  const CImageSize size = light.mPixelCounts();
  // Checked before either buffer is claimed, so this throw leaves nothing to release.
  if (!light.mIsSixteenBit() || !dark.mIsSixteenBit() || dark.mPixelCounts().m_width != size.m_width ||
      dark.mPixelCounts().m_height != size.m_height)
    throw CTLException("The camera's light and dark images do not match.");
  light.mClaimBuffer(ACCESS_READ);
  dark.mClaimBuffer(ACCESS_READ);
  VeyraPixelSurvey survey;
  try {
    survey = veyra_survey_pixels(static_cast<const uint16_t*>(light.mPixels()),
                                 static_cast<const uint16_t*>(dark.mPixels()), size.m_width, size.m_height, serial);
  } catch (...) {
    light.mReleaseBuffer(false);
    dark.mReleaseBuffer(false);
    throw;
  }
  light.mReleaseBuffer(false);
  dark.mReleaseBuffer(false);
  return survey;
}

std::string veyra_bad_pixel_report(const VeyraPixelSurvey& survey, uint32_t light_exposure_ms) {
  const VeyraCameraRecord& r = survey.record;
  std::string text = "Bad pixel map - camera " + r.serial + "\n";
  append_line(text, "Target pixval\t%d\n", int(kVeyraTargetLevel));
  append_line(text, "max pixval\t%d\n", int(kVeyraMaxPixelValue));
  append_line(text, "Light exposure time\t%u ms\n", unsigned(light_exposure_ms));
  append_line(text, "Dark exposure time\t%u ms\n", unsigned(kVeyraDarkExposureMs));
  append_line(text, "light\tthresh\t%d\tcount\t%d\tavg\t%.0f\n", int(kVeyraDarkThreshold), int(r.dark.size()),
              survey.light_mean);
  // The count leaves out the saturated pixels, so the dark image outliers listed below number hot
  // plus saturated.
  append_line(text, "dark\tthresh\t%d\tcount\t%d\tavg\t%.0f\n", int(kVeyraHotThreshold), int(r.hot.size()),
              survey.dark_mean);
  append_line(text, "satur\tthresh\t%d\tcount\t%d\n", int(kVeyraSaturationThreshold), int(r.saturated.size()));
  append_outliers(text, "\nlight image outliers\n", survey.light_outliers);
  append_outliers(text, "\ndark image outliers\n", survey.dark_outliers);
  append_pixels(text, "\nDark pixels\n", r.dark);
  append_pixels(text, "\nHot pixels\n", r.hot);
  append_pixels(text, "\nSaturated pixels\n", r.saturated);
  return text;
}

// "SIM 00/42-a" becomes "SIM0042-a"; a text with no kept character becomes empty.
std::string veyra_plain_name(const std::string& text) {
  std::string kept;
  for (const char c : text)
    if (kept_in_file_name(c)) kept += c;
  return kept;
}

std::string veyra_bad_pixel_file_name(const std::string& serial) { return "badpix_" + veyra_plain_name(serial) + ".txt"; }

std::string veyra_lamp_profile_line(const std::string& when, int pass, int passes,
                                    const std::vector<int>& readings) {
  std::string line = when;
  append_line(line, "\t%d of %d\t", pass, passes);
  // Tabs separate the readings and the last one brings the newline: 5 and 7 in pass 1 of 3 give "1
  // of 3", 5 and 7 after the time.
  for (size_t i = 0; i < readings.size(); ++i) append_line(line, i + 1 < readings.size() ? "%d\t" : "%d\n", readings[i]);
  return line;
}
