// The bytes of the second model's status page and setup block against a
// reader of their published layouts in Python (cutters/tests/
// veyra_layout_oracle.py): the C++ writers and readers agree with each
// other whatever the offsets, this catches a field at the wrong place, of
// the wrong width or byte order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cutters/veyra_commands.h"
#include "cutters/veyra_setup_block.h"
#include "cutters/veyra_status_page.h"
#include "testing/python_runner.h"
#include "testing/veyra_link_fixture.h"

namespace veyra_sim {
namespace {

std::string oracle(const char* mode, const uint8_t* bytes, size_t length) {
  std::string output, why;
  const std::string input(reinterpret_cast<const char*>(bytes), length);
  const pyrun::RunStatus status =
      pyrun::run(pyrun::source_file("cutters/tests/veyra_layout_oracle.py"), mode, input, &output, &why);
  if (status == pyrun::kUnavailable) return "unavailable: " + why;
  EXPECT_EQ(status, pyrun::kOk) << why;
  return output;
}

class VeyraLayoutOnTheLine : public VeyraLinkFixture {};

TEST_F(VeyraLayoutOnTheLine, TheStatusPageHasItsFieldsWhereTheLayoutSays) {
  if (!pyrun::python_available()) GTEST_SKIP() << "no /usr/bin/python3";
  attach();
  link_.mMoveXYAtSpeed({120, 80}, 100, true);
  link_.mSetZ(25);
  link_.mSendMCode(kVeyraUvLamp, 0);
  link_.mSetHalogen(75);
  link_.mWaitUntilDone(-1, false);
  sim_.mRaise(11, false);
  uint8_t page[kVeyraStatusPageBytes];
  link_.mReadStatusPage(page);
  // Status: ready, absolute, UV lamp, halogen, centimetres. Switches: the
  // gel head, waste acceptable, bottle door closed, rinse empty, not paused.
  EXPECT_EQ(oracle("page", page, sizeof page),
            "x 12.0000\ny 22.6000\nz 2.5000\na 0.0000\nblock 0\ninbuf 2048\nerror 11\nstatus 6166\n"
            "hal_lux 3000\nswitches 59904\nx_enc 0\ny_enc 0\nz_enc 0\nuv_lux 900\nstatus2 0\nfw 2.10 \n");
}

TEST(VeyraLayout, TheSetupBlockHasItsFieldsWhereTheLayoutSays) {
  if (!pyrun::python_available()) GTEST_SKIP() << "no /usr/bin/python3";
  const VeyraCameraRecord camera{"CAM7", -3, {{258, 5}}, {}, {{10, 20}, {30, 40}}};
  uint8_t block[kVeyraSetupBlockBytes];
  veyra_store_camera_record(camera, block);
  EXPECT_EQ(oracle("block", block, sizeof block),
            "serial CAM7\nsetpoint -3\ndark 1 258,5\nsaturated 0\nhot 2 10,20 30,40\n");
}

}  // namespace
}  // namespace veyra_sim
