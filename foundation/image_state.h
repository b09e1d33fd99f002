// The display state of one image in a window: contrast limits, input and
// output boxes, clip fractions, gamma and aspect, with a flag word saying
// which of them are set. Stored in stable files as type 106 "ImgState".
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct Record;

struct ImgState {
  enum : uint32_t {
    IN_SET = 0x1,
    OUT_SET = 0x2,
    FRACTIONS_SET = 0x4,
    GAMMA_SET = 0x10,
    ASPECT_SET = 0x20,
    // A display option: the image is shown the other way round from its
    // own appearance (light where the scan was dark).
    INVERTED = 0x100,
  };

  float mincon = 0;
  float maxcon = 0;
  Imgbox in{};
  Imgbox out{};
  float low_frac = 0;
  float high_frac = 1;
  uint32_t state = 0;
  float gamma = 1;
  double aspect = 1;

  void mReset();
  void mSetIn(const Imgbox& box);
  void mSetOut(const Imgbox& box);
  void mSetLowFrac(double x);
  void mSetHighFrac(double x);
  void mSetGamma(double x);
  void mSetAspect(double x);
  bool mValidate();

  void mCopyFractions(const ImgState& other);
  void mCopyGamma(const ImgState& other);
  void mCopyAspect(const ImgState& other);
  void mCopyFlags(const ImgState& other, uint32_t mask);

  bool mMergeIn(const ImgState& other);
  bool mMergeOut(const ImgState& other);
  bool mMergeFractions(const ImgState& other);
  bool mMergeGamma(const ImgState& other);
  bool mMergeAspect(const ImgState& other);
  bool mMergeFlags(const ImgState& other, uint32_t mask);
  bool mUpdateOut(const Imgbox& box);

  // Type 106 of the stable-file registry.
  static Record* mRecordType();
};
static_assert(sizeof(ImgState) == 64, "ImgState is 64 bytes");
