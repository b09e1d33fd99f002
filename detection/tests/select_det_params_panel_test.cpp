// The choice of a parameter set for an experiment's gels, run modally as
// the experiment's panels run it: the wizard unless a name is current, a
// set saved in the data directory loaded by name, another experiment's set,
// and a name with no set behind it refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "detection/select_det_params_panel.h"
#include "detection/tests/spot_tools_fixture.h"
#include "panels/text_fields.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/temp_dir.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// Stands in for the experiment's services: the data directory is the test's own folder, and
// picking from another experiment always succeeds with the set in other.
struct SdpExperiment : DetExperimentServices {
  std::string folder;
  DetectionParameters other;
  std::string mDataDirectory(MatchSet* e) override { return e ? folder : ""; }
  bool mPickExperimentParameters(const PlacementDesc*, DetectionParameters* set, std::string* name) override {
    *set = other;
    *name = "from another";
    return true;
  }
};

// The panel with its controls worked in order once it opens.
struct SdpClicking : SelectDetParamsPanel {
  std::vector<int32_t> clicks;
  SdpClicking(MatchSet* e, std::vector<int32_t> c) : SelectDetParamsPanel(e, "gel A\ngel B\n"), clicks(std::move(c)) {}
  void mAfterOpen() override {
    SelectDetParamsPanel::mAfterOpen();
    // The events are pushed while the panel opens and handled in order by its modal run. The list
    // has to end with a button that closes the panel, or mRunModal would not return.
    for (int32_t id : clicks) {
      if (id == SDP_USE_SAVED || id == SDP_USE_WIZARD) mSetChecked(id, true);
      panel_push_event(mGetRecord(), CE_ACTION, nullptr, 0, id, 0);
    }
  }
};

class SelectDetParams : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    textfield_install_hooks();
    experiment.folder = dir.root();
    det_set_experiment_services(&experiment);
    // The tests hand default parameters to mSetCurrent and compare the result with saved, so these
    // values must not be the defaults, or a set that was not loaded would pass.
    saved.sensitivity = 6.5f;
    saved.size_scale = 4;
    std::string error;
    ASSERT_TRUE(saved.mSaveFile(dir.path("faint.sdx"), &error)) << error;
    ASSERT_TRUE(DetectionParameters().mSaveFile(dir.path("basic.sdx"), &error)) << error;
    dir.write("notes.txt", "not a set");
    experiment.other.sensitivity = 42;
  }
  void TearDown() override {
    // The services pointer is global and refers to a member of this fixture, so it is cleared
    // before that member goes.
    det_set_experiment_services(nullptr);
    PanelTest::TearDown();
  }
  // Not a real MatchSet: the address serves as a handle that the services above test for null, and
  // nothing may read through it.
  MatchSet* mset() { return reinterpret_cast<MatchSet*>(&experiment); }
  TempDir dir{"select_det_params"};
  SdpExperiment experiment;
  DetectionParameters saved;
  sptest::Dialogs dialogs;
};

TEST_F(SelectDetParams, WithoutANameTheWizardIsChosen) {
  SdpClicking panel(mset(), {SDP_OK});
  panel.mSetCurrent(DetectionParameters(), "");
  EXPECT_EQ(panel.mRunModal(0), SDP_RESULT_OK);
  EXPECT_TRUE(panel.mWizardChosen());
  // The names come without their extension and in alphabetical order, though faint was written
  // first; notes.txt is left out.
  EXPECT_EQ(panel.mSavedSets(), (std::vector<std::string>{"basic", "faint"}));
}

TEST_F(SelectDetParams, ANamedSetIsLoadedFromTheDataDirectory) {
  SdpClicking panel(mset(), {SDP_OK});
  panel.mSetCurrent(DetectionParameters(), "faint");
  EXPECT_EQ(panel.mRunModal(0), SDP_RESULT_OK);
  EXPECT_FALSE(panel.mWizardChosen());
  EXPECT_EQ(panel.mGetParameterName(), "faint");
  EXPECT_EQ(panel.mGetParameters(), saved);
}

// Return presses OK, the default button, whichever choice is on.
TEST_F(SelectDetParams, ReturnPressesOk) {
  for (const char* name : {"faint", ""}) {
    SCOPED_TRACE(name);
    SelectDetParamsPanel panel(mset(), "gel A\n");
    panel.mSetCurrent(DetectionParameters(), name);
    // Arranged beforehand, because mRunModal does not return until the panel closes.
    atest::key_once_running(plat::vk::Return);
    EXPECT_EQ(panel.mRunModal(0), SDP_RESULT_OK);
    EXPECT_EQ(panel.mWizardChosen(), *name == '\0');
    if (*name) {
      EXPECT_EQ(panel.mGetParameters(), saved);
    }
  }
}

TEST_F(SelectDetParams, ANameWithoutASetIsRefusedAndAnotherExperimentsSetIsTaken) {
  {
    // The refused OK leaves the panel open, so the Cancel after it is what ends the modal run.
    SdpClicking panel(mset(), {SDP_OK, SDP_CANCEL});
    panel.mSetCurrent(DetectionParameters(), "gone");
    EXPECT_EQ(panel.mRunModal(0), PANEL_RESULT_CLOSED);
    ASSERT_EQ(dialogs.alerts.size(), 1u);
    EXPECT_NE(dialogs.alerts[0].find(dir.path("gone.sdx")), std::string::npos) << dialogs.alerts[0];
  }
  SdpClicking panel(mset(), {SDP_OTHER_EXPERIMENT, SDP_OK});
  panel.mSetCurrent(DetectionParameters(), "");
  EXPECT_EQ(panel.mRunModal(0), SDP_RESULT_OK);
  EXPECT_FALSE(panel.mWizardChosen());
  // No file of this name is in the data directory; the set comes from the service, and OK accepts
  // it all the same.
  EXPECT_EQ(panel.mGetParameterName(), "from another");
  EXPECT_EQ(panel.mGetParameters(), experiment.other);
}

}  // namespace
