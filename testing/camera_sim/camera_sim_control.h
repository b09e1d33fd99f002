// A test's hold on a camera stand-in: the same file the program loads, so
// that the test sets it up, reads its record of calls and asks for the
// image it renders.
#pragma once
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/shared_library.h"
#include "testing/camera_sim/camera_sim.h"

class CameraSimControl {
 public:
  explicit CameraSimControl(const std::string& path) {
    if (!library_.mOpen(path)) throw std::runtime_error("cannot load the stand-in " + library_.mError);
    setup_ = library_.mFunction<CameraSimSetupCall>(kCameraSimSetup);
    change_ = library_.mFunction<CameraSimChangeCall>(kCameraSimChange);
    record_ = library_.mFunction<CameraSimRecordCall>(kCameraSimRecord);
    render_ = library_.mFunction<CameraSimRenderCall>(kCameraSimRender);
    if (!setup_ || !change_ || !record_ || !render_) throw std::runtime_error("the stand-in lacks its control calls");
  }

  // Replaces the stand-in's setup and forgets its record.
  void setup(const CameraSimSetup& s) const { setup_(&s); }
  // Hands the stand-in back to the stage scene (as in a process no test
  // sets up).
  void release() const { setup_(nullptr); }
  // Replaces the setup, keeping the record and the device's state.
  void change(const CameraSimSetup& s) const { change_(&s); }
  // The calls heard since the last setup.
  std::vector<std::string> record() const {
    std::vector<std::string> lines;
    std::istringstream in(record_());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::vector<uint16_t> render(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint16_t hbin,
                               uint16_t vbin, uint32_t exposureMs, bool openShutter) const {
    std::vector<uint16_t> pixels(size_t(width) * height);
    render_(left, top, width, height, hbin, vbin, exposureMs, openShutter, pixels.data());
    return pixels;
  }

 private:
  plat::SharedLibrary library_;
  CameraSimSetupCall setup_ = nullptr;
  CameraSimChangeCall change_ = nullptr;
  CameraSimRecordCall record_ = nullptr;
  CameraSimRenderCall render_ = nullptr;
};
