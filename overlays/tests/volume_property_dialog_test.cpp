// "Volume Properties" on a volume of a shown scan: a Standard's new
// concentration and an Unknown made a Standard, each one entry; texts that
// are no concentration (words, 0, negatives, infinities and numbers past
// the doubles) refused with the dialog kept open and the volume as it was;
// Cancel after "Use Auto Label" gives the user's label back.
#include "overlays/volumes/volume_property_dialog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "overlays/overlay_record.h"
#include "overlays/text_overlay.h"
#include "overlays/volume_overlay.h"
#include "shell/text_inputs.h"
#include "testing/shown_volumes.h"
#include "window/panels/panel_lifecycle.h"

namespace {

// The dialog pressed through a script of buttons: a text typed into the
// concentration before a button is pressed, a radio button turned on as a
// click turns it on, and what the test looks at before each press.
class ScriptedDialog : public CVolumePropertyDialog {
 public:
  // One press of the script. A null concentration leaves the text alone, while "" empties it; kind
  // is the event sent, by default a button's action.
  struct Step {
    int32_t ident;
    const char* concentration = nullptr;
    int32_t kind = CE_ACTION;
  };
  // The window is dereferenced for its gc before the base constructor runs, so it must not be null
  // here. The null cases at the end build the base class directly.
  ScriptedDialog(CVolumeOverlay* v, Gvrwin* w, std::vector<Step> s)
      : CVolumePropertyDialog(v, w, w->gc), steps(std::move(s)) {}
  // Queues the whole script at once when the dialog opens; mPreEvent then prepares each step just
  // before its event is handled.
  void mAfterOpen() override {
    for (const Step& s : steps) panel_push_event(mGetRecord(), s.kind, nullptr, 0, s.ident, 0);
  }
  // Works in a fixed order: record the text the step finds, let the test look, then type the
  // step's text and turn its radio button on. So shown_before[i] shows what step i-1 left behind.
  void mPreEvent(ControlEvent& event, PlacementDesc&) override {
    // Events are matched to the script in order and by ident alone. Any other event passes without
    // using up a step.
    if (next >= steps.size() || event.ident != steps[next].ident) return;
    char shown[64] = "";
    shell_input_take(this, VPD_CONCENTRATION, shown, int(sizeof shown));
    shown_before.push_back(shown);
    if (before) before(event.ident);
    if (steps[next].concentration) shell_input_show(this, VPD_CONCENTRATION, steps[next].concentration);
    // Relies on the radio buttons' idents being consecutive from VPD_UNKNOWN to VPD_BACKGROUND.
    if (event.ident >= VPD_UNKNOWN && event.ident <= VPD_BACKGROUND) mSetChecked(event.ident, true);
    ++next;
  }
  std::vector<Step> steps;
  // Index of the step awaited. It equals steps.size() once the whole script has been reached,
  // which the tests check to prove that no press was lost.
  size_t next = 0;
  std::vector<std::string> shown_before;
  std::function<void(int32_t)> before;
};

class VolumeProperties : public gvtest::ShownVolumesTest {
 protected:
  void SetUp() override {
    ShownVolumesTest::SetUp();
    // A flat scan: each of its 64 x 48 pixels holds 100.
    show(std::vector<uint16_t>(size_t(kWidth) * kHeight, 100), kWidth, kHeight);
  }
  std::vector<std::string> alertTexts() const {
    std::vector<std::string> out;
    for (const auto& a : commands.alerts) out.push_back(a.message);
    return out;
  }
  static constexpr int kWidth = 64, kHeight = 48;
};

TEST_F(VolumeProperties, AConcentrationOrATypeSetIsOneEntry) {
  struct Case {
    const char* name;
    int32_t type;
    double concentration;
    std::vector<ScriptedDialog::Step> steps;
    // The lines of the one entry expected; empty means that no entry at all is expected.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"a Standard from 2 to 3", VOLUME_TYPE_STANDARD, 2, {{VPD_OK, "3"}},
       {"Concentration changed from '2.0000000000' to '3.0000000000'", "Volume Label: Std1"}},
      {"an Unknown made a Standard of 4", VOLUME_TYPE_UNKNOWN, -1, {{VPD_STANDARD}, {VPD_OK, "4"}},
       {"Type changed from 'Unknown' to 'Standard'", "Concentration: 4.0000000000", "Volume Label: Std1"}},
      {"a Standard made a Background", VOLUME_TYPE_STANDARD, 2, {{VPD_BACKGROUND}, {VPD_OK}},
       {"Type changed from 'Standard' to 'Background'", "Volume Label: B1"}},
      {"a Standard left as it was", VOLUME_TYPE_STANDARD, 2, {{VPD_OK}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries pile up in the fixture, so those of the case before must go first.
    entries.properties.clear();
    CVolumeOverlay* v = rectVolume(5, 5, 20, 15, c.type, c.concentration);
    ASSERT_NE(v, nullptr);
    ScriptedDialog dialog(v, window, c.steps);
    EXPECT_EQ(dialog.mRunModal(0), 0);
    EXPECT_EQ(dialog.next, c.steps.size());
    // A case with lines wants one entry holding them all. One without wants an empty list, not a
    // list with an empty entry.
    const std::vector<std::vector<std::string>> want =
        c.lines.empty() ? std::vector<std::vector<std::string>>{} : std::vector<std::vector<std::string>>{c.lines};
    EXPECT_EQ(entries.properties, want);
    EXPECT_TRUE(alertTexts().empty());
    // Frees the label's number: with the first Standard still there, the next case's would not be
    // Std1.
    delete v;
  }
}

TEST_F(VolumeProperties, ATextThatIsNoConcentrationIsRefusedAndChangesNothing) {
  CVolumeOverlay* v = rectVolume(5, 5, 20, 15);
  ASSERT_NE(v, nullptr);
  // "1e999" overflows a double and "2x" starts with a good number, so neither a range check nor a
  // parse of the leading digits is enough. All texts share one volume, so each refusal must leave
  // it untouched for the next.
  for (const char* text : {"abc", "0", "-1", "inf", "nan", "1e999", "2x", ""}) {
    SCOPED_TRACE(std::string("\"") + text + "\"");
    commands.alerts.clear();
    // Standard is pressed first so that OK needs a concentration; Cancel then ends the modal run
    // that the refused OK left open.
    ScriptedDialog dialog(v, window, {{VPD_STANDARD}, {VPD_OK, text}, {VPD_CANCEL}});
    EXPECT_EQ(dialog.mRunModal(0), PANEL_RESULT_CLOSED);
    // OK kept the dialog open: Cancel came after it.
    ASSERT_EQ(dialog.next, 3u);
    EXPECT_EQ(alertTexts(), std::vector<std::string>{kVpdConcentrationAlert});
    // The text went back to the concentration it had, none.
    EXPECT_EQ(dialog.shown_before[2], "");
    // Standard was chosen only in the dialog; the volume's type, its label and the manager's count
    // of standards must not have followed.
    EXPECT_EQ(v->mGetType(), VOLUME_TYPE_UNKNOWN);
    EXPECT_EQ(v->mGetConcentration(), kVolumeNoConcentration);
    EXPECT_EQ(manager->mStandardCount(), 0);
    EXPECT_EQ(v->mGetLabel(), "U1");
    EXPECT_TRUE(entries.properties.empty());
  }
}

TEST_F(VolumeProperties, ReturnInTheConcentrationChecksItAndTakesAGoodOne) {
  CVolumeOverlay* v = rectVolume(5, 5, 20, 15, VOLUME_TYPE_STANDARD, 2);
  ASSERT_NE(v, nullptr);
  // The first two steps share an ident, so only their order tells them apart: "inf" goes with the
  // first Return and "5" with the second.
  ScriptedDialog dialog(v, window,
                        {{VPD_CONCENTRATION, "inf", CE_TEXT_RETURN}, {VPD_CONCENTRATION, "5", CE_TEXT_RETURN},
                         {VPD_CANCEL}});
  EXPECT_EQ(dialog.mRunModal(0), PANEL_RESULT_CLOSED);
  EXPECT_EQ(dialog.next, 3u);
  EXPECT_EQ(alertTexts(), std::vector<std::string>{kVpdConcentrationAlert});
  // The refused text went back to 2; the good one is the dialog's, not yet
  // the volume's.
  EXPECT_EQ(dialog.shown_before[1], "2.0000000000");
  EXPECT_EQ(dialog.mConcentration(), 5);
  EXPECT_EQ(v->mGetConcentration(), 2);
}

TEST_F(VolumeProperties, TheDialogShowsTheVolumeAsItIs) {
  struct Case {
    int32_t type;
    double concentration;
    const char* shown;
    bool input_on;
  } cases[] = {
      {VOLUME_TYPE_STANDARD, 2.5, "2.5000000000", true},
      {VOLUME_TYPE_BACKGROUND, -1, "", false},
      {VOLUME_TYPE_UNKNOWN, -1, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CVolumeOverlay* v = rectVolume(5, 5, 20, 15, c.type, c.concentration);
    ASSERT_NE(v, nullptr);
    ScriptedDialog dialog(v, window, {{VPD_CANCEL}});
    // Both start at the wrong answer, so the checks below fail if the callback never runs.
    bool input_on = !c.input_on, radio_on = false;
    dialog.before = [&](int32_t) {
      input_on = dialog.mIsEnabled(VPD_CONCENTRATION);
      // Holds only while the radio idents follow the order of the type values, with
      // VOLUME_TYPE_UNKNOWN as 0.
      radio_on = dialog.mIsChecked(VPD_UNKNOWN + c.type);
    };
    EXPECT_EQ(dialog.mRunModal(0), PANEL_RESULT_CLOSED);
    ASSERT_EQ(dialog.shown_before.size(), 1u);
    EXPECT_EQ(dialog.shown_before[0], c.shown);
    EXPECT_EQ(input_on, c.input_on);
    EXPECT_TRUE(radio_on);
    EXPECT_EQ(dialog.mGetRecord()->title.value_or(""), "Volume Properties");
    delete v;
  }
}

TEST_F(VolumeProperties, CancelAfterUseAutoLabelGivesTheUsersLabelBack) {
  manager->mSetShowLabels(true);
  CVolumeOverlay* v = rectVolume(5, 5, 30, 25);
  ASSERT_NE(v, nullptr);
  v->mEnsureLabel(true, window->gc);
  ASSERT_NE(v->mLabelOverlay(), nullptr);
  // The user's own label, bold and larger than the automatic one.
  OverTextRun mine;
  mine.string = "Mine";
  mine.fontSize = 20;
  mine.isBold = 1;
  mine.color = kVolumeLabelColour;
  // The text is set on the overlay, then read into a record and applied from it, so the volume
  // itself holds "Mine". The record stays as the reference for the comparison after Cancel.
  v->mLabelOverlay()->mSetText(mine);
  v->mSetUserLabel(true);
  OverlaySave record;
  ASSERT_TRUE(v->mDescribeLabel(record));
  v->mSetLabelFromRecord(record, window);
  ASSERT_EQ(v->mGetLabel(), "Mine");

  ScriptedDialog dialog(v, window, {{VPD_USE_AUTO_LABEL}, {VPD_CANCEL}});
  std::string label_after_auto;
  bool auto_enabled_after = true;
  dialog.before = [&](int32_t ident) {
    // Looks only at the Cancel step, when the automatic label is in place and Cancel has not yet
    // undone it.
    if (ident != VPD_CANCEL) return;
    label_after_auto = v->mLabelOverlay()->mGetText();
    auto_enabled_after = dialog.mIsEnabled(VPD_USE_AUTO_LABEL);
  };
  EXPECT_EQ(dialog.mRunModal(0), PANEL_RESULT_CLOSED);
  EXPECT_EQ(label_after_auto, "U1");
  EXPECT_FALSE(auto_enabled_after);
  EXPECT_TRUE(v->mHasUserLabel());
  EXPECT_EQ(v->mGetLabel(), "Mine");
  OverlaySave after;
  ASSERT_TRUE(v->mDescribeLabel(after));
  // Both run lists are optional and are dereferenced next.
  ASSERT_TRUE(record.runs && after.runs);
  EXPECT_EQ(after.runs->items, record.runs->items);
  ASSERT_EQ(after.runs->items.size(), 1u);
  EXPECT_EQ(after.runs->items[0].fontSize, 20);
  EXPECT_EQ(after.runs->items[0].isBold, 1);
  // A label changed and then given back leaves no entry.
  EXPECT_TRUE(entries.properties.empty());
}

// What the dialog asked a process that nobody answers.
std::vector<std::string> g_unanswered;
// The hook takes a plain function, which can't capture, so the messages go to a global that the
// test clears first.
void note_unanswered(const char* message, const char*) { g_unanswered.push_back(message ? message : ""); }

TEST_F(VolumeProperties, AVolumesPropertiesOpenTheDialog) {
  CVolumeOverlay* v = rectVolume(5, 5, 20, 15);
  ASSERT_NE(v, nullptr);
  g_unanswered.clear();
  panel_set_unanswered_note(&note_unanswered);
  v->mShowProperties(window, window->gc);
  // Taken out again so that later tests don't add to the list.
  panel_set_unanswered_note(nullptr);
  EXPECT_EQ(g_unanswered, std::vector<std::string>{"Volume Properties"});
  EXPECT_EQ(v->mGetType(), VOLUME_TYPE_UNKNOWN);
}

TEST_F(VolumeProperties, NoVolumeWindowOrVgcIsRefused) {
  CVolumeOverlay* v = rectVolume(5, 5, 20, 15);
  // One argument is null at a time and the others are valid, so each throw can be put down to that
  // argument.
  EXPECT_THROW(CVolumePropertyDialog(nullptr, window, window->gc), CTLException);
  EXPECT_THROW(CVolumePropertyDialog(v, nullptr, window->gc), CTLException);
  EXPECT_THROW(CVolumePropertyDialog(v, window, nullptr), CTLException);
}

}  // namespace
