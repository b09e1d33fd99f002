// A scan test with the image processing installed as the program installs
// it, and taken out again.
#pragma once

#include "imaging/imaging_install.h"
#include "workset/services/scan_services.h"
#include "workset/tests/scan_fixture.h"

namespace imagingtest {

class ImagingScanTest : public scantest::ScanTest {
 protected:
  void SetUp() override {
    ScanTest::SetUp();
    imaging_install_services();
  }
  void TearDown() override {
    ws_set_imaging_services(nullptr);
    ScanTest::TearDown();
  }
};

}  // namespace imagingtest
