#include "cutters/camera_control.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "cutters/camera_focus_panel.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "window/panels/panel_lifecycle.h"
#include "window/windows/event_polling.h"
#include "workset/scans/image_access.h"
#include "workset/scans/image_histogram.h"

namespace {

// What a new image of the camera is: 16-bit data of unit kind 6, 20.5 cm
// high, a photometric image of type 2 from the device "Camera".
constexpr int kSixteenBitData = 1;
constexpr int kCameraUnitKind = 6;
constexpr float kImageHeightCm = 20.5f;
constexpr int kCameraImageType = 2;
constexpr const char* kCameraDeviceName = "Camera";
// The ceiling: the value the brightest 1 % of the pixels reach (the
// histogram's default high clip).
constexpr double kCeilingFraction = 0;
// The search: within 1 % of the target it ends; from five times that on a
// step is a big one and restarts the averaging; after more than five close
// passes (or two whose mean is within 1 %) it takes their mean exposure.
constexpr double kToleranceFraction = 0.01;
constexpr double kBigStepTolerances = 5;
constexpr uint32_t kMinAveragedPasses = 2;
constexpr uint32_t kMaxAveragedPasses = 5;
// Events the event loop may handle between polls of a search, and the
// yield between the camera's polls: the processor given away for it on a
// real clock, under the millisecond the headless clock would move for.
constexpr int kPollEvents = 10;
constexpr long kYieldMicroseconds = 500;
constexpr int kPhaseExposing = 1;
constexpr int kPhaseReadingOut = 2;
constexpr uint64_t kPercent = 100;

uint32_t clamp_exposure(double ms) {
  return uint32_t(std::min(double(CCameraControl::kExposureLimitMs - 1), std::max(1.0, ms)));
}

}  // namespace

CCameraControl::CCameraControl(std::unique_ptr<CCamera> camera, bool /*simulated*/) : m_camera(std::move(camera)) {
  // A camera that fails to open goes with the unique pointer.
  m_camera->mOpen();
}

CCameraControl::~CCameraControl() {
  m_focusPanel.reset();
  m_image.reset();
  m_camera->mClose();
}

unsigned CCameraControl::mGetWidth() const { return m_camera->mGetWidth(); }
unsigned CCameraControl::mGetHeight() const { return m_camera->mGetHeight(); }

void CCameraControl::mSetExposureTime(uint32_t milliseconds) {
  if (milliseconds >= kExposureLimitMs) return;
  m_exposureMs = milliseconds == 0 ? 1 : milliseconds;
}

void CCameraControl::mSetGain(uint16_t gain) {
  if (gain >= kGainLimit) return;
  m_gain = gain == 0 ? 1 : gain;
}

void CCameraControl::mSetTemperature(int16_t degrees) { m_camera->mSetTemperature(degrees); }
int16_t CCameraControl::mGetTemperature() { return m_camera->mGetTemperature(); }
void CCameraControl::mGetTemperatureRange(int16_t& high, int16_t& low) { m_camera->mGetTemperatureRange(high, low); }
std::string CCameraControl::mGetSerialNumber() { return m_camera->mGetSerialNumber(); }

CCameraControl::Frame CCameraControl::sFocusWindow(uint16_t width, uint16_t height) {
  // A sensor smaller than the window has no centre to cut out.
  if (width < kFocusWindowSide || height < kFocusWindowSide) return {0, 0, width, height};
  return {uint16_t((width - kFocusWindowSide) / 2), uint16_t((height - kFocusWindowSide) / 2), kFocusWindowSide,
          kFocusWindowSide};
}

void CCameraControl::mDropImage() {
  m_image.reset();
  m_pixels = nullptr;
}

uint16_t* CCameraControl::mNewImage(bool centred) {
  mDropImage();
  const uint16_t width = m_camera->mGetWidth(), height = m_camera->mGetHeight();
  m_frame = centred ? sFocusWindow(width, height) : Frame{0, 0, width, height};
  auto image = std::make_unique<ImageAccess>(
      kSixteenBitData, kCameraUnitKind, CImageSize(m_frame.width, m_frame.height),
      CRealSize(kImageHeightCm * float(m_frame.width) / float(m_frame.height), kImageHeightCm));
  image->mSetScannerMaxPixel(int((1u << m_camera->mGetBitDepth()) - 1u));
  image->mSetSpotsLighter(true);
  image->mSetImageType(kCameraImageType);
  image->mSetDataFloor(0);
  image->mSetScannerName(kCameraDeviceName);
  image->mClaimBuffer(ACCESS_WRITE);
  m_image = std::move(image);
  m_pixels = static_cast<uint16_t*>(m_image->mPixels());
  return m_pixels;
}

std::unique_ptr<ImageAccess> CCameraControl::mAcquireImage(CameraProgressCallback callback, void* context) {
  return mAcquire(callback, context, false);
}

std::unique_ptr<ImageAccess> CCameraControl::mAcquireDarkImage(CameraProgressCallback callback, void* context) {
  return mAcquire(callback, context, true);
}

std::unique_ptr<ImageAccess> CCameraControl::mAcquire(CameraProgressCallback callback, void* context, bool dark) {
  uint16_t* buffer = mNewImage(false);
  try {
    const uint32_t bytes = mStartFrame(!dark, buffer);
    CCameraExposureWatch watch(m_exposureMs);
    int phase = 0;
    for (;;) {
      uint32_t progress = 0;
      const int status = m_camera->mPollAndRead(progress);
      if (status == CCamera::kPollExposing) phase = kPhaseExposing;
      else if (status == CCamera::kPollReadingOut) phase = kPhaseReadingOut;
      // A frame of no bytes (a camera that says so) is never divided by.
      if (callback) callback(phase, bytes ? int(uint64_t(progress) * kPercent / bytes) : 0, context);
      skel_usleep(kYieldMicroseconds);
      if (status == CCamera::kPollExposing || status == CCamera::kPollReadingOut || status == CCamera::kPollFailed) {
        if (watch.mImageComplete(*m_camera, status)) break;
        continue;
      }
      break;
    }
  } catch (...) {
    // A half-read image is no image.
    mDropImage();
    throw;
  }
  m_image->mReleaseBuffer(true);
  m_pixels = nullptr;
  return std::move(m_image);
}

int CCameraControl::mWaitForImage() {
  CCameraExposureWatch watch(m_exposureMs);
  for (;;) {
    uint32_t progress = 0;
    const int status = m_camera->mPollAndRead(progress);
    if (status != CCamera::kPollExposing && status != CCamera::kPollReadingOut && status != CCamera::kPollFailed)
      return status;
    if (watch.mImageComplete(*m_camera, status)) return status;
    skel_poll_events(kPollEvents, 0);
    skel_usleep(kYieldMicroseconds);
  }
}

uint32_t CCameraControl::mStartFrame(bool open_shutter, uint16_t* buffer) {
  m_camera->mSetGain(int16_t(m_gain));
  uint32_t bytes = 0;
  m_camera->mSetupExposure(m_exposureMs, open_shutter, m_frame.left, m_frame.top, m_frame.width, m_frame.height, 1,
                           1, bytes);
  m_camera->mStartExposure(buffer);
  return bytes;
}

void CCameraControl::mExposeFrame() {
  mStartFrame(true, m_pixels);
  mWaitForImage();
  m_image->mMarkDataChanged();
}

void CCameraControl::mMeasureImage(ImageAccess& image) {
  ImageHistogram histogram(&image);
  histogram.mComputeAll();
  const int bins = histogram.mBins();
  const uint64_t mean = bins > 0 ? histogram.mTotal() / uint64_t(bins) : 0;
  uint32_t levels = 0;
  for (int bin = 0; bin < bins; ++bin) levels += histogram.mCount(bin) > mean ? 1 : 0;
  m_levels = levels;
  m_ceiling = uint32_t(histogram.mHighClipValue(kCeilingFraction));
}

void CCameraControl::mStartAutoExpose(uint32_t first) {
  m_searching = true;
  m_exposureSum = m_levelSum = 0;
  m_summed = 0;
  if (first != 0) m_exposureMs = clamp_exposure(first);
  m_ceiling = 0;
}

void CCameraControl::mAutoExposeStep(uint16_t target, uint32_t longest) {
  if (!m_searching) return;
  const double level = m_ceiling, exposure = m_exposureMs;
  const double tolerance = kToleranceFraction * target;
  const double distance = std::fabs(level - target);
  const float ratio = float(target) / float(std::max(level, 1.0));
  // The proposal before its limits tells a big step; the one within them is
  // taken. An exposure at 1 ms too bright, or at the longest too dark, thus
  // ends the search at once.
  const double wanted = std::nearbyint(double(float(exposure) * ratio));
  const uint32_t proposal = uint32_t(std::max(1.0, std::min(double(longest), wanted)));
  if (distance < tolerance) {
    m_searching = false;
    return;
  }
  if (distance >= kBigStepTolerances * tolerance && wanted != exposure) {
    m_exposureSum = m_levelSum = 0;
    m_summed = 0;
    if ((level > target && exposure <= 1) || (level < target && exposure >= longest)) {
      m_searching = false;
      return;
    }
    mSetExposureTime(proposal);
    return;
  }
  m_exposureSum += float(exposure);
  m_levelSum += float(level);
  ++m_summed;
  if (m_summed >= kMinAveragedPasses &&
      (std::fabs(double(m_levelSum) / m_summed - target) < tolerance || m_summed > kMaxAveragedPasses)) {
    m_exposureMs = clamp_exposure(std::nearbyint(double(m_exposureSum) / m_summed));
    m_searching = false;
    return;
  }
  mSetExposureTime(proposal);
}

bool CCameraControl::mAutoExpose(uint16_t target, uint32_t longest) {
  const uint32_t exposure = m_exposureMs;
  const uint16_t gain = m_gain;
  mNewImage(true);
  try {
    mStartAutoExpose(0);
    while (m_searching) {
      mExposeFrame();
      mMeasureImage(*m_image);
      mAutoExposeStep(target, longest);
    }
  } catch (...) {
    mDropImage();
    throw;
  }
  mDropImage();
  return exposure != m_exposureMs || gain != m_gain;
}

bool CCameraControl::mFocus(uint16_t target, uint32_t longest) {
  // A run ends at the user's Done or close; the next run starts afresh.
  m_stop = false;
  m_focusPanel.reset();
  m_focusPanel = std::make_unique<CCameraFocusPanel>(this, target);
  m_focusPanel->mShow(PNL_OPEN_MODELESS);
  const uint32_t exposure = m_exposureMs;
  const uint16_t gain = m_gain;
  try {
    mNewImage(true);
    m_focusPanel->mShowImage(m_image.get());
    while (!m_stop) {
      skel_poll_events(kPollEvents, 0);
      if (m_stop) break;
      const uint32_t before = m_exposureMs;
      mExposeFrame();
      mMeasureImage(*m_image);
      m_focusPanel->mUpdateControls();
      // An exposure the user typed during the pass waits for the next one.
      if (m_exposureMs == before && m_searching) {
        mAutoExposeStep(target, longest);
        m_focusPanel->mUpdateControls();
      }
    }
  } catch (...) {
    m_focusPanel.reset();
    mDropImage();
    throw;
  }
  m_focusPanel.reset();
  mDropImage();
  return exposure != m_exposureMs || gain != m_gain;
}
