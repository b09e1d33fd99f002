// How much of each nearby spot one cut disc takes: the overlap of the disc
// with every spot of a gel (the Gaussian model, or the image pixels inside
// the spot's outline) and each spot's share of the disc's spot material.
// The alignment panel shows the shares of every planned cut; the export to
// the identification service writes them as each sample's overlaps.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class GelImage;
class GelSpots;
struct vgc;

// Colour tags of the drawn overlaps: the cut disc, the spot's ellipse, the
// label of the nearest spot's share and the box behind it.
enum : int {
  CUT_OVERLAP_COLOR_LABEL_BOX = 201,
  CUT_OVERLAP_COLOR_LABEL = 202,
  CUT_OVERLAP_COLOR_SPOT = 221,
  CUT_OVERLAP_COLOR_DISC = 223,
};

struct CCutOverlap {
  int32_t spot = 0;      // index in the gel spots
  float overlap = 0;     // amount of the spot inside the disc
  float share = 0;       // overlap / the total of all spots the disc reaches
  float x = 0, y = 0;    // centre of the disc
  bool nearest = false;  // the spot's centre is the nearest one reached
};

class CCutOverlapCalculator {
 public:
  // Throws CTLException("HA") without gel spots or image, or for a radius 0.
  // Both must outlive the calculator.
  CCutOverlapCalculator(const GelSpots* spots, const GelImage* image, float radius);

  // Appends a record for every spot reached by the disc at the centre whose
  // share is at least min_share.
  void mComputeOverlaps(const CRealPoint& centre, float min_share);
  // The disc at the last centre against spot i.
  double mGaussianOverlap(int i) const;
  double mOutlineOverlap(int i) const;

  // Draws the results whose share is shown (world units of the gel spots):
  // each one's cut disc and spot ellipse, and the nearest spot's label.
  void mDrawOverlaps(vgc* g) const;

  const std::vector<CCutOverlap>& mResults() const { return m_results; }
  float mRadius() const { return m_radius; }

 private:
  const GelSpots* m_spots;
  const GelImage* m_image;
  float m_radius;
  CRealPoint m_centre{};
  std::vector<CCutOverlap> m_results;
};

// Shares this close to none or all of the disc are not shown.
constexpr float kCutOverlapShownLeast = 0.05f;
constexpr float kCutOverlapShownMost = 0.95f;
// Whether a result is drawn, and the label of the nearest spot's share
// (">95%", "~50%", "<5%", in steps of 5).
bool cut_overlap_is_shown(float share);
std::string cut_overlap_label(float share);
