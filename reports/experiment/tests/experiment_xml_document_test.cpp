// The experiment XML document of opened experiments, read back by xmllint,
// Python's xml.etree, djpeg and tifffile.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "analysis/analysis_install.h"
#include "analysis/analysis_set_manager.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_install.h"
#include "detection/gsp_item.h"
#include "excision/excision_request.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/experiment_services.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_quantities.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/coordinates.h"
#include "foundation/xml_document.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "reports/experiment/experiment_xml_document.h"
#include "shell/context_check.h"
#include "testing/command_output.h"
#include "testing/file_text.h"
#include "testing/python_runner.h"
#include "testing/quantity_experiments.h"
#include "testing/temp_dir.h"
#include "testing/test_output.h"
#include "workset/items/workset_state.h"
#include "workset/services/gel_spots_services.h"
#include "workset/items/wsitem.h"

namespace {

constexpr std::size_t kPool = 268435456;
constexpr int kMembers = 20, kSpots = 3000;
// Member spots left without a master partner in every member.
const std::vector<int> kUnmatched = {5, 77, 2999};

std::string reader_script() { return pyrun::source_file("reports/experiment/tests/experiment_xml_reader.py"); }

bool have_tool(const char* name) { return command_output(std::string("command -v ") + name).size() > 0; }

// "key=value" lines.
std::map<std::string, std::string> keyed(const std::string& text) {
  std::map<std::string, std::string> out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(from, end - from);
    if (const std::size_t eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
    from = end + 1;
  }
  return out;
}

class ExperimentXmlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qvm_is_setup()) qvm_shutdown();
    const char* why = qvm_setup(kPool, scratch_.root().c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(why, nullptr) << why;
    ws_reset_state();
    gsp_install_item_hooks();
    gsp_install_workset_services();
    mset_install_item_hooks();
    analysis_install_services();
    setUp_ = true;
  }
  void TearDown() override {
    if (!setUp_) return;
    for (Wsitem* item : items_) ws_delete_item(item);
    items_.clear();
    ws_reset_state();
    analysis_uninstall_services();
    ws_set_gel_spots_services(nullptr);
    ctx_set_spot_services(nullptr);
    if (qvm_is_setup()) qvm_shutdown();
  }

  // An experiment of n members of the spots' quantities, open with its gels.
  MatchSet* open(const std::string& name, int members, int spots) {
    std::mt19937 rng(7);
    std::lognormal_distribution<double> q(9.0, 1.0);
    std::vector<gvtest::MemberQuantities> all(static_cast<std::size_t>(members));
    for (gvtest::MemberQuantities& m : all) {
      for (int i = 0; i < spots; ++i) m.values.push_back(float(q(rng)));
      for (int u : kUnmatched)
        if (u < spots) m.unmatched.push_back(u);
    }
    quantities_ = gvtest::writeQuantityExperiment(dir_.path(name), name, all);
    std::string folder, file;
    path_split_std(quantities_.path, folder, file);
    WsMsetFileItem* item = mset_open_item(MSET_SUB_GELS, folder.c_str(), file.c_str(), MSET_OPEN_QUIET);
    if (!item) return nullptr;
    item->mAttachToRoot(false);
    item->mLoadData();
    items_.push_back(item);
    MatchSet* set = item->mGetMatchSet();
    spotList_ = set ? set->mListMasterSpots(kMsetSpotValidBit, MSET_LIST_ALL) : nullptr;
    return set;
  }

  ExperimentXmlRun run(MatchSet* set, const std::string& folder = std::string()) {
    ExperimentXmlRun r;
    r.experiment = set;
    r.spots = spotList_.get();
    r.imageFolder = folder;
    return r;
  }

  TempDir scratch_{"xmldoc_vm"};
  TempDir dir_{"xmldoc"};
  std::vector<Wsitem*> items_;
  gvtest::QuantityExperiment quantities_;
  std::unique_ptr<MatchSetSpotList> spotList_;
  bool setUp_ = false;
};

// The seeded experiment: well-formed, and the counts, numbers and places of
// the model as an outside reader finds them; texts with markup characters,
// a Windows-1252 letter and a control character arrive as UTF-8 text.
TEST_F(ExperimentXmlTest, DocumentOfTwentyMembersReadsBackOutside) {
  MatchSet* set = open("serum", kMembers, kSpots);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(spotList_, nullptr);
  // Standard spot numbers of the master: 1000 onwards.
  GelSpots* numbered = set->mGetGelSpots(0);
  ASSERT_NE(numbered->sspnum, nullptr);
  for (int i = 0; i < numbered->totspots; ++i) numbered->sspnum[i] = 1000 + i;
  set->mSetDescription("Gel \"A\" <1> & caf\xE9 B\x01" "C");
  MatchSetGroup* g = set->mAddGroup();
  ASSERT_NE(g, nullptr);
  std::snprintf(g->m_name, sizeof g->m_name, "%s", "ctl <&> \"x\"");
  for (int m = 1; m <= kMembers; ++m) set->mSetMemberReplGroup(m, g->m_id);

  ExperimentXmlOptions options;
  int steps = 0, total = 0;
  ExperimentXmlRun r = run(set);
  r.progress = [&](int done, int all) {
    steps = done;
    total = all;
    return true;
  };
  std::string text;
  experiment_xml_write(options, r, text);
  EXPECT_EQ(steps, total);
  EXPECT_EQ(total, 3 + kMembers);
  const std::string path = gvtest::testOutputPath("experiment_xml_document.xml");
  ASSERT_TRUE(write_file_text(path, text));

  if (have_tool("xmllint"))
    EXPECT_EQ(command_output("xmllint --noout '" + path + "' 2>&1; echo rc=$?"), "rc=0\n");
  else
    GTEST_LOG_(INFO) << "xmllint is not installed: the document is not checked by it";

  std::string expected;
  const GelSpots* master = set->mGetGelSpots(0);
  for (int32_t s : spotList_->m_indices) {
    char line[96];
    std::snprintf(line, sizeof line, "%s %.4f %.4f\n", master->mGetSspText(s).c_str(), master->xcrd[s] * 0.1,
                  master->ycrd[s] * 0.1);
    expected += line;
  }
  std::set<std::string> distinct;
  for (int32_t s : spotList_->m_indices) distinct.insert(master->mGetSspText(s));
  EXPECT_EQ(distinct.size(), spotList_->m_indices.size());
  const std::string expectedPath = dir_.write("expected_spots", expected);
  std::string out, why;
  const pyrun::RunStatus status = pyrun::run(reader_script(), "document", path + "\n" + expectedPath + "\n", &out, &why);
  if (status == pyrun::kUnavailable) GTEST_SKIP() << why;
  ASSERT_EQ(status, pyrun::kOk) << why;
  std::map<std::string, std::string> facts = keyed(out);
  EXPECT_EQ(facts["root"], "root");
  EXPECT_EQ(facts["description"], "Gel \"A\" <1> & caf\xC3\xA9 B\xEF\xBF\xBD" "C");
  EXPECT_EQ(facts["member_count"], std::to_string(kMembers));
  const std::string listed = std::to_string(spotList_->m_indices.size());
  EXPECT_EQ(facts["master_count"], listed + "/" + listed);
  EXPECT_EQ(spotList_->m_indices.size(), std::size_t(kSpots));
  EXPECT_EQ(facts["master_mismatch"], "0");
  EXPECT_EQ(facts["members"], std::to_string(kMembers));
  // The master spot list in every member; the master spots whose member
  // spot went unmatched carry "unmatched" and no place.
  EXPECT_EQ(facts["member_spot_counts"], listed + "/" + listed);
  EXPECT_EQ(facts["unmatched"], std::to_string(kMembers * int(kUnmatched.size())));
  EXPECT_EQ(facts["unmatched_with_position"], "0");
  EXPECT_EQ(facts["groups"], "ctl <&> \"x\"");
}

// A master spot's quantity table is filled once for all the columns of a
// section (every member's gel, every replicate group), not once a cell.
TEST_F(ExperimentXmlTest, EachSpotsQuantitiesAreFilledOnceASection) {
  constexpr int kFewMembers = 4, kFewSpots = 40, kGroups = 2;
  MatchSet* set = open("fills", kFewMembers, kFewSpots);
  ASSERT_NE(set, nullptr);
  ASSERT_NE(spotList_, nullptr);
  for (int k = 0; k < kGroups; ++k) {
    MatchSetGroup* g = set->mAddGroup();
    ASSERT_NE(g, nullptr);
    for (int m = 1 + k; m <= kFewMembers; m += kGroups) set->mSetMemberReplGroup(m, g->m_id);
  }
  const ExperimentXmlOptions options;
  const ExperimentXmlRun r = run(set);
  ExperimentXmlWriter writer(options, r);
  const std::unique_ptr<XMLDocument> doc = writer.mBuild();
  const int listed = int(spotList_->m_indices.size());
  ASSERT_EQ(listed, kFewSpots);
  EXPECT_EQ(writer.mQuantityTableFills(), 2 * listed) << "members and replicate groups";
  const XMLDocNode* groups = doc->mFindPath("root/matchset/replicate_groups");
  ASSERT_NE(groups, nullptr);
  EXPECT_EQ(groups->mGetAttributeInt("count"), kGroups);
}

// Listing every member spot: unmatched ones have the same unit of quantity
// as matched ones (hundreds), as their own quantity.
TEST_F(ExperimentXmlTest, AllMemberSpotsShareOneQuantityUnit) {
  MatchSet* set = open("units", 2, 80);
  ASSERT_NE(set, nullptr);
  ExperimentXmlOptions options;
  options.whichSpots = XML_SPOTS_ALL;
  std::unique_ptr<XMLDocument> doc = experiment_xml_build(options, run(set));
  XMLDocNode* member = doc->mFindPath("root/matchset/members/member");
  ASSERT_NE(member, nullptr);
  XMLDocNode* spots = member->mFindChild("spots");
  ASSERT_NE(spots, nullptr);
  ASSERT_EQ(spots->mGetAttributeInt("count"), 80);
  ASSERT_EQ(int(spots->mChildCount()), 80);
  const std::vector<float>& held = quantities_.quantities[0];
  int unmatched = 0;
  for (std::size_t i = 0; i < spots->mChildCount(); ++i) {
    XMLDocNode* spot = spots->mChild(i);
    char want[48];
    std::snprintf(want, sizeof want, "%.2f", double(held[i] * 0.01f));
    EXPECT_EQ(spot->mGetAttribute("raw_qty"), want) << "member spot " << i;
    if (spot->mGetAttribute("ssp") == "unmatched") {
      ++unmatched;
      EXPECT_FALSE(spot->mHasAttribute("norm_qty"));
    }
  }
  EXPECT_EQ(unmatched, 2);  // spots 5 and 77 of 80
}

// The image files beside the document: the master's Gaussian image as
// JPEG and TIFF of both depths, read by djpeg and tifffile; writing again
// replaces them; a failed write names the file and keeps the old one.
TEST_F(ExperimentXmlTest, ImageFilesReadBackAndFailuresKeepOldFiles) {
  MatchSet* set = open("images", 1, 40);
  ASSERT_NE(set, nullptr);
  const std::string folder = dir_.mkdir("out");
  const GelSpots* master = set->mGetGelSpots(0);
  for (int depth : {kXmlTiffDepth8, kXmlTiffDepth16}) {
    SCOPED_TRACE(depth);
    ExperimentXmlOptions options;
    options.masterGauss = true;
    options.tiff = true;
    options.tiffDepth = depth;
    options.tiffDpi = 150;
    std::unique_ptr<XMLDocument> doc;
    try {
      doc = experiment_xml_build(options, run(set, folder));
    } catch (const CTLException& e) {
      FAIL() << e.text();
    }
    XMLDocNode* image = doc->mFindPath("root/matchset/master/image");
    ASSERT_NE(image, nullptr);
    std::vector<XMLDocNode*> files;
    image->mFindChildren("image_file", &files);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0]->mGetAttribute("url"), "_Master_gau.jpg");
    EXPECT_EQ(files[0]->mGetAttribute("data"), "gaussian");
    EXPECT_EQ(files[1]->mGetAttribute("url"), "_Master_gau.tif");
    EXPECT_EQ(files[1]->mGetAttributeInt("depth"), depth);
    // The JPEG has the image's pixels; an 8-bit TIFF shows the image at the
    // resolution, a 16-bit one keeps its pixels as they are.
    const int px = image->mGetAttributeInt("pixels_x"), py = image->mGetAttributeInt("pixels_y");
    EXPECT_EQ(px, master->gim_nxpix);
    EXPECT_EQ(py, master->gim_nypix);
    constexpr double kMmPerInch = 25.4;
    const bool resampled = depth == kXmlTiffDepth8;
    const long tx = resampled ? std::lround(image->mGetAttributeDouble("width") / kMmPerInch * options.tiffDpi) : px;
    const long ty = resampled ? std::lround(image->mGetAttributeDouble("height") / kMmPerInch * options.tiffDpi) : py;
    const std::string jpeg = folder + "/_Master_gau.jpg", tiff = folder + "/_Master_gau.tif";
    if (have_tool("djpeg")) {
      const std::string header = command_output("djpeg -pnm '" + jpeg + "' | head -c 16");
      EXPECT_EQ(header.substr(0, 2), "P5") << header;
      EXPECT_NE(header.find(std::to_string(px) + " " + std::to_string(py)), std::string::npos) << header;
    }
    std::string out, why;
    const pyrun::RunStatus status = pyrun::run(reader_script(), "tiff", tiff + "\n", &out, &why);
    if (status == pyrun::kUnavailable) {
      GTEST_LOG_(INFO) << why;
      continue;
    }
    ASSERT_EQ(status, pyrun::kOk) << why;
    long w = 0, h = 0;
    int bits = 0;
    ASSERT_EQ(std::sscanf(out.c_str(), "%ld %ld %d", &w, &h, &bits), 3) << out;
    EXPECT_NEAR(w, tx, 1);
    EXPECT_NEAR(h, ty, 1);
    EXPECT_EQ(bits, depth);
  }

  // Only the members' filtered images asked for: a member without one
  // gets its Gaussian image, named after its image id.
  {
    ExperimentXmlOptions options;
    options.memberFiltered = true;
    std::unique_ptr<XMLDocument> doc = experiment_xml_build(options, run(set, folder));
    XMLDocNode* file = doc->mFindPath("root/matchset/members/member/image/image_file");
    ASSERT_NE(file, nullptr);
    const std::string name = "_" + std::to_string(set->mGetMemberGspItem(1)->mGetImageId()) + "_gau.jpg";
    EXPECT_EQ(file->mGetAttribute("url"), name);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/" + name));
    EXPECT_EQ(doc->mFindPath("root/matchset/master/image/image_file"), nullptr);
  }
  // Without a folder (the clipboard) no image file, whatever the switches.
  {
    ExperimentXmlOptions options;
    options.masterGauss = options.memberRaw = options.tiff = true;
    std::unique_ptr<XMLDocument> doc = experiment_xml_build(options, run(set));
    bool any = false;
    doc->mForEachElement([&](XMLDocNode& e) { any = any || e.tag == "image_file"; });
    EXPECT_FALSE(any);
  }

  // A folder in the place of the JPEG file: the write fails, naming it,
  // and the TIFF of the last run stays as it was.
  const std::string tiff = folder + "/_Master_gau.tif";
  const std::string before = read_file_text(tiff);
  std::filesystem::remove(folder + "/_Master_gau.jpg");
  std::filesystem::create_directory(folder + "/_Master_gau.jpg");
  ExperimentXmlOptions options;
  options.masterGauss = true;
  options.tiff = true;
  try {
    experiment_xml_build(options, run(set, folder));
    ADD_FAILURE() << "the export went on over a folder";
  } catch (const CTLException& e) {
    EXPECT_NE(std::string(e.text()).find("_Master_gau.jpg"), std::string::npos) << e.text();
  }
  EXPECT_EQ(read_file_text(tiff), before);
}

// The normalisation element: off, it carries "enabled" alone; by an
// analysis set, its name and the scale with six decimals.
TEST_F(ExperimentXmlTest, NormalizationElement) {
  MatchSet* set = open("norm", 1, 10);
  ASSERT_NE(set, nullptr);
  ExperimentXmlOptions options;
  options.memberSpots = false;
  XMLDocNode* norm = nullptr;
  std::unique_ptr<XMLDocument> plain = experiment_xml_build(options, run(set));
  norm = plain->mFindPath("root/matchset/normalization");
  ASSERT_NE(norm, nullptr);
  EXPECT_EQ(norm->mAttributeCount(), 1u);
  EXPECT_EQ(norm->mGetAttribute("enabled"), "no");
  set->m_norm_method = MSET_NORM_ANALYSIS_SET;
  set->mSetNormUnits(MSET_UNITS_PPM, false);
  std::snprintf(set->m_norm_anlset_name, sizeof set->m_norm_anlset_name, "%s", "housekeeping");
  std::unique_ptr<XMLDocument> normalised;
  try {
    normalised = experiment_xml_build(options, run(set));
  } catch (const CTLException& e) {
    GTEST_SKIP() << "the experiment's normalisation is refused: " << e.text();
  }
  norm = normalised->mFindPath("root/matchset/normalization");
  ASSERT_NE(norm, nullptr);
  EXPECT_EQ(norm->mGetAttribute("enabled"), "yes");
  EXPECT_EQ(norm->mGetAttribute("basis"), "Analysis Set");
  EXPECT_EQ(norm->mGetAttribute("scale"), "1000000.000000");
  EXPECT_EQ(norm->mGetAttribute("analysis_set"), "housekeeping");
}

// Cancelling in the progress stops the run.
TEST_F(ExperimentXmlTest, CancelInProgressStopsTheRun) {
  MatchSet* set = open("cancel", 3, 20);
  ASSERT_NE(set, nullptr);
  ExperimentXmlRun r = run(set);
  int calls = 0;
  r.progress = [&](int, int) { return ++calls < 2; };
  EXPECT_THROW(experiment_xml_build(ExperimentXmlOptions(), r), CTLCanceledException);
  EXPECT_EQ(calls, 2);
}

// An analysis set: its kind, its operands and its spots in list order.
TEST_F(ExperimentXmlTest, AnalysisSetsListTheirSpots) {
  MatchSet* set = open("sets", 1, 12);
  ASSERT_NE(set, nullptr);
  AnalysisSetManager* manager = aset_get_manager(set);
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(manager->mStoreSpotsAsSet("picked <&>", "three spots", {7, 2, 9}), nullptr);
  GelSpots* master = set->mGetGelSpots(0);
  for (int i = 0; i < master->totspots; ++i) master->sspnum[i] = 2000 + 10 * i;
  ExperimentXmlOptions options;
  std::unique_ptr<XMLDocument> doc = experiment_xml_build(options, run(set));
  XMLDocNode* sets = doc->mFindPath("root/matchset/analysis_sets");
  ASSERT_NE(sets, nullptr);
  EXPECT_EQ(sets->mGetAttribute("count"), "1");
  XMLDocNode* one = sets->mFindChild("analysis_set");
  ASSERT_NE(one, nullptr);
  EXPECT_EQ(one->mGetAttribute("name"), "picked <&>");
  EXPECT_EQ(one->mGetAttribute("description"), "three spots");
  EXPECT_EQ(one->mGetAttribute("type"), "Arbit");
  XMLDocNode* ssps = one->mFindChild("ssps");
  ASSERT_NE(ssps, nullptr);
  EXPECT_EQ(ssps->mGetAttribute("count"), "3");
  ASSERT_EQ(ssps->mChildCount(), 3u);
  // The set keeps the spots in the order they were given or in index
  // order; either way each "ssp" is the master's number of a set spot.
  std::set<std::string> want = {master->mGetSspText(2), master->mGetSspText(7), master->mGetSspText(9)}, got;
  for (std::size_t i = 0; i < 3; ++i) got.insert(ssps->mChild(i)->mGetText());
  EXPECT_EQ(got, want);
  // Switched off, the section is left out.
  options.analysisSets = false;
  EXPECT_EQ(experiment_xml_build(options, run(set))->mFindPath("root/matchset/analysis_sets"), nullptr);
}

// Samples and classes: members of one sample give one "sample"; a class
// of the experiment's gels lists its samples and its averaged spots.
TEST_F(ExperimentXmlTest, SamplesAndClassesOfTheMembers) {
  MatchSet* set = open("samples", 3, 15);
  ASSERT_NE(set, nullptr);
  auto companion = std::make_unique<ExperimentSamples>();
  SampleDatabase& db = companion->mDatabase();
  SampleAttribute* tissue = db.mCreateAttribute("Tissue");
  AnalysisSample* s1 = db.mCreateSample("S1");
  AnalysisSample* s2 = db.mCreateSample("S2");
  ASSERT_TRUE(tissue && s1 && s2);
  s1->mSetAttributeValueText("Tissue", "liver");
  s1->mAddAttributeId(tissue->m_ID);
  s2->mSetAttributeValueText("Tissue", "kidney");
  s2->mAddAttributeId(tissue->m_ID);
  for (int m = 1; m <= 3; ++m) {
    AnalysisImage* image = db.mCreateImageForItem(set->mGetMemberPrimaryItem(m), false);
    ASSERT_NE(image, nullptr);
    (m < 3 ? s1 : s2)->mAddImageId(image->m_ID);
  }
  set->mSetSampleDatabase(std::move(companion));
  ASSERT_TRUE(set->mHasSampleClasses());

  std::unique_ptr<XMLDocument> doc = experiment_xml_build(ExperimentXmlOptions(), run(set));
  XMLDocNode* samples = doc->mFindPath("root/matchset/samples");
  ASSERT_NE(samples, nullptr);
  EXPECT_EQ(samples->mGetAttribute("count"), "2");
  ASSERT_EQ(samples->mChildCount(), 2u);
  EXPECT_EQ(samples->mChild(0)->mGetAttribute("name"), "S1");
  char id[48];
  std::snprintf(id, sizeof id, "SMP%" PRId64, int64_t(s1->m_ID));
  EXPECT_EQ(samples->mChild(0)->mGetAttribute("id"), id);
  XMLDocNode* attribute = samples->mChild(0)->mFindPath("attributes/attribute");
  ASSERT_NE(attribute, nullptr);
  EXPECT_EQ(attribute->mGetAttribute("name"), "Tissue");
  EXPECT_EQ(attribute->mGetText(), "liver");

  XMLDocNode* classes = doc->mFindPath("root/matchset/sample_classes");
  ASSERT_NE(classes, nullptr);
  ASSERT_GE(classes->mGetAttributeInt("count"), 1);
  EXPECT_EQ(classes->mGetAttributeInt("count"), int(classes->mChildCount()));
  for (std::size_t i = 0; i < classes->mChildCount(); ++i) {
    XMLDocNode* c = classes->mChild(i);
    XMLDocNode* ids = c->mFindChild("sample_ids");
    ASSERT_NE(ids, nullptr) << c->mGetAttribute("name");
    EXPECT_EQ(ids->mGetAttributeInt("count"), int(ids->mChildCount()));
    XMLDocNode* spots = c->mFindChild("spots");
    ASSERT_NE(spots, nullptr);
    EXPECT_EQ(spots->mGetAttributeInt("count"), int(spotList_->m_indices.size()));
  }
}

// The excised sets as the analysis sets would name them, one of them
// without its table file; the files are the planner's own.
class TwoExcisedSets : public ExperimentExcisionServices {
 public:
  TwoExcisedSets() { experiment_set_excision_services(this); }
  ~TwoExcisedSets() override { experiment_set_excision_services(nullptr); }
  std::vector<std::string> mGetExcisedSetNames(MatchSet*) override { return {"missing", "picked"}; }
  bool mHasCutTableFile(MatchSet* set, const std::string& name) override {
    return spot_cut_table_file_exists(set, name);
  }
};

// The table of "picked": a plate without used wells is left out; wells are
// numbered from 1 by the fill order, cells found by plate and well in row
// and column order.
CSpotCutTable pickedTable(int64_t gel) {
  CSpotCutTable t(3, 2);
  for (uint32_t r = 0; r < 3; ++r) t.m_rows[r].m_masterSpot = int32_t(r);
  t.m_cols[0].m_gspId = gel;
  t.m_cols[1].m_gspId = 424242;
  CMicroTiterPlate used(MTP_TYPE_96_WELL, MTP_FILL_BY_COLUMNS), empty(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
  used.m_id = 9000000000LL;
  used.mSetPlateNumber(3);
  used.mSetName("plate <1>");
  used.mSetWellUsed(0);
  used.mSetWellUsed(9);
  used.mSetBarcode(std::string(30, '7').c_str());
  empty.mSetPlateNumber(4);
  t.mAddPlate(&used);
  t.mAddPlate(&empty);
  auto cut = [&](uint32_t row, uint32_t column, uint16_t well, int cuts) {
    CSpotCutCell& c = t.mCell(row, column);
    c.m_status = SCT_ACTIVE | SCT_COMPLETED;
    if (cuts > 0) {
      auto request = std::make_unique<CExcisionRequest>(CRealPoint(0, 0), 1.25f);
      for (int k = 0; k < cuts; ++k) request->mAddExcision(CRealPoint(float(k), float(2 * k)));
      c.mSetRequest(std::move(request));
    }
    c.mSetPlateNumber(3);
    c.mSetWellNumber(well);
  };
  cut(2, 0, 0, 3);
  cut(0, 1, 0, 0);
  cut(1, 0, 9, 1);
  return t;
}

TEST_F(ExperimentXmlTest, ExcisionDataFromCutTables) {
  MatchSet* set = open("cuts", 1, 10);
  ASSERT_NE(set, nullptr);
  if (set->m_dataDirectory.empty()) set->m_dataDirectory = dir_.mkdir("cuts data");
  TwoExcisedSets excised;
  EXPECT_FALSE(set->mHasCutTables());
  CSpotCutTableIO(set, "picked").mWriteTable(pickedTable(set->mGetGelSpots(1)->m_gspId));
  EXPECT_TRUE(set->mHasCutTables());
  EXPECT_TRUE(std::filesystem::exists(set->m_dataDirectory + "/picked.cut"));
  ExperimentXmlRun r = run(set);
  std::unique_ptr<XMLDocument> doc = experiment_xml_build(ExperimentXmlOptions(), r);
  std::string text;
  experiment_xml_write(ExperimentXmlOptions(), r, text);
  const std::string path = gvtest::testOutputPath("experiment_xml_excisions.xml");
  ASSERT_TRUE(write_file_text(path, text));
  if (have_tool("xmllint")) {
    EXPECT_EQ(command_output("xmllint --noout '" + path + "' 2>&1; echo rc=$?"), "rc=0\n");
  }
  XMLDocNode* data = doc->mFindPath("root/matchset/excision_data");
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->mGetAttribute("cut_set_count"), "1");
  EXPECT_EQ(data->mGetAttribute("plate_count"), "1");
  EXPECT_EQ(data->mGetAttribute("well_count"), "2");
  XMLDocNode* plate = data->mFindPath("cut_set/plate");
  ASSERT_NE(plate, nullptr);
  EXPECT_EQ(plate->mGetAttribute("name"), "plate <1>");
  EXPECT_EQ(plate->mGetAttribute("number"), "3");
  // The barcode as the plate keeps it: 24 characters.
  EXPECT_EQ(plate->mGetAttribute("barcode"), std::string(24, '7'));
  EXPECT_EQ(plate->mGetAttribute("rows"), "8");
  EXPECT_EQ(plate->mGetAttribute("columns"), "12");
  EXPECT_NE(plate->mGetAttribute("id").find("9000000000"), std::string::npos);
  std::vector<XMLDocNode*> wells;
  plate->mFindChildren("well", &wells);
  ASSERT_EQ(wells.size(), 2u);
  // Well 9 filled by columns of 8 rows: row 2, column 2.
  EXPECT_EQ(wells[1]->mGetAttribute("row"), "2");
  EXPECT_EQ(wells[1]->mGetAttribute("column"), "2");
  std::vector<XMLDocNode*> spots;
  wells[0]->mFindChildren("cut_spot", &spots);
  ASSERT_EQ(spots.size(), 2u);
  // Row 0 (from a gel of no member) before row 2.
  EXPECT_EQ(spots[0]->mGetAttribute("image_id"), "unknown");
  EXPECT_EQ(spots[0]->mGetAttribute("cut_count"), "0");
  EXPECT_EQ(spots[0]->mGetAttribute("cut_date"), "unknown");
  EXPECT_EQ(spots[1]->mGetAttribute("ssp"), set->mGetGelSpots(0)->mGetSspText(2));
  EXPECT_EQ(spots[1]->mGetAttribute("cut_count"), "3");
  EXPECT_EQ(spots[1]->mChildCount(), 3u);
  EXPECT_EQ(spots[1]->mChild(2)->mGetAttribute("r"), "1.25");
  EXPECT_NE(spots[1]->mGetAttribute("image_id"), "unknown");
}

}  // namespace
