// Gel spots built spot by spot for the spot tools' tests, and a stand-in
// for the tools' dialogs that answers from a script and keeps every text
// shown.
#pragma once
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/lasso.h"
#include "detection/overlay_spots.h"
#include "detection/spot_dialogs.h"
#include "detection/tests/gel_spots_fixture.h"

namespace sptest {

// The memory manager and the headless window layer that gel spots need.
class SpotToolsTest : public dettest::GelSpotsTest {};

struct Spot {
  float x, y;
  float xsig = 2, ysig = 2, hgt = 100;
  float quantity = 0;
  uint32_t set = GSP_NORMAL | GSP_VALID;
  int16_t qual = 50;
};

// A gel of the given spots in a frame from 0 to 1000 in both directions,
// with its gel record (units "OD") and its x order built.
inline GelSpotsPtr make_spots(const std::vector<Spot>& spots) {
  GelSpotsPtr gs(gsp_create());
  if (!gs) return gs;
  gs->fstx = gs->fsty = 0;
  gs->lasx = gs->lasy = 1000;
  gs->xinc = gs->yinc = 1;
  if (gs->mAllocSpotArrays(int(spots.size()), 0) < 0) return nullptr;
  if (gs->gel) std::snprintf(gs->gel->quan_units_text, sizeof gs->gel->quan_units_text, "%s", "OD");
  gs->totspots = int16_t(spots.size());
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const Spot& s = spots[i];
    gs->xcrd[i] = gs->orig_xcrd[i] = s.x;
    gs->ycrd[i] = gs->orig_ycrd[i] = s.y;
    gs->xsig[i] = s.xsig;
    gs->ysig[i] = s.ysig;
    gs->hgt[i] = s.hgt;
    gs->bstdpm[i] = s.quantity;
    gs->set[i] = s.set;
    gs->qual[i] = s.qual;
    gs->match_link[i] = -1;
    gs->match_code[i] = ' ';
  }
  gsp_build_xindex(gs.get());
  return gs;
}

// Answers and records what the tools show and ask.
struct Dialogs : GspDialogs {
  std::vector<std::string> alerts, messages, errors, questions, prompts;
  std::deque<bool> yes_answers;
  std::deque<std::string> entries;  // a missing entry closes the prompt
  GspRubberBand band = GSP_BAND_CANCELLED;
  Crdbox band_box{};
  std::vector<LowQuantityTexts> panels;

  Dialogs() { gsp_set_dialogs(this); }
  ~Dialogs() override { gsp_set_dialogs(nullptr); }

  void mAlert(int, const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back(std::string(message ? message : "") + (detail ? std::string("|") + detail : ""));
  }
  bool mAskYesNo(const char* message, const char* detail, const PlacementDesc*) override {
    questions.push_back(std::string(message ? message : "") + (detail ? std::string("|") + detail : ""));
    if (yes_answers.empty()) return false;
    const bool yes = yes_answers.front();
    yes_answers.pop_front();
    return yes;
  }
  void mMessage(const char* text) override { messages.push_back(text ? text : ""); }
  void mErrorMessage(const char* text) override { errors.push_back(text ? text : ""); }
  bool mPromptText(const char* label, const char*, int, const PlacementDesc*, std::string* answer) override {
    prompts.push_back(label ? label : "");
    return take(answer);
  }
  bool mEntryAlert(const char* title, const char* label, const char* initial, int length, const PlacementDesc*,
                   std::string* answer) override {
    prompts.push_back(std::string(title) + "|" + label + "|" + initial + "|" + std::to_string(length));
    return take(answer);
  }
  GspRubberBand mRubberBand(Gvrwin*, const Crdloc&, Crdbox* box) override {
    if (box) *box = band_box;
    return band;
  }
  void mShowLowQuantity(const LowQuantityTexts& texts, const PlacementDesc*) override { panels.push_back(texts); }

 private:
  bool take(std::string* answer) {
    if (entries.empty()) return false;
    if (answer) *answer = entries.front();
    entries.pop_front();
    return true;
  }
};

// A rectangular free-hand overlay over pixels left..right, bottom..top.
struct RectOverlay : GspOverlay {
  CLasso lasso;
  Imgbox box;
  double volume = 50, height = 20;
  bool refused = false;
  RectOverlay(int left, int bottom, int right, int top) : box{{left, bottom}, {right, top}} {
    lasso.mSetRect(CImageRect(top + 1, left, right + 1, bottom));
  }
  Imgbox mPixelBounds() const override { return box; }
  bool mContainsPixel(int x, int y) const override { return lasso.mContainsPixel(x, y); }
  const CLasso* mLasso() const override { return &lasso; }
  Imgloc mReferencePixel() const override { return {(box.first.x + box.last.x) / 2, (box.first.y + box.last.y) / 2}; }
  double mVolume() const override { return volume; }
  double mHeight() const override { return height; }
  void mMarkRefused() override { refused = true; }
};

}  // namespace sptest
