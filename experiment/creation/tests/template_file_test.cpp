// Experiment template files: the written document byte for byte and as
// xmllint sees it, the reading rules on hand-written documents, files that
// cannot be read, failed saves that keep the old file, and the reader the
// configuration loads templates through.
#include "experiment/creation/experiment_template_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_creation_install.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "testing/alert_answers.h"
#include "experiment/tests/match_set_matching_fixture.h"
#include "testing/file_text.h"
#include "testing/scratch_mount.h"
#include "testing/temp_dir.h"
#include "testing/window_fixture.h"

namespace {

// What the default template writes: the declaration, then the six elements
// with the default detection parameters inside "detection".
const char* const kDefaultText =
    "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
    "<experiment_template>\n"
    "<version version_number=\"1.000000\"/>\n"
    "<detection automatic_detection=\"no\" detection_parameter_name=\"\">\n"
    "<spot_detection_parameters DETECTION_PARAMETERS/>\n"
    "</detection>\n"
    "<matching warp_members=\"no\"/>\n"
    "<master_image auto_select_master=\"yes\" master_index=\"-1\" auto_add_spots=\"2\" missing_in_x_gels=\"0\"/>\n"
    "<normalization enable_normalization=\"yes\" normalization_method=\"Local regression model\"/>\n"
    "<analysis control_group=\"0\" quantitative=\"yes\" fold_change=\"2.000000\" students_test=\"yes\" "
    "significance=\"90\" intersect_analysis=\"yes\" union_analysis=\"yes\" start_spot_review_tool=\"yes\"/>\n"
    "</experiment_template>\n";

// The default detection parameter set's attributes, as that set writes them.
const char* const kDefaultDetectionAttributes =
    "version=\"1.000000\" enable_speckle_filter=\"no\" speckle_sensitivity=\"150.000000\" "
    "enable_image_smoothing=\"no\" smooth_filter=\"SMOOTH\" smooth_kernel_size=\"KERNEL\" "
    "enable_background_subtraction=\"no\" background_method=\"BACKGROUND\" background_radius=\"35\" "
    "enable_vertial_streak_removal=\"no\" vertical_streak_radius=\"35\" enable_horizontal_streak_removal=\"no\" "
    "horizontal_streak_radius=\"35\" xy_method=\"yes\" sensitivity=\"3.000000\" size_scale=\"3\" "
    "min_peak=\"0.000000\" min_spot_diam_mm=\"0.000000\" same_number_of_spots=\"no\" spot_count=\"0\" "
    "polarity=\"automatic\"";

// Replaces the first occurrence only, and returns the text unchanged when `from` is not in it.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string default_text() {
  // The two codes and the kernel size come from a default DetectionParameters, so the expected
  // text follows those defaults; the other values are literal. The search is case-sensitive, so
  // "SMOOTH" finds the placeholder and not the attribute name smooth_filter. The finished
  // attributes then go into the document as a whole.
  const DetectionParameters d;
  std::string attributes = kDefaultDetectionAttributes;
  attributes = replaced(attributes, "SMOOTH", std::to_string(d.smooth_filter));
  attributes = replaced(attributes, "KERNEL", std::to_string(d.smooth_kernel_size));
  attributes = replaced(attributes, "BACKGROUND", std::to_string(d.background_method));
  return replaced(kDefaultText, "DETECTION_PARAMETERS", attributes);
}

// xmllint --noout on a file: its exit status, -1 when it is not installed.
int xmllint(const std::string& path) {
  if (::access("/usr/bin/xmllint", X_OK) != 0) return -1;
  // The quotes let a path with a space through, such as "Experiment Template.xtm".
  const std::string command = "/usr/bin/xmllint --noout '" + path + "' 2>/dev/null";
  const int rc = std::system(command.c_str());
  // A run that did not end normally gives 255, which stays apart from the -1 for a missing
  // xmllint: callers take a negative result as "not checked" and any other value but 0 as a
  // failure.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 255;
}

// A document of one template element holding `inner`.
std::string document(const std::string& inner, const std::string& root = "experiment_template") {
  // The root name is a parameter so that a well-formed document without a template element can be
  // made too.
  return "<?xml version=\"1.0\"?>\n<" + root + ">" + inner + "</" + root + ">\n";
}

// A template whose every field differs from the defaults.
ExperimentTemplate changed_template() {
  // automatic_detection stays at its default, off: with it on, neither the name nor the detection
  // set would be written, and their changed values could not come back. A case that needs it on
  // sets it itself.
  ExperimentTemplate t;
  t.version_number = 1.5f;
  // Holds characters that XML must escape, so a round trip covers both the escaping and its
  // undoing.
  t.detection_parameter_name = "Serum <2D> & co";
  t.spot_detection_parameters.sensitivity = 5.5f;
  t.spot_detection_parameters.polarity = DET_POLARITY_DARK;
  t.warp_members = true;
  t.auto_select_master = false;
  t.master_index = 3;
  t.auto_add_spots = EXP_ADD_SPOTS_BY_MEMBER;
  t.missing_in_x_gels = 2;
  t.enable_normalization = false;
  t.normalization_method = EXP_NORM_MEAN_LOG_RATIO;
  t.control_group = 1;
  t.quantitative = false;
  // 3.25, like the 1.5 and 5.5 above, is exact in binary and fits the six decimals of the file, so
  // it comes back as the same float.
  t.fold_change = 3.25f;
  t.students_test = false;
  t.significance = EXP_SIGNIFICANCE_99;
  t.intersect_analysis = false;
  t.union_analysis = false;
  t.start_spot_review_tool = false;
  return t;
}

// The fields of two templates, compared through their written form.
void expect_same(const ExperimentTemplate& a, const ExperimentTemplate& b) {
  // Codes that the writer turns into the same text count as equal here: an unknown way of adding
  // spots is written as 0, just like EXP_ADD_SPOTS_NONE.
  EXPECT_EQ(templateFileText(a), templateFileText(b));
  // Compared on its own because the written form leaves the set out when automatic detection is
  // on; the texts would then agree whatever the sets hold.
  EXPECT_EQ(a.spot_detection_parameters, b.spot_detection_parameters);
}

class TemplateFile : public ::testing::Test {
 protected:
  TempDir dir_{"template_file"};
};

}  // namespace

TEST_F(TemplateFile, TheDefaultTemplateIsWrittenByteForByteAndXmllintAcceptsIt) {
  const std::string path = dir_.path("Experiment Template.xtm");
  ASSERT_TRUE(saveTemplate(ExperimentTemplate(), path));
  // Comes before the xmllint check, since GTEST_SKIP leaves the test at once and the bytes must be
  // compared on machines without xmllint too.
  EXPECT_EQ(read_file_text(path), default_text());
  const int lint = xmllint(path);
  if (lint < 0) GTEST_SKIP() << "xmllint is not installed: the document was not checked by it";
  EXPECT_EQ(lint, 0);
}

TEST_F(TemplateFile, EveryFieldComesBackAndXmllintAcceptsWhatWasWritten) {
  struct Case {
    const char* name;
    std::function<void(ExperimentTemplate&)> edit;
  };
  // Each edit is applied on top of changed_template(), so the first case, with its empty edit,
  // covers that template as it stands.
  const std::vector<Case> cases = {
      {"every field changed", [](ExperimentTemplate&) {}},
      {"automatic detection", [](ExperimentTemplate& t) { t.automatic_detection = true; }},
      {"no master, default significance",
       [](ExperimentTemplate& t) {
         // These are values the changed template does not have: no master, the significance with
         // code 0, and adding by group in place of by member.
         t.master_index = -1;
         t.significance = EXP_SIGNIFICANCE_90;
         t.auto_add_spots = EXP_ADD_SPOTS_BY_GROUP;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExperimentTemplate written = changed_template();
    c.edit(written);
    const std::string path = dir_.path("changed.xtm");
    ASSERT_TRUE(saveTemplate(written, path));
    // Starts from the defaults, so a changed value found here after loading can only have come
    // from the file.
    ExperimentTemplate read;
    if (written.automatic_detection) {
      // Neither the name nor the set is written, so the reader keeps its own.
      written.detection_parameter_name = read.detection_parameter_name;
      written.spot_detection_parameters = read.spot_detection_parameters;
    }
    ASSERT_TRUE(loadTemplate(read, path));
    expect_same(read, written);
    // A missing xmllint only passes over this check; a skip would end the test and drop the
    // remaining cases.
    if (const int lint = xmllint(path); lint >= 0) {
      EXPECT_EQ(lint, 0);
    }
  }
}

TEST_F(TemplateFile, WrittenValuesFollowTheFileForms) {
  struct Case {
    const char* name;
    std::function<void(ExperimentTemplate&)> edit;
    const char* expected;  // a text the file holds
  };
  // The significance is held as a code and written as a percentage: code 0 gives 90, and so does
  // 9, which is outside the table. The way of adding spots is written as 0 when unknown, and a
  // normalisation code without a name as an empty text. The expected text for automatic detection
  // runs on into "<matching", which proves that the detection element closes at once and holds no
  // parameter set.
  const std::vector<Case> cases = {
      {"no master", [](ExperimentTemplate& t) { t.master_index = -1; }, "master_index=\"-1\""},
      {"an unknown way of adding spots", [](ExperimentTemplate& t) { t.auto_add_spots = 7; }, "auto_add_spots=\"0\""},
      {"code 0 of the significance", [](ExperimentTemplate& t) { t.significance = EXP_SIGNIFICANCE_90; },
       "significance=\"90\""},
      {"a significance code outside the table", [](ExperimentTemplate& t) { t.significance = 9; },
       "significance=\"90\""},
      {"99 per cent", [](ExperimentTemplate& t) { t.significance = EXP_SIGNIFICANCE_99; }, "significance=\"99\""},
      {"a normalisation code without a name", [](ExperimentTemplate& t) { t.normalization_method = 0; },
       "normalization_method=\"\""},
      {"the fold change", [](ExperimentTemplate& t) { t.fold_change = 1.5f; }, "fold_change=\"1.500000\""},
      {"an automatic detection keeps no parameters",
       [](ExperimentTemplate& t) { t.automatic_detection = true; },
       "<detection automatic_detection=\"yes\"/>\n<matching"},
      {"markup in the set's name", [](ExperimentTemplate& t) { t.detection_parameter_name = "a<b>&\"c\""; },
       "detection_parameter_name=\"a&lt;b&gt;&amp;&quot;c&quot;\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from the defaults and changes one field, so the text it looks for comes
    // from that edit.
    ExperimentTemplate t;
    c.edit(t);
    const std::string text = templateFileText(t);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
}

TEST_F(TemplateFile, ValuesAreReadByTheTreesRules) {
  struct Case {
    const char* name;
    std::string inner;
    std::function<void(const ExperimentTemplate&)> check;
  };
  // Builds a matching element around one yes-or-no value, for the cases that differ in nothing
  // else.
  const auto warp = [](const char* value) {
    return std::string("<matching warp_members=\"") + value + "\"/>";
  };
  // Worked values: 65537 does not fit 16 bits and reads as 65537 - 65536 = 1; a level of 97 is not
  // in the table and falls back to 90; 1e300 is beyond the largest float, about 3.4e38, and
  // becomes infinity. Element and attribute names match in any case, but the name of a
  // normalisation method does not: "mean of log ratios" in lower case gives code 0.
  const std::vector<Case> cases = {
      {"upper-case names", "<MATCHING WARP_MEMBERS=\"yes\"/><Master_Image Master_Index=\"4\"/>",
       [](const ExperimentTemplate& t) {
         EXPECT_TRUE(t.warp_members);
         EXPECT_EQ(t.master_index, 4);
       }},
      {"T", warp("T"), [](const ExperimentTemplate& t) { EXPECT_TRUE(t.warp_members); }},
      {"t", warp("true"), [](const ExperimentTemplate& t) { EXPECT_TRUE(t.warp_members); }},
      {"Y", warp("Yes"), [](const ExperimentTemplate& t) { EXPECT_TRUE(t.warp_members); }},
      {"y", warp("y"), [](const ExperimentTemplate& t) { EXPECT_TRUE(t.warp_members); }},
      {"1", warp("1"), [](const ExperimentTemplate& t) { EXPECT_TRUE(t.warp_members); }},
      {"no", warp("no"), [](const ExperimentTemplate& t) { EXPECT_FALSE(t.warp_members); }},
      {"0", warp("0"), [](const ExperimentTemplate& t) { EXPECT_FALSE(t.warp_members); }},
      {"empty", warp(""), [](const ExperimentTemplate& t) { EXPECT_FALSE(t.warp_members); }},
      {"false", warp("false"), [](const ExperimentTemplate& t) { EXPECT_FALSE(t.warp_members); }},
      {"a missing attribute", "<matching/>", [](const ExperimentTemplate& t) { EXPECT_FALSE(t.warp_members); }},
      {"no master", "<master_image auto_select_master=\"no\" master_index=\"-1\"/>",
       [](const ExperimentTemplate& t) {
         EXPECT_FALSE(t.auto_select_master);
         EXPECT_EQ(t.master_index, -1);
         // Attributes left out of a present element read as 0.
         EXPECT_EQ(t.auto_add_spots, EXP_ADD_SPOTS_NONE);
         // changed_template() put 2 here, so the 0 shows that a missing attribute overwrites the
         // field and does not keep it.
         EXPECT_EQ(t.missing_in_x_gels, 0);
       }},
      {"adding by member", "<master_image auto_add_spots=\"1\" missing_in_x_gels=\"-2\"/>",
       [](const ExperimentTemplate& t) {
         EXPECT_EQ(t.auto_add_spots, EXP_ADD_SPOTS_BY_MEMBER);
         // A negative count is taken as it stands and not raised to 0.
         EXPECT_EQ(t.missing_in_x_gels, -2);
       }},
      {"an unknown way of adding", "<master_image auto_add_spots=\"3\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.auto_add_spots, EXP_ADD_SPOTS_NONE); }},
      {"leading digits", "<master_image auto_add_spots=\"2 spots\" master_index=\"12abc\"/>",
       [](const ExperimentTemplate& t) {
         // Reading stops at the first character that is no digit: "2 spots" gives 2, the code for
         // adding by group, and "12abc" gives 12.
         EXPECT_EQ(t.auto_add_spots, EXP_ADD_SPOTS_BY_GROUP);
         EXPECT_EQ(t.master_index, 12);
       }},
      {"a master index beyond 16 bits", "<master_image master_index=\"65537\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.master_index, 1); }},
      {"a level outside the table", "<analysis significance=\"97\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.significance, EXP_SIGNIFICANCE_90); }},
      {"98 per cent", "<analysis significance=\"98\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.significance, EXP_SIGNIFICANCE_98); }},
      {"a method by its name", "<normalization normalization_method=\"Mean of log ratios\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.normalization_method, EXP_NORM_MEAN_LOG_RATIO); }},
      {"a method name in lower case", "<normalization normalization_method=\"mean of log ratios\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.normalization_method, 0); }},
      {"analysis without union_analysis",
       "<analysis control_group=\"2\" quantitative=\"y\" fold_change=\"1.75\" students_test=\"y\" "
       "significance=\"95\" intersect_analysis=\"y\" start_spot_review_tool=\"y\"/>",
       [](const ExperimentTemplate& t) {
         EXPECT_FALSE(t.union_analysis);
         // Off in changed_template(), so it can only have been switched on by the "y" in the file.
         EXPECT_TRUE(t.intersect_analysis);
         EXPECT_EQ(t.control_group, 2);
         EXPECT_FLOAT_EQ(t.fold_change, 1.75f);
         EXPECT_EQ(t.significance, EXP_SIGNIFICANCE_95);
       }},
      {"analysis without fold change and control group", "<analysis quantitative=\"yes\"/>",
       [](const ExperimentTemplate& t) {
         // Not the 3.25 from before: the analysis element is present, so its missing attribute
         // reads as 0. The configuration test near the end of the file shows how such a 0 is
         // repaired.
         EXPECT_EQ(t.fold_change, 0.0f);
         EXPECT_EQ(t.control_group, 0);
         EXPECT_TRUE(t.quantitative);
       }},
      {"a fold change that is no number", "<analysis fold_change=\"abc\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.fold_change, 0.0f); }},
      {"a fold change beyond the float range", "<analysis fold_change=\"1e300\"/>",
       [](const ExperimentTemplate& t) { EXPECT_TRUE(std::isinf(t.fold_change) && t.fold_change > 0); }},
      {"a version that is no number", "<version version_number=\"v2\"/>",
       [](const ExperimentTemplate& t) { EXPECT_EQ(t.version_number, 0.0f); }},
      {"automatic detection ignores the name and the set",
       "<detection automatic_detection=\"Yes\" detection_parameter_name=\"Other\">"
       "<spot_detection_parameters sensitivity=\"9\"/></detection>",
       [](const ExperimentTemplate& t) {
         EXPECT_TRUE(t.automatic_detection);
         // Name and set are both left alone, even though the file offers "Other" and 9.
         EXPECT_EQ(t.detection_parameter_name, "Kept");
         EXPECT_FLOAT_EQ(t.spot_detection_parameters.sensitivity, 4.0f);
       }},
      {"detection by a named set", "<detection automatic_detection=\"no\" detection_parameter_name=\"Other\">"
       "<spot_detection_parameters sensitivity=\"9\"/></detection>",
       [](const ExperimentTemplate& t) {
         EXPECT_EQ(t.detection_parameter_name, "Other");
         EXPECT_FLOAT_EQ(t.spot_detection_parameters.sensitivity, 9.0f);
       }},
      {"a named set without its parameters", "<detection detection_parameter_name=\"Other\"/>",
       [](const ExperimentTemplate& t) {
         // The missing attribute reads as no, so the name is taken from the file, while the set
         // stays as it was because there is no element to read it from.
         EXPECT_FALSE(t.automatic_detection);
         EXPECT_EQ(t.detection_parameter_name, "Other");
         EXPECT_FLOAT_EQ(t.spot_detection_parameters.sensitivity, 4.0f);
       }},
      {"parameters the set refuses", "<detection><spot_detection_parameters sensitivity=\"-5\"/></detection>",
       [](const ExperimentTemplate& t) {
         // The name attribute is missing and reads as empty, while the refused set leaves the old
         // sensitivity in place. The load as a whole still succeeds.
         EXPECT_EQ(t.detection_parameter_name, "");
         EXPECT_FLOAT_EQ(t.spot_detection_parameters.sensitivity, 4.0f);
       }},
      {"a set nested deeper is not the template's", "<detection><x><spot_detection_parameters sensitivity=\"9\"/>"
       "</x></detection>",
       [](const ExperimentTemplate& t) { EXPECT_FLOAT_EQ(t.spot_detection_parameters.sensitivity, 4.0f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExperimentTemplate t = changed_template();
    // "Kept" and 4 tell where a value came from: the default sensitivity is 3, changed_template()
    // has 5.5 and the files offer 9 or -5, so a 4 after loading means the set was not touched.
    t.detection_parameter_name = "Kept";
    t.spot_detection_parameters.sensitivity = 4.0f;
    // Loading must succeed in every case: an odd or missing value is read by its rule and does not
    // turn the file down.
    ASSERT_TRUE(loadTemplate(t, dir_.write("rules.xtm", document(c.inner))));
    c.check(t);
  }
}

TEST_F(TemplateFile, AMissingElementKeepsTheFieldsItCarries) {
  // Only "matching" is there: every other field keeps the changed value.
  const ExperimentTemplate before = changed_template();
  // The counterpart of the rule for attributes: a missing element leaves its fields as they were,
  // whereas a missing attribute of a present element reads as 0, no or empty.
  ExperimentTemplate t = before;
  ASSERT_TRUE(loadTemplate(t, dir_.write("partial.xtm", document("<matching warp_members=\"no\"/>"))));
  EXPECT_FALSE(t.warp_members);
  // Puts back the one field the file was meant to change, so that the comparison covers all the
  // others.
  t.warp_members = before.warp_members;
  expect_same(t, before);
}

TEST_F(TemplateFile, TheTemplateElementIsFoundBelowOtherElements) {
  ExperimentTemplate t;
  // The template element sits two levels down, and the document has no XML declaration. The
  // detection set is stricter: it counts only directly inside "detection", as the case with the
  // deeper set above shows.
  const std::string text = "<settings><other/><group><experiment_template><matching warp_members=\"yes\"/>"
                           "</experiment_template></group></settings>";
  ASSERT_TRUE(loadTemplate(t, dir_.write("nested.xtm", text)));
  EXPECT_TRUE(t.warp_members);
}

TEST_F(TemplateFile, FilesThatAreNoTemplateAreRefusedAndChangeNothing) {
  // The fold change of 5 differs from the 3.25 in changed_template(), so values applied before the
  // error was found would show in the comparison.
  const std::string good = document("<matching warp_members=\"yes\"/><analysis fold_change=\"5\"/>");
  struct Case {
    const char* name;
    std::string path;
  };
  // Cutting 12 characters ends the text inside the closing tag, after every value has been read in
  // full, so it must be refused for its form alone. The binary text is given its length, 16,
  // because the zero bytes in it would otherwise end the string early. XML allows just one
  // top-level element and wants attribute values in quotes.
  const std::vector<Case> cases = {
      {"no file", dir_.path("missing.xtm")},
      {"a folder", dir_.mkdir("folder.xtm")},
      {"an empty file", dir_.write("empty.xtm", "")},
      {"no template element", dir_.write("other.xtm", document("<matching warp_members=\"yes\"/>", "other"))},
      {"cut short", dir_.write("short.xtm", good.substr(0, good.size() - 12))},
      {"not XML", dir_.write("binary.xtm", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16))},
      {"two top-level elements", dir_.write("two.xtm", good + "<experiment_template/>")},
      {"a bad attribute", dir_.write("attr.xtm", "<experiment_template><matching warp_members=yes/>"
                                                 "</experiment_template>")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ExperimentTemplate before = changed_template();
    ExperimentTemplate t = before;
    // A refusal is told by the return value, and the template passed in has to come out as it went
    // in.
    EXPECT_FALSE(loadTemplate(t, c.path));
    expect_same(t, before);
  }
}

TEST_F(TemplateFile, ASavedFileReplacesTheOldOneWholeAndLeavesNothingBeside) {
  // Longer than any template text written here, so a save that overwrote the file in place without
  // shortening it would leave a tail of x's.
  const std::string path = dir_.write("kept.xtm", std::string(5000, 'x'));
  ASSERT_TRUE(saveTemplate(changed_template(), path));
  EXPECT_EQ(read_file_text(path), templateFileText(changed_template()));
  // No temporary file may stay in the folder after a save that went through.
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"kept.xtm"});
}

// A failed save shows its alert, which the headless screen answers.
class TemplateFileSaveFailure : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // failed_save() expects exactly one alert, so those of earlier tests must not be counted.
    alert_answers::shown().clear();
  }
  void TearDown() override {
    // An injected failure that was not used up would otherwise hit a save in a later test.
    file_inject_replace_failures(0);
    WindowTest::TearDown();
  }
  // Saves over an old file that must survive; the alert's text.
  std::string failed_save(const std::string& path) {
    // Queued before the save, because the alert is shown, and has to be answered, inside
    // saveTemplate().
    alert_answers::answer_next(0);
    EXPECT_FALSE(saveTemplate(changed_template(), path));
    settle();
    // The save tried to write changed_template(), whose text differs from old_, so even a partly
    // replaced file would be noticed.
    EXPECT_EQ(read_file_text(path), old_);
    EXPECT_EQ(alert_answers::shown().size(), 1u);
    // EXPECT_EQ lets the function run on after a failure, so the empty list is handled here and
    // not indexed.
    return alert_answers::shown().empty() ? std::string() : alert_answers::shown()[0];
  }

  TempDir dir_{"template_save"};
  // The text of the default template, which the tests write as the old file before the save that
  // fails.
  const std::string old_ = templateFileText(ExperimentTemplate());
};

TEST_F(TemplateFileSaveFailure, AReadOnlyFolderReportsTheFailureAndKeepsTheOldFile) {
  const std::string folder = dir_.mkdir("locked");
  // Permissions do not stop the superuser: it gets a file system made
  // read-only instead.
  std::unique_ptr<ScratchMount> mount;
  if (::geteuid() == 0) {
    mount = std::make_unique<ScratchMount>(folder, 64);
    // Even the superuser may be unable to mount here, for instance inside a container; the test is
    // then skipped with the reason.
    if (!mount->mounted()) GTEST_SKIP() << mount->why();
  }
  // The old file has to be written before the folder is locked, as the lock would stop this write
  // too.
  const std::string path = dir_.write("locked/Experiment Template.xtm", old_);
  if (mount) {
    ASSERT_TRUE(mount->makeReadOnly());
  } else {
    // 0555 lets the folder be read and entered but not changed, so no file can be created or
    // renamed in it.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  }
  const std::string said = failed_save(path);
  // rfind with position 0 can only match at the start, so this is a prefix test: the alert begins
  // with the message and, on the next line, the path. What follows is left open and printed on
  // failure.
  EXPECT_EQ(said.rfind(std::string(kTemplateSaveFailed) + "\n" + path, 0), 0u) << said;
  // Gives the owner write permission back, without which the folder could not be emptied when the
  // test is cleaned up.
  if (!mount) ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(dir_.names("locked"), std::vector<std::string>{"Experiment Template.xtm"});
}

TEST_F(TemplateFileSaveFailure, AWriteThatCannotBeCompletedKeepsTheOldFile) {
  const std::string path = dir_.write("Experiment Template.xtm", old_);
  // Makes one replacement fail while the folder itself stays writable, so unlike the read-only
  // case this save fails when it puts the new file in place of the old one.
  file_inject_replace_failures(1);
  const std::string said = failed_save(path);
  EXPECT_EQ(said.rfind(std::string(kTemplateSaveFailed) + "\n" + path, 0), 0u) << said;
  // The new content that could not be put in place must not stay behind under another name.
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"Experiment Template.xtm"});
}

TEST_F(TemplateFileSaveFailure, AFolderThatIsNotThereIsReported) {
  alert_answers::answer_next(0);
  // Called directly and not through failed_save(), which would compare an old file, and here there
  // is none.
  EXPECT_FALSE(saveTemplate(ExperimentTemplate(), dir_.path("no such folder/a.xtm")));
  settle();
  ASSERT_EQ(alert_answers::shown().size(), 1u);
  EXPECT_EQ(alert_answers::shown()[0].rfind(kTemplateSaveFailed, 0), 0u);
}

// The configuration loads templates through the installed reader; its
// analysis check then repairs a fold change the analysis sets cannot use.
class TemplateFileConfiguration : public msmtest::MatchingExperimentTest {
 protected:
  void SetUp() override {
    MatchingExperimentTest::SetUp();
    alert_answers::shown().clear();
    // Installs the template reader the way the program does, so these tests go through the real
    // connection between the configuration and the file reader.
    experiment_creation_install_services();
  }
  void TearDown() override {
    // The reader is set globally, so it is taken out before the base fixture goes down and does
    // not reach later tests.
    experiment_set_template_reader(nullptr);
    MatchingExperimentTest::TearDown();
  }
};

TEST_F(TemplateFileConfiguration, TheInstalledReaderLoadsIntoTheConfigurationAndNamesTheTemplate) {
  ExperimentConfiguration configuration(false);
  // Nothing the checks refuse: no analysis, no consensus, automatic master.
  ExperimentTemplate t = changed_template();
  t.auto_select_master = true;
  t.auto_add_spots = EXP_ADD_SPOTS_NONE;
  const std::string path = dir_.path("Serum.v2.xtm");
  ASSERT_TRUE(saveTemplate(t, path));
  ASSERT_TRUE(configuration.mLoadTemplate(path, nullptr));
  // The name is the file's name without its folder and its last extension only: "Serum.v2.xtm"
  // gives "Serum.v2", and the inner dot stays.
  EXPECT_EQ(configuration.mGetTemplateName(), "Serum.v2");
  // The configuration is passed as an ExperimentTemplate, so its template fields are compared with
  // those that were saved.
  expect_same(configuration, t);
  EXPECT_TRUE(alert_answers::shown().empty());
}

TEST_F(TemplateFileConfiguration, AMissingFoldChangeIsRepairedBeforeItReachesTheAnalysis) {
  ExperimentConfiguration configuration(false);
  // The analysis element has no fold_change, which the reader turns into 0, as the reading rules
  // above show. Automatic master and no added spots keep the other checks quiet, so the one alert
  // comes from the analysis.
  const std::string path = dir_.write(
      "nofold.xtm", document("<master_image auto_select_master=\"yes\" auto_add_spots=\"0\"/>"
                             "<analysis quantitative=\"yes\" students_test=\"no\"/>"));
  // An experiment without groups: the analysis check refuses and repairs.
  alert_answers::answer_next(0);
  // The load still succeeds: the refused analysis is repaired inside the configuration and does
  // not turn the file down.
  ASSERT_TRUE(configuration.mLoadTemplate(path, nullptr));
  settle();
  EXPECT_EQ(alert_answers::shown().size(), 1u);
  // The 0 read from the file has become 2, the default fold change.
  EXPECT_FLOAT_EQ(configuration.fold_change, 2.0f);
  // The file asked for the quantitative analysis; the repair switched it off.
  EXPECT_FALSE(configuration.quantitative);
}

TEST_F(TemplateFileConfiguration, AFileThatCannotBeReadLeavesTheConfigurationAsItWas) {
  ExperimentConfiguration configuration(false);
  // Differs from the default, so both a reset to the defaults and a partly applied file would show
  // below.
  configuration.warp_members = true;
  EXPECT_FALSE(configuration.mLoadTemplate(dir_.write("bad.xtm", "<experiment_template><matching"), nullptr));
  EXPECT_TRUE(configuration.warp_members);
  // The name is taken over only when a template has been loaded, so after a failed load it is
  // still empty.
  EXPECT_EQ(configuration.mGetTemplateName(), "");
}
