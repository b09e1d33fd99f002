// A camera in the test's own process that images the simulated stage
// (testing/cutter_scene.h), for the tests of what drives a camera: it
// records every call, answers "exposing" for a number of polls and then
// writes the stage's image, or the flat images of a script (one value a
// frame) when a test wants given levels. Faults: a camera that never
// finishes the exposure and one whose readout fails.
#pragma once
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "cutters/camera.h"
#include "foundation/exceptions.h"
#include "testing/cutter_scene.h"

namespace gvtest {

class SceneCamera : public CCamera {
 public:
  explicit SceneCamera(const CutterScene& scene, int sensor = 0) : scene_(scene), sensor_(sensor) {}
  ~SceneCamera() override {
    if (deleted) ++*deleted;
  }
  int* deleted = nullptr;  // counts the camera's deletion

  // What the test sets.
  int polls_exposing = 2;          // polls that answer 1 before the image
  bool never_completes = false;    // every poll answers 1
  bool readout_fails = false;      // the last poll answers 4
  bool open_fails = false;
  std::deque<uint16_t> flat_values;  // the next frames' values (the stage when empty)
  std::function<void()> on_poll;     // time passing for the camera, say

  // What it was asked.
  std::vector<std::string> calls;
  std::vector<uint32_t> exposures;  // each started exposure's time
  SceneExposure last;
  bool open = false;

  void mOpen() override {
    calls.push_back("open");
    if (open_fails) throw CTLCameraException("Camera did not open.");
    open = true;
  }
  void mClose() override {
    calls.push_back("close");
    open = false;
  }
  uint16_t mGetWidth() override { return uint16_t(sensor().width); }
  uint16_t mGetHeight() override { return uint16_t(sensor().height); }
  int16_t mGetSpeedCount() override { return 1; }
  void mSetSpeed(int16_t) override {}
  int16_t mGetSpeed() override { return 0; }
  int32_t mGetReadoutRate() override { return 1; }
  int16_t mGetBitDepth() override { return int16_t(sensor().bits); }
  int16_t mGetMaxGain() override { return 1; }
  int16_t mGetGain() override { return gain_; }
  void mSetGain(int16_t gain) override {
    calls.push_back("gain " + std::to_string(gain));
    gain_ = gain;
  }
  std::string mGetModelName() override { return sensor().model; }
  std::string mGetSerialNumber() override { return sensor().serial; }
  bool mIsCooled() override { return true; }
  void mSetTemperature(int16_t degrees) override { setpoint_ = degrees; }
  int16_t mGetTemperature() override { return int16_t(scene_.ambient_c); }
  int16_t mGetTemperatureSetpoint() override { return setpoint_; }
  void mGetTemperatureRange(int16_t& high, int16_t& low) override {
    high = 25;
    low = -25;
  }
  void mSetupExposure(uint32_t ms, bool shutter, uint16_t left, uint16_t top, uint16_t width, uint16_t height,
                      uint16_t bin_x, uint16_t bin_y, uint32_t& bytes) override {
    calls.push_back("setup " + std::to_string(ms) + (shutter ? " open " : " closed ") + std::to_string(left) + "," +
                    std::to_string(top) + " " + std::to_string(width) + "x" + std::to_string(height));
    last = SceneExposure{};
    last.sensor = sensor_;
    last.exposure_ms = ms;
    last.shutter_open = shutter;
    last.left = left;
    last.top = top;
    last.width = width;
    last.height = height;
    last.bin_x = bin_x;
    last.bin_y = bin_y;
    last.temperature_c = scene_.ambient_c;
    last.frame = frames_++;
    bytes = uint32_t(width / bin_x) * uint32_t(height / bin_y) * 2u;
  }
  void mStartExposure(uint16_t* buffer) override {
    calls.push_back("start");
    exposures.push_back(last.exposure_ms);
    buffer_ = buffer;
    polls_ = 0;
    exposing_ = true;
  }
  void mAbortExposure() override {
    calls.push_back("abort");
    exposing_ = false;
  }
  int mPollAndRead(uint32_t& progress) override {
    if (on_poll) on_poll();
    if (!exposing_) return kPollIdle;
    if (never_completes || polls_++ < polls_exposing) return kPollExposing;
    exposing_ = false;
    const size_t count = size_t(last.width / last.bin_x) * size_t(last.height / last.bin_y);
    progress = uint32_t(count * 2);
    if (readout_fails) {
      progress /= 2;
      return kPollFailed;
    }
    if (!flat_values.empty()) {
      std::fill(buffer_, buffer_ + count, flat_values.front());
      flat_values.pop_front();
    } else {
      const std::vector<uint16_t> image = renderCutterScene(scene_, last);
      std::copy(image.begin(), image.end(), buffer_);
    }
    return kPollComplete;
  }

 private:
  const SceneSensor& sensor() const { return scene_.sensors[size_t(sensor_)]; }
  CutterScene scene_;
  int sensor_;
  int16_t gain_ = 1;
  int16_t setpoint_ = 0;
  uint16_t* buffer_ = nullptr;
  int polls_ = 0;
  uint64_t frames_ = 0;
  bool exposing_ = false;
};

}  // namespace gvtest
