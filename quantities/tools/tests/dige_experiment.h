// Experiments of two-channel fluorescence gels in memory, as the
// pixel-based normalisation meets them: two physical gels of three
// channels each (members "g1 Cy2", "g1 Cy3", "g1 Cy5", "g2 Cy2" ...), the
// Cy2 channel of each the gel's pooled internal standard, the master made
// from g1 Cy2. Every channel holds the standard's spots (as after the copy
// tool), each spot of its own number in each member (shuffled); the images
// of the channels, when made, are synthetic DIGE gels in the members' gel
// image frames.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "foundation/unit_kinds.h"
#include "quantities/multiplex_gels.h"
#include "quantities/pixel_ratios.h"
#include "quantities/tests/quantity_experiment.h"
#include "shell/preferences.h"
#include "testing/dige_gels.h"
#include "workset/scans/image_access.h"

namespace dtest {

using qtest::member_id;

constexpr int kGels = 2;
constexpr int kMembers = kGels * gvtest::kDigeChannels;
// Pixels are 0.1 mm apart.
constexpr float kPixelCm = 0.01f;

inline int member_of(int gel, int channel) { return gel * gvtest::kDigeChannels + channel + 1; }
inline std::string member_name(int gel, int channel) {
  return "g" + std::to_string(gel + 1) + " " + gvtest::digeChannelName(channel);
}

// The images the panel's tools read: the channels made by the test.
class DigeImages : public PixelRatioImages {
 public:
  DigeImages(MatchSet* set, std::vector<std::unique_ptr<ImageAccess>>& images) : PixelRatioImages(set), images_(images) {}
  ImageAccess* mImage(int member, int) override {
    return member >= 1 && std::size_t(member) <= images_.size() ? images_[std::size_t(member - 1)].get() : nullptr;
  }
  const uint16_t* mClaimTable(ImageAccess&, int* length) override {
    *length = 0;
    return nullptr;
  }
  void mReleaseTable(ImageAccess&) override {}

 private:
  std::vector<std::unique_ptr<ImageAccess>>& images_;
};

class DigeExperimentTest : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    qtest::QuantityExperimentTest::SetUp();
    saved_unbiased_ = user_preferences().gel.use_unbiased_stddev;
  }
  // The images live in the large memory, which the base shuts down.
  void TearDown() override {
    user_preferences().gel.use_unbiased_stddev = saved_unbiased_;
    images_.clear();
    set_.reset();
    qtest::QuantityExperimentTest::TearDown();
  }

 public:
  // The experiment of `spots` spots a gel, its item and its setup.
  MatchSet& make_dige(int spots, uint32_t seed = 7) {
    MatchSet& set = make(kMembers, spots, true, seed);
    set.m_item = &item_;
    for (int g = 0; g < kGels; ++g)
      for (int c = 0; c < gvtest::kDigeChannels; ++c)
        set.mGetMember(member_of(g, c))->m_name = member_name(g, c);
    auto setup = std::make_unique<MultiplexGelManager>();
    setup->mSetExperiment(&set);
    std::vector<int64_t> standards;
    for (int g = 0; g < kGels; ++g) {
      std::vector<int64_t> ids;
      for (int c = 0; c < gvtest::kDigeChannels; ++c) ids.push_back(member_id(member_of(g, c)));
      setup->mAssignToGel(ids, "gel " + std::to_string(g + 1));
      standards.push_back(member_id(member_of(g, gvtest::kDigeStandard)));
    }
    EXPECT_TRUE(setup->mAssignStandards(standards, nullptr));
    manager_ = setup.get();
    set.m_multichannel = std::move(setup);
    return set;
  }

  // Synthetic channels of both gels over the spots: the members' images,
  // their spots placed at the standard's positions in the images' frame.
  void make_images(const gvtest::DigeGelOptions& options) {
    const std::vector<gvtest::DigeSpot> layout = gvtest::makeDigeSpots(options);
    ASSERT_EQ(int(layout.size()), spots(1)->totspots) << "the gel holds as many spots as the experiment";
    for (int g = 0; g < kGels; ++g) {
      gvtest::DigeGelOptions o = options;
      o.seed = options.seed + 101 * uint64_t(g + 1);
      dige_.push_back(gvtest::makeDigeGel(o, layout));
      for (int c = 0; c < gvtest::kDigeChannels; ++c) {
        const int m = member_of(g, c);
        auto image = std::make_unique<ImageAccess>(1, UNIT_NONE, CImageSize(o.width, o.height),
                                                   CRealSize(o.width * kPixelCm, o.height * kPixelCm));
        image->mClaimBuffer(ACCESS_WRITE);
        const gvtest::SyntheticGel& pixels = dige_.back().channel[c];
        for (int y = 0; y < o.height; ++y) {
          auto* row = static_cast<uint16_t*>(image->mRow(y));
          for (int x = 0; x < o.width; ++x) row[x] = pixels.pixels[std::size_t(y) * std::size_t(o.width) + std::size_t(x)];
        }
        image->mReleaseBuffer(true);
        GelSpots* gs = spots(m);
        const CRealPoint low = image->mPixelToRealF(CRealPoint(0, 0));
        const CRealPoint high = image->mPixelToRealF(CRealPoint(float(o.width - 1), float(o.height - 1)));
        gs->fstx = low.m_x;
        gs->fsty = low.m_y;
        gs->lasx = high.m_x;
        gs->lasy = high.m_y;
        for (int i = 0; i < gs->totspots; ++i) {
          const gvtest::DigeSpot& s = layout[std::size_t(i)];
          const int k = spot_of(m, i);
          const CRealPoint at = image->mPixelToRealF(CRealPoint(float(s.x), float(s.y)));
          gs->xcrd[k] = at.m_x;
          gs->ycrd[k] = at.m_y;
          gs->orig_ycrd[k] = at.m_y;
          gs->xsig[k] = float(s.sigma * image->mPixelWidth());
          gs->ysig[k] = float(s.sigma * image->mPixelHeight());
        }
        gsp_build_xindex(gs);
        gsp_build_yindex(gs);
        if (int(images_.size()) < m) images_.resize(std::size_t(m));
        images_[std::size_t(m - 1)] = std::move(image);
      }
    }
  }
  GelSpots* spots(int m) { return set_->mGetMemberGelSpots(m); }
  // The member's images' frame: rows of a y coordinate.
  double row_of(int m, float y) const {
    return images_[std::size_t(m - 1)]->mRealToPixelF(CRealPoint(0, y)).m_y;
  }

  qtest::AuditedItem item_;
  MultiplexGelManager* manager_ = nullptr;
  // The synthetic gels the images were made from.
  std::vector<gvtest::DigeGel> dige_;
  std::vector<std::unique_ptr<ImageAccess>> images_;
  bool saved_unbiased_ = true;
};

}  // namespace dtest
