// Colour transforms of image access objects through the image processing
// as the program installs it: each channel of a 16-bit and an 8-bit scan
// shows what the 24-bit transform itself makes of the source's range, the
// way round the source shows, and there is none without the image
// processing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <vector>

#include "foundation/image_state.h"
#include "foundation/unit_kinds.h"
#include "imaging/display_range.h"
#include "imaging/display_transforms.h"
#include "imaging/tests/imaging_fixture.h"
#include "workset/scans/image_access.h"
#include "workset/services/scan_services.h"

namespace {

using AccessRgbTransforms = imagingtest::ImagingScanTest;

}  // namespace

TEST_F(AccessRgbTransforms, EachChannelShowsTheSourcesRange) {
  const int w = 7;
  for (bool sixteen : {true, false}) {
    SCOPED_TRACE(sixteen);
    ImageAccess image(sixteen ? 1 : 0, UNIT_COUNTS, CImageSize(w, 1), CRealSize(0.07f, 0.01f));
    const uint32_t top = image.mPixelRangeTop();
    ImgState state;
    ASSERT_EQ(imgstate_set_range(&state, int(top / 8), int(top * 3 / 4), int(top)), 0);
    std::vector<uint16_t> v16(w);
    std::vector<uint8_t> v8(w);
    for (int i = 0; i < w; ++i) {
      v16[std::size_t(i)] = uint16_t(i * top / (w - 1));
      v8[std::size_t(i)] = uint8_t(i * top / (w - 1));
    }
    std::vector<int32_t> columns(w);
    std::iota(columns.begin(), columns.end(), 0);
    for (int channel : {RGB_CHANNEL_RED, RGB_CHANNEL_GREEN, RGB_CHANNEL_BLUE})
      for (int option : {0, RGB_OPTION_COMPOSE}) {
        SCOPED_TRACE(channel * 10 + option);
        std::unique_ptr<CTransform> t = image.mMakeRgbTransform(state, channel, option);
        ASSERT_TRUE(t);
        EXPECT_EQ(t->mBytesPerPixel(), 4);
        CRGB24Transform want(state, top, channel, option);
        // A new scan holds densities: its channels show high values dark.
        EXPECT_TRUE(t->mNegative());
        want.mSetNegative(true);
        std::vector<uint8_t> got(std::size_t(w) * 4, 0x5a), expected(got);
        if (sixteen) {
          t->mConvertRow16(got.data(), v16.data(), columns.data(), 0, w - 1);
          want.mConvertRow16(expected.data(), v16.data(), columns.data(), 0, w - 1);
        } else {
          t->mConvertRow8(got.data(), v8.data(), columns.data(), 0, w - 1);
          want.mConvertRow8(expected.data(), v8.data(), columns.data(), 0, w - 1);
        }
        EXPECT_EQ(got, expected);
        // The range shows: the darkest and the brightest end differ.
        const int byte = channel == RGB_CHANNEL_RED ? 2 : channel == RGB_CHANNEL_GREEN ? 1 : 0;
        EXPECT_NE(got[std::size_t(byte)], got[std::size_t((w - 1) * 4 + byte)]);
      }
  }
}

TEST_F(AccessRgbTransforms, NoneWithoutTheImageProcessing) {
  ImgState state;
  ImageAccess image(1, UNIT_COUNTS, CImageSize(2, 2), CRealSize(0.02f, 0.02f));
  EXPECT_TRUE(image.mMakeRgbTransform(state, RGB_CHANNEL_BLUE, 0));
  ws_set_imaging_services(nullptr);
  EXPECT_FALSE(image.mMakeRgbTransform(state, RGB_CHANNEL_BLUE, 0));
}
