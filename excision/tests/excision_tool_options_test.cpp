// The excision tool options and their file: the defaults without one, every
// value back after a save, the reader's refusals, and a damaged file that is
// shown once and kept aside instead of being written over.
#include "excision/excision_tool_options.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "shell/install_paths.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/recorded_alerts.h"
#include "testing/temp_dir.h"
#include "window/services/command_services.h"

namespace {

using Options = CExcisionToolOptions;

// Points user_prm_dir at a temporary folder of its own, so that Options::sFilePath() resolves
// there and a test starts without an options file. Alerts are recorded in alerts_ as the text, a
// "|" and a detail, for the tests to compare. TearDown puts back the paths, the commands and the
// count of injected failures, which are global and would otherwise reach later tests.
class ExcisionToolOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = install_paths();
    install_paths().user_prm_dir = tmp_.root();
    app_set_commands(&alerts_);
  }
  void TearDown() override {
    file_inject_replace_failures(0);
    // alerts_ goes away with the fixture, so the global pointer to it has to be cleared first.
    app_set_commands(nullptr);
    install_paths() = saved_;
  }
  static void write_options(const std::string& text) { write_file_text(Options::sFilePath(), text); }
  // The files of the folder but the options file itself.
  std::vector<std::string> others() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(tmp_.root()))
      if (e.path().filename() != kExcisionOptionsFileName) out.push_back(e.path().filename().string());
    return out;
  }

  TempDir tmp_{"excision_options"};
  InstallPaths saved_;
  gvtest::RecordedAlerts alerts_;
};

// A failed ASSERT in here ends this helper but not the test that called it. In the defaults only
// the first plate is selected, yet each plate has its own first well selected.
void expect_default_lists(const Options& o) {
  ASSERT_EQ(o.mTips().size(), 2u);
  EXPECT_FLOAT_EQ(o.mTips()[0].size_mm, 1.0f);
  EXPECT_FLOAT_EQ(o.mTips()[1].size_mm, 1.5f);
  EXPECT_FALSE(o.mTips()[0].selected || o.mTips()[1].selected);
  ASSERT_EQ(o.mPlates().size(), 3u);
  const std::vector<std::vector<float>> volumes = {
      {0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 2.0f}, {0.05f, 0.1f, 0.2f, 0.4f}, {1.0f, 1.2f}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Options::Plate& p = o.mPlates()[i];
    EXPECT_EQ(p.type, int(i) + 1);
    EXPECT_EQ(p.selected, i == 0);
    ASSERT_EQ(p.wells.size(), volumes[i].size());
    for (std::size_t w = 0; w < p.wells.size(); ++w) {
      EXPECT_FLOAT_EQ(p.wells[w].volume_ml, volumes[i][w]);
      EXPECT_EQ(p.wells[w].selected, w == 0);
    }
  }
}

TEST_F(ExcisionToolOptions, WithoutAFileTheDefaultsStandAndAreMarkedChanged) {
  Options o;
  expect_default_lists(o);
  EXPECT_EQ(o.mGetSelectedPlateType(), 1);
  EXPECT_EQ(o.mGetSelectedPlateWellCount(), 96);
  EXPECT_FLOAT_EQ(o.mGetSelectedVolume(), 0.15f);
  // With no argument the volume is that of the selected plate type, here 1. A type can be named
  // instead, and one without a plate, such as 7, gives 0.
  EXPECT_FLOAT_EQ(o.mGetSelectedVolume(2), 0.05f);
  EXPECT_FLOAT_EQ(o.mGetSelectedVolume(7), 0);
  EXPECT_EQ(o.mGetTipChoice(), Options::kTip15);
  EXPECT_FLOAT_EQ(o.mGetTipRadius(), 0.75f);
  EXPECT_EQ(o.mGetMaxCuts(), 3);
  EXPECT_EQ(o.mGetMaterial(), 1);
  EXPECT_EQ(o.mGetGelMode(), Options::kGelModeManual);
  EXPECT_EQ(o.mGetLoadingOrder(), 1);
  EXPECT_TRUE(o.mIsChanged());
  EXPECT_TRUE(alerts_.alerts.empty());
  EXPECT_EQ(Options::sFilePath(), tmp_.path(kExcisionOptionsFileName));
}

TEST_F(ExcisionToolOptions, EveryStoredValueComesBackAndTheFileIsWellFormed) {
  Options o;
  o.mSetGelMode(Options::kGelModeAuto);
  o.mSetIncludeQuality(true);
  o.mSetSelectionRatio(3.25f);
  o.mSetMultipleCuts(true);
  o.mSetMaxCuts(7);
  o.mSetMaterial(4);
  o.mSetTipChoice(Options::kTip10);
  o.mSetLoadingOrder(2);
  o.mSelectPlateType(2);
  // The second argument is a zero-based well index: 3 is the fourth well of plate type 2, the 0.4
  // ml read back below.
  o.mSelectVolume(2, 3);
  ASSERT_TRUE(o.mSave());
  // The messages of xmllint and its exit status are captured together, so the output is a bare 0
  // only if the file parses without complaint.
  EXPECT_EQ(command_output("xmllint --noout '" + Options::sFilePath() + "' 2>&1; echo $?"), "0\n");

  Options back;
  EXPECT_EQ(back.mGetGelMode(), Options::kGelModeAuto);
  EXPECT_TRUE(back.mGetIncludeQuality());
  EXPECT_FLOAT_EQ(back.mGetSelectionRatio(), 3.25f);
  EXPECT_TRUE(back.mGetMultipleCuts());
  EXPECT_EQ(back.mGetMaxCuts(), 7);
  EXPECT_EQ(back.mGetMaterial(), 4);
  EXPECT_EQ(back.mGetTipChoice(), Options::kTip10);
  EXPECT_FLOAT_EQ(back.mGetTipRadius(), 0.5f);
  EXPECT_EQ(back.mGetLoadingOrder(), 2);
  EXPECT_EQ(back.mGetSelectedPlateType(), 2);
  EXPECT_FLOAT_EQ(back.mGetSelectedVolume(), 0.4f);
  EXPECT_FALSE(back.mIsChanged()) << "a complete file needs no defaults";
  ASSERT_EQ(back.mTips().size(), 2u);
  EXPECT_TRUE(back.mTips()[0].selected) << "the 1.0 mm tip is the chosen one";
  EXPECT_FALSE(back.mTips()[1].selected);
  ASSERT_EQ(back.mPlates().size(), 3u);
  EXPECT_EQ(back.mPlates()[0].wells.size(), 7u);

  // The tree as written, read back by the document reader.
  XMLDocument document;
  // A key misspelt alike by writer and reader would pass the round trip above, so the raw tree is
  // checked too: material 4 is stored as PVDFMembrane and loading order 2 as A1B1.
  ASSERT_TRUE(document.mReadFile(Options::sFilePath()));
  const XMLDocNode* cut = document.mFindDescendant("cut_mode", false);
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->mGetAttribute("material"), "PVDFMembrane");
  EXPECT_EQ(cut->mGetAttribute("multi"), "yes");
  const XMLDocNode* order = document.mFindDescendant("loading_order", false);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->parent->tag, "plates");
  EXPECT_EQ(order->mGetText(), "A1B1");
}

TEST_F(ExcisionToolOptions, TheReaderTakesTheFileAsItIsAndFillsWhatIsMissing) {
  struct Case {
    const char* what;
    const char* xml;
    int max_cuts;
    std::size_t plates, tips, alerts;
    int selected_type;
  };
  // Tips and plates are filled in separately: a file with one tip and no plates keeps its single
  // tip and gets the three default plates. A plate of unknown type is not added, which leaves the
  // list empty and brings in the defaults. Without options_root even the lists stay empty, so the
  // selected type is 0.
  const std::vector<Case> cases = {
      {"max cuts beyond the range are read unchanged",
       "<options_root><cut_mode multi=\"yes\" max_cuts=\"25\" material=\"Marble\"/></options_root>", 25, 3, 2, 0, 1},
      {"an unknown plate type is shown once and the defaults follow",
       "<options_root><plates><plate type=\"12WellDish\" selected=\"yes\"/></plates></options_root>", 3, 3, 2, 1, 1},
      {"no plates element gives the default plates",
       "<options_root><tips><tip size=\"1.5\" selected=\"yes\"/></tips></options_root>", 3, 3, 1, 0, 1},
      {"without options_root nothing is read and no lists are added",
       "<something_else><cut_mode max_cuts=\"9\"/></something_else>", 3, 0, 0, 0, 0},
      {"a tube rack alone",
       "<options_root><plates><plate type=\"96TubePlate\" selected=\"yes\"><wells><well volume=\"1.5\" "
       "selected=\"yes\"/></wells></plate><loading_order>A1B1</loading_order></plates></options_root>",
       3, 1, 2, 0, 3},
  };
  for (const Case& c : cases) {
    alerts_.alerts.clear();
    write_options(std::string("<?xml version=\"1.0\"?>\n") + c.xml + "\n");
    Options o;
    EXPECT_EQ(o.mGetMaxCuts(), c.max_cuts) << c.what;
    EXPECT_EQ(o.mPlates().size(), c.plates) << c.what;
    EXPECT_EQ(o.mTips().size(), c.tips) << c.what;
    EXPECT_EQ(o.mGetSelectedPlateType(), c.selected_type) << c.what;
    ASSERT_EQ(alerts_.alerts.size(), c.alerts) << c.what;
    if (c.alerts) {
      EXPECT_EQ(alerts_.alerts[0], std::string(kExcisionUnknownPlateText) + "|12WellDish");
    }
  }
  write_options("<options_root><cut_mode material=\"Marble\"/></options_root>");
  EXPECT_EQ(Options().mGetMaterial(), 0) << "an unknown material key reads as 0";
}

TEST_F(ExcisionToolOptions, TypedMaximumsOutsideTheRangeAreRefused) {
  Options o;
  struct Case {
    const char* typed;
    bool taken;
    int after;
  };
  // The rows act on the same object, so the value carries over: the refused 12 leaves the 1 taken
  // just before it. The accepted range is 1 to 11.
  for (const Case& c : std::vector<Case>{{"25", false, 3}, {"0", false, 3}, {"x", false, 3}, {"", false, 3},
                                         {"11", true, 11}, {"1", true, 1}, {"12", false, 1}}) {
    alerts_.alerts.clear();
    EXPECT_EQ(o.mTypeMaxCuts(c.typed, nullptr), c.taken) << c.typed;
    EXPECT_EQ(o.mGetMaxCuts(), c.after) << c.typed;
    EXPECT_EQ(alerts_.alerts,
              c.taken ? std::vector<std::string>{} : std::vector<std::string>{std::string(kExcisionMaxCutsRangeText) + "|"})
        << c.typed;
  }
}

TEST_F(ExcisionToolOptions, SettersClampAndMarkOnlyRealChanges) {
  // One tip and one plate are enough for the reader to add no defaults, so an Options built from
  // this file starts out unchanged.
  write_options("<options_root><tips><tip size=\"1.5\" selected=\"yes\"/></tips>"
                "<plates><plate type=\"96WellMtp\" selected=\"yes\"/></plates></options_root>");
  struct Cut {
    int set, stored;
  };
  // Zero is raised to 1, but -1 is stored as the upper limit 11. None of the stored values is the
  // default 3, so each row must mark a change.
  for (const Cut& c : std::vector<Cut>{{0, 1}, {12, 11}, {-1, 11}, {5, 5}, {11, 11}}) {
    Options o;
    ASSERT_FALSE(o.mIsChanged());
    o.mSetMaxCuts(c.set);
    EXPECT_EQ(o.mGetMaxCuts(), c.stored) << c.set;
    EXPECT_EQ(o.mIsChanged(), c.stored != 3) << c.set;
  }
  struct Allowed {
    int material_before;
    std::vector<int> allowed;
    int material_after;
  };
  // Material 1 is not in {2, 3} and gives way to 2, while 3 is and stays. An empty list restricts
  // nothing: 1 stays, and 4 counts as allowed too.
  for (const Allowed& a : std::vector<Allowed>{{1, {2, 3}, 2}, {3, {2, 3}, 3}, {1, {}, 1}}) {
    Options o;
    o.mSetMaterial(a.material_before);
    o.mSetAllowedMaterials(a.allowed);
    EXPECT_EQ(o.mGetMaterial(), a.material_after);
    EXPECT_EQ(o.mIsMaterialAllowed(4), a.allowed.empty());
  }
  Options o;
  o.mSelectPlateType(1);
  EXPECT_FALSE(o.mIsChanged()) << "already selected";
  // Selecting a type that the file does not list clears the selection instead of keeping type 1,
  // and this does not count as a change.
  o.mSelectPlateType(2);
  EXPECT_EQ(o.mGetSelectedPlateType(), 0) << "no entry of that type";
  EXPECT_FALSE(o.mIsChanged());
  EXPECT_STREQ(Options::sMaterialLabel(9), "Unknown material");
  EXPECT_STREQ(Options::sMaterialKey(9), "UnknownMaterial");
  EXPECT_STREQ(Options::sPlateTypeKey(9), "UnknownPlateType");
  EXPECT_STREQ(Options::sLoadingOrderKey(9), "UnknownWellSort");
  EXPECT_EQ(Options::sMaterialFromLabel("Glass-backed gel"), 3);
}

TEST_F(ExcisionToolOptions, ADamagedFileIsShownOnceAndKeptAsideBeforeASave) {
  Options good;
  ASSERT_TRUE(good.mSave());
  std::string text = read_file_text(Options::sFilePath());
  // Half the text lacks its closing tags, so it no longer parses as XML.
  text.resize(text.size() / 2);
  write_options(text);

  Options o;
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  // rfind from position 0 can match only at the very start, so this is a prefix test and the alert
  // may go on with further detail.
  EXPECT_EQ(alerts_.alerts[0].rfind(std::string(kExcisionOptionsUnreadableText) + "|" + Options::sFilePath(), 0), 0u)
      << alerts_.alerts[0];
  expect_default_lists(o);
  EXPECT_TRUE(others().empty()) << "reading moves nothing";
  o.mSetMaxCuts(9);
  // It is the save that puts the damaged file under another name in the same folder, before the
  // options file gets its new content.
  ASSERT_TRUE(o.mSave());
  const std::vector<std::string> aside = others();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(read_file_text(tmp_.path(aside[0])), text) << "the damaged file is kept as it was";
  EXPECT_EQ(Options().mGetMaxCuts(), 9);
}

TEST_F(ExcisionToolOptions, AFailedWriteIsShownNamingTheFileAndLeavesTheOldOne) {
  Options o;
  ASSERT_TRUE(o.mSave());
  const std::string before = read_file_text(Options::sFilePath());
  o.mSetMaxCuts(8);
  alerts_.alerts.clear();
  // The first save has to succeed, since it makes the file that must survive; the single injected
  // failure then hits the second save.
  file_inject_replace_failures(1);
  EXPECT_FALSE(o.mSave());
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0].rfind(std::string(kExcisionOptionsSaveFailedText) + "|" + Options::sFilePath(), 0), 0u)
      << alerts_.alerts[0];
  EXPECT_EQ(read_file_text(Options::sFilePath()), before);
}

}  // namespace
