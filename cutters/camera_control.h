// The one way the cutters use their camera: CCameraControl owns a camera,
// keeps the exposure time and gain, takes full-frame images into new scans,
// and searches for the exposure that brings the bright end of the image
// (its ceiling: the value that the brightest 1 % of the pixels reach) to a
// target level, on the 200 x 200 focus window centred on the sensor.
#pragma once
#include <cstdint>
#include <memory>

#include "cutters/camera.h"

class CCameraFocusPanel;
class ImageAccess;

// Called during an acquisition with the phase (0 before the camera reported
// one, 1 exposing, 2 reading out) and the percentage of the frame read.
using CameraProgressCallback = int (*)(int phase, int percent, void* context);

class CCameraControl {
 public:
  static constexpr uint32_t kInitialExposureMs = 10;
  static constexpr uint32_t kExposureLimitMs = 600000;  // exposures are shorter
  static constexpr uint16_t kGainLimit = 100;           // gains are lower
  static constexpr uint16_t kFocusWindowSide = 200;

  // Takes the camera and opens it; a camera that fails to open is deleted
  // before the exception leaves.
  CCameraControl(std::unique_ptr<CCamera> camera, bool simulated);
  virtual ~CCameraControl();
  CCameraControl(const CCameraControl&) = delete;
  CCameraControl& operator=(const CCameraControl&) = delete;

  unsigned mGetWidth() const;
  unsigned mGetHeight() const;
  uint32_t mGetExposureTime() const { return m_exposureMs; }
  // 600000 ms or more is ignored, 0 becomes 1.
  void mSetExposureTime(uint32_t milliseconds);
  uint16_t mGetGain() const { return m_gain; }
  // 100 or more is ignored, 0 becomes 1.
  void mSetGain(uint16_t gain);
  void mSetTemperature(int16_t degrees);
  int16_t mGetTemperature();
  void mGetTemperatureRange(int16_t& high, int16_t& low);
  std::string mGetSerialNumber();

  // A full-frame image with the shutter opened (or left closed, for the
  // dark frame); the caller owns it. A camera that never finishes (past the
  // exposure time and the readout allowance) or whose readout fails throws
  // CTLCameraException, and the image is deleted.
  std::unique_ptr<ImageAccess> mAcquireImage(CameraProgressCallback callback, void* context);
  std::unique_ptr<ImageAccess> mAcquireDarkImage(CameraProgressCallback callback, void* context);

  // Searches for the exposure whose ceiling lies within 1 % of target, no
  // longer than longest; true when exposure time or gain changed.
  bool mAutoExpose(uint16_t target, uint32_t longest);
  // The focus run: live images of the focus window in the focus panel
  // until the user is done (Done or closing the panel; one run per
  // control); true when exposure time or gain changed.
  bool mFocus(uint16_t target, uint32_t longest);
  // The panel of the running focus run (null outside one).
  CCameraFocusPanel* mGetFocusPanel() const { return m_focusPanel.get(); }
  // Starts a search from first (0: the current exposure).
  void mStartAutoExpose(uint32_t first);
  bool mIsSearching() const { return m_searching; }

  // The last measured image: its focus measure (the number of pixel values
  // more frequent than the mean bin) and its ceiling.
  uint32_t mGetLevels() const { return m_levels; }
  uint32_t mGetCeiling() const { return m_ceiling; }
  // Ends the focus run after its pass.
  void mStop() { m_stop = true; }

  // The frame of an exposure in camera pixels.
  struct Frame {
    uint16_t left = 0, top = 0, width = 0, height = 0;
  };
  // The focus window of a sensor: 200 x 200 centred, the whole frame when
  // the sensor is narrower or lower than that.
  static Frame sFocusWindow(uint16_t width, uint16_t height);

  // One step of the search with the last ceiling.
  void mAutoExposeStep(uint16_t target, uint32_t longest);
  // Measures an image's levels and ceiling.
  void mMeasureImage(ImageAccess& image);

 private:
  void mDropImage();
  // A new image of the focus window or the full frame, its buffer claimed.
  uint16_t* mNewImage(bool centred);
  std::unique_ptr<ImageAccess> mAcquire(CameraProgressCallback callback, void* context, bool dark);
  // Sets the gain and the frame unbinned and starts the exposure into the
  // buffer; the frame's byte count.
  uint32_t mStartFrame(bool open_shutter, uint16_t* buffer);
  // Exposes the current frame into the held image and waits for it.
  void mExposeFrame();
  int mWaitForImage();

  std::unique_ptr<CCamera> m_camera;
  uint32_t m_exposureMs = kInitialExposureMs;
  uint16_t m_gain = 1;
  std::unique_ptr<CCameraFocusPanel> m_focusPanel;
  std::unique_ptr<ImageAccess> m_image;
  uint16_t* m_pixels = nullptr;
  Frame m_frame;
  bool m_searching = false;
  float m_exposureSum = 0, m_levelSum = 0;
  uint32_t m_summed = 0;
  uint32_t m_levels = 0;
  uint32_t m_ceiling = 0;
  bool m_stop = false;
};
