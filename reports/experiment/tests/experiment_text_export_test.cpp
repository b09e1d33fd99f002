// The experiment text exports read back by Python's csv module against the
// experiment they were made from (20 members, 3,000 spots, by gel and by
// replicate group); the coefficient of variation against Python's
// statistics module, close large quantities included; the basic export's
// headings over their cells and names with quotes and line breaks; a
// read-only folder that keeps no partial file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/name_tables.h"
#include "quantities/tests/quantity_experiment.h"
#include "reports/event_log.h"
#include "reports/experiment/experiment_text_export.h"
#include "reports/output_streams.h"
#include "shell/context_check.h"
#include "shell/preferences.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/python_runner.h"
#include "testing/scratch_mount.h"
#include "testing/test_output.h"
#include "testing/text_destination.h"
#include "testing/window_service_fakes.h"
#include "app/program_services.h"
#include "platform/dialogs.h"
#include "reports/experiment/experiment_export_install.h"
#include "platform/system.h"
#include "foundation/exceptions.h"
#include "window/commands/app_flags.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows Python's csv module reads from the text.
Rows python_rows(const std::string& mode, const std::string& text, std::string* why) {
  std::string output;
  Rows rows;
  if (pyrun::run(pyrun::source_file("reports/experiment/tests/export_reference.py"), mode, text, &output, why) !=
      pyrun::kOk)
    return rows;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t end = output.find('\n', start);
    const std::string line = output.substr(start, end - start);
    std::vector<std::string> fields;
    std::size_t f = 0;
    for (;;) {
      const std::size_t unit = line.find('\x1f', f);
      fields.push_back(line.substr(f, unit == std::string::npos ? std::string::npos : unit - f));
      if (unit == std::string::npos) break;
      f = unit + 1;
    }
    rows.push_back(fields);
    start = end == std::string::npos ? output.size() : end + 1;
  }
  return rows;
}

std::string real(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.4f", double(float(v)));
  return b;
}

using gvtest::TextDestination;

struct LogCount : EventLogSink {
  int records = 0;
  void mWrite(const std::string&, int, const std::string&) override { ++records; }
};

class TextExport : public qtest::QuantityExperimentTest {
 protected:
  static constexpr int kMembers = 20, kSpots = 3000, kGroups = 4;

  void SetUp() override {
    QuantityExperimentTest::SetUp();
    app_set_commands(&commands);
    eventlog_set_sink(&log);
    app_flags_set(APP_CFR_MODE);
    user_preferences().gel.use_unbiased_stddev = true;
  }
  void TearDown() override {
    app_flags_clear(APP_CFR_MODE);
    eventlog_set_sink(nullptr);
    app_set_commands(nullptr);
    QuantityExperimentTest::TearDown();
  }

  // Seeded spot values, SSP numbers in an order of their own, Mr and pI on
  // the master, a few saturated and unmatched member spots, groups of five.
  MatchSet& seeded() {
    MatchSet& e = make(kMembers, kSpots, true, 11);
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(0.5f, 900.0f);
    GelSpots* master = e.mGetGelSpots(0);
    std::vector<int32_t> numbers(kSpots);
    std::iota(numbers.begin(), numbers.end(), 1001);
    std::shuffle(numbers.begin(), numbers.end(), rng);
    for (int i = 0; i < kSpots; ++i) {
      master->sspnum[i] = numbers[std::size_t(i)];
      master->Mr[i] = u(rng) * 100;
      master->pI[i] = 3 + u(rng) / 100;
      master->xcrd[i] = u(rng), master->ycrd[i] = u(rng);
      master->xsig[i] = u(rng) / 50, master->ysig[i] = u(rng) / 50;
      master->set[i] |= GSP_MR_MARKER;
    }
    e.m_norm_method = MSET_NORM_SPECIFIED;
    for (int g = 0; g < kGroups; ++g) std::snprintf(e.mAddGroup()->m_name, kMsetGroupNameSize, "Group %c", 'A' + g);
    for (int m = 1; m <= kMembers; ++m) {
      GelSpots* gs = spots(m);
      gs->gel->min_detect_spot = 0.25f * float(m);
      e.mSetMemberNormDenom(m, 2.0f + float(m));
      e.mSetMemberReplGroup(m, int16_t(1 + (m - 1) % kGroups));
      for (int i = 0; i < kSpots; ++i) {
        gs->xcrd[i] = u(rng), gs->ycrd[i] = u(rng);
        gs->xsig[i] = u(rng) / 50, gs->ysig[i] = u(rng) / 50;
        gs->hgt[i] = u(rng);
        gs->bstdpm[i] = u(rng) * 10;
        gs->qual[i] = int16_t(rng() % 100);
        if (rng() % 97 == 0) gs->set[i] |= GSP_SATURATED;
      }
      for (int i = m; i < kSpots; i += 53) unmatch(m, i);
    }
    return e;
  }

  // The listed spots in SSP order, as the user reads them.
  std::vector<int> by_ssp(const MatchSet& e) const {
    const GelSpots* master = e.mGetGelSpots(0);
    std::vector<int> order(kSpots);
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [master](int a, int b) { return master->sspnum[a] < master->sspnum[b]; });
    return order;
  }

  std::string run(MatchSet& e, const ExportMsetChoices& c, const std::string& name, bool* ok) {
    const std::string path = gvtest::testOutputPath(name);
    *ok = export_mset_to_stream(e, c, dst_open(STREAM_FILE, path.c_str(), "Export Experiment Data", nullptr));
    return read_file_text(path);
  }

  wtest::FakeCommands commands;
  LogCount log;
};

// Every line by gel: the key cells, Mr and pI, the member's spot values or
// the minimum detectable spot for an unmatched one, each as "%.4f" of the
// value held; read back by Python's csv, cell for cell.
TEST_F(TextExport, ByGelAndByGroupReadBackEqualTheExperiment) {
  MatchSet& e = seeded();
  ExportMsetChoices c;
  export_fit_choices(e, c);
  ASSERT_TRUE(c.mrPi);
  bool ok = false;
  const std::string text = run(e, c, "experiment_export_by_gel.txt", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(log.records, 1);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "Export completed.");
  std::string why;
  Rows rows = python_rows("tab", text, &why);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(rows.size(), std::size_t(1 + kSpots * kMembers));
  EXPECT_EQ(rows[0], (std::vector<std::string>{"SSP", "Gel Name", "Mr", "pI", "Center X (mm)", "Center Y (mm)",
                                               "Size X (mm)", "Size Y (mm)", "Peak Val", "Quantity", "Norm Qty",
                                               "Quality"}));
  const GelSpots* master = e.mGetGelSpots(0);
  std::size_t r = 1, mismatches = 0;
  for (int s : by_ssp(e))
    for (int m = 1; m <= kMembers; ++m, ++r) {
      const GelSpots* gs = spots(m);
      const int p = e.mMemberSpotOfMasterSpot(m, s);
      std::vector<std::string> want = {"SSP " + master->mGetSspText(s), "gel " + std::to_string(m),
                                       real(master->Mr[s]), real(master->pI[s])};
      if (p >= 0) {
        for (float v : {gs->xcrd[p], gs->ycrd[p], gs->xsig[p], gs->ysig[p]}) want.push_back(real(float(v * 0.1)));
        want.push_back(real(float(double(gs->hgt[p]) * unit_scale(e.m_quan_units))));
        want.push_back(real(gs->bstdpm[p]));
        want.push_back(real(e.mGetSpotQuantity(m, p, false)));
        want.push_back(std::to_string(gs->qual[p]));
      } else {
        for (int k = 0; k < 5; ++k) want.push_back("0.0000");
        want.push_back(real(gs->gel->min_detect_spot));
        want.push_back(real(e.mGetMemberDetectionLimit(m)));
        want.push_back("0");
      }
      if (rows[r] != want && ++mismatches < 5) ADD_FAILURE() << "line " << r << " spot " << s << " member " << m;
    }
  EXPECT_EQ(mismatches, 0u);

  // By group, commas: one line per spot and group; averages over the five
  // members of each group, the matched count, the CV as Python works it out.
  c.data = EXPORT_BY_GROUP;
  c.commas = true;
  const std::string groups = run(e, c, "experiment_export_by_group.csv", &ok);
  ASSERT_TRUE(ok);
  rows = python_rows("comma", groups, &why);
  ASSERT_EQ(rows.size(), std::size_t(1 + kSpots * kGroups));
  EXPECT_EQ(rows[0], (std::vector<std::string>{"SSP", "Group Name", "Mr", "pI", "Center X (mm)", "Center Y (mm)",
                                               "Size X (mm)", "Size Y (mm)", "Avg Qty", "Avg Norm Qty", "C.V.",
                                               "Norm C.V.", "Group count"}));
  r = 1, mismatches = 0;
  for (int s : by_ssp(e))
    for (int g = 1; g <= kGroups; ++g, ++r) {
      std::vector<double> x, y;
      int matched = 0;
      for (int m = g; m <= kMembers; m += kGroups) {
        const int p = e.mMemberSpotOfMasterSpot(m, s);
        x.push_back(p >= 0 ? spots(m)->bstdpm[p] : spots(m)->gel->min_detect_spot);
        y.push_back(p >= 0 ? e.mGetSpotQuantity(m, p, false) : e.mGetMemberDetectionLimit(m));
        matched += p >= 0;
      }
      const double mean = std::accumulate(x.begin(), x.end(), 0.0) / double(x.size());
      const double normMean = std::accumulate(y.begin(), y.end(), 0.0) / double(y.size());
      const std::vector<std::string>& row = rows[r];
      const bool same = row.size() == 13 && row[1] == std::string("Group ") + char('A' + g - 1) &&
                        row[4] == real(float(master->xcrd[s] * 0.1)) && row[8] == real(mean) && row[9] == real(normMean) &&
                        row[11] == real(coeff_of_variation(y.data(), y.size(), true)) &&
                        row[10] == real(coeff_of_variation(x.data(), x.size(), true)) &&
                        row[12] == std::to_string(matched);
      if (!same && ++mismatches < 5) ADD_FAILURE() << "group line " << r << " spot " << s << " group " << g;
    }
  EXPECT_EQ(mismatches, 0u);
}

// The coefficient of variation against statistics.stdev and pstdev, with
// quantities large and close enough that Σx² − mean·Σx loses every digit.
TEST_F(TextExport, CoefficientOfVariationMatchesPythonStatistics) {
  const std::vector<std::vector<double>> cases = {
      {1000000, 1000001, 1000002},
      {12.5, 13.25, 19.0, 7.75, 30.5},
      {4096.0, 4096.5},
      {1e7, 1e7 + 3, 1e7 - 2, 1e7 + 1},
      {0.001, 0.002, 0.0035, 0.0011, 0.004, 0.009},
  };
  std::string input;
  for (const auto& c : cases) {
    for (double v : c) input += std::to_string(v) + " ";
    input += "\n";
  }
  std::string output, why;
  if (pyrun::run(pyrun::source_file("reports/experiment/tests/export_reference.py"), "stdev", input, &output,
                 &why) != pyrun::kOk)
    GTEST_SKIP() << why;
  std::size_t at = 0;
  for (const auto& c : cases) {
    double stdev = 0, pstdev = 0, mean = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "%lf %lf %lf", &stdev, &pstdev, &mean), 3);
    at = output.find('\n', at) + 1;
    const double unbiased = coeff_of_variation(c.data(), c.size(), true);
    const double biased = coeff_of_variation(c.data(), c.size(), false);
    EXPECT_NEAR(unbiased, 100 * stdev / mean, 1e-9 * 100 * stdev / mean) << c[0];
    EXPECT_NEAR(biased, 100 * pstdev / mean, 1e-9 * 100 * pstdev / mean) << c[0];
    EXPECT_NEAR(unbiased / biased, std::sqrt(double(c.size()) / double(c.size() - 1)), 1e-12);
  }
  EXPECT_NEAR(coeff_of_variation(cases[0].data(), 3, true), 9.99999e-5, 1e-14);
  const double none[] = {0, 0};
  EXPECT_EQ(coeff_of_variation(none, 2, true), 0);
}

// Real cells are printf's "%.4f" of the single-precision value: exact
// ties round to even, negative values that round to zero keep their sign,
// values beyond the fast path and non-finite ones too.
TEST(TextExportCells, RealCellsEqualPrintf) {
  std::vector<float> values = {0.0f, -0.0f, -0.00001f, 1.03125f, 1.09375f, -2.03125f, 0.00005f, 0.00015f,
                               2.5e-5f, 123456.78f, 1e12f, 1e15f, 3e38f, -3e38f, -1.0f, -3.0f, 9.99999e-5f,
                               std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::denorm_min()};
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> exponent(-8, 20);
  for (int i = 0; i < 200000; ++i)
    values.push_back(float((rng() & 1 ? -1 : 1) * std::pow(10.0, exponent(rng))));
  int wrong = 0;
  for (float v : values) {
    char fast[48], want[64];
    const std::size_t n = export_format_real(fast, v);
    std::snprintf(want, sizeof want, "%.4f", double(v));
    if (std::string(fast, n) != want && ++wrong < 5) ADD_FAILURE() << want << " written as " << std::string(fast, n);
  }
  EXPECT_EQ(wrong, 0);
}

// A group of three members with the quantities 1,000,000, 1,000,001 and
// 1,000,002 writes the C.V. as "%.4f" of the single-precision value.
TEST_F(TextExport, CloseLargeQuantitiesKeepTheirSpreadInTheExport) {
  MatchSet& e = make(3, 2, false);
  e.mAddGroup();
  for (int m = 1; m <= 3; ++m) {
    e.mSetMemberReplGroup(m, 1);
    spots(m)->bstdpm[0] = float(999999 + m);
  }
  ExportMsetChoices c;
  export_fit_choices(e, c);
  c.data = EXPORT_BY_GROUP;
  c.commas = true;
  bool ok = false;
  const std::string text = run(e, c, "experiment_export_close_quantities.csv", &ok);
  ASSERT_TRUE(ok);
  std::string why;
  Rows rows = python_rows("comma", text, &why);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(rows.size(), 3u);
  const double values[] = {1000000, 1000001, 1000002};
  EXPECT_EQ(rows[1][6], real(1000001));
  EXPECT_EQ(rows[1][8], real(float(coeff_of_variation(values, 3, true))));
  EXPECT_EQ(rows[1][8], "0.0001");
  EXPECT_EQ(rows[2][8], "0.0000") << "equal quantities";
}

// The basic export: one heading over every member's cells (also a member
// without gel spots), names with quotes doubled and line breaks as blanks,
// every cell followed by the separator; unmatched cells by the rule.
TEST_F(TextExport, BasicExportHeadsEveryMemberColumn) {
  MatchSet& e = make(3, 4, false);
  e.mFindMember(1)->m_name = "gel \"one\"\nA";
  unmatch(3, 2);
  spots(1)->set[1] |= GSP_SATURATED;
  // Member 2's gel spots are gone: its cells follow the unmatched rule.
  e.mFindMember(2)->m_gsp = nullptr;
  BasicExportOptions o;
  o.experiment = &e;
  o.list = std::make_unique<MatchSetSpotList>();
  o.list->m_spots = e.mGetGelSpots(0);
  o.list->m_indices = {0, 1, 2, 3};
  TextDestination out;
  ASSERT_TRUE(basic_export_write(o, out));
  const std::string ssp = e.mGetGelSpots(0)->mGetSspText(0);
  EXPECT_EQ(out.text.substr(0, out.text.find("\r\n", out.text.find("\r\n") + 2) + 2),
            "\"SSP\"\t\"gel \"\"one\"\" A\"\t\"gel 2\"\t\"gel 3\"\t\r\n\"\"\t\"quantity\"\t\"quantity\"\t\"quantity\"\t\r\n");
  std::string why;
  Rows rows = python_rows("tab", out.text, &why);
  if (!why.empty()) GTEST_SKIP() << why;
  ASSERT_EQ(rows.size(), 6u);
  for (const auto& row : rows) EXPECT_EQ(row.size(), rows[0].size()) << "a column for every heading";
  EXPECT_EQ(rows[2][2], "-1.0") << "no gel spots: the unmatched text";
  EXPECT_EQ(rows[4][3], "-1.0") << "unmatched";
  EXPECT_EQ(rows[2][1], "100.00");
  EXPECT_EQ(rows[3][1], "-3.0") << "saturated";
  o.data = BASIC_DATA_QUALITY;
  out.text.clear();
  ASSERT_TRUE(basic_export_write(o, out));
  rows = python_rows("tab", out.text, &why);
  EXPECT_EQ(rows[1][1], "quality");
  EXPECT_EQ(rows[4][3], "0");
}

// A folder that cannot be written: the alert names it, no file is left
// there, nothing is recorded.
TEST_F(TextExport, AReadOnlyFolderKeepsNoPartialFile) {
  MatchSet& e = make(2, 50, false);
  TempDir dir{"readonly-export"};
  const std::string folder = dir.path("out");
  std::filesystem::create_directories(folder);
  ScratchMount mount(folder, 64);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  ASSERT_TRUE(mount.makeReadOnly());
  const std::string path = folder + "/liver exported";
  ExportMsetChoices c;
  export_fit_choices(e, c);
  EXPECT_FALSE(export_mset_to_stream(e, c, dst_open(STREAM_FILE, path.c_str(), "Export Experiment Data", nullptr)));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_NE(commands.alerts[0].message.find(folder), std::string::npos) << commands.alerts[0].message;
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_EQ(log.records, 0);
}

// A disk that fills during the export: the old file stays byte for byte,
// the alert names it, the temporary is gone and nothing is recorded.
TEST_F(TextExport, AFullDiskKeepsTheOldFile) {
  MatchSet& e = make(4, 400, false);
  TempDir dir{"full-export"};
  const std::string folder = dir.path("out");
  std::filesystem::create_directories(folder);
  ScratchMount mount(folder, 16);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  const std::string path = folder + "/liver exported";
  const std::string old = "last week's export\r\n";
  ASSERT_TRUE(write_file_text(path, old));
  ExportMsetChoices c;
  export_fit_choices(e, c);
  EXPECT_FALSE(export_mset_to_stream(e, c, dst_open(STREAM_FILE, path.c_str(), "Export Experiment Data", nullptr)));
  ASSERT_EQ(commands.alerts.size(), 1u);
  EXPECT_NE(commands.alerts[0].message.find(path), std::string::npos) << commands.alerts[0].message;
  EXPECT_EQ(read_file_text(path), old);
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);
  EXPECT_EQ(log.records, 0);
}

// The panel on an experiment item: the scratch mark cleared at the start,
// a cancelled Save As keeps it open (mExport false), the clipboard holds the
// whole text only once the export completed, and the command refuses an
// experiment with a member that has no master match list.
TEST_F(TextExport, ThePanelExportsToTheClipboardAndKeepsItsChoicesOnCancel) {
  MatchSet& e = make(2, 5, false);
  EXPECT_THROW(CExportMset panel(&e), CTLException) << "no item";
  qtest::ExperimentFileItem item(scratch_.root());
  e.m_item = &item;
  e.mGetGelSpots(0)->set[3] |= kExportScratchMark;
  auto* panel = new CExportMset(&e);
  EXPECT_EQ(e.mGetGelSpots(0)->mCountSpotsInSet(kExportScratchMark), 0);
  EXPECT_FALSE(panel->mExport()) << "no spot list before the panel opened";
  panel->mAfterOpen();
  EXPECT_EQ(panel->mSpotCount(), 5);
  panel->mChoices().commas = true;
  plat::clearDialogScript();
  plat::scriptDialogCancel();
  EXPECT_FALSE(panel->mExport());
  EXPECT_TRUE(panel->mChoices().commas);
  plat::setClipboardText("before");
  panel->mChoices().clipboard = true;
  EXPECT_TRUE(panel->mExport());
  const std::string text = plat::clipboardText();
  EXPECT_EQ(text.substr(0, text.find("\r\n")),
            "\"SSP\",\"Gel Name\",\"Center X (mm)\",\"Center Y (mm)\",\"Size X (mm)\",\"Size Y (mm)\",\"Peak "
            "Val\",\"Quantity\",\"Quality\"");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 5 * 2);
  EXPECT_EQ(commands.alerts.back().message, "Export completed.");
  delete panel;

  // Shown: what the experiment cannot give is disabled, the count follows
  // the spot choice, the title names the experiment, Cancel closes it.
  unmatch(2, 0);
  panel = new CExportMset(&e);
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  pnl* r = panel->mGetRecord();
  ASSERT_NE(r, nullptr);
  EXPECT_FALSE(panel->mIsEnabled(EXPM_ID_NORM_QUANTITY)) << "not normalised";
  EXPECT_FALSE(panel->mIsEnabled(EXPM_ID_BY_GROUP)) << "no groups";
  EXPECT_FALSE(panel->mIsEnabled(EXPM_ID_SPOTS_IN_SET)) << "no analysis sets";
  EXPECT_FALSE(panel->mIsEnabled(EXPM_ID_SATURATED_VALUE));
  EXPECT_TRUE(panel->mIsChecked(EXPM_ID_SATURATED_ESTIMATE));
  EXPECT_EQ(panel->mSpotCount(), 5);
  ptest::deliver(r, CE_ACTION, EXPM_ID_SPOTS_MATCHED);
  EXPECT_EQ(panel->mSpotCount(), 4);
  ptest::deliver(r, CE_ACTION, EXPM_ID_SATURATED_OTHER);
  EXPECT_TRUE(panel->mIsEnabled(EXPM_ID_SATURATED_VALUE));
  EXPECT_EQ(panel->mChoices().saturatedRule, EXPORT_RULE_OTHER);
  ptest::deliver(r, CE_ACTION, EXPM_ID_CANCEL);
  settle();
  e.m_item = nullptr;
}

// An experiment of two child experiments of two gels each: gel names read
// "child / gel", a top spot unmatched in a child has no lines of that
// child's gels, and every line keeps the top master spot as its key.
TEST_F(TextExport, AHigherLevelExperimentWritesTheGelsOfItsChildren) {
  constexpr int kChildSpots = 4;
  std::vector<std::unique_ptr<MatchSet>> children;
  std::vector<std::unique_ptr<qtest::ExperimentFileItem>> items;
  MatchSet top(false);
  top.m_treelevel = 2;
  top.m_master = std::make_unique<MatchSetMaster>(&top);
  top.m_master->m_gsp = gel(kChildSpots, 0x5100);
  for (int i = 0; i < kChildSpots; ++i) top.m_master->m_gsp->sspnum[i] = 2000 - i;
  for (int c = 0; c < 2; ++c) {
    auto child = std::make_unique<MatchSet>(false);
    items.push_back(std::make_unique<qtest::ExperimentFileItem>(scratch_.root()));
    items.back()->mSetName(c == 0 ? "child A" : "child B");
    child->m_item = items.back().get();
    child->m_master = std::make_unique<MatchSetMaster>(child.get());
    const int64_t masterId = 0x5200 + c * 16;
    child->m_master->m_gsp = gel(kChildSpots, masterId);
    for (int m = 1; m <= 2; ++m) {
      auto member = std::make_unique<MatchSetMember>(child.get());
      member->m_gsp = gel(kChildSpots, masterId + m);
      for (int i = 0; i < kChildSpots; ++i) member->m_gsp->bstdpm[i] = float(100 * (c + 1) + 10 * m + i);
      member->m_name = "gel " + std::to_string(m);
      child->mAppendMember(std::move(member));
    }
    child->mReserveMatchLists(0);
    for (int m = 1; m <= 2; ++m) {
      SpotMatchList* list = child->m_matchLists->mGetList(masterId, masterId + m, SPOT_MATCH_LIST_CREATE);
      for (int i = 0; i < kChildSpots; ++i) list->mSetMatch(i, i, SPOT_MATCH_AUTOMATIC, 1);
    }
    auto member = std::make_unique<MatchSetMember>(&top);
    member->m_gsp = child->m_master->m_gsp;
    member->m_childMset = child.get();
    top.mAppendMember(std::move(member));
    children.push_back(std::move(child));
  }
  top.mReserveMatchLists(0);
  for (int c = 0; c < 2; ++c) {
    SpotMatchList* list = top.m_matchLists->mGetList(0x5100, 0x5200 + c * 16, SPOT_MATCH_LIST_CREATE);
    // Top spot i is child spot (i + c) % 4; top spot 1 is not in child B.
    for (int i = 0; i < kChildSpots; ++i)
      if (c == 0 || i != 1) list->mSetMatch(i, (i + c) % kChildSpots, SPOT_MATCH_AUTOMATIC, 1);
  }
  ExportMsetChoices c;
  export_fit_choices(top, c);
  c.centre = c.size = c.peak = c.normQuantity = c.quality = false;
  std::unique_ptr<MatchSetSpotList> list = export_list_spots(top, EXPORT_SPOTS_ALL);
  ASSERT_NE(list, nullptr);
  TextDestination out;
  ASSERT_TRUE(export_mset_write(top, c, *list, out, ",", "\r\n"));
  const GelSpots* master = top.mGetGelSpots(0);
  auto ssp = [master](int i) { return "\"SSP " + master->mGetSspText(i) + "\","; };
  std::string want = "\"SSP\",\"Experiment/Gel Name\",\"Quantity\"\r\n";
  // SSP order: top spots 3, 2, 1, 0.
  for (int i : {3, 2, 1, 0})
    for (int k = 0; k < 2; ++k) {
      if (k == 1 && i == 1) continue;
      for (int m = 1; m <= 2; ++m)
        want += ssp(i) + "\"child " + char('A' + k) + " / gel " + std::to_string(m) + "\"," +
                real(float(100 * (k + 1) + 10 * m + (i + k) % kChildSpots)) + "\r\n";
    }
  EXPECT_EQ(out.text, want);
  // The gel-or-group order is for gel-level experiments only.
  c.sort = EXPORT_SORT_GEL_OR_GROUP;
  EXPECT_THROW(export_mset_write(top, c, *list, out, ",", "\r\n"), CTLException);
  // By DSN the DSN leads even with its column off.
  c.sort = EXPORT_SORT_DSN;
  out.text.clear();
  ASSERT_TRUE(export_mset_write(top, c, *list, out, ",", "\r\n"));
  EXPECT_EQ(out.text.substr(0, out.text.find("\r\n")), "\"DSN\",\"SSP\",\"Experiment/Gel Name\",\"Quantity\"");
  for (auto& child : children) child->m_item = nullptr;
}

// The basic export's choices in the output dialog, driven as a user would:
// the starting choices and texts, the fields that follow their rules, the
// count that follows the spot choice, no analysis sets said so.
TEST_F(TextExport, TheBasicExportDialogKeepsItsChoices) {
  MatchSet& e = make(2, 6, false);
  unmatch(2, 4);
  BasicExportOptions o;
  o.experiment = &e;
  BasicExportDialog dialog(o);
  PrintRequest format, defaults, request;
  format.format = defaults.format = kExportSpreadsheetFormat;
  format.allowed = PRINT_ALLOW_FILE;
  ASSERT_TRUE(printRequestSetUp(&request, format, defaults));
  auto panel = std::make_unique<CPrintRequestPanel>(&request, "Basic Export Experiment", &dialog.extra, 1,
                                                    &BasicExportDialog::mCallback, &dialog, format, 0);
  panel->mShow(PNL_OPEN_MODELESS);
  settle();
  pnl* r = panel->mGetRecord();
  EXPECT_TRUE(panel->mIsChecked(BASIC_ID_DATA_FIRST + int32_t(BASIC_DATA_QUANTITY)));
  EXPECT_TRUE(panel->mIsChecked(BASIC_ID_SPOTS_ALL));
  EXPECT_TRUE(panel->mIsChecked(BASIC_ID_SATURATED_FIXED));
  EXPECT_FALSE(panel->mIsEnabled(BASIC_ID_SATURATED_TEXT));
  EXPECT_STREQ(dialog.saturated, "-3.0");
  EXPECT_STREQ(dialog.unmatched, "-1.0");
  EXPECT_STREQ(dialog.count, "6");
  ptest::deliver(r, CE_ACTION, BASIC_ID_SPOTS_MATCHED);
  EXPECT_STREQ(dialog.count, "5");
  ptest::deliver(r, CE_ACTION, BASIC_ID_SPOTS_IN_SET);
  EXPECT_EQ(commands.alerts.back().message, "There are no Analysis Sets.");
  EXPECT_TRUE(panel->mIsChecked(BASIC_ID_SPOTS_ALL));
  EXPECT_EQ(o.spots, EXPORT_SPOTS_ALL);
  EXPECT_STREQ(dialog.count, "6");
  ptest::deliver(r, CE_ACTION, BASIC_ID_DATA_FIRST + int32_t(BASIC_DATA_Y_SIGMA));
  EXPECT_EQ(o.data, BASIC_DATA_Y_SIGMA);
  ptest::deliver(r, CE_ACTION, BASIC_ID_SATURATED_ESTIMATE);
  EXPECT_EQ(o.saturatedRule, BASIC_RULE_ESTIMATE);
  EXPECT_STREQ(dialog.saturated, "");
  ptest::deliver(r, CE_ACTION, BASIC_ID_UNMATCHED_SPECIFY);
  EXPECT_TRUE(panel->mIsEnabled(BASIC_ID_UNMATCHED_TEXT));
  std::snprintf(dialog.unmatched, sizeof dialog.unmatched, "n/a");
  ptest::deliver(r, CE_TEXT_COMMIT, BASIC_ID_UNMATCHED_TEXT);
  EXPECT_EQ(o.unmatchedText, "n/a");
  EXPECT_EQ(o.unmatchedRule, BASIC_RULE_SPECIFIED);
  ptest::deliver(r, CE_ACTION, BASIC_ID_UNMATCHED_FIXED);
  EXPECT_STREQ(dialog.unmatched, "-1.0");
  EXPECT_FALSE(panel->mIsEnabled(BASIC_ID_UNMATCHED_TEXT));
  panel.reset();
}

// What the command check sees: one experiment.
struct OneExperiment : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
  bool mHasMaster(MatchSet* m) override { return m && m->m_master; }
  int mTreeLevel(MatchSet* m) override { return m ? m->m_treelevel : 0; }
  Wsitem* mMsetItem(MatchSet* m) override { return m ? m->m_item : nullptr; }
  GelSpots* mMasterSpots(MatchSet* m) override { return m ? m->mGetGelSpots(0) : nullptr; }
};

// Both commands refuse an experiment with a member that has no master
// match list, each with its own alert, and open nothing.
TEST_F(TextExport, TheCommandsRefuseMembersWithoutMasterMatchLists) {
  MatchSet& e = make(2, 3, false);
  e.mFindMember(2)->m_gsp->m_gspId = 0x77;
  OneExperiment context;
  context.set = &e;
  ctx_set_workset_services(&context);
  ctx_set_experiment_services(&context);
  CommandRecord record{};
  record.code = kCmdExportText;
  EXPECT_EQ(cmd_export_text(&record), -1);
  ASSERT_FALSE(commands.alerts.empty());
  EXPECT_EQ(commands.alerts.back().message, "Not all gels are matched to the Master.");
  record.code = kCmdBasicExport;
  EXPECT_EQ(cmd_basic_export(&record), -1);
  EXPECT_EQ(commands.alerts.back().message, "Not all gels are matched to the STD.");
  ctx_reset();
}

// The program starts with the export's entry, which registers both
// commands with their handlers.
TEST(TextExportStartUp, TheProgramRegistersBothCommands) {
  const ProgramServices program;
  bool listed = false;
  for (const ProgramService& entry : program.mEntries())
    if (entry.name == "experiment export") listed = entry.install == &experiment_export_install_services;
  EXPECT_TRUE(listed);
  experiment_export_install_services();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  int (*basic)(CommandRecord*) = nullptr, (*text)(CommandRecord*) = nullptr;
  for (int i = 0; i < count; ++i) {
    if (rows[i].code == kCmdBasicExport) basic = rows[i].handler;
    if (rows[i].code == kCmdExportText) text = rows[i].handler;
  }
  EXPECT_EQ(basic, &cmd_basic_export);
  EXPECT_EQ(text, &cmd_export_text);
  app_services_reset();
}

}  // namespace
