// The per-gel steps of experiment processing: a member detected from its
// scan (gel image made, image processing, spots detected and fitted, the
// three items saved in the data directory), or an already detected member
// brought into the experiment unchanged. Every image and detection tool
// runs as the command it is on the processor's image window, so that each
// behaves as if the user had chosen it.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "detection/detect_pipeline.h"
#include "detection/detection_parameters.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_geometry.h"
#include "detection/gsp_item.h"
#include "detection/spot_crosshairs.h"
#include "detection/spot_detection.h"
#include "detection/spot_edit_commands.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/experiment_status_panel.h"
#include "experiment/experiment_services.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "imaging/filter_commands.h"
#include "shell/context_menus.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/graphics/cursors.h"
#include "window/services/image_services.h"
#include "window/windows/gvrwin.h"
#include "workset/gel_images/gel_image.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// Failures that only a fault of the program can cause.
constexpr const char* kMdInternalError = "Internal error in member detection.";

// What the steps throw and say.
constexpr const char* kMdNoGelImage = "Unable to create Gel Image.";
constexpr const char* kMdNoGelSpotsFile = "No gsp file created.";
constexpr const char* kMdNoSpots = "No spots found.";
constexpr const char* kMdSaveCanceled = "Operation canceled.\n";
constexpr const char* kMdUnableToSave = "Unable to save.\n";
constexpr const char* kMdWrongFileType = "Wrong file type";
constexpr const char* kMdUnsupportedFile = "Unsupported file type.";
constexpr const char* kMdUnableToLoadMember = "Unable to load member '%s'.";

// The audit entry of an image-processing step.
constexpr const char* kMdAuditDescription = "Spot Detection";

// Experiment log levels.
constexpr int kMdLogMember = 1;
constexpr int kMdLogStep = 2;

// The clone mode that copies an item's data and pixels.
constexpr int kMdCloneWithData = 2;

// Set-word values and bits of the release.
constexpr uint32_t kMdRemovedOnly = GSP_NO_DATA;                   // 0x2000 and nothing else
constexpr uint32_t kMdRemovedCancelled = GSP_NO_DATA | GSP_CANCELLED;  // 0x2800
// Bit cleared from every spot of a copied member.
constexpr uint32_t kMdCopyClearedBit = GSP_EXCISED;  // 0x40000000

// The spot-count search: the tolerance of a count, the bisection's steps,
// the range factors and the narrowest interval it splits.
constexpr double kMdCountTolerance = 0.01;
constexpr int kMdSearchSteps = 10;
constexpr float kMdSearchUpFactor = 10.0f;
constexpr float kMdSearchDownFactor = 0.1f;
constexpr float kMdSearchMinSensitivity = 1.0f;
constexpr float kMdSearchMaxSensitivity = 1000.0f;
constexpr float kMdSearchMinWidth = 0.01f;

[[noreturn]] void md_internal_error() { throw CTLException(kMdInternalError); }

std::string md_fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

MatchSet* md_experiment_of(WsMsetFileItem* item) { return item ? item->mGetMatchSet() : nullptr; }

// The member's ids as the experiment knows them: those of the loaded data
// first, else the stored ones.
struct MdMemberIds {
  uint64_t scan = 0, gel_image = 0, gel_spots = 0;
};
MdMemberIds md_note_ids(const MatchSetMember& m) {
  MdMemberIds ids;
  ids.scan = m.m_scan ? uint64_t(m.m_scan->h.m_scnId) : m.m_scnId;
  ids.gel_image = m.m_gim ? uint64_t(m.m_gim->h.m_gimId) : m.m_gimId;
  ids.gel_spots = m.m_gsp ? uint64_t(m.m_gsp->m_gspId) : m.m_gspId;
  return ids;
}

// Shows the item in the window unless it is there already, and fits the
// entire image into the window.
void md_show(Wsitem* item, Gvrwin* window) {
  if (!item || !window) return;
  if (gvrwin_slot_item(window) != item) item->mShowInWindow(window, 0, WS_CLAIM_WATCH);
  fun_exec_at_centre(CMD_CTX_VIEW_ENTIRE, -1, window);
}

int md_run(int32_t code, Gvrwin* window, const std::string& argument = {}) {
  return fun_exec_cmd(code, window, nullptr, FUN_ORIGIN_PROGRAM, argument.empty() ? nullptr : argument.c_str(),
                      nullptr);
}

// What the log and the audit trail say of an image-processing step.
std::string md_step_log_text(const DetPipelineStep& step, const DetectionParameters& p) {
  if (step.code == CMD_RUBY_SPECKLES) return "Ruby speckles: " + md_fixed(p.speckle_sensitivity, 1);
  if (step.code == CMD_REMOVE_VERT_STREAKS) return "Remove vertical streaks " + std::to_string(p.vertical_streak_radius);
  if (step.code == CMD_REMOVE_HORIZ_STREAKS)
    return "Remove horizontal streaks " + std::to_string(p.horizontal_streak_radius);
  if (p.enable_image_smoothing && step.code == p.mSmoothCommand())
    return "Smoothing: " + p.mSmoothFilterName() + " " + p.mKernelSizeName();
  return "Background removal: " + p.mBackgroundMethodName() + " " + std::to_string(p.background_radius);
}

int md_spot_count(const Wsitem* gelSpots) {
  const GelSpots* gs = gelSpots ? gelSpots->mGetGelSpots() : nullptr;
  return gs ? gs->totspots : 0;
}

int md_valid_spot_count(const Wsitem* gelSpots) {
  const GelSpots* gs = gelSpots ? gelSpots->mGetGelSpots() : nullptr;
  return gs ? gs->mCountValidSpots() : 0;
}

// The member's item of a kind, the path its file has and its stored id.
Wsitem* md_member_item(const MatchSetMember& m, int kind) {
  switch (kind) {
    case kExpItemScan: return m.m_scanItem;
    case kExpItemGelImage: return m.m_gimItem;
    case kExpItemGelSpots: return m.m_gspItem;
    default: return nullptr;
  }
}
uint64_t md_member_id(const MatchSetMember& m, int kind) {
  const MdMemberIds ids = md_note_ids(m);
  return kind == kExpItemScan ? ids.scan : kind == kExpItemGelImage ? ids.gel_image : ids.gel_spots;
}
std::string md_member_path(MatchSetMember& m, int kind) {
  return kind == kExpItemScan ? m.mGetScanPath() : kind == kExpItemGelImage ? m.mGetGimPath() : m.mGetGspPath();
}

void md_split(const std::string& path, std::string* dir, std::string* name) {
  const std::size_t slash = path.find_last_of("/\\");
  *dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

// The gel image or gel spots file of a member, as the experiment opens it.
Wsitem* md_open_member_file(int kind, const std::string& path) {
  if (kind == kExpItemScan) return ExperimentProcessor::openScanFile(path);
  std::string dir, name;
  md_split(path, &dir, &name);
  std::unique_ptr<Wsitem> item;
  if (kind == kExpItemGelImage) {
    ws_open_hook open = ws_type_open_hook(WS_KIND_FILTERED);
    if (!open) throw CTLException(kMdUnsupportedFile);
    item.reset(open(GIM_SUB_IN_EXPERIMENT, dir.c_str(), name.c_str()));
  } else {
    item.reset(gsp_item_open_with(GSP_SUB_IN_EXPERIMENT, dir.c_str(), name.c_str(), 0));
  }
  if (!item) throw CTLException(kMdUnsupportedFile);
  item->mSetFlags(WS_USE_ORIG);
  return item.release();
}

// The three items of a gel node, null where one is missing.
struct MdNodeItems {
  Wsitem* scan = nullptr;
  Wsitem* gel_image = nullptr;
  Wsitem* gel_spots = nullptr;
};
MdNodeItems md_node_items(const Wsitem* node) {
  MdNodeItems items;
  if (!node) return items;
  items.scan = node->mFindDescendant(WS_KIND_SCAN, 0);
  items.gel_image = node->mFindDescendant(WS_KIND_FILTERED, 0);
  items.gel_spots = node->mFindDescendant(WS_KIND_GAUSSIAN, 0);
  return items;
}

void md_set_data_directory(const MatchSet& experiment, Wsitem* a, Wsitem* b, Wsitem* c) {
  for (Wsitem* i : {a, b, c})
    if (i) i->mSetDirectory(experiment.m_dataDirectory);
}

}  // namespace

// ---------------------------------------------------------------------------
// Detection

void ExperimentProcessor::detectMember(WsMsetFileItem* item, int member, const DetectionParameters& parameters,
                                       const std::string& parameterName, bool save) {
  MatchSet* experiment = md_experiment_of(item);
  if (!experiment) md_internal_error();
  MatchSetMember* m = experiment->mGetMember(member);
  if (!m) md_internal_error();
  // The set is kept beside the experiment under the user's name; a name
  // that would lead out of the data directory is refused before anything
  // is written.
  // (The path is the one DetectionParameters::mSave makes, taken from the
  // experiment itself, so that it holds whether or not the parameter sets
  // were told of the experiments.)
  std::string why;
  const std::string parameterPath = det_params_path(experiment->m_dataDirectory, parameterName, &why);
  if (parameterPath.empty() || !parameters.mSaveFile(parameterPath, &why)) throw CTLException(why);

  experiment->mLogAppend(("Detect member " + std::to_string(member) + ": '" + m->mGetName() + "'").c_str(),
                         kMdLogMember);
  experiment->mLogAppend(("Detection parameter: '" + parameterName + "'").c_str(), kMdLogStep);
  const MdMemberIds old = md_note_ids(*m);

  mLineState(member, EXP_LINE_WORKING);
  mLineCommand(member, "Loading");
  Wsitem* scan = loadMemberItem(item, m, kExpItemScan);
  if (!scan || !scan->mGetScanImage()) {
    // A member without a scan cannot be detected again: say which.
    mLineState(member, EXP_LINE_FAILED);
    char text[512];
    std::snprintf(text, sizeof text, kMdUnableToLoadMember, m->mGetName().c_str());
    throw CTLException(text);
  }
  Gvrwin* window = mImageWindow();
  md_show(scan, window);
  scan->mSetFlags(WS_NO_DELETE);
  scn_set_detection_name(scan->mGetScanImage(), parameterName.c_str());

  discardMemberResults(m, scan);
  item->mMarkChanged(false);

  mLineCommand(member, "Make Gel Image");
  experiment->mLogAppend("Make gel image", kMdLogStep);
  md_run(CMD_MAKE_GEL_IMAGE_BATCH, window);
  mCancelCheck();

  Wsitem* gelImage = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
  if (!gelImage) {
    mLineState(member, EXP_LINE_FAILED);
    throw CTLException(kMdNoGelImage);
  }
  if (!gelImage->mGetGelImage()) md_internal_error();
  md_show(gelImage, window);
  gelImage->mSetFlags(WS_NO_DELETE);

  // The same image processing as a detection from the menus, step by step
  // so that each is logged, audited and may be cancelled after.
  for (const DetPipelineStep& step : det_processing_steps(parameters)) {
    mLineCommand(member, step.title);
    if (md_run(step.code, window, step.argument) < 0) {
      mLineState(member, EXP_LINE_FAILED);
      throw CTLException("Unable to proceed: \"" + step.title + "\" did not run on the gel image.");
    }
    // A step may show its result elsewhere; the next one works on the gel.
    if (window && gvrwin_slot_item(window) != gelImage) gelImage->mShowInWindow(window, 0, WS_CLAIM_WATCH);
    const std::string text = md_step_log_text(step, parameters);
    experiment->mLogAppend(text.c_str(), kMdLogStep);
    gelImage->mAuditEntry(kMdAuditDescription, kExpAuditSpotEdit, {text});
    mCancelCheck();
  }

  mLineCommand(member, "Detect Spots");
  const auto [consistent, sensitivity] = detectWithSpotCount(gelImage, parameters);
  experiment->mLogAppend(consistent ? ("Consistent spot detection with sensitivity: " + md_fixed(sensitivity, 4)).c_str()
                                    : ("Spot detection with sensitivity: " + md_fixed(parameters.sensitivity, 4)).c_str(),
                         kMdLogStep);
  mCancelCheck();

  Wsitem* gelSpots = scan->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
  if (!gelSpots) {
    mLineState(member, EXP_LINE_FAILED);
    throw CTLException(kMdNoGelSpotsFile);
  }
  if (!gelSpots->mGetGelSpots()) md_internal_error();
  if (md_spot_count(gelSpots) == 0) {
    mLineState(member, EXP_LINE_FAILED);
    if (window && gvrwin_slot_item(window) == gelSpots) gelImage->mShowInWindow(window, 0, WS_CLAIM_WATCH);
    ws_delete_item(gelSpots);
    throw CTLException(kMdNoSpots);
  }
  gelSpots->mSetFlags(WS_NO_DELETE);
  fun_exec_at_centre(GSP_CMD_SHOW_CROSSHAIRS, -1, window);

  mLineCommand(member, "Gaussian Fit Spots");
  md_run(GSP_CMD_GAUSSIAN_FIT, window);
  experiment->mLogAppend("Gaussian fit spots", kMdLogStep);
  mCancelCheck();

  prepareSpotsForRelease(gelImage, gelSpots);

  mLineCommand(member, "Saving");
  Wsitem* gelNode = scan->mFindAncestor(WS_KIND_VERSION, 0);
  if (!gelNode) md_internal_error();
  md_set_data_directory(*experiment, scan, gelImage, gelSpots);
  if (save) {
    try {
      saveMemberItems(gelNode, m);
    } catch (const CTLCanceledException&) {
      mLineState(member, EXP_LINE_FAILED);
      throw CTLException(kMdSaveCanceled);
    } catch (const CTLException& e) {
      mLineState(member, EXP_LINE_FAILED);
      throw CTLException(std::string(kMdUnableToSave) + e.text());
    }
  } else {
    // The items stay in memory until the experiment is saved: they are
    // the only copy of the new detection, so their data are kept.
    for (Wsitem* i : {scan, gelImage, gelSpots}) i->mMarkUnsaved(true);
  }

  attachMemberItems(*experiment, m, gelNode);
  remapMemberIds(*experiment, m, old.scan, old.gel_image, old.gel_spots);

  const int count = md_spot_count(gelSpots);
  mLineState(member, EXP_LINE_DONE);
  mLineCommand(member, std::to_string(count) + " spots");
  experiment->mLogAppend(("Total number of spots: " + std::to_string(count)).c_str(), kMdLogStep);
}

std::pair<bool, float> ExperimentProcessor::detectWithSpotCount(Wsitem* gelImage,
                                                                const DetectionParameters& parameters) {
  DetectionParameters copy = parameters;
  Gvrwin* window = mImageWindow();
  auto detect = [&](float sensitivity) {
    copy.sensitivity = sensitivity;
    // The set's steps ran on the gel image just before.
    det_detect_spots(gelImage, window, DET_MODE_WHOLE_IMAGE, copy, nullptr, det_processing_of(parameters));
    Wsitem* spots = gelImage ? gelImage->mFindRelated(WS_KIND_GAUSSIAN, 0, 0) : nullptr;
    if (!spots) return kExpNoGelSpotsItem;
    return spots->mGetGelSpots() ? md_spot_count(spots) : kExpNoGelSpotsObject;
  };
  if (!parameters.same_number_of_spots || parameters.spot_count == 0) {
    // The plain detection stands.
    detect(parameters.sensitivity);
    return {false, parameters.sensitivity};
  }
  return searchSpotCountSensitivity(parameters.sensitivity, parameters.spot_count, detect);
}

std::pair<bool, float> ExperimentProcessor::searchSpotCountSensitivity(float s, int target,
                                                                       const std::function<int(float)>& detect) {
  // The detection that stands unless a better sensitivity is found.
  const int first = detect(s);
  if (first < 0) return {false, s};
  const double n = first;
  float lo = 0, hi = 0;
  if ((1 + kMdCountTolerance) * n < target) {
    // Too few spots: a higher sensitivity finds more.
    lo = s;
    hi = std::min(kMdSearchUpFactor * s, kMdSearchMaxSensitivity);
  } else if (target >= (1 - kMdCountTolerance) * n) {
    return {true, s};
  } else {
    lo = std::max(kMdSearchDownFactor * s, kMdSearchMinSensitivity);
    hi = s;
  }
  double before = n;
  for (int step = 0; step < kMdSearchSteps; ++step) {
    const float mid = (lo + hi) * 0.5f;
    const int found = detect(mid);
    if (found == kExpNoGelSpotsItem) break;
    if (found < 0) return {false, s};
    const double count = found;
    if ((1 - kMdCountTolerance) * count < target && target < (1 + kMdCountTolerance) * count) return {true, mid};
    if (count == before) break;
    before = count;
    if (count > target) hi = mid;
    else lo = mid;
    if (lo + kMdSearchMinWidth > hi) break;
  }
  // No sensitivity gave the count: the configured one stands.
  detect(s);
  return {false, s};
}

// ---------------------------------------------------------------------------
// Copy

void ExperimentProcessor::copyDetectedMember(WsMsetFileItem* item, int member) {
  MatchSet* experiment = md_experiment_of(item);
  if (!experiment) md_internal_error();
  MatchSetMember* m = experiment->mGetMember(member);
  if (!m) md_internal_error();
  const MdMemberIds old = md_note_ids(*m);

  // A member that cannot be brought in would be left without items, as if
  // it had been copied: its line says so and the caller hears of it.
  auto unable = [&]() {
    mLineState(member, EXP_LINE_FAILED);
    char text[512];
    std::snprintf(text, sizeof text, kMdUnableToLoadMember, m->mGetName().c_str());
    throw CTLException(text);
  };

  mLineState(member, EXP_LINE_WORKING);
  mLineCommand(member, "Loading");
  Wsitem* scan = loadMemberItem(item, m, kExpItemScan);
  // A scan item without its image is no scan, as for a detection.
  if (!scan || !scan->mGetScanImage()) unable();
  md_show(scan, mImageWindow());
  item->mMarkChanged(false);

  Wsitem* gelImage = loadMemberItem(item, m, kExpItemGelImage, scan);
  Wsitem* gelSpots = loadMemberItem(item, m, kExpItemGelSpots, scan);
  if (!gelImage || !gelSpots || !gelSpots->mGetGelSpots()) unable();

  copyDetectionParameterFile(scan, *experiment);
  gelSpots->mGetGelSpots()->mClearSetBits(kMdCopyClearedBit);

  md_set_data_directory(*experiment, scan, gelImage, gelSpots);
  Wsitem* gelNode = scan->mFindAncestor(WS_KIND_VERSION, 0);
  if (gelNode) {
    try {
      saveMemberItems(gelNode, m);
    } catch (const CTLException& e) {
      mLineState(member, EXP_LINE_FAILED);
      throw CTLException(std::string(kMdUnableToSave) + e.text());
    }
  }

  attachMemberItems(*experiment, m, gelNode);
  remapMemberIds(*experiment, m, old.scan, old.gel_image, old.gel_spots);

  const int valid = md_valid_spot_count(gelSpots);
  mLineState(member, EXP_LINE_DONE);
  mLineCommand(member, std::to_string(valid) + " spots");
  experiment->mLogAppend(("Copy member " + std::to_string(member) + ": '" + m->mGetName() + "'").c_str(),
                         kMdLogMember);
  experiment->mLogAppend(("Detected spots: " + std::to_string(valid)).c_str(), kMdLogStep);
  mCancelCheck();
}

// ---------------------------------------------------------------------------
// Member items

Wsitem* ExperimentProcessor::loadMemberItem(WsMsetFileItem* item, MatchSetMember* member, int kind,
                                            const Wsitem* scan) {
  MatchSet* experiment = md_experiment_of(item);
  if (!experiment || !member) return nullptr;
  if (kind != kExpItemScan && kind != kExpItemGelImage && kind != kExpItemGelSpots)
    throw CTLException(kMdWrongFileType);
  Wsitem* found = md_member_item(*member, kind);
  if (!found) {
    const uint64_t id = md_member_id(*member, kind);
    if (Wsitem* open = int64_t(id) > 0 ? ws_root_item()->mFindByImageId(id, kind, nullptr) : nullptr) {
      // Open in another window: the experiment takes a copy of its own,
      // with its data and pixels. (A scan's copy keeps its subtype; the
      // others name the version they take.)
      found = open->mClone(kMdCloneWithData, kind == kExpItemScan ? open->mSubtype() : open->mVersion());
      if (!found) md_internal_error();
      // A copy may have been given a new version, as the original keeps
      // its own: the gel's copies stay together under its scan's version.
      if (kind == kExpItemScan) {
        found->mTakeVersionFreeUnder(item);
      } else if (scan) {
        found->mSetVersion(scan->mVersion(), false, false);
      } else {
        WsQuery gel;
        gel.type = WS_KIND_SCAN;
        gel.name = found->mName();
        gel.channel = found->mChannel();
        gel.exposure = found->mExposure();
        if (Wsitem* named = item->mFindByQuery(gel)) found->mSetVersion(named->mVersion(), false, false);
      }
      found->mAttachTo(item, false);
    } else if (const std::string path = md_member_path(*member, kind); !path.empty()) {
      try {
        found = md_open_member_file(kind, path);
      } catch (const CTLCanceledException&) {
        throw;
      } catch (const CTLException& e) {
        mLineState(member->m_midx, EXP_LINE_FAILED);
        throw CTLException("Unable to load file '" + path + "'.\n" + e.text());
      }
      // The file is read from where it was found, whatever version the
      // item takes.
      if (kind == kExpItemScan) found->mTakeVersionFreeUnder(item);
      else if (scan) found->mSetVersion(scan->mVersion(), false, false);
      found->mAttachTo(item, false);
    }
    if (found && kind == kExpItemScan && member->m_gelWidth > 0 && found->mGetScanImage())
      scn_set_image_width(found->mGetScanImage(), member->m_gelWidth);
  }
  if (found) found->mSetFlags(WS_NO_DELETE);
  return found;
}

Wsitem* ExperimentProcessor::openScanFile(const std::string& path) {
  std::string dir, name;
  md_split(path, &dir, &name);
  const DetectResult kind = ws_detect_file_type(dir.c_str(), name.c_str());
  if (kind.type != WS_KIND_SCAN && kind.type != WS_KIND_TIFF_IMAGE && kind.type != WS_KIND_MD_TIFF_IMAGE)
    throw CTLException(kMdUnsupportedFile);
  Wsitem* item = ws_open_file_of_type(kind.type, kind.subtype, dir.c_str(), name.c_str());
  if (!item) throw CTLException(kMdUnsupportedFile);
  if (kind.type != WS_KIND_SCAN) item->mClearFlags(WS_AUTO_BACKUP, false);
  return item;
}

void ExperimentProcessor::copyDetectionParameterFile(Wsitem* scan, MatchSet& experiment) {
  const ScanImage* image = scan ? scan->mGetScanImage() : nullptr;
  if (!image || !image->h.dtct_parm_name || !*image->h.dtct_parm_name) return;
  const std::string name = image->h.dtct_parm_name;
  std::string error;
  const std::string from = det_params_path(scan->mGetDirectory(), name, &error);
  const std::string to = det_params_path(experiment.m_dataDirectory, name, &error);
  if (from.empty() || to.empty() || from == to) return;
  if (!file_exists(from.c_str()) || file_exists(to.c_str())) return;
  DetectionParameters set;
  if (set.mLoadFile(from, &error) != DET_PARAMS_LOADED) return;
  set.mSaveFile(to, &error);
}

void ExperimentProcessor::discardMemberResults(MatchSetMember* member, Wsitem* scan) {
  if (member) {
    member->m_gimItem = nullptr;
    member->m_gim = nullptr;
    member->m_gspItem = nullptr;
    member->m_gsp = nullptr;
  }
  if (!scan) return;
  for (int32_t kind : {WS_KIND_FILTERED, WS_KIND_GAUSSIAN})
    if (Wsitem* old = scan->mFindRelated(kind, 0, 0)) {
      old->mClearFlags(WS_NO_DELETE, false);
      ws_delete_item(old);
    }
}

void ExperimentProcessor::saveMemberItems(Wsitem* gelNode, MatchSetMember* /*member*/) {
  const MdNodeItems items = md_node_items(gelNode);
  if (!items.gel_spots || !items.gel_image || !items.scan) return;
  for (Wsitem* i : {items.gel_spots, items.gel_image, items.scan}) {
    i->mReadIntoMemory();
    i->mMarkUnsaved(true);
  }
  gelNode->mSave();
}

void ExperimentProcessor::attachMemberItems(MatchSet& /*experiment*/, MatchSetMember* member, Wsitem* gelNode) {
  const MdNodeItems items = md_node_items(gelNode);
  auto* scan = dynamic_cast<WsScnFileItem*>(items.scan);
  auto* gelImage = dynamic_cast<WsGimFileItem*>(items.gel_image);
  auto* gelSpots = dynamic_cast<WsGspFileItem*>(items.gel_spots);
  if (!member || !scan || !scan->mGetScanImage() || !gelImage || !gelSpots) md_internal_error();
  member->mSetScanItem(scan);
  member->mSetGimItem(gelImage);
  member->mSetGspItem(gelSpots);
  member->m_spotCount = md_valid_spot_count(gelSpots);
  member->mRefreshScanRef(scan);
  member->mRefreshGimRef(gelImage);
  member->mRefreshGspRef(gelSpots);
  for (Wsitem* i : {static_cast<Wsitem*>(scan), static_cast<Wsitem*>(gelImage), static_cast<Wsitem*>(gelSpots)}) {
    i->mSetItemKey(member->m_midx);
    i->mLoadData();
  }
}

void ExperimentProcessor::remapMemberIds(MatchSet& experiment, MatchSetMember* member, uint64_t oldScanId,
                                         uint64_t /*oldGelImageId*/, uint64_t oldGelSpotsId) {
  if (!member) return;
  const int64_t now = int64_t(member->m_gspId);
  if (experiment.m_analysisSets && experiment.m_analysisSets->mCount() > 0 && int64_t(oldGelSpotsId) > 0)
    experiment.m_analysisSets->mRemapOperands(int64_t(oldGelSpotsId), now);
  if (experiment.mIsMultiplex())
    experiment.m_multichannel->mReplaceGspId(int64_t(oldGelSpotsId != 0 ? oldGelSpotsId : oldScanId), now);
  if (experiment.m_sampleDatabase)
    experiment.m_sampleDatabase->mReplaceImageItem(int64_t(oldGelSpotsId), member->m_gspItem);
}

void ExperimentProcessor::prepareSpotsForRelease(Wsitem* gelImage, Wsitem* gelSpots) {
  GelSpots* gs = gelSpots ? gelSpots->mGetGelSpots() : nullptr;
  if (!gs) return;
  skel_msgf("Releasing %s", gelSpots->mDisplayName().c_str());
  // The busy cursor goes again however the fits end.
  struct BusyCursor {
    BusyCursor() { vgi_busy_cursor(); }
    ~BusyCursor() { vgi_pop_cursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
  } busy;
  gsp_complete_pending_fits(gelImage, gs);
  skel_msg("Sorting gelspots for release.");
  for (int i = 0; i < gs->totspots; ++i)
    if (gs->set[i] == kMdRemovedOnly) gs->set[i] = kMdRemovedCancelled;
  gs->mSortBySetBits(GSP_CANCELLED);
  gsp_build_xindex(gs);
  gsp_build_neighbour_index(gs);
  gsp_init_display_state(gs);
  skel_msg("");
}
