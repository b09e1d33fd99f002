/*
 * Supplies the camera parts that do not depend on a model: text from fixed-size fields, a default
 * serial number, and a watch whose constructor fixes a deadline that later poll statuses are
 * checked against.
 */
#include "cutters/camera.h"

#include <cstring>

#include "cutters/cutter_clock.h"

namespace {

constexpr const char* kNoSerialNumber = "n.a.";

}  // namespace

std::string camera_field_text(const char* field, size_t size) { return std::string(field, strnlen(field, size)); }

CCamera::~CCamera() = default;

std::string CCamera::mGetSerialNumber() { return kNoSerialNumber; }

// The sum is taken in double, so a very long exposure cannot wrap 32 bits.
CCameraExposureWatch::CCameraExposureWatch(uint32_t exposureMs)
    : deadlineMs(cutter_now_ms() + cutter_scaled_ms(double(exposureMs) + double(kReadoutAllowanceMs))) {}

bool CCameraExposureWatch::mImageComplete(CCamera& camera, int status) {
  if (status == CCamera::kPollComplete) return true;
  if (status == CCamera::kPollFailed) throw CTLCameraException("Camera readout failed.");
  // Tested after the status, so an image that completes past the deadline still counts.
  if (cutter_now_ms() >= deadlineMs) {
    try {
      camera.mAbortExposure();
    } catch (const CTLException&) {
      // The camera is given up; its own failure to stop says nothing more.
    }
    throw CTLCameraException("Camera did not finish the exposure.");
  }
  return false;
}

double CCameraExposureWatch::mProgressFraction(uint32_t progressBytes, uint32_t byteCount) {
  return byteCount == 0 ? 0.0 : double(progressBytes) / double(byteCount);
}
