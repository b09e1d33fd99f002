// What the cutters ask of a stored calibration: whether it is valid and
// when it was made, the conversions between camera image and stage, the
// camera's exposure and the pixel size. The setup wizards' calibration
// fills it; a cutter without one works uncalibrated.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

class CSpotCutterCalibration {
 public:
  virtual ~CSpotCutterCalibration() = default;
  virtual bool mIsCalibrated() const = 0;
  // Seconds since 1970; false when the calibration carries no time.
  virtual bool mGetCalibrationTime(uint32_t* seconds) const = 0;
  virtual bool mHasFlatField() const = 0;
  // Image pixels to stage millimetres and back.
  virtual CRealPoint mImageToStage(const CRealPoint& image_point) const = 0;
  virtual CRealRect mStageToImageRect(const CRealRect& stage_rect) const = 0;
  virtual unsigned mGetExposureTime() const = 0;
  virtual void mSetExposureTime(unsigned ms) = 0;
  // Millimetres per camera pixel in x and y.
  virtual float mPixelSizeX() const = 0;
  virtual float mPixelSizeY() const = 0;
};
