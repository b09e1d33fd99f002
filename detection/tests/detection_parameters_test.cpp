// The detection parameter set: its defaults, its file written and read
// back (checked by xmllint as well), the files and values it refuses, and
// the set names that may not lead out of an experiment's data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "detection/detection_parameters.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {

// The full path serves both the access() check that decides on skipping and the shell commands
// built below, so the two cannot mean different programs.
constexpr const char* kDptXmllint = "/usr/bin/xmllint";

// One attribute of the file's element as xmllint reads it.
std::string dpt_xpath(const std::string& path, const char* attribute) {
  // XPath's string() gives an empty text for an attribute that is not there, so a missing
  // attribute shows up as a failed comparison. The path stands in single quotes because the
  // command goes through a shell and file names may hold spaces.
  std::string out = command_output(std::string(kDptXmllint) + " --xpath 'string(/spot_detection_parameters/@" +
                                   attribute + ")' '" + path + "'");
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // xmllint ends its output with a newline; with it trimmed, callers can compare with the bare
  // value.
  return out;
}

// The file of the defaults, as every reader of parameter files sees it.
const char* const kDptDefaultFile =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "<spot_detection_parameters version=\"1.000000\" enable_speckle_filter=\"no\" "
    "speckle_sensitivity=\"150.000000\" enable_image_smoothing=\"no\" smooth_filter=\"3\" "
    "smooth_kernel_size=\"1\" enable_background_subtraction=\"no\" background_method=\"1\" "
    "background_radius=\"35\" enable_vertial_streak_removal=\"no\" vertical_streak_radius=\"35\" "
    "enable_horizontal_streak_removal=\"no\" horizontal_streak_radius=\"35\" xy_method=\"yes\" "
    "sensitivity=\"3.000000\" size_scale=\"3\" min_peak=\"0.000000\" min_spot_diam_mm=\"0.000000\" "
    "same_number_of_spots=\"no\" spot_count=\"0\" polarity=\"automatic\"/>\n";

// A set that differs from the defaults in every field.
DetectionParameters dpt_changed() {
  // Each call builds the same set afresh, so a test can start from one copy, let a load work on it
  // and compare the result with another.
  DetectionParameters p;
  p.enable_speckle_filter = true;
  p.speckle_sensitivity = 75.5f;
  p.enable_image_smoothing = true;
  p.smooth_filter = IMAGE_FILTER_MEDIAN;
  p.smooth_kernel_size = IMAGE_KERNEL_LAST;
  p.enable_background_subtraction = true;
  p.background_radius = 49;
  p.enable_vertial_streak_removal = true;
  p.vertical_streak_radius = 12;
  p.enable_horizontal_streak_removal = true;
  p.horizontal_streak_radius = 13;
  p.xy_method = false;
  // This value uses all six decimals that a file keeps; the round trip expects to find it there as
  // 57.583035.
  p.sensitivity = 57.583035f;
  p.size_scale = 5;
  p.min_peak = 7;
  p.min_spot_diam_mm = 3.5f;
  p.same_number_of_spots = true;
  p.spot_count = 1500;
  p.polarity = DET_POLARITY_DARK;
  return p;
}

TEST(DetectionParameters, DefaultsNamesAndCommands) {
  const DetectionParameters p;
  EXPECT_EQ(p.version, 1.0);
  EXPECT_FALSE(p.enable_speckle_filter);
  EXPECT_EQ(p.speckle_sensitivity, 150);
  // The gel image is detected as it is made unless the steps are asked for;
  // switched on, they are a 3 x 3 power mean and the floater of radius 35.
  EXPECT_FALSE(p.enable_image_smoothing);
  EXPECT_EQ(p.smooth_filter, 3);
  EXPECT_EQ(p.smooth_kernel_size, 1);
  EXPECT_FALSE(p.enable_background_subtraction);
  EXPECT_EQ(p.background_method, 1);
  EXPECT_EQ(p.background_radius, 35);
  EXPECT_FALSE(p.enable_vertial_streak_removal);
  EXPECT_EQ(p.vertical_streak_radius, 35);
  EXPECT_FALSE(p.enable_horizontal_streak_removal);
  EXPECT_EQ(p.horizontal_streak_radius, 35);
  EXPECT_FLOAT_EQ(p.sensitivity, 3.0f);
  EXPECT_EQ(p.size_scale, 3);
  EXPECT_EQ(p.min_peak, 0);
  EXPECT_EQ(p.min_spot_diam_mm, 0);
  EXPECT_EQ(p.polarity, DET_POLARITY_AUTO);
  // An empty text is mCheck's word for a set without faults; anything else is the message.
  EXPECT_EQ(p.mCheck(), "");
  // Filter 3 of size 1 is the power mean over 3 x 3, background method 1
  // the floater.
  EXPECT_EQ(p.mSmoothFilterName(), "Power Mean");
  EXPECT_EQ(p.mKernelSizeName(), "3x3");
  EXPECT_EQ(p.mSmoothCommand(), 3078);
  EXPECT_EQ(p.mBackgroundMethodName(), "Floater");
  EXPECT_EQ(p.mBackgroundCommand(), 3121);
  // The background commands follow the method's number: 1 gives 3121 above, 2 gives 3122 and 3
  // gives 3123.
  for (int method : {2, 3}) {
    DetectionParameters q;
    q.background_method = method;
    EXPECT_EQ(q.mBackgroundCommand(), 3120 + method);
  }
  EXPECT_EQ(DetectionParameters().mKernelSizeName(), "3x3");
  struct Row {
    int filter, kernel;
    int32_t code;
    const char* name;
  };
  // The codes fit blocks of four, one code per kernel size: filter 3 has 3078 at size 1 and 3079
  // at size 2. The blocks do not follow the filter numbers, for filter 2 at size 4 is 3073, just
  // below filter 1 at size 1. Filter 0, the unknown filter 6 and the sizes 0 and 5 give command 0.
  // The name depends on the filter alone, so filter 3 keeps its name with a bad size.
  for (const Row& r : {Row{0, 1, 0, "disabled"}, Row{1, 1, 3074, "Median"}, Row{2, 4, 3073, "Weighted Mean"},
                       Row{3, 2, 3079, "Power Mean"}, Row{4, 3, 3084, "Contra Mean"}, Row{5, 4, 3089, "Adaptive"},
                       Row{6, 1, 0, ""}, Row{3, 0, 0, "Power Mean"}, Row{3, 5, 0, "Power Mean"}}) {
    DetectionParameters q;
    q.smooth_filter = r.filter;
    q.smooth_kernel_size = r.kernel;
    EXPECT_EQ(q.mSmoothCommand(), r.code) << r.filter << "/" << r.kernel;
    EXPECT_EQ(q.mSmoothFilterName(), r.name);
  }
  DetectionParameters copy;
  copy = dpt_changed();
  EXPECT_EQ(copy, dpt_changed());
}

TEST(DetectionParameters, FileRoundTripAndItsLayout) {
  TempDir dir("detparams");
  const std::string path = dir.path("defaults.sdx");
  std::string error;
  ASSERT_TRUE(DetectionParameters().mSaveFile(path, &error)) << error;
  // The whole text is compared, so the order of the attributes, their spelling and the six
  // decimals are all part of the format; renaming a field in the file fails here.
  EXPECT_EQ(read_file_text(path), kDptDefaultFile);

  const std::string changed = dir.path("changed.sdx");
  ASSERT_TRUE(dpt_changed().mSaveFile(changed, &error)) << error;
  DetectionParameters back;
  EXPECT_EQ(back.mLoadFile(changed, &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(back, dpt_changed());
  // Loading the defaults over the changed set shows that a full file replaces what was there,
  // switches that go from yes back to no included.
  EXPECT_EQ(back.mLoadFile(path, &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(back, DetectionParameters());

  // The element as another document holds it, names in any case, with
  // attributes missing: those keep the set's values.
  XMLDocument doc;
  ASSERT_TRUE(doc.mParseText("<experiment_template><detection><SPOT_DETECTION_PARAMETERS Sensitivity=\"8.5\" "
                             "BACKGROUND_RADIUS=\"60\" Polarity=\"Light\"/></detection></experiment_template>"));
  // Starting from the changed set tells a kept value from one reset to its default: size_scale
  // must stay 5, where a reset would give 3.
  DetectionParameters partial = dpt_changed();
  ASSERT_TRUE(partial.mReadNode(*doc.mFindDescendant(kDetParamsElement, false), &error)) << error;
  EXPECT_FLOAT_EQ(partial.sensitivity, 8.5f);
  EXPECT_EQ(partial.background_radius, 60);
  EXPECT_EQ(partial.polarity, DET_POLARITY_LIGHT);
  EXPECT_EQ(partial.size_scale, dpt_changed().size_scale);

  // Numbers finer than the six decimals a file keeps read as the file would
  // give them back, so the set saves to a file that loads the same.
  const std::string fine = dir.write("fine.sdx", "<?xml version=\"1.0\"?>\n<spot_detection_parameters "
                                                 "version=\"1.0000001\" sensitivity=\"3.0000004\"/>\n");
  // A float near 3 can hold 3.0000004 as a value other than 3, but the file would say 3.000000.
  // Unless the load rounds to six decimals, the first set and the one read back from its own file
  // would differ in the last comparison.
  DetectionParameters once;
  ASSERT_EQ(once.mLoadFile(fine, &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(once.version, 1.0);
  ASSERT_TRUE(once.mSaveFile(dir.path("fine-again.sdx"), &error)) << error;
  DetectionParameters twice;
  ASSERT_EQ(twice.mLoadFile(dir.path("fine-again.sdx"), &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(twice, once);

  // The skip comes after the checks that need no outside program, so those run on every machine.
  if (access(kDptXmllint, X_OK) != 0) GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
  // The shell prints xmllint's exit status after whatever it had to say, errors included, so a
  // lone 0 means both success and no complaint.
  EXPECT_EQ(command_output(std::string(kDptXmllint) + " --noout '" + changed + "' 2>&1; echo $?"), "0\n");
  EXPECT_EQ(dpt_xpath(changed, "sensitivity"), "57.583035");
  EXPECT_EQ(dpt_xpath(changed, "enable_vertial_streak_removal"), "yes");
  EXPECT_EQ(dpt_xpath(changed, "polarity"), "dark");
}

// Values a file may not carry: each refused with its field named, the set
// left as it was.
TEST(DetectionParameters, OutOfRangeValuesAreRefusedWithTheFieldNamed) {
  // The attributes go into the file's element as they stand; the field is the name the error
  // message must quote.
  struct Row {
    const char* attributes;
    const char* field;
  };
  // Besides values beyond the limits, the rows hold numbers with text after them, an empty value,
  // nan and a fraction for a whole number. The row for background_method also switches the
  // subtraction on, because the method is checked only then.
  const Row rows[] = {
      {"background_radius=\"0\"", "background_radius"},
      {"background_radius=\"1000000000\"", "background_radius"},
      {"background_radius=\"1001\"", "background_radius"},
      {"background_radius=\"-4\"", "background_radius"},
      {"vertical_streak_radius=\"0\"", "vertical_streak_radius"},
      {"horizontal_streak_radius=\"1e9\"", "horizontal_streak_radius"},
      {"sensitivity=\"-0.5\"", "sensitivity"},
      {"sensitivity=\"nan\"", "sensitivity"},
      {"sensitivity=\"3 spots\"", "sensitivity"},
      {"sensitivity=\"\"", "sensitivity"},
      {"speckle_sensitivity=\"0\"", "speckle_sensitivity"},
      {"size_scale=\"0\"", "size_scale"},
      {"size_scale=\"300\"", "size_scale"},
      {"size_scale=\"2.5\"", "size_scale"},
      {"smooth_filter=\"6\"", "smooth_filter"},
      {"smooth_kernel_size=\"0\"", "smooth_kernel_size"},
      {"smooth_kernel_size=\"5\"", "smooth_kernel_size"},
      {"enable_background_subtraction=\"yes\" background_method=\"77\"", "background_method"},
      {"min_peak=\"-1\"", "min_peak"},
      {"min_spot_diam_mm=\"1000\"", "min_spot_diam_mm"},
      {"spot_count=\"40000\"", "spot_count"},
      {"polarity=\"sideways\"", "polarity"},
      {"version=\"0\"", "version"},
      // Above the lower limit, but not in the six decimals a file keeps.
      {"version=\"0.0000001\"", "version"},
      {"speckle_sensitivity=\"0.0000004\"", "speckle_sensitivity"},
  };
  TempDir dir("detparams_refused");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.attributes);
    // A valid xy_method="yes" stands ahead of the bad attribute, while the set under test has it
    // false. A load that stored values as it read them would leave it true and fail the comparison
    // at the end of the loop.
    const std::string path =
        dir.write("bad.sdx", std::string("<?xml version=\"1.0\"?>\n<spot_detection_parameters xy_method=\"yes\" ") +
                                 r.attributes + "/>\n");
    DetectionParameters p = dpt_changed();
    std::string error;
    EXPECT_EQ(p.mLoadFile(path, &error), DET_PARAMS_REFUSED);
    // The quotes are part of the search: without them a message about speckle_sensitivity would
    // also pass for sensitivity.
    EXPECT_NE(error.find(std::string("\"") + r.field + "\""), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_EQ(p, dpt_changed());
  }
  // A method without a command is no refusal while the subtraction is off.
  DetectionParameters off;
  off.enable_background_subtraction = false;
  off.background_method = 77;
  EXPECT_EQ(off.mCheck(), "");
  // Nor is a set with a bad value ever written.
  DetectionParameters bad;
  // The radius is refused even though the subtraction is off in this default set, unlike the
  // method above.
  bad.background_radius = 0;
  std::string error;
  EXPECT_FALSE(bad.mSaveFile(dir.path("never.sdx"), &error));
  EXPECT_NE(error.find("\"background_radius\""), std::string::npos) << error;
  EXPECT_FALSE(file_exists(dir.path("never.sdx").c_str()));
}

TEST(DetectionParameters, DamagedAndMissingFilesNameThemselves) {
  TempDir dir("detparams_damaged");
  struct Row {
    const char* name;
    std::string content;
  };
  // The wrong document is well-formed XML with another element. The binary text needs its length
  // of 11 given, 8 bytes and three zeros, or the string would end at the first zero. The huge file
  // is 7 bytes over the limit, the length of its two tags.
  const Row rows[] = {
      {"empty.sdx", ""},
      {"cut.sdx", "<?xml version=\"1.0\"?>\n<spot_detection_parameters sensitivity=\"5\""},
      {"other.sdx", "<?xml version=\"1.0\"?>\n<experiment_template/>\n"},
      {"binary.sdx", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11)},
      {"huge.sdx", "<a>" + std::string(size_t(kDetParamsMaxFileSize), ' ') + "</a>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const std::string path = dir.write(r.name, r.content);
    DetectionParameters p = dpt_changed();
    std::string error;
    EXPECT_EQ(p.mLoadFile(path, &error), DET_PARAMS_DAMAGED);
    // A damaged file resets the set to the defaults, whereas a refused value or a missing file
    // leaves it as it was. Callers that want to keep their set must hold a copy.
    EXPECT_EQ(p, DetectionParameters());
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
  }
  DetectionParameters p = dpt_changed();
  std::string error;
  EXPECT_EQ(p.mLoadFile(dir.path("none.sdx"), &error), DET_PARAMS_MISSING);
  EXPECT_NE(error.find(dir.path("none.sdx")), std::string::npos);
  EXPECT_EQ(p, dpt_changed());
}

TEST(DetectionParameters, AFailedSaveKeepsTheOldFile) {
  TempDir dir("detparams_save");
  const std::string path = dir.path("set.sdx");
  std::string error;
  // This save has to succeed, so that there is an old file for the failing one to spare.
  ASSERT_TRUE(DetectionParameters().mSaveFile(path, &error));
  file_inject_replace_failures(1);
  EXPECT_FALSE(dpt_changed().mSaveFile(path, &error));
  EXPECT_NE(error.find(path), std::string::npos) << error;
  // Comparing the full text also rules out a file cut short or partly overwritten.
  EXPECT_EQ(read_file_text(path), kDptDefaultFile);
  // A save does not make the folder it is missing; it fails and names the path.
  EXPECT_FALSE(DetectionParameters().mSaveFile(dir.path("no folder/set.sdx"), &error));
  EXPECT_NE(error.find("no folder/set.sdx"), std::string::npos) << error;
}

// An experiment's sets lie in its data directory as NAME.sdx; a name that
// would lead elsewhere is refused before any file is touched.
TEST(DetectionParameters, ExperimentSetsStayInTheDataDirectory) {
  TempDir dir("detparams_experiment");
  // The data folder lies one level inside the temporary one, so a set saved as "../outside" would
  // land where the test looks for it afterwards.
  const std::string data = dir.mkdir("data");
  struct Experiment : DetExperimentServices {
    std::string folder;
    // An empty folder stands for no experiment, which is what the save with a null experiment runs
    // into.
    std::string mDataDirectory(MatchSet* e) override { return e ? folder : ""; }
    bool mPickExperimentParameters(const PlacementDesc*, DetectionParameters* set, std::string* name) override {
      *set = dpt_changed();
      *name = "picked";
      return true;
    }
  } experiment;
  experiment.folder = data;
  // The services object is a local of this test, so it has to be taken out again before the test
  // ends, or the detection would keep a pointer to a dead object.
  det_set_experiment_services(&experiment);
  // This is no real MatchSet: the pointer only has to be non-null, as the services above test
  // nothing else about it. It must not be read through.
  auto* mset = reinterpret_cast<MatchSet*>(&experiment);
  std::string error;
  ASSERT_TRUE(dpt_changed().mSave(mset, "Faint gels", &error)) << error;
  EXPECT_TRUE(file_exists((data + "/Faint gels.sdx").c_str()));
  DetectionParameters back;
  EXPECT_EQ(back.mLoad(mset, "Faint gels", &error), DET_PARAMS_LOADED) << error;
  EXPECT_EQ(back, dpt_changed());
  for (const char* name : {"", "../outside", "a/b", "a\\b", ".hidden", "tab\tname"}) {
    SCOPED_TRACE(name);
    // Clearing the text keeps the message for one name from passing the check for the next.
    error.clear();
    EXPECT_FALSE(DetectionParameters().mSave(mset, name, &error));
    EXPECT_NE(error.find("cannot name"), std::string::npos) << error;
  }
  EXPECT_FALSE(file_exists(dir.path("outside.sdx").c_str()));
  // The name is a valid one, so only the missing experiment can be the reason for the refusal.
  EXPECT_FALSE(DetectionParameters().mSave(nullptr, "set", &error));
  EXPECT_NE(error.find("data directory"), std::string::npos) << error;
  // The reverse of how a save names its file: the folder and the extension go, the space in the
  // name stays.
  EXPECT_EQ(det_params_name_of("/x/y/Faint gels.sdx"), "Faint gels");

  DetectionParameters taken;
  EXPECT_EQ(taken.mTakeFromExperiment(nullptr), "picked");
  EXPECT_EQ(taken, dpt_changed());
  det_set_experiment_services(nullptr);
  DetectionParameters untouched;
  // With no services registered there is nothing to pick from: the name comes back empty and the
  // set keeps its values.
  EXPECT_EQ(untouched.mTakeFromExperiment(nullptr), "");
  EXPECT_EQ(untouched, DetectionParameters());
}

}  // namespace
