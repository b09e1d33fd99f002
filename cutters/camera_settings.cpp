// The camera settings a cutter keeps in its calibration: the gain and the
// exposure the camera control starts from, stored after a focus run or an
// exposure search found others, and the question after focusing whether
// the camera was touched in a way that spoils the calibration.
#include <cstdint>
#include <memory>

#include "cutters/camera_control.h"
#include "cutters/spot_cutter_base.h"
#include "cutters/spot_cutter_calibration.h"
#include "panels/alert_panel.h"

namespace {

constexpr const char* kSettingsChangedQuestion = "Did you change the camera position, focus, aperture, or filter?";
constexpr const char* kSettingsChangedDetail =
    "These all affect the calibration and you will have to recalibrate the cutter\n"
    "if any of them were changed.";
// The buttons of the yes/no question, No the default.
constexpr int kYes = 0, kNo = 1;

}  // namespace

void CSpotCutterBase::mApplyCameraSettings() {
  CCameraControl* camera = mCameraControl();
  const CSpotCutterCalibration* calibration = mCalibration();
  if (!camera || !calibration) return;
  const SpotCutterCalibrationRecord& record = calibration->mRecord();
  // A setting never stored (or not usable) leaves the control's own.
  if (record.m_cameraGain <= 0 || record.m_cameraExposure <= 0) return;
  camera->mSetGain(uint16_t(record.m_cameraGain));
  camera->mSetExposureTime(uint32_t(record.m_cameraExposure));
}

void CSpotCutterBase::mStoreCameraSettings() {
  CCameraControl* camera = mCameraControl();
  if (!camera || camera->mGetGain() == 0 || camera->mGetExposureTime() == 0) return;
  // Without a calibration of its own the cutter stores them in what is
  // saved, through one read for the purpose.
  std::unique_ptr<CSpotCutterCalibration> read;
  CSpotCutterCalibration* calibration = mCalibration();
  if (!calibration) {
    read = std::make_unique<CSpotCutterCalibration>(this);
    calibration = read.get();
  }
  calibration->mRecord().m_cameraGain = camera->mGetGain();
  calibration->mRecord().m_cameraExposure = int32_t(camera->mGetExposureTime());
  // The settings are no part of what the calibration measured: a dated
  // calibration stays dated, and the question after focusing is the
  // user's to answer.
  calibration->mSaveKeepingDate();
}

void CSpotCutterBase::mConfirmSettingsChange() {
  if (!mIsCalibrated()) return;
  if (alert_query_yes_no(kSettingsChangedQuestion, kSettingsChangedDetail, kNo, nullptr) == kYes) mClearCalibration();
}
