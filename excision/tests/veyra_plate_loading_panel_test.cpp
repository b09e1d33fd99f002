// The second model's plate loading panel: the positions in use asked in
// order with "< Prev", "Next >" and "Finish", a plate without a barcode, a
// wrong confirmation kept on its position, and the prompt's Done and Cancel.
#include "excision/veyra_plate_loading_panel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "foundation/exceptions.h"
#include "panels/panel_base.h"
#include "platform/headless.h"
#include "platform/surface.h"
#include "shell/install_paths.h"
#include "testing/alert_steps.h"
#include "testing/panel_run.h"
#include "testing/recorded_alerts.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"
#include "testing/window_test_util.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace veyra_loading_test {

// A carrier entry: a plate numbered and named, with a barcode, in use or not.
CAmbrovaPlate entry(uint16_t number, const char* name, const char* barcode, int in_use = 1) {
  // All entries are 96-well plates, so the type text is the same on each position. The use flag is
  // set apart from the number, as a plate needs both to be asked for.
  CAmbrovaPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  plate.mSetPlateNumber(number);
  plate.mSetName(name);
  plate.mSetBarcode(barcode);
  plate.m_inUse = in_use;
  return plate;
}

// Plates at positions 1 and 3 only: position 0 has no plate number and
// position 2 is not in use.
VeyraCarrier two_plates() {
  // The index in the carrier is the position. Position 3 has no barcode, so the sequence ends on a
  // plate that needs no confirmation.
  return {entry(0, "Unnumbered", "X"), entry(1, "Liver A", "BC-0001"), entry(2, "Unused", "", 0),
          entry(3, "Liver B", "")};
}

class VeyraPlateLoading : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    app_set_commands(&alerts_);
    // Saved before the directory is redirected, so that TearDown can put the real paths back for
    // the tests that follow.
    saved_ = install_paths();
    install_paths().fixed_prm_dir = pictures_.root();
    std::filesystem::copy_file(std::string(GV_SOURCE_DIR) + "/data/pictures/carrier.jpg",
                               pictures_.path(CVeyraPlateLoadingPanel::kPictureName));
  }
  void TearDown() override {
    // The panel goes before the panel system and the window fixture it depends on. Tests that open
    // none delete a null pointer, which does nothing.
    delete panel_;
    panel_base_reset();
    // The recorder is a member of this fixture, so it must be unregistered before it is destroyed.
    app_set_commands(nullptr);
    install_paths() = saved_;
    WindowTest::TearDown();
  }
  // Whether each position's corners are drawn in the outline colour on the
  // carrier picture.
  std::vector<bool> outlined() const {
    const pel* picture = panel_find_pel(panel_->mGetRecord(), VPL_PICTURE);
    EXPECT_TRUE(picture && picture->embedded);
    // The expectation above only records a failure and goes on, so the null case has to leave here
    // before the window is read.
    if (!picture || !picture->embedded) return {};
    const plat::Surface s = plat::headless::windowPixels(picture->embedded->win->handle);
    std::vector<bool> drawn;
    for (int position = 0; position < kVeyraCarrierPositions; ++position) {
      // A position counts as outlined only if all of its corners have the colour; one corner
      // missing makes it false.
      bool all = true;
      for (const Imgloc& corner : CVeyraPlateLoadingPanel::sOutline(position))
        all = all && s.pixel(corner.x, corner.y, plat::defaultPalette()) == wtest::tagColor(kOutlineColour);
      drawn.push_back(all);
    }
    return drawn;
  }
  // Opened modeless, so the call returns and the test can drive the panel; pending drawing is
  // settled before anything is read.
  void open(const VeyraCarrier& carrier) {
    panel_ = new CVeyraPlateLoadingPanel(nullptr, carrier);
    panel_->mShow(PNL_OPEN_MODELESS);
    settle();
  }
  void press(int32_t ident) { ptest::deliver(panel_->mGetRecord(), CE_ACTION, ident); }
  // Setting the text does not by itself tell the panel, so the event is delivered afterwards.
  // CE_CHARACTER stands for typing and CE_TEXT_RETURN for committing the entry.
  void confirm(const char* text, int32_t kind = CE_CHARACTER) {
    pel* input = panel_find_pel(panel_->mGetRecord(), VPL_CONFIRM);
    ASSERT_NE(input, nullptr);
    input->mSetText(text);
    ptest::deliver(panel_->mGetRecord(), kind, VPL_CONFIRM);
  }
  std::string text(int32_t ident) const {
    const pel* e = panel_find_pel(panel_->mGetRecord(), ident);
    // A missing element and one without text both read as empty.
    return e && e->text ? e->text : "";
  }
  // What the panel shows and offers on one position.
  struct Shown {
    int position;
    std::string instruction, barcode;
    bool barcode_on, prev_on, next_shown, finish_shown, finish_on;
    // Comparing the whole state at once also catches a control that changed when it should not
    // have.
    bool operator==(const Shown&) const = default;
  };
  Shown shown() const {
    return {panel_->mCurrentPosition(),      text(VPL_INSTRUCTION),
            text(VPL_BARCODE),               panel_->mIsEnabled(VPL_CONFIRM),
            panel_->mIsEnabled(VPL_PREV),    panel_->mIsControlShown(VPL_NEXT),
            panel_->mIsControlShown(VPL_FINISH), panel_->mIsEnabled(VPL_FINISH)};
  }

  static constexpr int kOutlineColour = 206;
  TempDir pictures_;
  InstallPaths saved_;
  gvtest::RecordedAlerts alerts_;
  CVeyraPlateLoadingPanel* panel_ = nullptr;
};

// The recorder's entry for this alert is the text followed by a bar.
const std::string kMismatch = std::string(CVeyraPlateLoadingPanel::kMismatchText) + "|";

TEST_F(VeyraPlateLoading, PositionsInUseAreAskedInOrderAndAWrongConfirmationStays) {
  open(two_plates());
  EXPECT_EQ(panel_->mPositionsToLoad(), (std::vector<int>{1, 3}));
  EXPECT_EQ(text(VPL_FINISH), "Finish");
  EXPECT_EQ(panel_->mGetRecord()->title.value_or(""), "Load Plates on Cutter");
  // The first position in use: no way back, Next in place of Finish, and the hidden Finish
  // disabled until the barcode is confirmed.
  const Shown back_right = {1,     "Load 'Liver A' into the back right position.", "BC-0001", true, false, true,
                            false, false};
  // The last position: with no barcode to confirm, the entry field is off and Finish is on at
  // once.
  const Shown back_left = {3, "Load 'Liver B' into the back left position.", "", false, true, false, true, true};
  struct Step {
    const char* name;
    const char* typed;  // nullptr: nothing typed
    int32_t pressed;
    Shown after;
    bool mismatch;
  };
  Shown typed_right = back_right;
  typed_right.finish_on = true;  // hidden, but the barcode is confirmed
  // The steps run on one panel, each starting from the state the one before left, so their order
  // matters.
  const std::vector<Step> steps = {
      {"a wrong confirmation", "BC-0002", VPL_NEXT, back_right, true},
      {"a confirmation of another case", "bc-0001", VPL_NEXT, back_right, true},
      {"the right one", "BC-0001", VPL_NEXT, back_left, false},
      {"back without a check", nullptr, VPL_PREV, back_right, false},
      {"the confirmation was emptied", nullptr, VPL_NEXT, back_right, true},
      {"typed again", "BC-0001", 0, typed_right, false},
      {"on again", nullptr, VPL_NEXT, back_left, false},
  };
  EXPECT_EQ(shown(), back_right);
  // The confirmation stays on a refused step and is emptied on a move.
  std::string typed;
  // Typing alone raises no alert; each mismatch comes from pressing Next, so one wrong entry gives
  // exactly one alert.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    alerts_.alerts.clear();
    const int before = panel_->mCurrentPosition();
    if (step.typed) confirm(step.typed);
    // An ident of 0 means that no button is pressed in this step.
    if (step.pressed) press(step.pressed);
    EXPECT_EQ(shown(), step.after);
    EXPECT_EQ(alerts_.alerts, step.mismatch ? std::vector<std::string>{kMismatch} : std::vector<std::string>{});
    if (step.typed) typed = step.typed;
    // Any change of position empties the field, also going back; that is why Next is refused after
    // Prev until the barcode is typed again.
    if (panel_->mCurrentPosition() != before) typed.clear();
    EXPECT_EQ(text(VPL_CONFIRM), typed);
  }
  EXPECT_EQ(text(VPL_TYPE), "96 wells");
}

// With a single position in use the panel is first and last at once, so the button reads "Done".
// Committing the entry checks it right away, without a button.
TEST_F(VeyraPlateLoading, ACommittedConfirmationIsCheckedOnlyWhenThePlateHasABarcode) {
  open({entry(0, "", ""), entry(0, "", ""), entry(7, "Kidney", "K-7"), entry(0, "", "")});
  EXPECT_EQ(text(VPL_FINISH), "Done");
  EXPECT_EQ(panel_->mCurrentPosition(), 2);
  EXPECT_EQ(text(VPL_INSTRUCTION), "Load 'Kidney' into the front left position.");
  EXPECT_FALSE(panel_->mIsEnabled(VPL_FINISH));
  confirm("K-8", CE_TEXT_RETURN);
  EXPECT_EQ(alerts_.alerts, std::vector<std::string>{kMismatch});
  // A refused entry leaves the button off, so the panel cannot be finished with the wrong plate.
  EXPECT_FALSE(panel_->mIsEnabled(VPL_FINISH));
  alerts_.alerts.clear();
  confirm("K-7", CE_TEXT_RETURN);
  EXPECT_TRUE(alerts_.alerts.empty());
  EXPECT_TRUE(panel_->mIsEnabled(VPL_FINISH));
}

TEST_F(VeyraPlateLoading, TheCarrierPictureOutlinesTheCurrentPositionOnly) {
  open(two_plates());
  const pel* picture = panel_find_pel(panel_->mGetRecord(), VPL_PICTURE);
  ASSERT_NE(picture, nullptr);
  int width = 0, height = 0;
  panel_->mGetControlWindowSize(VPL_PICTURE, &width, &height);
  EXPECT_EQ(width, 270) << "the picture's own size";
  EXPECT_EQ(height, 215);
  EXPECT_EQ(outlined(), (std::vector<bool>{false, true, false, false}));
  confirm("BC-0001");
  press(VPL_NEXT);
  // The picture is redrawn after the move, so the pixels are read only once the window has
  // settled.
  settle();
  EXPECT_EQ(outlined(), (std::vector<bool>{false, false, false, true}));
}

// Positions run from 0 to 3; one below and one above give "n.a." instead of reading outside the
// names.
TEST_F(VeyraPlateLoading, PositionNames) {
  const std::vector<std::string> names = {veyra_carrier_position_name(-1), veyra_carrier_position_name(0),
                                          veyra_carrier_position_name(1), veyra_carrier_position_name(2),
                                          veyra_carrier_position_name(3), veyra_carrier_position_name(4)};
  EXPECT_EQ(names, (std::vector<std::string>{"n.a.", "front right", "back right", "front left", "back left", "n.a."}));
}

// The prompt runs the panel modally: Done returns, Cancel throws.
TEST_F(VeyraPlateLoading, ThePromptReturnsOnDoneAndThrowsOnCancel) {
  // No barcode, so Done can be clicked as soon as the panel is up.
  const VeyraCarrier one = {entry(4, "Brain", ""), entry(0, "", ""), entry(0, "", ""), entry(0, "", "")};
  std::string title;
  // Set up before the prompt, which blocks until the panel closes. The title is taken inside the
  // step because the panel is gone once the prompt returns.
  atest::once_running([&title] {
    if (pnl* p = atest::top_panel()) title = p->title.value_or("");
    plat::headless::click(atest::middle_of(VPL_FINISH));
  });
  EXPECT_NO_THROW(veyra_prompt_plate_load(nullptr, one, nullptr));
  EXPECT_EQ(title, "Load Plate on Cutter");
  // Cancel leaves the prompt by CTLCanceledException, so a caller does not go on as if the plate
  // were loaded.
  atest::click_then(VPL_CANCEL);
  EXPECT_THROW(veyra_prompt_plate_load(nullptr, one, nullptr), CTLCanceledException);
  // Nothing to load: nothing asked.
  const VeyraCarrier none = {entry(0, "", ""), entry(1, "Off", "", 0), entry(0, "", ""), entry(0, "", "")};
  // One entry has no number and the other is not in use, so the prompt returns without a panel; no
  // click is prepared here that could close one.
  EXPECT_NO_THROW(veyra_prompt_plate_load(nullptr, none, nullptr));
  EXPECT_TRUE(alerts_.alerts.empty());
}

}  // namespace veyra_loading_test
