// Seeded gels of one experiment with their truth: a master gel of the
// synthetic generator and member gels of the same spots moved by known
// thin-plate warps (a small affine part and smooth local bends), each with
// a few spots of the master gone, a few new ones, heights that vary from
// gel to gel, and their own background and noise. truth[i] is the member
// spot that master spot i became (-1 when it is gone). And the scoring of
// an experiment's spots and matches against that truth.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "testing/synthetic_gels.h"

namespace gvtest {

struct ExperimentGelsOptions {
  int width = 600, height = 700;
  // The density of a 2000 x 2500 gel of this many spots.
  int spots_per_gel = 1500;
  int members = 3;
  uint64_t seed = 1;
  GelForm form = GelForm::Bits16;
  // Shares of the master's spots gone from a member, and of new ones.
  double dropped = 0.04, added = 0.04;
  // The standard deviation of the bends at the warp's control points, and
  // the largest shift of the affine part, in pixels.
  double bend = 6, shift = 10;
};

struct ExperimentMemberGel {
  SyntheticGel gel;
  std::vector<int> truth;  // master spot -> member spot, -1 gone
};

struct ExperimentGels {
  SyntheticGel master;
  std::vector<ExperimentMemberGel> members;
};

// A thin-plate spline through displacements at control points:
// d(p) = a0 + a1 x + a2 y + sum w_i U(|p - c_i|), U(r) = r^2 log r^2, for
// each axis, so that d(c_i) is the i-th displacement.
class ThinPlateWarp {
 public:
  ThinPlateWarp(std::vector<double> cx, std::vector<double> cy, const std::vector<double>& dx,
                const std::vector<double>& dy)
      : cx_(std::move(cx)), cy_(std::move(cy)) {
    wx_ = solve(dx);
    wy_ = solve(dy);
  }
  void apply(double x, double y, double* ox, double* oy) const {
    *ox = x + value(wx_, x, y);
    *oy = y + value(wy_, x, y);
  }

 private:
  static double kernel(double r2) { return r2 > 0 ? r2 * std::log(r2) : 0.0; }
  double value(const std::vector<double>& c, double x, double y) const {
    const std::size_t n = cx_.size();
    double v = c[n] + c[n + 1] * x + c[n + 2] * y;
    for (std::size_t i = 0; i < n; ++i) {
      const double ddx = x - cx_[i], ddy = y - cy_[i];
      v += c[i] * kernel(ddx * ddx + ddy * ddy);
    }
    return v;
  }
  // The (n + 3) system [K P; P' 0] [w; a] = [d; 0] by elimination with
  // partial pivoting.
  std::vector<double> solve(const std::vector<double>& d) const {
    const std::size_t n = cx_.size(), m = n + 3;
    std::vector<double> a(m * (m + 1), 0.0);
    auto at = [&](std::size_t r, std::size_t c) -> double& { return a[r * (m + 1) + c]; };
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < n; ++j) {
        const double ddx = cx_[i] - cx_[j], ddy = cy_[i] - cy_[j];
        at(i, j) = kernel(ddx * ddx + ddy * ddy);
      }
      at(i, n) = at(n, i) = 1;
      at(i, n + 1) = at(n + 1, i) = cx_[i];
      at(i, n + 2) = at(n + 2, i) = cy_[i];
      at(i, m) = d[i];
    }
    for (std::size_t col = 0; col < m; ++col) {
      std::size_t pivot = col;
      for (std::size_t r = col + 1; r < m; ++r)
        if (std::fabs(at(r, col)) > std::fabs(at(pivot, col))) pivot = r;
      for (std::size_t c = 0; c <= m; ++c) std::swap(at(col, c), at(pivot, c));
      const double p = at(col, col);
      if (std::fabs(p) < 1e-300) continue;
      for (std::size_t r = 0; r < m; ++r) {
        if (r == col) continue;
        const double f = at(r, col) / p;
        if (f == 0) continue;
        for (std::size_t c = col; c <= m; ++c) at(r, c) -= f * at(col, c);
      }
    }
    std::vector<double> x(m);
    for (std::size_t r = 0; r < m; ++r) x[r] = at(r, r) != 0 ? at(r, m) / at(r, r) : 0.0;
    return x;
  }

  std::vector<double> cx_, cy_;
  std::vector<double> wx_, wy_;
};

namespace experiment_gels_detail {

// The warp of one member: control points on a 4 x 4 grid over the gel with
// bends drawn at each, and an affine part (a shift, a slight scale and
// shear) carried by the spline's linear terms through the same points.
inline ThinPlateWarp memberWarp(const ExperimentGelsOptions& o, SyntheticRandom& rnd) {
  std::vector<double> cx, cy, dx, dy;
  const double tx = rnd.uniform(-o.shift, o.shift), ty = rnd.uniform(-o.shift, o.shift);
  const double sx = rnd.uniform(-0.015, 0.015), sy = rnd.uniform(-0.015, 0.015);
  const double shear = rnd.uniform(-0.01, 0.01);
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      const double x = o.width * (0.1 + 0.8 * i / 3.0), y = o.height * (0.1 + 0.8 * j / 3.0);
      cx.push_back(x);
      cy.push_back(y);
      const double xc = x - 0.5 * o.width, yc = y - 0.5 * o.height;
      dx.push_back(tx + sx * xc + shear * yc + o.bend * rnd.normal());
      dy.push_back(ty + sy * yc + shear * xc + o.bend * rnd.normal());
    }
  return ThinPlateWarp(cx, cy, dx, dy);
}

// Background, streaks and noise of the generator with the given spots
// painted in, as the generator paints its own.
inline SyntheticGel paintGel(const ExperimentGelsOptions& o, uint64_t seed, const std::vector<SyntheticSpot>& spots) {
  SyntheticGelOptions g = syntheticGelAtDensity(o.width, o.height, o.spots_per_gel, seed);
  g.spot_count = 0;
  const double shot = g.shot_noise, read = g.read_noise;
  g.shot_noise = 0;
  g.read_noise = 0;
  SyntheticGel gel = makeSyntheticGel(g);
  std::vector<double> image(gel.pixels.begin(), gel.pixels.end());
  for (const SyntheticSpot& s : spots) synthetic_detail::paint(image, o.width, o.height, s, 4.5);
  SyntheticRandom rnd(seed ^ 0x5DEECE66Dull);
  for (std::size_t i = 0; i < image.size(); ++i) {
    const double v = image[i];
    const double sd = std::sqrt(std::max(0.0, shot * v) + read * read);
    gel.pixels[i] = uint16_t(std::clamp(std::lround(v + sd * rnd.normal()), 0L, 65535L));
  }
  gel.spots = spots;
  return gel;
}

}  // namespace experiment_gels_detail

inline ExperimentGels makeExperimentGels(const ExperimentGelsOptions& o) {
  ExperimentGels out;
  const SyntheticGel master = makeSyntheticGel(syntheticGelAtDensity(o.width, o.height, o.spots_per_gel, o.seed));
  out.master = convertSyntheticGel(master, o.form);
  const double margin = 8;
  for (int k = 0; k < o.members; ++k) {
    const uint64_t seed = o.seed * 1000 + uint64_t(k) + 1;
    SyntheticRandom rnd(seed);
    const ThinPlateWarp warp = experiment_gels_detail::memberWarp(o, rnd);
    // This gel's staining: every height by one factor, each spot a little more.
    const double gain = std::exp(rnd.uniform(-0.2, 0.2));
    std::vector<SyntheticSpot> spots;
    std::vector<int> truth(master.spots.size(), -1);
    for (std::size_t i = 0; i < master.spots.size(); ++i) {
      SyntheticSpot s = master.spots[i];
      warp.apply(s.x, s.y, &s.x, &s.y);
      const bool gone = rnd.uniform() < o.dropped;
      if (gone || s.x < margin || s.y < margin || s.x > o.width - margin || s.y > o.height - margin) continue;
      s.h *= gain * std::exp(0.1 * rnd.normal());
      truth[i] = int(spots.size());
      spots.push_back(s);
    }
    // New spots: those of another gel of the generator that keep clear of
    // every spot already there.
    const SyntheticGel other = makeSyntheticGel(syntheticGelAtDensity(o.width, o.height, o.spots_per_gel, seed ^ 0xABCDEFull));
    const int wanted = int(std::lround(o.added * double(master.spots.size())));
    int placed = 0;
    for (const SyntheticSpot& s : other.spots) {
      if (placed >= wanted) break;
      const bool clear = std::none_of(spots.begin(), spots.end(), [&](const SyntheticSpot& t) {
        return std::hypot(s.x - t.x, s.y - t.y) < 2.0 * (0.5 * (s.sx + s.sy) + 0.5 * (t.sx + t.sy));
      });
      if (!clear) continue;
      spots.push_back(s);
      ++placed;
    }
    ExperimentMemberGel member;
    member.gel = convertSyntheticGel(experiment_gels_detail::paintGel(o, seed, spots), o.form);
    member.truth = std::move(truth);
    out.members.push_back(std::move(member));
  }
  return out;
}

// The gels as TIFF files in a folder, "master.tif" and "member1.tif" on;
// their paths, the master's first, or none when a file could not be
// written.
inline std::vector<std::string> writeExperimentGelTiffs(const ExperimentGels& gels, const std::string& folder) {
  std::vector<std::string> paths{folder + "/master.tif"};
  if (!writeSyntheticGelTiff(gels.master, paths[0])) return {};
  for (std::size_t k = 0; k < gels.members.size(); ++k) {
    paths.push_back(folder + "/member" + std::to_string(k + 1) + ".tif");
    if (!writeSyntheticGelTiff(gels.members[k].gel, paths.back())) return {};
  }
  return paths;
}

// ---- scoring ----

// Within this distance (pixels) a detected spot is the detected form of a
// true spot.
constexpr double kExperimentTrueSpotRadius = 2.0;

struct ExperimentPairScore {
  int true_pairs = 0;  // truly corresponding pairs whose both ends were detected
  int found = 0;       // of them, matched to each other
  int matched = 0;     // every pair the experiment holds
  int right = 0;       // of them, truly corresponding
  double recall() const { return true_pairs ? double(found) / true_pairs : 0; }
  double precision() const { return matched ? double(right) / matched : 0; }
};

// A detected spot of one gel: its number and place in pixels.
struct ExperimentDetected {
  int spot = -1;
  double x = 0, y = 0;
};

// The detected form of each true spot (the nearest detected spot within
// the radius), -1 when none.
inline std::vector<int> experimentDetectedForms(const std::vector<SyntheticSpot>& truth,
                                                const std::vector<ExperimentDetected>& detected) {
  std::vector<int> forms(truth.size(), -1);
  for (std::size_t t = 0; t < truth.size(); ++t) {
    double best = kExperimentTrueSpotRadius;
    for (const ExperimentDetected& d : detected) {
      const double r = std::hypot(d.x - truth[t].x, d.y - truth[t].y);
      if (r <= best) best = r, forms[t] = d.spot;
    }
  }
  return forms;
}

// Scores the rows (anything with gel, spot, at.x, at.y and master_spot) of
// an experiment made of the master image followed by the member images:
// gel 0 is the master, gel 1 the master image as a member, gel k + 2 member
// k. Gel 1's pairs are copies of the master, not matches, and are left out.
template <class Row>
ExperimentPairScore scoreExperimentRows(const ExperimentGels& gels, const std::vector<Row>& rows) {
  const int gelCount = int(gels.members.size()) + 2;
  std::vector<std::vector<ExperimentDetected>> detected(static_cast<std::size_t>(gelCount));
  for (const Row& r : rows)
    if (r.gel >= 0 && r.gel < gelCount) detected[std::size_t(r.gel)].push_back({r.spot, r.at.x, r.at.y});
  const std::vector<int> masterForms = experimentDetectedForms(gels.master.spots, detected[0]);
  ExperimentPairScore score;
  for (int k = 0; k < int(gels.members.size()); ++k) {
    const int gel = k + 2;
    const ExperimentMemberGel& member = gels.members[std::size_t(k)];
    const std::vector<int> forms = experimentDetectedForms(member.gel.spots, detected[std::size_t(gel)]);
    // The member spot each detected master spot truly corresponds to.
    std::vector<std::pair<int, int>> expected;  // (master spot, member spot)
    for (std::size_t i = 0; i < member.truth.size(); ++i) {
      const int t = member.truth[i];
      if (t < 0 || masterForms[i] < 0 || forms[std::size_t(t)] < 0) continue;
      expected.push_back({masterForms[i], forms[std::size_t(t)]});
    }
    for (const Row& r : rows) {
      if (r.gel != gel || r.master_spot < 0) continue;
      ++score.matched;
      score.right += std::find(expected.begin(), expected.end(), std::make_pair(r.master_spot, r.spot)) != expected.end();
    }
    score.true_pairs += int(expected.size());
    // A pair, not a structured binding: clang does not let a lambda capture one.
    for (const auto& pair : expected)
      score.found += std::any_of(rows.begin(), rows.end(), [&](const Row& r) {
        return r.gel == gel && r.spot == pair.second && r.master_spot == pair.first;
      });
  }
  return score;
}

}  // namespace gvtest
