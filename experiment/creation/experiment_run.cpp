/*
 * Turns a list of image files into a saved experiment and reports the valid spots of its gels as
 * rows that can be written as CSV. experiment_run drives the sequence: it builds a configuration
 * from the request, gives it to the processor, takes rows from the resulting item, closes that
 * item, opens the saved file and takes rows again, so that both sets can be compared. The stage
 * clock writes into the same result object as the run. The first item is closed before the
 * reopening, and rows are taken while their item is still open.
 */
#include "experiment/creation/experiment_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "detection/gel_spots.h"
#include "experiment/creation/experiment_configuration.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/match_set_log.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "matching/spot_match_list.h"
#include "window/commands/command_codes.h"
#include "workset/items/wsitem.h"

namespace {

// The member's name: the image's file name without its folder and suffix.
std::string er_member_name(const std::string& path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
  std::string name = path.substr(path.find_last_of('/') + 1);
  // Only the last suffix goes: "/a/gel.1.tif" gives "gel.1". A name whose only dot comes first,
  // such as ".tif", stays whole instead of becoming empty.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The suffix of experiment files.
constexpr const char* kErSuffix = ".ms";

// Seconds since the last mark, noted under the stage's name.
class ErStageClock {
 public:
  // Keeps a reference, so the result must outlive the clock.
  explicit ErStageClock(ExperimentRunResult& result) : result_(result) {}
  void mark(const char* stage) {
    // The steady clock never runs backwards, so a change of the system time cannot give a negative
    // duration.
    const auto now = std::chrono::steady_clock::now();
    result_.stages.push_back({stage, std::chrono::duration<double>(now - last_).count()});
    last_ = now;
  }

 private:
  ExperimentRunResult& result_;
  // Starts at construction, so the first mark also covers the work done before it.
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// A file name as a CSV field: quoted when it holds a comma, a quote or a
// line break, quotes doubled.
std::string er_csv_field(const std::string& text) {
  // The text a"b comes out as "a""b", while a plain name is returned unchanged.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::unique_ptr<ExperimentConfiguration> experiment_run_configuration(const ExperimentRunRequest& request) {
  auto configuration = std::make_unique<ExperimentConfiguration>(false);
  MatchSet* experiment = configuration->mGetExperiment();
  for (const std::string& image : request.images) {
    auto member = std::make_unique<MatchSetMember>(experiment);
    member->mSetScanPath(image);
    member->m_name = er_member_name(image);
    // Never detected: the pipeline detects it.
    member->m_spotCount = -1;
    experiment->mAppendMember(std::move(member));
  }
  // With the automatic choice off, the fixed index decides. Members are numbered from 1 in the
  // order of appending, so it is the first image.
  configuration->auto_select_master = false;
  configuration->master_index = kExpRunMasterMember;
  configuration->auto_add_spots = EXP_ADD_SPOTS_NONE;
  configuration->enable_normalization = false;
  configuration->quantitative = false;
  configuration->students_test = false;
  // The one switch here that follows the request; the others are fixed to off.
  configuration->warp_members = request.warp;
  configuration->mSetDetectionParameters(request.parameters, request.parameter_name);
  configuration->directory = request.directory;
  configuration->name = request.name;
  return configuration;
}

std::vector<ExperimentSpotRow> experiment_spot_rows(const MatchSet& experiment, const std::vector<std::string>& files) {
  std::vector<ExperimentSpotRow> rows;
  const GelSpots* master = experiment.mGetGelSpots(kExpRowsMasterGel);
  // Worked out once, as the partner positions of all the members are converted with it.
  const SpotPixelFrame masterFrame = master ? gsp_pixel_frame(*master) : SpotPixelFrame();
  // The bound is inclusive because 0 is the master and the members run from 1 to the count.
  for (int gel = kExpRowsMasterGel; gel <= experiment.m_memberCount; ++gel) {
    const GelSpots* gs = experiment.mGetGelSpots(gel);
    if (!gs) continue;
    const SpotPixelFrame frame = gsp_pixel_frame(*gs);
    const SpotMatchList* list = gel == kExpRowsMasterGel ? nullptr : experiment.mGetMasterMatchList(gel);
    // The master is named by the image it was made from.
    const std::size_t fileIndex = gel == kExpRowsMasterGel ? 0 : std::size_t(gel - 1);
    // A list of files shorter than the members gives an empty name rather than a read past its
    // end.
    const std::string file = fileIndex < files.size() ? files[fileIndex] : std::string();
    for (int i = 0; i < gs->totspots; ++i) {
      if (!gs->mIsValidSpot(i)) continue;
      ExperimentSpotRow row;
      row.gel = gel;
      row.file = file;
      // The index within the gel, not a running count: skipped invalid spots leave gaps.
      row.spot = i;
      row.at = gsp_spot_in_pixels(*gs, i, frame);
      if (list && master) {
        const int partner = experiment.mMasterSpotOfMemberSpot(gel, i);
        // The partner is used as an index into the master's spots, so it is checked against both
        // ends first.
        if (partner >= 0 && partner < master->totspots) {
          row.master_spot = partner;
          const SpotInPixels m = gsp_spot_in_pixels(*master, partner, masterFrame);
          row.master_x = m.x, row.master_y = m.y;
          // The kind is looked up by the master's spot number, not by the member's.
          row.match_type = list->mGetKind(partner);
        }
      }
      rows.push_back(std::move(row));
    }
  }
  return rows;
}

std::string experiment_spot_rows_csv(const std::vector<ExperimentSpotRow>& rows) {
  std::string out = kExpSpotRowsHeader;
  char tail[96];
  for (const ExperimentSpotRow& r : rows) {
    out += std::to_string(r.gel) + "," + er_csv_field(r.file) + "," + std::to_string(r.spot) + "," + spot_pixel_fields(r.at);
    // The branch without a partner still writes every comma, so each line has as many fields as
    // the header.
    if (r.master_spot >= 0)
      std::snprintf(tail, sizeof tail, ",%d,%.3f,%.3f,%d\n", r.master_spot, r.master_x, r.master_y, r.match_type);
    else
      std::snprintf(tail, sizeof tail, ",-1,,,%d\n", r.match_type);
    out += tail;
  }
  return out;
}

ExperimentRunResult experiment_run(const ExperimentRunRequest& request, const std::vector<std::string>& files) {
  ExperimentRunResult result;
  ErStageClock clock(result);
  const std::string fileName = request.name + kErSuffix;
  const std::string saved = request.directory + "/" + fileName;
  try {
    std::unique_ptr<ExperimentConfiguration> configuration = experiment_run_configuration(request);
    WsMsetFileItem* item = nullptr;
    std::string madeDataDirectory;
    {
      // The inner block ends the processor's life before the stage is marked, so its clean-up
      // counts as processing. What is needed later is read out of it first.
      ExperimentProcessor processor(EXP_DESTINATION_DISK);
      result.processed = processor.processNewExperiment(*configuration, CMD_NEW_EXPERIMENT, nullptr, true);
      item = processor.mItem();
      madeDataDirectory = processor.mMadeDataDirectory();
    }
    clock.mark("processing");
    // When the processing gave no item with a match set, the log is taken from the configuration's
    // experiment, so a failed run can still explain itself.
    const MatchSet* logged = item && item->mGetMatchSet() ? item->mGetMatchSet() : configuration->mGetExperiment();
    if (logged && logged->m_log) result.log = logged->m_log->mText();
    std::error_code ignored;
    // The error code overload makes a failed check count as not saved instead of throwing.
    result.saved = item && std::filesystem::exists(saved, ignored);
    if (item && item->mGetMatchSet()) result.processed_rows = experiment_spot_rows(*item->mGetMatchSet(), files);
    if (item) ws_close_item(item, false);
    if (!result.saved) {
      // What the run wrote for an experiment that was never saved is of no
      // use to anyone (a folder that was there before stays).
      if (!madeDataDirectory.empty()) dir_delete_tree(madeDataDirectory.c_str());
      result.error = saved + ": no experiment was saved";
      return result;
    }
    // This stage also holds the copying of the log and the taking of the first rows.
    clock.mark("closing");
    WsMsetFileItem* reopened =
        mset_open_item(MSET_SUB_GELS, request.directory.c_str(), fileName.c_str(), MSET_OPEN_QUIET);
    if (!reopened || !reopened->mGetMatchSet()) {
      result.error = saved + ": the saved experiment could not be opened";
      return result;
    }
    reopened->mAttachToRoot(false);
    reopened->mLoadData();
    clock.mark("opening again");
    result.reopened_rows = experiment_spot_rows(*reopened->mGetMatchSet(), files);
    // Set only after the rows were taken, so an exception while loading leaves it false.
    result.reopened = true;
    ws_close_item(reopened, false);
    clock.mark("rows");
  } catch (const CTLException& e) {
    // Whatever was filled in before the exception, such as the log or the first rows, stays in the
    // result.
    result.error = saved + ": " + e.text();
  }
  return result;
}
