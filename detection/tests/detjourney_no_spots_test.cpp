// A detection from the menus that finds nothing: a gel scanned without a
// sample (a flat ground with the scanner's noise) run through the whole
// road of Detect Spots. The user is told "No spots found.", the gel keeps
// no gel spots, and the window goes back to the gel image it was detected
// on: a window left on the deleted gel spots would show (and name) an item
// that no longer exists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/detect_pipeline.h"
#include "detection/tests/gel_window_fixture.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"

namespace {

class DetectionFindingNothing : public gwtest::GelWindowTest {};

// The pixels of a flat gel with noise of a fixed sequence, in the scan's
// own range (8 or 16 bits).
std::vector<uint16_t> flat_gel(int width, int height, int bits) {
  const double top = bits == 8 ? 255 : 65535;
  constexpr double kGround = 0.8, kNoise = 0.03;
  std::vector<uint16_t> pixels(std::size_t(width) * std::size_t(height));
  uint32_t state = 1;
  for (uint16_t& p : pixels) {
    state = state * 1103515245u + 12345u;
    const double uniform = double((state >> 16) & 0x7fff) / 0x7fff;
    p = uint16_t(std::lround((kGround + kNoise * (uniform - 0.5)) * top));
  }
  return pixels;
}

TEST_F(DetectionFindingNothing, AFlatGelLeavesNoGelSpotsAndItsWindowOnTheGelImage) {
  for (int bits : {16, 8}) {
    SCOPED_TRACE(std::to_string(bits) + "-bit flat gel");
    const std::string name = "flat" + std::to_string(bits);
    ASSERT_NE(open_scan(240, 300, flat_gel(240, 300, bits), name.c_str(), bits), nullptr);
    build_function_table();
    const DetPipelineResult r = det_run_pipeline(window, DetectionParameters());
    EXPECT_EQ(r.status, DET_PIPELINE_NO_SPOTS) << r.message;
    EXPECT_EQ(r.message, "No spots found.");
    EXPECT_EQ(r.spots, nullptr);
    Wsitem* gel_image = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
    ASSERT_NE(gel_image, nullptr) << "the gel image the detection ran on is gone";
    EXPECT_EQ(scan->mFindRelated(WS_KIND_GAUSSIAN, 0, 0), nullptr) << "empty gel spots stayed with the gel";
    Wsitem* shown = gvrwin_slot_item(window);
    ASSERT_NE(shown, nullptr) << "the window shows nothing";
    EXPECT_EQ(shown->mType(), WS_KIND_FILTERED) << "the window shows an item of kind " << shown->mType();
    EXPECT_EQ(shown, gel_image);
    settle();
    Gvrwin* doc = gvrwin_document_window(window);
    ASSERT_NE(doc, nullptr);
    // The title names what the window shows.
    EXPECT_EQ(doc->mTitle(), window->mSlotTitle(SLOT_CURRENT));
  }
}

}  // namespace
