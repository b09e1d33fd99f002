/*
 * Paints Gaussian objects and noise into 16-bit pixels and keeps an XML description in step with
 * them, which can be read back as a list of objects. A frame builder gives the geometry; the
 * painter then expects mBeginDocument, mPaintSpots and mAddExtras in that order, since the element
 * pointers set by the first decide whether later painting is described. Spots, backgrounds and
 * streaks all pass through mPaintObject, while noise goes straight to the pixels. One random
 * generator is shared by spots and noise, so the order of draws decides what a seed produces.
 */
#include "detection/synthetic_gel.h"

#include <algorithm>
#include <cmath>

#include "foundation/xml_document.h"

namespace {

// Coordinate units (0.1 mm) to millimetres.
constexpr double kSgMmPerUnit = 0.1;
// The volume in mm^2 x pixel value.
constexpr double kSgVolumeMm2 = 0.01;
constexpr double kSgPi = 3.14159265358979323846;
// Pixel indices beyond any image, within the integers.
constexpr double kSgIndexLimit = 1e9;

// The background humps: centres and widths as fractions of the frame.
struct SgFraction {
  double x, y, sx, sy;
};
// With a frame 2000 units wide and high, the first hump has its centre at (500, 1400) and 1/e
// widths of 600 and 1600.
constexpr SgFraction kSgBackgrounds[kSynthGelBackgroundCount] = {{0.25, 0.7, 0.3, 0.8}, {0.75, 0.3, 0.3, 0.8}};
// Streaks: centred at 0.9 of the height, 0.3 of it long.
constexpr double kSgStreakY = 0.9;
// Used as the 1/e distance sy, so the painted box reaches 0.9 of the height either way from the
// centre before clipping.
constexpr double kSgStreakLength = 0.3;
// The x position of streak k is k / 11 of the width.
constexpr int kSgStreakSpacing = kSynthGelStreakCount + 1;
// Shot noise values start at a fifth of the amplitude.
constexpr int kSgShotFloorDivisor = 5;

// Nearest integer, a half going to the even neighbour (the default
// rounding mode).
long long sg_round(double v) { return (long long)std::nearbyint(v); }

void sg_set_xy(XMLDocNode* e, const char* tag, double x, double y) {
  XMLDocNode* n = e->mAddElement(tag);
  n->mSetAttribute("x", x);
  n->mSetAttribute("y", y);
}

void sg_set_box(XMLDocNode* e, const char* tag, double l, double b, double r, double t) {
  XMLDocNode* n = e->mAddElement(tag);
  n->mSetAttribute("left", l);
  n->mSetAttribute("bottom", b);
  n->mSetAttribute("right", r);
  n->mSetAttribute("top", t);
}

// Separate from the double overload so that pixel indices are written as integers.
void sg_set_box(XMLDocNode* e, const char* tag, int l, int b, int r, int t) {
  XMLDocNode* n = e->mAddElement(tag);
  n->mSetAttribute("left", l);
  n->mSetAttribute("bottom", b);
  n->mSetAttribute("right", r);
  n->mSetAttribute("top", t);
}

// Leaves the object untouched unless all three elements exist. Volume and bounds are not read, as
// they follow from the values that are.
bool sg_read_object(const XMLDocNode& e, SynthGelObject* o) {
  const XMLDocNode* c = e.mFindChild("center_mm");
  const XMLDocNode* s = e.mFindChild("sigma_mm");
  const XMLDocNode* q = e.mFindChild("quantity");
  if (!c || !s || !q) return false;
  o->x = c->mGetAttributeDouble("x") / kSgMmPerUnit;
  o->y = c->mGetAttributeDouble("y") / kSgMmPerUnit;
  o->sx = s->mGetAttributeDouble("x") / kSgMmPerUnit;
  o->sy = s->mGetAttributeDouble("y") / kSgMmPerUnit;
  o->h = q->mGetAttributeDouble("hgt");
  return true;
}

// Elements that lack a part are skipped, so the result can be shorter than the list's "count". A
// null list adds nothing.
void sg_read_objects(const XMLDocNode* list, const char* tag, std::vector<SynthGelObject>* out) {
  if (!list) return;
  std::vector<XMLDocNode*> elements;
  list->mFindChildren(tag, &elements);
  for (const XMLDocNode* e : elements) {
    SynthGelObject o;
    if (sg_read_object(*e, &o)) out->push_back(o);
  }
}

}  // namespace

SynthGelFrame synth_gel_frame(int width, int height) {
  SynthGelFrame f;
  f.width = width;
  f.height = height;
  f.right = kSynthGelWidthUnits;
  // Computed in double, so 2000 x 1000 pixels give a top of 1000 and steps of 1 both ways. A zero
  // width leaves top and steps at 0, which the box function answers with an empty box.
  f.top = width != 0 ? kSynthGelWidthUnits * height / width : 0;
  f.dx = width != 0 ? kSynthGelWidthUnits / width : 0;
  f.dy = height != 0 ? f.top / height : 0;
  return f;
}

SynthGelFrame synth_gel_pixel_frame(int width, int height) {
  SynthGelFrame f;
  f.width = width;
  f.height = height;
  f.right = width;
  f.top = height;
  f.dx = f.dy = 1;
  return f;
}

SynthGelBox synth_gel_object_box(const SynthGelFrame& f, const SynthGelObject& o, double reach) {
  SynthGelBox b;
  // The default box is already empty, and leaving here keeps the divisions below away from a zero
  // step.
  if (f.dx <= 0 || f.dy <= 0 || f.width <= 0 || f.height <= 0) return b;
  const double rx = reach * std::fabs(o.sx), ry = reach * std::fabs(o.sy);
  // Clamped in doubles first: a far object must not overflow the integers.
  auto index = [](double v) { return int(std::clamp(std::nearbyint(v), -kSgIndexLimit, kSgIndexLimit)); };
  // With a step of 1, x = 100 and sx = 10 at reach 3 give columns 70 to 130. Only the low side is
  // clipped to 0 and only the high side to the last index, so an object wholly outside ends with
  // its first index above its last.
  b.i0 = std::max(0, index((o.x - rx - f.left) / f.dx));
  b.j0 = std::max(0, index((o.y - ry - f.bottom) / f.dy));
  b.i1 = std::min(f.width - 1, index((o.x + rx - f.left) / f.dx));
  b.j1 = std::min(f.height - 1, index((o.y + ry - f.bottom) / f.dy));
  return b;
}

SynthGelBox synth_gel_paint_object(const SynthGelFrame& f, const SynthGelPixels& px, const SynthGelObject& o) {
  const SynthGelBox b = synth_gel_object_box(f, o);
  // Each object is rounded on its own before it is added, so tails below half a pixel value
  // vanish. At three widths the factor is exp(-9): a height of 20000 still adds 2 there, a height
  // of 20 adds nothing.
  synth_gel_for_each_value(f, o, b, [&](int i, int j, double v) { synth_gel_add(px.at(i, j), sg_round(v)); });
  return b;
}

// ---------------------------------------------------------------------------

SynthGelPainter::SynthGelPainter(const SynthGelFrame& frame, const SynthGelPixels& pixels, uint32_t seed)
    : m_frame(frame), m_pixels(pixels), m_random(seed) {}

SynthGelPainter::~SynthGelPainter() = default;

// Replaces any earlier document and points the four element members into the new one. Without this
// call they stay null and painting leaves no description.
void SynthGelPainter::mBeginDocument(const SynthGelSettings& s) {
  m_document = std::make_unique<XMLDocument>();
  XMLDocNode* root = m_document->mAddElement("root");
  XMLDocNode* options = root->mAddElement("options");
  options->mSetAttribute("sigma_follows_y", s.sigma_follows_y);
  options->mSetAttribute("generate_background", s.background);
  options->mSetAttribute("generate_streaks", s.streaks);
  // Covers white noise only; shot noise appears as the "shot" attribute of the noise element once
  // it is added.
  options->mSetAttribute("generate_noise", s.white_noise);
  XMLDocNode* image = root->mAddElement("image");
  image->mSetAttribute("width_mm", (m_frame.right - m_frame.left) * kSgMmPerUnit);
  image->mSetAttribute("height_mm", (m_frame.top - m_frame.bottom) * kSgMmPerUnit);
  image->mSetAttribute("width_px", m_frame.width);
  image->mSetAttribute("height_px", m_frame.height);
  m_spots = root->mAddElement("spots");
  // This is the number asked for; a run stopped by progress leaves fewer "spot" elements.
  m_spots->mSetAttribute("count", s.spot_count);
  m_backgrounds = root->mAddElement("backgrounds");
  m_streaks = root->mAddElement("streaks");
  m_noise = root->mAddElement("noise");
}

bool SynthGelPainter::mSpotArea(double* left, double* bottom, double* right, double* top) const {
  *left = m_frame.left + kSynthGelSpotMargin;
  *bottom = m_frame.bottom + kSynthGelSpotMargin;
  *right = m_frame.right - kSynthGelSpotMargin;
  *top = m_frame.top - kSynthGelSpotMargin;
  // The four values are written even when the answer is false. A side of 100 units or less leaves
  // no area.
  return *left < *right && *bottom < *top;
}

// Draws positions over the whole frame and rejects those in the margin. A rejected try uses two
// random numbers and an accepted spot five, so reordering the draws changes the gel of a given
// seed.
bool SynthGelPainter::mPaintSpots(const SynthGelSettings& s, bool (*progress)(void*, int, int), void* data) {
  double al = 0, ab = 0, ar = 0, at = 0;
  // Without room every draw would be refused, for ever.
  if (!mSpotArea(&al, &ab, &ar, &at)) return false;
  const double wr = m_frame.right - m_frame.left, hr = m_frame.top - m_frame.bottom;
  // The count goes up only after a spot is painted, so rejected positions do not reduce the total.
  for (int painted = 0; painted < s.spot_count;) {
    SynthGelObject o;
    // Positions start from 0, which fits the frames built above, whose left and bottom are 0.
    o.x = m_random.mUnit() * wr;
    o.y = m_random.mUnit() * hr;
    // The area's borders count as outside.
    if (o.x <= al || o.x >= ar || o.y <= ab || o.y >= at) continue;
    double sigma = s.sigma_min + m_random.mUnit() * (s.sigma_max - s.sigma_min);
    const double ratio = s.ratio_min + m_random.mUnit() * (s.ratio_max - s.ratio_min);
    // Spots low on the gel run up to twice as wide, as they do in a real
    // second dimension.
    if (s.sigma_follows_y) sigma *= (m_frame.top - o.y) / m_frame.top + 1;
    // The cap holds for sy only. With top 2000, y = 500 and sigma 12, the factor 1.75 gives 21,
    // cut to 18; a ratio of 2 then makes sx 36.
    o.sy = std::min(sigma, s.sigma_max);
    o.sx = ratio * o.sy;
    o.h = s.height_min + m_random.mUnit() * (s.height_max - s.height_min);
    mPaintObject(o, m_spots ? m_spots->mAddElement("spot") : nullptr);
    ++painted;
    if (progress && progress(data, painted, s.spot_count)) return false;
  }
  return true;
}

// The pixels are painted even when the element is null; only the description is left out.
void SynthGelPainter::mPaintObject(const SynthGelObject& o, XMLDocNode* element) {
  const SynthGelBox b = synth_gel_paint_object(m_frame, m_pixels, o);
  if (!element) return;
  const SynthGelFrame& f = m_frame;
  sg_set_xy(element, "center_mm", o.x * kSgMmPerUnit, o.y * kSgMmPerUnit);
  XMLDocNode* px = element->mAddElement("center_px");
  // Truncation picks the pixel that contains the centre: 100.7 at a step of 1 lies in pixel 100,
  // which spans 100 to 101.
  px->mSetAttribute("x", int((o.x - f.left) / f.dx));
  px->mSetAttribute("y", int((o.y - f.bottom) / f.dy));
  sg_set_xy(element, "sigma_mm", o.sx * kSgMmPerUnit, o.sy * kSgMmPerUnit);
  XMLDocNode* q = element->mAddElement("quantity");
  q->mSetAttribute("hgt", o.h);
  // Volume of the ideal profile, not the sum of the rounded, clipped pixels. Height 1000 with
  // widths 20 and 10 gives about 6283.
  q->mSetAttribute("vol", o.h * o.sy * o.sx * kSgPi * kSgVolumeMm2);
  auto cx = [&](int i) { return (f.left + (i + 0.5) * f.dx) * kSgMmPerUnit; };
  auto cy = [&](int j) { return (f.bottom + (j + 0.5) * f.dy) * kSgMmPerUnit; };
  // These are the centres of the box's corner pixels, not their outer edges: column 70 at a step
  // of 1 gives 7.05 mm.
  sg_set_box(element, "bounds_mm", cx(b.i0), cy(b.j0), cx(b.i1), cy(b.j1));
  sg_set_box(element, "bounds_px", b.i0, b.j0, b.i1, b.j1);
}

// The humps scale with the frame, and the magnitude is the height of each one, so where they
// overlap the pixels gain more than either adds.
void SynthGelPainter::mAddBackground(int magnitude) {
  if (m_backgrounds) {
    m_backgrounds->mSetAttribute("magnitude", magnitude);
    m_backgrounds->mSetAttribute("count", kSynthGelBackgroundCount);
  }
  const double wr = m_frame.right - m_frame.left, hr = m_frame.top - m_frame.bottom;
  for (const SgFraction& b : kSgBackgrounds)
    mPaintObject({b.x * wr, b.y * hr, b.sx * wr, b.sy * hr, double(magnitude)},
                 m_backgrounds ? m_backgrounds->mAddElement("background") : nullptr);
}

void SynthGelPainter::mAddStreaks(int magnitude) {
  if (m_streaks) {
    m_streaks->mSetAttribute("magnitude", magnitude);
    m_streaks->mSetAttribute("count", kSynthGelStreakCount);
  }
  const double wr = m_frame.right - m_frame.left, hr = m_frame.top - m_frame.bottom;
  // Counting from 1 with 11 gaps keeps streaks off both sides: a width of 2000 puts them from
  // about 182 to 1818. Their width across is a fixed number of units and does not scale with the
  // frame.
  for (int k = 1; k <= kSynthGelStreakCount; ++k)
    mPaintObject({k * wr / kSgStreakSpacing, kSgStreakY * hr, kSynthGelStreakWidth, kSgStreakLength * hr,
                  double(magnitude)},
                 m_streaks ? m_streaks->mAddElement("streak") : nullptr);
}

// Adds 0 up to the magnitude, truncated: magnitude 100 and a draw of 16384 add 50. For a positive
// magnitude this also raises the mean level.
void SynthGelPainter::mAddWhiteNoise(int magnitude) {
  // Storage order, one draw a pixel; 64 bits, since any typed magnitude
  // times 32767 must not overflow.
  for (int j = 0; j < m_frame.height; ++j)
    for (int i = 0; i < m_frame.width; ++i)
      synth_gel_add(m_pixels.at(i, j), (long long)magnitude * m_random.mNext() / kSynthGelRandMax);
  if (m_noise) m_noise->mSetAttribute("white", magnitude);
}

void SynthGelPainter::mAddShotNoise(int amplitude) {
  // 2000 x 2000 pixels get 4000 hits; an image under 1000 pixels gets none. A pixel may be hit
  // more than once, and the values add up.
  const long long n = (long long)m_frame.width * m_frame.height / kSynthGelShotDivisor;
  const long long a = amplitude, floor = a / kSgShotFloorDivisor;
  for (long long k = 0; k < n; ++k) {
    // Declarators are evaluated left to right, which fixes which draw becomes value, column and
    // row; function arguments would not guarantee that.
    const int r1 = m_random.mNext(), r2 = m_random.mNext(), r3 = m_random.mNext();
    // An amplitude of 20000 has a floor of 4000, so values run from 4000 to 20000.
    const long long value = floor + (a - floor) * r1 / kSynthGelRandMax;
    // Scaling by width - 1 keeps the index inside the image even for the largest draw.
    const int column = int((long long)r2 * (m_frame.width - 1) / kSynthGelRandMax);
    const int row = int((long long)r3 * (m_frame.height - 1) / kSynthGelRandMax);
    synth_gel_add(m_pixels.at(column, row), value);
  }
  if (m_noise) m_noise->mSetAttribute("shot", amplitude);
}

// Background and streaks use no random numbers, so switching them leaves the noise draws alone.
// White noise takes one draw per pixel and therefore shifts the shot noise that follows.
void SynthGelPainter::mAddExtras(const SynthGelSettings& s) {
  if (s.background) mAddBackground(s.background_magnitude);
  if (s.streaks) mAddStreaks(s.streak_magnitude);
  if (s.white_noise) mAddWhiteNoise(s.noise_magnitude);
  if (s.shot_noise) mAddShotNoise(int(s.height_max));
}

// ---------------------------------------------------------------------------

std::string synth_gel_name(const std::string& count, const std::string& height_max, const std::string& sigma_max,
                           bool background, const std::string& background_text, bool streaks,
                           const std::string& streak_text, bool noise, const std::string& noise_text) {
  // Texts 500, 20000 and 18 with background 10000 and noise 100 give
  // "cnt500_h20000_s18_bg10000_ns100".
  std::string name = "cnt" + count + "_h" + height_max + "_s" + sigma_max;
  if (background) name += "_bg" + background_text;
  if (streaks) name += "_sk" + streak_text;
  if (noise) name += "_ns" + noise_text;
  return name;
}

bool synth_gel_read_truth(const XMLDocNode& document, SynthGelTruth* truth) {
  // Accepts either the root element itself or a node that holds it, such as the whole document.
  const XMLDocNode* root = document.tag == "root" ? &document : document.mFindChild("root");
  if (!root) return false;
  const XMLDocNode* image = root->mFindChild("image");
  const XMLDocNode* spots = root->mFindChild("spots");
  if (!image || !spots) return false;
  *truth = SynthGelTruth{};
  // The truth was reset only after the required elements were found, so a failed read keeps the
  // caller's old values and a reused one does not pile up objects.
  truth->width_px = image->mGetAttributeInt("width_px");
  truth->height_px = image->mGetAttributeInt("height_px");
  truth->width_mm = image->mGetAttributeDouble("width_mm");
  truth->height_mm = image->mGetAttributeDouble("height_mm");
  sg_read_objects(spots, "spot", &truth->spots);
  // Backgrounds and streaks are optional: a missing list arrives as null and leaves its vector
  // empty.
  sg_read_objects(root->mFindChild("backgrounds"), "background", &truth->backgrounds);
  sg_read_objects(root->mFindChild("streaks"), "streak", &truth->streaks);
  return true;
}

bool synth_gel_read_truth_file(const std::string& path, SynthGelTruth* truth, std::string* error) {
  XMLDocument document;
  if (!document.mReadFile(path, error)) return false;
  if (synth_gel_read_truth(document, truth)) return true;
  if (error) *error = path + ": not a synthetic gel description";
  return false;
}
