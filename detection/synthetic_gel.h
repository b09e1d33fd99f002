// Synthetic gels whose spots are known exactly, for the evaluation of spot
// detection: random two-dimensional Gaussian spots painted into 16-bit
// pixels, optionally with a smooth background, vertical streaks,
// high-frequency noise and shot noise, and an XML document that lists every
// painted object (its truth).
//
// A painted object {x, y, sx, sy, h} has the profile
// h exp(-((X - x)/sx)^2 - ((Y - y)/sy)^2): sx and sy are the distances at
// which it falls to 1/e (not standard deviations), so its volume is
// pi h sx sy. Positions and widths are in coordinate units (tenths of a
// millimetre), pixel (i, j) has its centre at (left + (i + 0.5) dx,
// bottom + (j + 0.5) dy), and row j of the pixels is the image's row j.
//
// The painting (SynthGelFrame, synth_gel_for_each_value,
// synth_gel_paint_object) and the random numbers (SynthGelRandom) serve any
// generator of test gels: a frame in pixel units (synth_gel_pixel_frame)
// paints in pixels.
#pragma once
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/xml_document.h"

// The scanner name of every generated scan.
constexpr const char* kSynthGelScannerName = "SyntheticGelGenerator";
// The image is this wide (0.1 mm units: 200 mm), whatever its pixel count.
constexpr double kSynthGelWidthUnits = 2000;
// Spots keep this far (5 mm) from every side.
constexpr double kSynthGelSpotMargin = 50;
// Objects are painted over +-3 widths.
constexpr double kSynthGelReach = 3;
constexpr int kSynthGelMaxPixel = 65535;
// The largest value of the random generator.
constexpr int kSynthGelRandMax = 32767;
// Backgrounds and streaks painted.
constexpr int kSynthGelBackgroundCount = 2;
constexpr int kSynthGelStreakCount = 10;
// The width of a streak across, coordinate units.
constexpr double kSynthGelStreakWidth = 10;
// Shot noise hits one pixel in this many.
constexpr int kSynthGelShotDivisor = 1000;

struct SynthGelObject {
  double x = 0, y = 0;    // centre
  double sx = 0, sy = 0;  // 1/e widths
  double h = 0;           // height, pixel values
  double volume() const { return 3.14159265358979323846 * h * sx * sy; }
};

// The image's frame: left, bottom, right, top in coordinate units, the
// pixel counts and the pixel steps.
struct SynthGelFrame {
  double left = 0, bottom = 0, right = 0, top = 0;
  int width = 0, height = 0;
  double dx = 0, dy = 0;
};

// W x H pixels, 200 mm wide and 200 H / W mm high, square pixels.
SynthGelFrame synth_gel_frame(int width, int height);
// W x H pixels of one unit each: objects in pixels, centres at i + 0.5.
SynthGelFrame synth_gel_pixel_frame(int width, int height);

// An object's inclusive pixel box over +-reach widths, clipped to the
// image; empty (i0 > i1 or j0 > j1) when it misses the image.
struct SynthGelBox {
  int i0 = 0, j0 = 0, i1 = -1, j1 = -1;
  bool empty() const { return i0 > i1 || j0 > j1; }
};
SynthGelBox synth_gel_object_box(const SynthGelFrame& f, const SynthGelObject& o,
                                 double reach = kSynthGelReach);

// Calls add(i, j, v) for every pixel of the box with the object's value v
// at the pixel's centre. The profile is separable, so one exponential per
// column and per row of the box does.
template <class Add>
void synth_gel_for_each_value(const SynthGelFrame& f, const SynthGelObject& o, const SynthGelBox& b,
                              Add&& add) {
  if (b.empty() || o.sx == 0 || o.sy == 0) return;
  std::vector<double> ex(std::size_t(b.i1 - b.i0 + 1));
  for (int i = b.i0; i <= b.i1; ++i) {
    const double d = (f.left + (i + 0.5) * f.dx - o.x) / o.sx;
    ex[std::size_t(i - b.i0)] = std::exp(-d * d);
  }
  for (int j = b.j0; j <= b.j1; ++j) {
    const double d = (f.bottom + (j + 0.5) * f.dy - o.y) / o.sy;
    const double hy = o.h * std::exp(-d * d);
    for (int i = b.i0; i <= b.i1; ++i) add(i, j, hy * ex[std::size_t(i - b.i0)]);
  }
}

// 16-bit pixels of a frame: row j starts at pixels + j * stride.
struct SynthGelPixels {
  uint16_t* pixels = nullptr;
  std::size_t stride = 0;
  uint16_t& at(int i, int j) const { return pixels[std::size_t(j) * stride + std::size_t(i)]; }
};

// Adds a value to a pixel, kept within 0 .. 65535 rather than wrapping.
inline void synth_gel_add(uint16_t& pixel, long long value) {
  const long long v = (long long)pixel + value;
  pixel = uint16_t(v < 0 ? 0 : v > kSynthGelMaxPixel ? kSynthGelMaxPixel : v);
}

// Paints the object over its +-3 width box: each pixel gets its value
// rounded to the nearest integer (a half to the even one), saturating.
// Answers the box.
SynthGelBox synth_gel_paint_object(const SynthGelFrame& f, const SynthGelPixels& px, const SynthGelObject& o);

// The C library's classic generator (the linear congruence whose high bits
// give 0 .. 32767), so that a seed gives the same gel on every platform.
class SynthGelRandom {
 public:
  explicit SynthGelRandom(uint32_t seed = 1) : m_state(seed) {}
  void mSeed(uint32_t seed) { m_state = seed; }
  int mNext() {
    m_state = m_state * 214013u + 2531011u;
    return int((m_state >> 16) & 0x7fffu);
  }
  // r / 32767 of a fresh draw.
  double mUnit() { return mNext() / double(kSynthGelRandMax); }

 private:
  uint32_t m_state;
};

// What one generation uses, read from the panel's texts.
struct SynthGelSettings {
  int width = 2000, height = 2000;
  int spot_count = 500;
  double height_min = 20, height_max = 20000;
  double sigma_min = 6, sigma_max = 18;
  double ratio_min = 1.0, ratio_max = 3.0;
  int background_magnitude = 10000;
  int streak_magnitude = 20000;
  int noise_magnitude = 100;
  bool sigma_follows_y = true;
  bool background = true;
  bool streaks = false;
  bool white_noise = true;
  bool shot_noise = false;
};

// Paints a gel into pixels of the frame and describes it in an XML document
// ("root" with "options", "image", "spots", "backgrounds", "streaks" and
// "noise"). The pixels are the caller's and must start cleared.
class SynthGelPainter {
 public:
  SynthGelPainter(const SynthGelFrame& frame, const SynthGelPixels& pixels, uint32_t seed);
  ~SynthGelPainter();
  SynthGelPainter(const SynthGelPainter&) = delete;
  SynthGelPainter& operator=(const SynthGelPainter&) = delete;

  // The document with its elements for the settings (no objects yet).
  void mBeginDocument(const SynthGelSettings& s);
  // Draws and paints the spots, each under a new "spot" element; progress
  // (painted, total) after each one may answer true to stop, which leaves
  // the spots painted so far (false is answered then).
  bool mPaintSpots(const SynthGelSettings& s, bool (*progress)(void* data, int done, int total),
                   void* data);
  // Paints the object and describes it under the element.
  void mPaintObject(const SynthGelObject& o, XMLDocNode* element);
  void mAddBackground(int magnitude);
  void mAddStreaks(int magnitude);
  void mAddWhiteNoise(int magnitude);
  void mAddShotNoise(int amplitude);
  // Background, streaks and the noises as the settings ask.
  void mAddExtras(const SynthGelSettings& s);

  // The spot area: the frame less the margin on every side; false when
  // nothing is left of it.
  bool mSpotArea(double* left, double* bottom, double* right, double* top) const;

  XMLDocument* mDocument() const { return m_document.get(); }
  std::unique_ptr<XMLDocument> mTakeDocument() { return std::move(m_document); }
  const SynthGelFrame& mFrame() const { return m_frame; }
  SynthGelRandom& mRandom() { return m_random; }

 private:
  SynthGelFrame m_frame;
  SynthGelPixels m_pixels;
  SynthGelRandom m_random;
  std::unique_ptr<XMLDocument> m_document;
  XMLDocNode* m_spots = nullptr;
  XMLDocNode* m_backgrounds = nullptr;
  XMLDocNode* m_streaks = nullptr;
  XMLDocNode* m_noise = nullptr;
};

// The gel's name from the panel's texts as typed: "cnt" count "_h" height
// max "_s" sigma max, then "_bg", "_sk" and "_ns" with their magnitudes
// for background, streaks and high-frequency noise when they are on.
std::string synth_gel_name(const std::string& count, const std::string& height_max,
                           const std::string& sigma_max, bool background, const std::string& background_text,
                           bool streaks, const std::string& streak_text, bool noise,
                           const std::string& noise_text);

// The truth of a generated gel read back from its document (or file): the
// image's size and every spot, background and streak in coordinate units.
struct SynthGelTruth {
  int width_px = 0, height_px = 0;
  double width_mm = 0, height_mm = 0;
  std::vector<SynthGelObject> spots, backgrounds, streaks;
};
// False when the document holds no "root" with "image" and "spots".
bool synth_gel_read_truth(const XMLDocNode& document, SynthGelTruth* truth);
bool synth_gel_read_truth_file(const std::string& path, SynthGelTruth* truth, std::string* error);
