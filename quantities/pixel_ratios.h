// Pixel volumes of multichannel gels: for every spot of each multiplex
// gel's internal standard, the pixels of the standard and of its first and
// second sample channel are summed inside one common rectangle round the
// spot (or inside the spot's lasso), the volumes go into the gel spots'
// pixel_ratio column, and each sample channel gets the mean of its
// volume-to-standard ratios as its average ratio.
//
// The run itself is MultiplexGelManager::mCalculatePixelRatios (the
// settings dialog) and mMeasurePixelRatios (the measurement on settings
// given); the sums and helpers below are what they are made of.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "workset/scans/image_access.h"

class COverlay;
class MatchSet;
class Wsitem;

// Image sources of the settings ("Source:").
enum : int { PIXEL_SOURCE_FILTERED = 0, PIXEL_SOURCE_RAW = 1 };

struct PixelRatioSettings {
  float sigmaFactor = 0.5f;        // "Sigma:", 0.1 .. 10
  bool masterSigmas = true;        // "Use sigmas from master:"
  int source = PIXEL_SOURCE_FILTERED;
  float backgroundPercent = 0;     // 0 .. 100, 0 disabled
};

// The dialog's texts and limits.
inline constexpr const char* kPixelRatioTitle = "Calculate spot ratios";
inline constexpr const char* kPixelRatioDetail =
    "The sigma value will define the retangle in with the pixels are used for the ratio calculation.";
inline constexpr const char* kPixelRatioInvalid = "Invalid input";
inline constexpr const char* kPixelRatioBadSigma = "Please enter value between 0.1 and 10";
inline constexpr const char* kPixelRatioBadSource = "Please select valid source method";
inline constexpr const char* kPixelRatioBadBackground = "Please enter value between 0 and 100";
inline constexpr const char* kPixelRatioProgress = "Calculating Ratios";
inline constexpr const char* kPixelRatioSigmaProgress = "Calculating Master Sigmas";
inline constexpr const char* kPixelRatioBackgroundTitle = "Background values";
inline constexpr const char* kPixelSourceNames[] = {"Filtered Image", "Raw 2-D Image"};
constexpr float kPixelSigmaMin = 0.1f, kPixelSigmaMax = 10.0f;
constexpr float kPixelBackgroundMax = 100.0f;
// Entry widths of the dialog, and its entry keys.
constexpr int kPixelSigmaChars = 10, kPixelMasterChars = 6, kPixelSourceChars = 40, kPixelBackgroundChars = 10;
enum : int { PIXEL_ENTRY_SIGMA = 1, PIXEL_ENTRY_MASTER = 2, PIXEL_ENTRY_SOURCE = 3, PIXEL_ENTRY_BACKGROUND = 4 };
// Progress steps: every 50 standard spots, every 40 master spots.
constexpr int kPixelProgressStep = 50;
constexpr int kSigmaProgressStep = 40;
// The outline colour of the measured rectangles.
constexpr int kPixelRectColour = 220;

// One channel's pixels as the sums read them: row by row, 8 or 16 bits, an
// optional quantity table indexed by pixel value, the pixel scale and the
// background level.
struct PixelChannel {
  const void* pixels = nullptr;
  bool sixteenBit = true;
  int width = 0, height = 0;
  const uint16_t* table = nullptr;
  int tableLength = 0;
  double scale = 1;
  int level = 0;

  // Pixel value at (x, y); the caller keeps inside the image.
  int mPixel(int x, int y) const {
    const std::size_t at = std::size_t(y) * std::size_t(width) + std::size_t(x);
    return sixteenBit ? static_cast<const uint16_t*>(pixels)[at] : static_cast<const uint8_t*>(pixels)[at];
  }
  // The calibrated value of a pixel value (the table's last entry beyond
  // its end), or the value itself without a table.
  double mQuantity(int value) const;
  // What a pixel adds above the background: quantity(p) - quantity(level)
  // for p above the level, else 0 (both in the same units).
  double mAboveLevel(int value) const { return value > level ? mQuantity(value) - mQuantity(level) : 0.0; }
};

// scale x table[value] with a table (the last entry beyond its end), else
// scale x value.
float pixel_to_quantity(int value, const uint16_t* table, int tableLength, float scale);

// The sum over the box of (2 hw + 1) x (2 hh + 1) pixels centred on (x, y)
// of what each pixel adds above the level, times the scale; false (and 0)
// when the box is not wholly inside the image (negative half sizes too).
bool pixel_box_volume(const PixelChannel& channel, int x, int y, int halfWidth, int halfHeight, double* volume);

// The pixel value below which percent per cent of the values lie: the first
// value at which the cumulative count exceeds round(percent / 100 x count),
// less one when above 0.
int pixel_background_level(const PixelChannel& channel, float percent);

// The volume of the pixels an overlay's mask holds, above the background
// and through the table, times the access's pixel scale; -1 when the
// overlay, the item or the mask is missing or the mask leaves the image
// (the caller measures the spot's rectangle instead).
float overlay_pixel_volume(COverlay* overlay, Wsitem* item, ImageAccess& access, int background,
                           const uint16_t* table, int tableLength);

// The detail of "Background values": one line per member 1..N, the value
// in "%7.1f", two blanks and the member's image name.
std::string pixel_background_text(const MatchSet& experiment, const std::vector<float>& values);

// The images a run reads, by member and source. The default opens access
// objects over the members' gel image or scan items; tests give their own.
class PixelRatioImages {
 public:
  explicit PixelRatioImages(MatchSet* experiment) : m_experiment(experiment) {}
  virtual ~PixelRatioImages();
  // Null when the member has no image of that source.
  virtual ImageAccess* mImage(int member, int source);
  // The claimed quantity table of the image and its length; null without.
  virtual const uint16_t* mClaimTable(ImageAccess& image, int* length);
  virtual void mReleaseTable(ImageAccess& image);
  // The lasso volume of a spot, through the item's overlays.
  virtual float mLassoVolume(int member, int spot, ImageAccess& image, int background, const uint16_t* table,
                             int tableLength);

 protected:
  MatchSet* m_experiment;
  std::vector<std::unique_ptr<ImageAccess>> m_owned;
};
