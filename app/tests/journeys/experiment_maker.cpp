// gv_journey_experiment: the experiment of the matching journey, and its
// verdict.
//
//   gv_journey_experiment make FOLDER
//     writes FOLDER/serum.ms, an experiment of a master gel and four members
//     warped from it (some spots dropped, others added), as the program
//     writes them: the master's gel spots in the experiment's data folder,
//     the members' in FOLDER/gels, each beside a TIFF of its gel. The true
//     partner of every master spot in each member goes to FOLDER/truth.txt;
//     standard output lists the landmarks a user would set ("landmark SPOT"
//     lines, then per gel and landmark the spot's place as fractions of the
//     gel's width and height from its top left, as the gel is shown:
//     "place GEL LANDMARK FX FY"), then the places of every gel's strong
//     spots, which show dark on the screen ("spot GEL FX FY").
//   gv_journey_experiment make FOLDER matched
//     the same with the master made from gel01's spots, as the program
//     makes a master from a member, each member with its scan as the program keeps it (its
//     TIFF opened as a scan and saved beside its spots, so that it can be
//     detected again), and every member matched to the master by the
//     program's own matching before the experiment is saved.
//   gv_journey_experiment make FOLDER grouped
//     as matched, the master's spots numbered as for annotated, each
//     member with its gel image too (made from its scan),
//     with twelve members in three replicate groups of 3, 4 and
//     5 gels ("Control", "Treated", "Recovered"; gel01-03, gel04-07,
//     gel08-12), and in the first gel of each group two master matches
//     swapped after the matching: standard output then also lists those
//     planted mismatches ("mismatch GEL MASTER_SPOT" lines).
//   gv_journey_experiment make FOLDER annotated
//     as make FOLDER, the master's spots numbered (SSPs, which key their
//     annotations) as the program numbers a master's, with an analysis set
//     of the master's first strong spots ("Strong", its description "Dark
//     spots"), as a user keeps one: standard output then also says so
//     ("set NAME SPOTS").
//   gv_journey_experiment make FOLDER excised
//     as matched, the master's spots numbered and each member with its gel
//     image, with spots cut from gel01 and gel02 as a cut run leaves them:
//     the analysis set "Cut A" of strong master spots matched in every
//     member, those spots marked excised in both gels' spots files, and the
//     set's ".cut" table in the data folder holding two 96-well plates
//     ("Plate-G1" the cuts of gel01, "Plate-G2" those of gel02, each well
//     marked used).
//     Standard output then also lists the plates ("plate NAME WELLS") and
//     every cut ("cut GEL_ID GEL SSP PLATE ROW COLUMN", rows and columns
//     from 0), the gel's id as the identification service knows it.
//   gv_journey_experiment make FOLDER excisable
//     as matched with two members only, the master's spots numbered, and
//     an analysis set ("Cut"), of three strong master spots well inside the
//     gel that both members match, ready to be cut: standard output then
//     also says so ("set NAME SPOTS"), then lists the set's spots by SSP
//     and the members' places of them ("cut SSP MEMBER FX FY").
//   gv_journey_experiment make FOLDER excisable-twice
//     as excisable, the set's spots in each member's spots file broad
//     enough (sigma kTwiceCutSigma units, its cut box three cut widths of
//     the 1.0 mm tip across) that a run of at most two cuts a spot cuts
//     each of them twice.
//   gv_journey_experiment scans FOLDER
//     writes FOLDER/scans/gel05.tif and gel06.tif: two more gels warped from
//     the same master, bare scans that a user adds to the experiment.
//   gv_journey_experiment score FOLDER [NAME]
//     reads FOLDER/serum.ms (or FOLDER/NAME.ms) as saved and prints, per
//     member, the precision
//     and recall of its matches against the truth ("member N precision P
//     recall R"), then a digest of every match list ("matches DIGEST").
//   gv_journey_experiment show FOLDER [NAME]
//     reads FOLDER/serum.ms (or FOLDER/NAME.ms) as saved and prints each
//     member ("member N NAME SPOTS GROUP", separated by tabs, SPOTS the
//     valid spots of its gel spots file, the group "-" when it has none),
//     then its matches against the master ("pairs N NAME COUNT I:J ...",
//     master spot I matched to member spot J; no pairs when it has no
//     list), the master spots the Spot Review Tool pages through, in its
//     order of SSPs, by their index in the master and their SSP ("review
//     I:SSP ..."), every analysis set ("set NAME COUNT I ..."), every
//     annotation category with its entries ("category NAME COUNT", then
//     "entry NAME I TEXT", line breaks as "\n") and, after a line "log",
//     the text of the experiment's log.
//   gv_journey_experiment cuts FOLDER SET
//     reads the spot-cut table of the set SET of FOLDER/serum.ms (its ".cut"
//     file in the experiment's data folder) and prints each cell of its cut
//     list, row by row: "cell SSP GEL STATUS PLATE WELL CUTS" (GEL the
//     member's number, STATUS "completed", "in-progress", "planned" or
//     "re-cut", PLATE and WELL 0 without a well, WELL counted from 0, CUTS
//     the cuts its request plans).
//   gv_journey_experiment excised FOLDER
//     reads FOLDER/serum.ms as saved, with its gels' spots and its analysis
//     sets, and prints the sets the experiment counts as excised (those
//     with spots flagged cut in a member), one "excised NAME" line each, in
//     the sets' order.
//   gv_journey_experiment marks FOLDER SET
//     for every cell of that table's cut list, whether its member spot is
//     marked excised in the member's gel spots file as saved: "excised SSP
//     GEL 1" or "... 0".
//   gv_journey_experiment mark FOLDER FX FY SIZE
//     reads FOLDER/serum.ms as saved and draws, off screen, the mark an
//     annotation entry puts on the master's spot nearest (FX, FY) (fractions
//     of the gel's width and height from its top left) with the gel shown
//     SIZE screen pixels wide, in the symbol of a category whose user has
//     chosen none: "mark N RRGGBB" (its colour), then the N pixels of the
//     mark as "DX DY" offsets from the spot's centre (DY down the screen).
//
// Exit status 1 with the reason on standard error when it cannot.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/analysis_set.h"
#include "analysis/analysis_set_file.h"
#include "analysis/analysis_set_manager.h"
#include "analysis/experiment_sets.h"
#include "excision/excision_install.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "annotations/annotation_file.h"
#include "annotations/spot_annotations.h"
#include "app/program_services.h"
#include "detection/gel_spots.h"
#include "detection/spot_formats.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "experiment/creation/experiment_processor.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_image.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "experiment/match_set_io.h"
#include "experiment/match_set_log.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "foundation/large_memory.h"
#include "matching/spot_match_list.h"
#include "matching/tools/matching_tools_install.h"
#include "testing/gel_spots_files.h"
#include "testing/gel_tiff.h"
#include "testing/synthetic_gel_pair.h"
#include "testing/window_test_util.h"
#include "workset/items/wsitem.h"
#include "workset/workset_install.h"

namespace {

constexpr std::size_t kPool = 256u << 20;
constexpr int kExitUsage = 2, kExitFailure = 1;
// The gels: a frame of 1000 x 1000 units, one unit a pixel.
constexpr float kFrame = 1000;
constexpr int kSpots = 500;
constexpr int kMembers = 4;
// The bare scans written beside the experiment for a user to add.
constexpr int kExtraScans = 2;
constexpr uint32_t kSeed = 21;
constexpr double kDropped = 0.08, kAdded = 0.08;
constexpr float kMinGap = 14;
constexpr int kLandmarks = 2;
// Spots at least this high show dark on the screen.
constexpr float kStrongHeight = 150;
constexpr const char* kName = "serum";
constexpr int64_t kExperimentId = 4700001;

int fail(const std::string& why) {
  // What was printed goes first: a reader of both streams in one file
  // gets whole lines.
  std::fflush(stdout);
  std::fprintf(stderr, "gv_journey_experiment: %s\n", why.c_str());
  return kExitFailure;
}

// The warped gels of variants first to last.
std::vector<gvmatch::SyntheticPair> make_pairs(int first = 1, int last = kMembers) {
  std::vector<gvmatch::SyntheticPair> pairs;
  for (int v = first; v <= last; ++v)
    pairs.emplace_back(kSpots, kSeed, kDropped, kAdded, kFrame, kFrame, kMinGap, uint32_t(v));
  return pairs;
}

// A stained gel as a scanner gives it: a light ground with the spots dark
// in proportion to their height. Gel coordinates count y from the bottom
// row, the file's rows from the top.
std::string gel_tiff(const std::vector<gvmatch::TestSpot>& spots) {
  const int size = int(kFrame);
  std::vector<double> ink(std::size_t(size) * std::size_t(size), 0.0);
  for (const gvmatch::TestSpot& s : spots) {
    const int r = int(std::ceil(4 * std::max(s.xsig, s.ysig)));
    for (int y = std::max(0, int(s.y) - r); y <= std::min(size - 1, int(s.y) + r); ++y)
      for (int x = std::max(0, int(s.x) - r); x <= std::min(size - 1, int(s.x) + r); ++x) {
        const double dx = (x + 0.5 - s.x) / s.xsig, dy = (y + 0.5 - s.y) / s.ysig;
        ink[std::size_t(y) * std::size_t(size) + std::size_t(x)] += s.hgt / 400.0 * std::exp(-0.5 * (dx * dx + dy * dy));
      }
  }
  return gvtest::greyTiffBytes(size, size, 16, gvtest::kTiffBlackIsZero, [&](int x, int y) {
    const double dark = std::min(0.9, ink[std::size_t(size - 1 - y) * std::size_t(size) + std::size_t(x)]);
    return long(std::lround(60000.0 * (1 - dark)));
  });
}

bool write_text(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  out.close();
  return bool(out);
}

// A gel's spots file written by its item, beside its TIFF; its path and id.
// With an experiment to number them, the spots get their SSPs as the
// experiment numbers its master's.
std::pair<std::string, int64_t> write_gel(const std::string& dir, const std::string& name,
                                          const std::vector<gvmatch::TestSpot>& spots, int16_t subtype,
                                          int64_t from_gsp_id = 0, MatchSet* numbering = nullptr) {
  return write_gel_spots_file(dir, name, int(spots.size()), kSeed, subtype, [&](GelSpots& gs) {
    gs.from_gsp_id = from_gsp_id;
    gs.fstx = gs.fsty = 0;
    gs.lasx = gs.lasy = kFrame;
    gs.gim_nxpix = gs.gim_nypix = int(kFrame);
    gs.img_size_x = gs.img_size_y = kFrame / 10;
    for (std::size_t i = 0; i < spots.size(); ++i) {
      const gvmatch::TestSpot& s = spots[i];
      gs.xcrd[i] = gs.orig_xcrd[i] = s.x;
      gs.ycrd[i] = gs.orig_ycrd[i] = s.y;
      gs.xsig[i] = s.xsig;
      gs.ysig[i] = s.ysig;
      gs.hgt[i] = s.hgt;
      gs.bstdpm[i] = float(2 * M_PI * s.xsig * s.ysig * s.hgt);
    }
    if (numbering) numbering->mAssignSsps(&gs, nullptr);
  });
}

// Master spots a user would landmark: spread along the middle of the gel,
// each present in every member.
std::vector<int> landmarks(const std::vector<gvmatch::SyntheticPair>& pairs) {
  std::vector<int> chosen;
  for (int k = 0; k < kLandmarks; ++k) {
    const float cx = kFrame * (float(k) + 0.5f) / float(kLandmarks), cy = kFrame / 2;
    int best = -1;
    float best_d = 0;
    for (int i = 0; i < int(pairs[0].a.size()); ++i) {
      bool everywhere = true;
      for (const auto& p : pairs) everywhere = everywhere && p.truth[std::size_t(i)] >= 0;
      // A clear spot, so that a click cannot take a neighbour.
      const gvmatch::TestSpot& s = pairs[0].a[std::size_t(i)];
      if (!everywhere || s.hgt < 200) continue;
      const float d = (s.x - cx) * (s.x - cx) + (s.y - cy) * (s.y - cy);
      if (best < 0 || d < best_d) best = i, best_d = d;
    }
    chosen.push_back(best);
  }
  return chosen;
}

// The gels' spots read back from their files and every member matched to
// the master by the program's own matching (the point-pattern driver, as
// an experiment is matched without landmarks); the items stay with the
// workset until it is torn down.
// A gel spots file opened as the program opens one; the workset owns the
// item.
WsGspFileItem* open_gel_spots(int16_t subtype, const std::string& path) {
  const std::filesystem::path p(path);
  auto* item = static_cast<WsGspFileItem*>(
      gsp_item_open_with(subtype, p.parent_path().string().c_str(), p.filename().string().c_str(), 0));
  if (item) item->mAttachToRoot(false);
  return item;
}

bool match_members(MatchSet& set, const std::string& master_path, const std::vector<std::string>& member_paths) {
  auto open = open_gel_spots;
  WsGspFileItem* master = open(GSP_SUB_MASTER, master_path);
  if (!master || !master->mGetGelSpots()) return false;
  set.m_master->mSetGspItem(master);
  for (std::size_t m = 0; m < member_paths.size(); ++m) {
    WsGspFileItem* gel = open(GSP_SUB_OF_GEL, member_paths[m]);
    if (!gel || !gel->mGetGelSpots()) return false;
    set.m_members[m]->mSetGspItem(gel);
  }
  set.mSetDefaultMatchingMethod(MEMBER_MATCHED_POINT_PATTERN);
  set.mMatchAllGels(false, MEMBER_MATCHED_POINT_PATTERN, true);
  for (int m = 1; m <= int(member_paths.size()); ++m) {
    const SpotMatchList* list = set.mGetMasterMatchList(m);
    if (!list) return false;
    int pairs = 0;
    for (int i = 0; i < list->mGetCount(); ++i) pairs += list->mHasMatch(i) ? 1 : 0;
    if (pairs == 0) return false;
  }
  return true;
}

// The replicate groups of the grouped experiment: their names and sizes.
constexpr const char* kGroupNames[] = {"Control", "Treated", "Recovered"};
constexpr int kGroupSizes[] = {3, 4, 5};
constexpr int kGroupedMembers = 12;

// Swaps the master partners of two matched master spots in the member,
// both present in it: a mismatch the consensus of its group can show.
void plant_mismatch(MatchSet& set, int member, const gvmatch::SyntheticPair& pair) {
  SpotMatchList* list = set.mGetMasterMatchList(member);
  if (!list) return;
  int a = -1;
  for (int i = 0; i < list->mGetCount(); ++i) {
    const int j = list->mGetMatch(i);
    if (j < 0 || i >= int(pair.truth.size()) || pair.truth[std::size_t(i)] != j) continue;
    if (a < 0) {
      a = i;
      continue;
    }
    const int ja = list->mGetMatch(a);
    list->mClearMatch(a);
    list->mClearMatch(i);
    list->mSetMatch(a, j, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    list->mSetMatch(i, ja, SPOT_MATCH_AUTOMATIC, kSpotMatchScoreAutomatic);
    std::printf("mismatch %d %d\nmismatch %d %d\n", member, a, member, i);
    return;
  }
}

// The analysis set of the annotated experiment: its name, description and
// how many of the master's strong spots it holds.
constexpr const char* kSetName = "Strong";
constexpr const char* kSetDescription = "Dark spots";
constexpr int kSetSpots = 6;

// A set of the master spots taken, written as the program keeps an
// experiment's analysis sets.
bool write_set_of(MatchSet& set, const std::string& data, const char* name, const char* description,
                  const std::vector<int>& spots) {
  AnalysisSetManager* sets = aset_get_manager(&set);
  if (!sets) return false;
  ArbitraryAnalysisSet* made = sets->mCreateArbitrarySet();
  made->mSetName(name);
  made->mSetDescription(description);
  for (int i : spots) made->mAddSpot(i);
  made->m_loading = false;
  made->mSetModified(true);
  aset_write_file(*sets, data + "/" + kName + kAsetFileExtension, false);
  std::printf("set %s %u\n", name, made->mGetSpotCount());
  return true;
}

bool write_analysis_set(MatchSet& set, const std::string& data, const std::vector<gvmatch::TestSpot>& master) {
  std::vector<int> strong;
  for (int i = 0; i < int(master.size()) && int(strong.size()) < kSetSpots; ++i)
    if (master[std::size_t(i)].hgt >= kStrongHeight) strong.push_back(i);
  return write_set_of(set, data, kSetName, kSetDescription, strong);
}

// The cuts of the excised experiment: master spots cut from each of the
// first two members into a 96-well plate of that gel's own, as one cut run
// of the set leaves its table.
constexpr const char* kExcisedSetName = "Cut A";
constexpr int kCutSpots = 3;
constexpr int kCutGels = 2;
constexpr const char* kCutPlates[kCutGels] = {"Plate-G1", "Plate-G2"};
constexpr int64_t kCutTableId = 5500001;
constexpr float kCutTipRadiusMM = 0.75f;
// The run's clock: a fixed day, one second a cut.
constexpr uint32_t kCutClock = 1790000000u;

// The set, the excised marks in the members' spots files (saved again in
// place) and the set's ".cut" table; false when the experiment cannot
// give the cuts.
bool write_excision(MatchSet& set, const std::string& data) {
  GelSpots* master = set.mGetGelSpots(0);
  AnalysisSetManager* sets = aset_get_manager(&set);
  if (!master || !sets || set.m_memberCount < kCutGels) return false;
  std::vector<int> cut;
  for (int i = 0; i < master->totspots && int(cut.size()) < kCutSpots; ++i) {
    bool everywhere = master->mIsValidSpot(i) && master->hgt[i] >= kStrongHeight;
    for (int m = 1; m <= set.m_memberCount && everywhere; ++m) everywhere = set.mMemberSpotOfMasterSpot(m, i) >= 0;
    if (everywhere) cut.push_back(i);
  }
  if (int(cut.size()) < kCutSpots) return false;
  ArbitraryAnalysisSet* excised = sets->mCreateArbitrarySet();
  excised->mSetName(kExcisedSetName);
  for (int i : cut) excised->mAddSpot(i);
  excised->m_loading = false;
  excised->mSetModified(true);
  CSpotCutTable table(uint32_t(cut.size()), uint32_t(kCutGels));
  table.m_id = kCutTableId;
  table.m_tipRadiusMM = kCutTipRadiusMM;
  for (std::size_t r = 0; r < cut.size(); ++r) table.m_rows[r].m_masterSpot = cut[r];
  uint32_t clock = kCutClock;
  for (int g = 0; g < kCutGels; ++g) {
    const int member = g + 1;
    GelSpots* gel = set.mGetGelSpots(member);
    if (!gel || !gel->item) return false;
    table.m_cols[std::size_t(g)].m_gspId = gel->m_gspId;
    CMicroTiterPlate plate(MTP_TYPE_96_WELL, MTP_FILL_BY_ROWS);
    plate.mSetPlateNumber(uint16_t(member));
    plate.mSetName(kCutPlates[g]);
    plate.mSetBarcode((std::string("BC-") + kCutPlates[g]).c_str());
    plate.m_sendToAmbrova = true;
    table.mAddPlate(&plate);
    CMicroTiterPlate* placed = table.mFindPlate(uint16_t(member));
    for (std::size_t r = 0; r < cut.size(); ++r) {
      const int spot = set.mMemberSpotOfMasterSpot(member, cut[r]);
      gel->set[spot] |= kMsetExcisedBit;
      const int well = placed->mWellIndexAt(0, int(r));
      CSpotCutCell& cell = table.mCell(uint32_t(r), uint32_t(g));
      cell.m_status = SCT_ACTIVE | SCT_COMPLETED;
      cell.m_cutRunSerial = 1;
      cell.m_cutClock = clock++;
      cell.m_memspot = spot;
      cell.mSetPlateNumber(uint16_t(member));
      cell.mSetWellNumber(uint16_t(well));
      placed->mSetWellUsed(well);
      std::printf("cut %s %s %s %s 0 %zu\n", gel->mGetIdText().c_str(), set.mGetMemberName(member).c_str(),
                  master->mGetSspText(cut[r]).c_str(), kCutPlates[g], r);
    }
    std::printf("plate %s %zu\n", kCutPlates[g], cut.size());
    const std::string path = gel->item->mGetFullPath();
    gel->item->mMarkUnsaved(true);
    gel->item->mSaveToFile();
    if (gel->item->mGetFullPath() != path) return false;
  }
  aset_write_file(*sets, data + "/" + kName + kAsetFileExtension, false);
  set.m_dataDirectory = data;
  CSpotCutTableIO(&set, kExcisedSetName).mWriteTable(table);
  return true;
}

// The experiment to be cut: its members, and its set of strong spots that
// every member matches, each far enough from the gel's edges and from the
// other spots of the set that their cut boxes stay apart on the gel.
constexpr int kExcisableMembers = 2;
constexpr const char* kCutSetName = "Cut";
constexpr const char* kCutSetDescription = "Spots to cut";
constexpr int kCutSetSpots = 3;
constexpr float kCutEdgeMargin = 150, kCutSpotGap = 120;

// The width of a set's spot that two cuts of the 1.0 mm tip (0.5 mm
// radius, 5 units) share: a cut box of 1.5 sigma either side spans 1.8 cut
// widths, which the plan rounds to two cuts.
constexpr float kTwiceCutSigma = 6;

bool write_cut_set(MatchSet& set, const std::string& data, const std::vector<gvmatch::SyntheticPair>& pairs,
                   bool twice) {
  const std::vector<gvmatch::TestSpot>& master = pairs[0].b;
  std::vector<int> chosen;
  for (int i = 0; i < int(master.size()) && int(chosen.size()) < kCutSetSpots; ++i) {
    const gvmatch::TestSpot& s = master[std::size_t(i)];
    if (s.hgt < kStrongHeight || s.x < kCutEdgeMargin || s.y < kCutEdgeMargin || s.x > kFrame - kCutEdgeMargin ||
        s.y > kFrame - kCutEdgeMargin)
      continue;
    bool apart = true;
    for (int c : chosen) apart = apart && std::hypot(master[std::size_t(c)].x - s.x, master[std::size_t(c)].y - s.y) > kCutSpotGap;
    bool everywhere = true;
    for (int m = 1; m <= set.m_memberCount; ++m) {
      const SpotMatchList* list = set.mGetMasterMatchList(m);
      everywhere = everywhere && list && list->mHasMatch(i);
    }
    if (apart && everywhere) chosen.push_back(i);
  }
  if (int(chosen.size()) < kCutSetSpots) return false;
  if (!write_set_of(set, data, kCutSetName, kCutSetDescription, chosen)) return false;
  if (twice)
    for (int m = 1; m <= set.m_memberCount; ++m) {
      GelSpots* member = set.mGetGelSpots(m);
      const SpotMatchList* list = set.mGetMasterMatchList(m);
      if (!member || !member->item || !list) return false;
      for (int i : chosen) {
        const int j = list->mGetMatch(i);
        member->xsig[j] = member->ysig[j] = kTwiceCutSigma;
      }
      const std::string path = member->item->mGetFullPath();
      member->item->mMarkUnsaved(true);
      member->item->mSaveToFile();
      if (member->item->mGetFullPath() != path) return false;
    }
  const GelSpots* spots = set.mGetGelSpots(0);
  for (int i : chosen)
    for (int m = 1; m <= set.m_memberCount; ++m) {
      const SpotMatchList* list = set.mGetMasterMatchList(m);
      const GelSpots* member = set.mGetGelSpots(m);
      if (!spots || !spots->sspnum || !member) return false;
      const int j = list->mGetMatch(i);
      std::printf("cut %d %d %.5f %.5f\n", int(spots->sspnum[i]), m, member->xcrd[j] / kFrame,
                  1 - member->ycrd[j] / kFrame);
    }
  return true;
}

int make(const std::string& folder, bool matched, bool grouped = false, bool annotated = false,
         bool excised = false, bool excisable = false, bool cut_twice = false) {
  const int kMembers = grouped ? kGroupedMembers : excisable ? kExcisableMembers : ::kMembers;
  const std::vector<gvmatch::SyntheticPair> pairs = make_pairs(1, kMembers);
  const std::string data = folder + "/" + mset_data_dir_name(std::string(kName) + ".ms");
  const std::string gels = folder + "/gels";
  std::error_code e;
  std::filesystem::create_directories(data, e);
  std::filesystem::create_directories(gels, e);
  if (e) return fail("cannot make " + data + ": " + e.message());
  MatchSet set(false);
  set.m_msetId = kExperimentId;
  set.m_description = "Serum, four gels";
  // The master: the generator's gel; matched, a copy of the first
  // member's spots, as the program makes a master from a member.
  std::pair<std::string, int64_t> master;
  auto write_master = [&](const std::vector<gvmatch::TestSpot>& spots, int64_t from_gsp_id) {
    master = write_gel(data, kName, spots, GSP_SUB_MASTER, from_gsp_id,
                    grouped || annotated || excised || excisable ? &set : nullptr);
    if (!write_text(data + "/" + kName + ".tif", gel_tiff(spots))) return false;
    set.m_master = std::make_unique<MatchSetMaster>(&set);
    set.m_master->mSetGspRef(master.first, uint64_t(master.second));
    set.m_master->m_name = kName;
    return true;
  };
  if (!matched && !write_master(pairs[0].a, 0)) return fail("cannot write the master's TIFF");
  int64_t first_member_id = 0;
  std::ostringstream truth;
  std::vector<std::string> member_paths;
  for (int m = 1; m <= kMembers; ++m) {
    char gel[16];
    std::snprintf(gel, sizeof gel, "gel%02d", m);
    const gvmatch::SyntheticPair& p = pairs[std::size_t(m - 1)];
    const auto made = write_gel(gels, gel, p.b, GSP_SUB_OF_GEL);
    if (!write_text(gels + "/" + gel + ".tif", gel_tiff(p.b))) return fail(std::string("cannot write ") + gel + ".tif");
    auto member = std::make_unique<MatchSetMember>(&set, m);
    member->mSetGspRef(made.first, uint64_t(made.second));
    member_paths.push_back(made.first);
    if (m == 1) first_member_id = made.second;
    if (matched) {
      // The member's scan as the program keeps it: the TIFF opened as a
      // scan and saved as the scan file beside the gel's spots.
      std::unique_ptr<Wsitem> scan(ExperimentProcessor::openScanFile(gels + "/" + gel + ".tif"));
      if (!scan || !scan->mGetScanImage()) return fail(std::string("cannot open ") + gel + ".tif as a scan");
      scan->mReadIntoMemory();
      scan->mAttachToRoot(false);
      scan->mSetDirectory(gels);
      scan->mBuildFileName(true);
      scan->mMarkUnsaved(true);
      scan->mSaveToFile();
      member->mSetScanRef(scan->mGetFullPath(), uint64_t(scan->mGetScanImage()->h.m_scnId));
      // The replicate groups' gels with their gel images as well, made from
      // the scans as the program makes them, so that spots can be fitted
      // on them.
      if (grouped || excised) {
        std::string why;
        WsGimFileItem* image = gim_make_item_from_scan(scan.get(), &why);
        if (!image) return fail(std::string("no gel image of ") + gel + ": " + why);
        image->mSetDirectory(gels);
        image->mBuildFileName(true);
        image->mMarkUnsaved(true);
        image->mSaveToFile();
        member->mSetGimRef(image->mGetFullPath(), uint64_t(image->mGetImageId()));
      }
      scan.release();
    }
    member->m_name = gel;
    member->m_spotCount = int(p.b.size());
    set.m_members.push_back(std::move(member));
    truth << "member " << m;
    for (int t : p.truth) truth << ' ' << t;
    truth << '\n';
  }
  set.m_memberCount = int16_t(kMembers);
  if (matched && !write_master(pairs[0].b, first_member_id)) return fail("cannot write the master's TIFF");
  if (matched && !match_members(set, master.first, member_paths)) return fail("the members did not match the master");
  if (grouped) {
    int first = 1;
    for (int g = 0; g < 3; ++g) {
      MatchSetGroup* group = set.mAddGroup();
      if (!group) return fail("cannot add a replicate group");
      std::snprintf(group->m_name, sizeof group->m_name, "%s", kGroupNames[g]);
      for (int m = first; m < first + kGroupSizes[g]; ++m) set.mSetMemberReplGroup(m, group->m_id);
      plant_mismatch(set, first, pairs[std::size_t(first - 1)]);
      first += kGroupSizes[g];
    }
    set.m_dataDirectory = data;
    if (set.mSaveGroups() != 0) return fail("cannot write the replicate groups");
  }
  MatchSetIO(&set).mWriteTo(folder + "/" + kName + ".ms");
  if (annotated && !write_analysis_set(set, data, pairs[0].a)) return fail("cannot write the analysis set");
  if (excised && !write_excision(set, data)) return fail("cannot write the cuts");
  if (excisable && !write_cut_set(set, data, pairs, cut_twice)) return fail("cannot write the set to cut");
  if (!write_text(folder + "/truth.txt", truth.str())) return fail("cannot write the truth");
  const std::vector<int> marks = landmarks(pairs);
  for (int i : marks) std::printf("landmark %d\n", i);
  for (int k = 0; k < kLandmarks; ++k) {
    const gvmatch::TestSpot& s = pairs[0].a[std::size_t(marks[std::size_t(k)])];
    std::printf("place 0 %d %.5f %.5f\n", k, s.x / kFrame, 1 - s.y / kFrame);
    for (int m = 1; m <= kMembers; ++m) {
      const gvmatch::SyntheticPair& p = pairs[std::size_t(m - 1)];
      const gvmatch::TestSpot& t = p.b[std::size_t(p.truth[std::size_t(marks[std::size_t(k)])])];
      std::printf("place %d %d %.5f %.5f\n", m, k, t.x / kFrame, 1 - t.y / kFrame);
    }
  }
  for (int g = 0; g <= kMembers; ++g)
    for (const gvmatch::TestSpot& s : g == 0 ? pairs[0].a : pairs[std::size_t(g - 1)].b)
      if (s.hgt >= kStrongHeight) std::printf("spot %d %.5f %.5f\n", g, s.x / kFrame, 1 - s.y / kFrame);
  return 0;
}

int cuts(const std::string& folder, const std::string& set_name) {
  const std::string path =
      folder + "/" + mset_data_dir_name(std::string(kName) + ".ms") + "/" + set_name + kSpotCutFileExtension;
  std::unique_ptr<CSpotCutTable> table = CSpotCutTableIO(path).mReadTable(false);
  if (!table) return fail("no spot-cut table in " + path);
  for (uint32_t r = 0; r < table->mRowCount(); ++r)
    for (uint32_t c = 0; c < table->mColumnCount(); ++c) {
      const CSpotCutCell& cell = table->mCell(r, c);
      const char* status = (cell.m_status & SCT_COMPLETED)     ? "completed"
                           : (cell.m_status & SCT_IN_PROGRESS) ? "in-progress"
                           : (cell.m_status & SCT_RECUT)       ? "re-cut"
                           : (cell.m_status & kSctPlannedMask) ? "planned"
                                                               : nullptr;
      if (!status) continue;
      std::printf("cell %d %u %s %u %u %d\n", int(table->m_rows[r].m_sspnum), c + 1, status, unsigned(cell.m_mtp_number),
                  unsigned(cell.m_well_number), cell.mGetCutCount());
    }
  return 0;
}

int excised_sets(const std::string& folder) {
  const std::string file = std::string(kName) + ".ms";
  std::unique_ptr<MatchSet> set = mset_load_file((folder + "/" + file).c_str(), false);
  if (!set || !set->m_master) return fail("the experiment " + file + " has no master");
  const std::string data = folder + "/" + mset_data_dir_name(file);
  set->m_dataDirectory = data;
  // The flags of the cut spots are kept in the gels' spots files.
  WsGspFileItem* master = open_gel_spots(GSP_SUB_MASTER, set->m_master->mGetGspPath());
  if (!master || !master->mGetGelSpots()) return fail("cannot read the master's spots");
  set->m_master->mSetGspItem(master);
  for (int m = 1; m <= set->m_memberCount; ++m) {
    MatchSetMember* member = set->mGetMember(m);
    WsGspFileItem* gel = member ? open_gel_spots(GSP_SUB_OF_GEL, member->mGetGspPath()) : nullptr;
    if (!gel || !gel->mGetGelSpots()) return fail("cannot read the spots of member " + std::to_string(m));
    member->mSetGspItem(gel);
  }
  const std::string sets_file = data + "/" + kName + kAsetFileExtension;
  std::unique_ptr<AnalysisSetManager> sets = aset_read_file(sets_file, set.get());
  if (!sets) return fail("cannot read the analysis sets in " + sets_file);
  set->m_analysisSets = std::move(sets);
  for (const std::string& name : aset_excised_set_names(set.get())) std::printf("excised %s\n", name.c_str());
  return 0;
}

int excised_marks(const std::string& folder, const std::string& set_name) {
  const std::string file = std::string(kName) + ".ms";
  std::unique_ptr<MatchSet> set = mset_load_file((folder + "/" + file).c_str(), false);
  if (!set) return fail("no experiment " + file);
  const std::string path = folder + "/" + mset_data_dir_name(file) + "/" + set_name + kSpotCutFileExtension;
  std::unique_ptr<CSpotCutTable> table = CSpotCutTableIO(path).mReadTable(false);
  if (!table) return fail("no spot-cut table in " + path);
  for (uint32_t c = 0; c < table->mColumnCount(); ++c) {
    MatchSetMember* member = set->mGetMember(int(c) + 1);
    WsGspFileItem* item = member ? open_gel_spots(GSP_SUB_OF_GEL, member->mGetGspPath()) : nullptr;
    const GelSpots* gs = item ? item->mGetGelSpots() : nullptr;
    if (!gs || !gs->set) return fail("no gel spots of member " + std::to_string(c + 1));
    for (uint32_t r = 0; r < table->mRowCount(); ++r) {
      const CSpotCutCell& cell = table->mCell(r, c);
      if (!(cell.m_status & kSctCutListMask) || cell.m_memspot < 0 || cell.m_memspot >= gs->totspots) continue;
      std::printf("excised %d %u %d\n", int(table->m_rows[r].m_sspnum), c + 1,
                  (gs->set[cell.m_memspot] & kMsetExcisedBit) != 0 ? 1 : 0);
    }
  }
  return 0;
}

int scans(const std::string& folder) {
  const std::string dir = folder + "/scans";
  std::error_code e;
  std::filesystem::create_directories(dir, e);
  if (e) return fail("cannot make " + dir + ": " + e.message());
  const std::vector<gvmatch::SyntheticPair> pairs = make_pairs(kMembers + 1, kMembers + kExtraScans);
  for (int k = 0; k < kExtraScans; ++k) {
    char gel[16];
    std::snprintf(gel, sizeof gel, "gel%02d", kMembers + 1 + k);
    if (!write_text(dir + "/" + gel + ".tif", gel_tiff(pairs[std::size_t(k)].b)))
      return fail(std::string("cannot write ") + gel + ".tif");
  }
  return 0;
}

int score(const std::string& folder, const std::string& name) {
  std::ifstream in(folder + "/truth.txt");
  std::vector<std::vector<int>> truth;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string word;
    int m = 0;
    words >> word >> m;
    std::vector<int> t;
    int v;
    while (words >> v) t.push_back(v);
    truth.push_back(std::move(t));
  }
  if (truth.size() != std::size_t(kMembers)) return fail("no truth in " + folder);
  std::unique_ptr<MatchSet> set = mset_load_file((folder + "/" + name + ".ms").c_str(), false);
  if (!set || !set->m_master || !set->m_matchLists) return fail("the experiment has no master or lists");
  uint64_t digest = 1469598103934665603ull;
  auto mix = [&](int64_t v) {
    for (int b = 0; b < 8; ++b) digest = (digest ^ uint64_t((v >> (8 * b)) & 0xff)) * 1099511628211ull;
  };
  for (int m = 1; m <= set->m_memberCount; ++m) {
    const MatchSetMember* member = set->mGetMember(m);
    SpotMatchList* list = member ? set->m_matchLists->mGetList(int64_t(set->m_master->m_gspId),
                                                               int64_t(member->m_gspId), SPOT_MATCH_LIST_LOOKUP)
                                 : nullptr;
    if (!list) {
      std::printf("member %d precision 0 recall 0 (no list)\n", m);
      continue;
    }
    gvmatch::PairScore s = gvmatch::score_pairs(*list, truth[std::size_t(m - 1)]);
    std::printf("member %d precision %.4f recall %.4f\n", m, s.precision(), s.recall());
    for (int i = 0; i < int(truth[std::size_t(m - 1)].size()); ++i) {
      mix(m);
      mix(i);
      mix(list->mGetMatch(i));
      mix(list->mGetKind(i));
    }
  }
  std::printf("matches %016" PRIx64 "\n", digest);
  return 0;
}

int show(const std::string& folder, const std::string& name) {
  const std::string file = name + ".ms";
  std::error_code e;
  std::unique_ptr<MatchSet> set = mset_load_file((folder + "/" + file).c_str(), false);
  if (!set || !set->m_master) return fail("the experiment " + file + " has no master");
  // The group names are kept in the data folder, read as the program opens
  // the experiment.
  const std::string data = folder + "/" + mset_data_dir_name(file);
  set->m_dataDirectory = data;
  set->mLoadGroups();
  for (int m = 1; m <= set->m_memberCount; ++m) {
    MatchSetMember* gel = set->mGetMember(m);
    if (!gel) continue;
    const std::string group = set->mGetMemberGroupName(m);
    const std::string member = set->mGetMemberName(m);
    // The valid spots of its gel spots file, else the count the experiment
    // keeps.
    int spots = set->mGetMemberSpotCount(m);
    if (WsGspFileItem* item = open_gel_spots(GSP_SUB_OF_GEL, gel->mGetGspPath()))
      if (const GelSpots* gs = item->mGetGelSpots(); gs && gs->set)
        spots = int(std::count_if(gs->set, gs->set + gs->totspots, [](uint32_t w) { return (w & kMsetSpotValidBit) != 0; }));
    std::printf("member\t%d\t%s\t%d\t%s\n", m, member.c_str(), spots, group == member ? "-" : group.c_str());
  }
  // The matches of every member against the master, pair by pair.
  for (int m = 1; m <= set->m_memberCount; ++m) {
    const MatchSetMember* member = set->mGetMember(m);
    SpotMatchList* list = member && set->m_matchLists
                              ? set->m_matchLists->mGetList(int64_t(set->m_master->m_gspId),
                                                            int64_t(member->m_gspId), SPOT_MATCH_LIST_LOOKUP)
                              : nullptr;
    std::string pairs;
    int count = 0;
    for (int i = 0; list && i < list->mGetCount(); ++i)
      if (list->mHasMatch(i)) {
        pairs += (count++ ? " " : "") + std::to_string(i) + ":" + std::to_string(list->mGetMatch(i));
      }
    std::printf("pairs\t%d\t%s\t%d\t%s\n", m, member ? set->mGetMemberName(m).c_str() : "-", count, pairs.c_str());
  }
  // The master spots the review pages through: valid and matched in at
  // least one member's list, in the order of their SSPs (the master's gel
  // spots read from its file for their numbers and set words).
  WsGspFileItem* master_item = open_gel_spots(GSP_SUB_MASTER, set->m_master->mGetGspPath());
  GelSpots* master = master_item ? master_item->mGetGelSpots() : nullptr;
  // The annotations are kept by the master's spots.
  if (master) set->m_master->mSetGspItem(master_item);
  auto ssp = [&](int i) { return master->sspnum ? master->sspnum[i] : 0; };
  std::vector<int> reviewed;
  for (int i = 0; master && master->set && i < master->totspots; ++i) {
    if (!(master->set[i] & kMsetSpotValidBit)) continue;
    bool matched = false;
    for (int m = 1; m <= set->m_memberCount && !matched; ++m) {
      const MatchSetMember* member = set->mGetMember(m);
      SpotMatchList* list = member && set->m_matchLists
                                ? set->m_matchLists->mGetList(int64_t(set->m_master->m_gspId),
                                                              int64_t(member->m_gspId), SPOT_MATCH_LIST_LOOKUP)
                                : nullptr;
      matched = list && i < list->mGetCount() && list->mHasMatch(i);
    }
    if (matched) reviewed.push_back(i);
  }
  std::stable_sort(reviewed.begin(), reviewed.end(), [&](int a, int b) { return ssp(a) < ssp(b); });
  std::printf("review");
  for (int i : reviewed) std::printf("\t%d:%s", i, master->mGetSspText(i).c_str());
  std::printf("\n");
  // The analysis sets and the annotations, read from their files.
  const std::string sets_file = data + "/" + name + kAsetFileExtension;
  if (std::filesystem::is_regular_file(sets_file, e)) {
    std::unique_ptr<AnalysisSetManager> sets = aset_read_file(sets_file, set.get());
    for (int k = 0; sets && k < sets->mGetSetCount(); ++k) {
      const AnalysisSet* s = sets->mGetSet(k);
      std::printf("set\t%s\t%u", s->mGetName().c_str(), s->mHasSpotList() ? s->mGetSpotCount() : 0u);
      for (const int32_t* p = s->mHasSpotList() ? s->mGetSpotListBegin() : nullptr; p && p != s->mGetSpotListEnd(); ++p)
        std::printf("\t%d", int(*p));
      std::printf("\n");
    }
  }
  const std::string notes_file = data + "/" + name + kAnnotFileExtension;
  if (master && std::filesystem::is_regular_file(notes_file, e)) {
    CSpotAnnotStore notes(set.get());
    CSpotAnnotIO(&notes, notes_file).mReadStore();
    for (int k = 0; k < notes.mCount(); ++k) {
      const CSpotAnnotCategory* c = notes.mCategoryAt(k);
      std::printf("category\t%s\t%d\n", c->m_text.name, c->mCount());
      for (int n = 0; n < c->mCount(); ++n) {
        const CSpotAnnotation* entry = c->mEntryAt(n);
        std::string text = entry->mGetText();
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
          text.replace(at, 1, "\\n");
        std::printf("entry\t%s\t%d\t%s\n", c->m_text.name, int(entry->m_spotnum), text.c_str());
      }
    }
  }
  MatchSetLog log;
  MatchSetLogPlace place;
  place.data_directory = data;
  place.item_file_name = file;
  const std::string path = log.mMakePath(place);
  if (!std::filesystem::is_regular_file(path, e)) return fail("no log at " + path);
  try {
    MatchSetLogIO io(&log);
    std::printf("log\n%s\n", io.mReadText(path.c_str()).c_str());
  } catch (const CTLException& x) {
    return fail("cannot read " + path + ": " + x.text());
  }
  return 0;
}

// The annotation mark of the master spot nearest a place, drawn in the
// default symbol of an annotation category at the zoom the gel is shown at.
int mark(const std::string& folder, double fx, double fy, double size) {
  std::unique_ptr<MatchSet> set = mset_load_file((folder + "/" + kName + ".ms").c_str(), false);
  if (!set || !set->m_master) return fail("the experiment has no master");
  WsGspFileItem* item = open_gel_spots(GSP_SUB_MASTER, set->m_master->mGetGspPath());
  const GelSpots* master = item ? item->mGetGelSpots() : nullptr;
  if (!master || master->totspots == 0) return fail("the master has no spots");
  const float x = float(fx) * kFrame, y = (1 - float(fy)) * kFrame;
  int nearest = 0;
  float best = 0;
  for (int i = 0; i < master->totspots; ++i) {
    const float d = (master->xcrd[i] - x) * (master->xcrd[i] - x) + (master->ycrd[i] - y) * (master->ycrd[i] - y);
    if (i == 0 || d < best) nearest = i, best = d;
  }
  // One gel unit is an image pixel; the canvas holds the whole gel.
  const float zoom = float(size) / kFrame;
  const int side = int(std::ceil(size)) + 1;
  wtest::Canvas canvas(side, side);
  crd_system window;
  window.size_x = window.size_y = 1 / zoom;
  vgi_set_view(canvas.g, nullptr, &window);
  vgi_clear(canvas.g, TAG_FIXED_BLACK);
  master->mDrawSpotSymbol(canvas.g, nearest, CGspSymbolFormat{});
  const int cx = int(std::lround(master->xcrd[nearest] * zoom)), cy = int(std::lround(master->ycrd[nearest] * zoom));
  const plat::Rgb ground = canvas.at(0, 0);
  std::vector<std::pair<int, int>> pixels;
  plat::Rgb colour;
  for (int vy = 0; vy < side; ++vy)
    for (int vx = 0; vx < side; ++vx)
      if (!(canvas.at(vx, vy) == ground)) pixels.emplace_back(vx - cx, cy - vy), colour = canvas.at(vx, vy);
  std::printf("mark %zu %02x%02x%02x\n", pixels.size(), colour.r, colour.g, colour.b);
  for (auto [dx, dy] : pixels) std::printf("%d %d\n", dx, dy);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  const std::string mode = what == "make" && argc == 4 ? argv[3] : "";
  const bool grouped = mode == "grouped", annotated = mode == "annotated";
  const bool cut_twice = mode == "excisable-twice";
  const bool excised = mode == "excised", excisable = mode == "excisable" || cut_twice;
  const bool matched = mode == "matched" || grouped || excised || excisable;
  constexpr int kMarkArguments = 6;
  if (!((what == "mark" && argc == kMarkArguments) || ((what == "make" || what == "scans") && argc == 3) ||
        ((what == "cuts" || what == "marks") && argc == 4) || (what == "excised" && argc == 3) ||
        matched || annotated || ((what == "score" || what == "show") && (argc == 3 || argc == 4)))) {
    std::fprintf(stderr,
                 "usage: gv_journey_experiment make FOLDER [matched|grouped|annotated|excised|excisable|excisable-twice] | scans FOLDER | "
                 "score FOLDER [NAME] | show FOLDER [NAME] | cuts FOLDER SET | excised FOLDER | marks FOLDER SET | mark FOLDER FX FY SIZE\n");
    return kExitUsage;
  }
  const std::string folder = argv[2], name = argc == 4 && what != "make" ? argv[3] : kName;
  // The maker shows nothing: the progress of the matching goes to no screen.
  setenv("GELVARA_BACKEND", "headless", 1);
  if (const char* why = qvm_setup(kPool, folder.c_str(), nullptr, nullptr, nullptr, nullptr))
    return fail(std::string("no memory pool: ") + why);
  const ProgramServices services;
  for (const ProgramService& service : services.mEntries())
    if (service.install) service.install();
  int status = kExitFailure;
  try {
    status = what == "make"    ? make(folder, matched, grouped, annotated, excised, excisable, cut_twice)
             : what == "scans" ? scans(folder)
             : what == "show"  ? show(folder, name)
             : what == "cuts"  ? cuts(folder, argv[3])
             : what == "excised" ? excised_sets(folder)
             : what == "marks"   ? excised_marks(folder, argv[3])
             : what == "mark"  ? mark(folder, std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]))
                               : score(folder, name);
  } catch (const CTLException& e) {
    status = fail(e.text());
  }
  ws_destroy_root();
  qvm_shutdown();
  return status;
}
