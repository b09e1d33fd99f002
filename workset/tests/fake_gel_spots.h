// The workset's tests' gel spots: the detection that owns the real ones is
// above the workset and not linked into its tests, so the tests make their
// own, with the services that read them.
#pragma once
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/image_state.h"
#include "workset/services/gel_spots_services.h"

class GelSpots {
 public:
  Wsitem* item = nullptr;
  std::vector<float> spot_x, spot_y, spot_sigma_x, spot_sigma_y;
  Crdbox frame{};
  ImgState imgstate;
  std::string description;
  int changes = 0;
};

namespace wstest {

class FakeGelSpotsServices : public WsGelSpotsServices {
 public:
  Wsitem* mItem(const GelSpots* spots) override { return spots->item; }
  ImgState* mImgState(GelSpots* spots) override { return &spots->imgstate; }
  std::string mDescription(const GelSpots* spots) override { return spots->description; }
  void mSetDescription(GelSpots* spots, const char* text) override { spots->description = text ? text : ""; }
  void mSetChanged(GelSpots* spots) override { ++spots->changes; }
  int mSpotCount(const GelSpots* spots) override { return int(spots->spot_x.size()); }
  bool mSpotAt(const GelSpots* spots, int i, WsSpotPlace* out) override {
    if (i < 0 || std::size_t(i) >= spots->spot_x.size() || std::size_t(i) >= spots->spot_y.size()) return false;
    auto at = [i](const std::vector<float>& v) { return std::size_t(i) < v.size() ? v[std::size_t(i)] : 0.0f; };
    *out = {spots->spot_x[std::size_t(i)], spots->spot_y[std::size_t(i)], at(spots->spot_sigma_x),
            at(spots->spot_sigma_y)};
    return true;
  }
  bool mFrame(const GelSpots* spots, Crdbox* out) override {
    *out = spots->frame;
    return true;
  }
};

// Installs the fake services for the life of a test.
struct FakeGelSpotsInstall {
  FakeGelSpotsServices services;
  FakeGelSpotsInstall() { ws_set_gel_spots_services(&services); }
  ~FakeGelSpotsInstall() { ws_set_gel_spots_services(nullptr); }
  FakeGelSpotsInstall(const FakeGelSpotsInstall&) = delete;
  FakeGelSpotsInstall& operator=(const FakeGelSpotsInstall&) = delete;
};

}  // namespace wstest
