// Adding members to the members list: files chosen in the file dialog (raw
// scans, TIFF images, experiments), the scans open in the workset, and the
// checks every candidate passes first: its kind and regulated state,
// duplicates, a plausible gel size, earlier detection to reuse and the
// quantity units. Also the size edit of camera gels.
//
// Items opened to check a file are the add's own: they are held by
// ItemPtr and deleted however the add ends, so the member keeps only
// paths and ids.
#include "experiment/creation/experiment_select_comp.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/creation/experiment_processor.h"
#include "experiment/creation/gel_size_alert_panel.h"
#include "experiment/files/ms_file_item.h"
#include "experiment/match_set.h"
#include "experiment/member_gel.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_base.h"
#include "panels/progress_panel.h"
#include "shell/file_select.h"
#include "shell/item_list.h"
#include "window/commands/app_flags.h"
#include "window/dialogs/file_dialogs.h"
#include "window/services/app_services.h"
#include "window/windows/event_polling.h"
#include "workset/items/file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// ---- texts ----
constexpr const char* kSelectTitle = "Select New Member";
constexpr const char* kSelectAddButton = "Add Selected";
constexpr const char* kVerifyingImages = "Verifying Images";
constexpr const char* kUnknownFormat = "Could not determine file format.\nFile not added.";
constexpr const char* kWrongGelFormat = "Wrong file format.\nPlease select either a 2D Raw Image or a Tiff image.\n";
constexpr const char* kWrongExperimentFormat = "Wrong file format.\nPlease select an Experiment.";
constexpr const char* kRegulatedFile = "This is a CFR file and may not be added.";
constexpr const char* kNotRegulatedFile = "This is not a CFR file and may not be added.";
constexpr const char* kSignedFile = "Can't add signed files.\nPlease use 'Save As' to make a unsigned copy.";
constexpr const char* kBackupFile = "Can't add backup files.\nPlease use 'Save As' to make a copy.";
// Put around the file's path in mAddFile to form the alert's heading, as in "Add file
// 'scans/a.gsc' failed"; the cause goes in the detail text.
constexpr const char* kAddFailedStart = "Add file '";
constexpr const char* kAddFailedEnd = "' failed";
constexpr const char* kNoScanData = "The file holds no scan data.";
constexpr const char* kNoExperimentData = "The file holds no experiment.";
constexpr const char* kNeedsConversion = "This Experiment needs to be converted.";
// This is a printf format, unlike the other texts: mAddExperimentFile fills the %s with the path,
// so a change must keep exactly one string placeholder.
constexpr const char* kOldFormatDetail =
    "The Experiment '%s' is in the old format.\nPlease open and save it separately so that it will be\nconverted "
    "to the new format, then repeat this operation.";
constexpr const char* kMemberOfItself = "An Experiment cannot be a member of itself.";
constexpr const char* kNoMaster = "This Experiment has no Master image.\nIt may not be added to a higher-level Experiment.";
constexpr const char* kIncompatibleUnits = "Incompatible quantification units.";
constexpr const char* kIncompatibleUnitsDetail =
    "Quantitative comparisons between this member and the\nothers will be meaningless.";
constexpr const char* kIncompatibleRange = "Incompatible quantification range.";
constexpr const char* kIncompatibleRangeDetail =
    "Quantitative comparisons between this member and the\nothers will be meaningless.\nThis can occur when you "
    "change your scanner settings\nor the bit depth used for TIFF import.\nUse 'Image Info' to check the settings.\n";
constexpr const char* kDuplicate = "This file has already been selected.";
constexpr const char* kDuplicateOf = "is a duplicate of";
constexpr const char* kNameConflict = "This file name conflicts with an existing file name.";
constexpr const char* kSameNameAs = "has the same name as";
constexpr const char* kDetectedBeforeStart = "The gel image '";
constexpr const char* kDetectedBeforeEnd = "' has been detected before.";
constexpr const char* kDetectedBeforeDetail = "Do you want to use the existing detected spots?";
constexpr const char* kCheckSize = "Please check physical size (mm) of gel image.";
constexpr const char* kTooLargeForCutter = "Physical dimensions appear too large for spot cutter.";
constexpr const char* kProceedAnyway = "\nDo you want to proceed anyway?";
constexpr const char* kModifiedItem = "Modified item found";
constexpr const char* kModifiedItemDetail = "The following item must be saved before it can be used:\n";
constexpr const char* kModifiedItems = "Modified items found";
constexpr const char* kModifiedItemsDetail = "The following items must be saved before they can be used:\n";
constexpr const char* kUnableToEditSize = "Unable to edit Member size";
constexpr const char* kEligibleMembers =
    "Eligible members:\n- Were acquired with a camera\n- Have not already been spot detected\n- Are not from a "
    "TIFF file";
constexpr const char* kUnableToOpenImage = "Unable to open image file";
constexpr const char* kUnknownError = "Unknown error";
constexpr const char* kNoScansForSizeEdit = "No scans eligible for size edit.";
constexpr const char* kApply = "Apply";

// The file dialog: several files that must exist.
constexpr uint32_t kSelectDialogBits = FSEL_MULTIPLE | FSEL_MUST_EXIST;
// The size edit's help topic.
constexpr int kSizeEditHelpTopic = 64091;
// The Apply button of the size dialog.
constexpr int kSizeEditApply = 0;

// The buttons of the questions of an add, by index.
enum : int { kAnswerYes = 0, kAnswerYesToAll = 1, kAnswerNo = 2, kAnswerNoToAll = 3, kAnswerCancel = 4 };

// Sizes outside these, in mm, are doubtful.
constexpr float kSmallestGelMm = 40;
constexpr float kLargestGelMm = 400;
// A scan whose size was never set counts this many pixels a millimetre.
constexpr double kUnsetPixelsPerMm = 10;
// Scan flags that keep an open scan from being added until it is saved.
constexpr uint32_t kUnsavedScanFlags = WS_UNSAVED | WS_DATA_FMT | WS_NAME_FMT | WS_SUB_FMT;
// The gel spots that detection writes for a scan, and their gel image.
constexpr int16_t kDetectedSpotsSubtype = 0;
// Tells the gel image name apart from the spots name when related_file builds them; mAddScanFile
// needs both files before it offers reuse.
constexpr int16_t kDetectedImageSubtype = 1;

// Items the add opened; deleted however the add ends.
struct ItemDeleter {
  // A unique_ptr calls its deleter only for a non-null pointer, so an ItemPtr that holds nothing,
  // such as a failed open_if_present, never gets here.
  void operator()(Wsitem* item) const { ws_delete_item(item); }
};
using ItemPtr = std::unique_ptr<Wsitem, ItemDeleter>;

// An opened item that a window shows while it is needed. The window only
// watches it, and the hold a window takes while it assigns the item would,
// on its release, delete an item nobody holds: this hold keeps it alive
// until the item is deleted here.
class HeldItem {
 public:
  // Ownership passes in even when the claim is refused. The destructor does not run for an object
  // whose constructor throws, so the item has to be deleted here before the exception leaves.
  explicit HeldItem(Wsitem* item) : m_item(item) {
    if (!m_item->mAddClaim(&HeldItem::sNotice, this, WS_CLAIM_HOLD, "add members")) {
      ws_delete_item(m_item);
      throw CTLException(kUnknownError);
    }
  }
  ~HeldItem() {
    // Giving up the last hold must not delete the item behind our back.
    const uint32_t keep = m_item->mGetFlagWord() & WS_NO_DELETE;
    // The order matters: the flag is set before the claim is released, since the release could
    // otherwise delete the item and leave the lines below with a dangling pointer.
    m_item->mSetFlags(WS_NO_DELETE);
    m_item->mReleaseClaim(&HeldItem::sNotice, this);
    // The flag is cleared only if it was not set on entry, so a mark someone else put on the item
    // is still there when the delete call sees it.
    if (!keep) m_item->mClearFlags(WS_NO_DELETE, false);
    ws_delete_item(m_item);
  }
  // A copy would release the same claim and delete the same item twice, so holders that must move
  // around, as in mEditSizeOfSelected, keep a HeldItem through a unique_ptr.
  HeldItem(const HeldItem&) = delete;
  HeldItem& operator=(const HeldItem&) = delete;
  Wsitem* mGet() const { return m_item; }

 private:
  // The claim needs a callback but nothing has to happen on a notice. The function's address
  // together with the object pointer is what the destructor passes to release the same claim.
  static void sNotice(int, Wsitem*, void*) {}
  Wsitem* m_item;
};

// With an empty directory the name is returned as it is, so a bare file name does not pick up a
// separator in front.
std::string join_path(const std::string& directory, const std::string& name) {
  return directory.empty() ? name : path_join(directory, name);
}

// The item's file as the duplicate check and the alerts name it.
std::string item_path(const Wsitem* item) { return join_path(item->mGetDirectory(), item->mGetFileName()); }

// Cuts at the last '/': "gels/run1/a.gsc" gives "gels/run1" and "a.gsc", while "a.gsc" gives an
// empty directory, which join_path turns back into "a.gsc".
void split_path(const std::string& path, std::string* directory, std::string* name) {
  const std::size_t slash = path.find_last_of('/');
  *directory = slash == std::string::npos ? std::string() : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string in_quotes(const std::string& text) { return "'" + text + "'"; }

// Returns nothing, which lets mAddFile write "return refuse(...)" to show the alert and leave in
// one statement.
void refuse(const char* message, const std::string& path, const PlacementDesc* placement) {
  alert_show(message, path.c_str(), placement);
}

// A question of an add with the answers for this file and for all later
// ones of the same add ("to all" only when several files are added).
int ask_for_add(const char* message, int icon, const std::string& detail, bool several,
                const PlacementDesc* placement) {
  // Returns the kAnswer index of the button pressed. Callers name the answers they act on and let
  // their default case treat everything else as No, so closing the panel never adds or reuses
  // anything.
  CAlertPanel alert(message, icon, placement);
  alert.mSetDetail(detail.c_str());
  struct Button {
    const char* name;
    int index;
    bool for_several;
  };
  // The array's order is the order in which the buttons are added. The third field marks answers
  // that make sense only with later files to apply them to, so a single file gets just Yes, No and
  // Cancel.
  const Button buttons[] = {{"Yes", kAnswerYes, false},
                            {"Yes to all", kAnswerYesToAll, true},
                            {"No", kAnswerNo, false},
                            {"No to all", kAnswerNoToAll, true},
                            {"Cancel", kAnswerCancel, false}};
  for (const Button& b : buttons)
    if (!b.for_several || several) alert.mAddButton(b.name, alert_button_icon(b.name), b.index, b.index == kAnswerYes);
  // The panel's own cancel button is turned off because the list above already holds one with an
  // index the callers know.
  alert.mShowCancel(false);
  return alert.mRun();
}

// The number in the stream's default float format ("203.2", "200").
std::string float_text(float value) {
  std::ostringstream s;
  s << value;
  return s.str();
}

// The file that a kind's item made from another would have, beside it.
std::string related_file(const Wsitem* model, int32_t type, int16_t subtype) {
  // A temporary item of the wanted kind is made from the model and asked to build its own file
  // name. The naming rule thus stays in the item class, and the lookup follows it if it changes.
  WsFileItem probe(type, subtype, model, 0);
  probe.mBuildFileName(false);
  return probe.mGetFileName();
}

// An item of the file when it opens; null when it is absent or unreadable.
ItemPtr open_if_present(const std::string& directory, const std::string& file,
                        Wsitem* (*open)(int16_t, const char*, const char*), int16_t subtype) {
  // A kind without an open hook is handled like a missing file, because the caller passes the
  // result of ws_type_open_hook unchecked.
  if (!open || !file_exists(join_path(directory, file).c_str())) return nullptr;
  try {
    return ItemPtr(open(subtype, directory.c_str(), file.c_str()));
  } catch (const CTLException&) {
    // Earlier detection is optional, so a file that exists but cannot be read just means there is
    // nothing to reuse; the scan itself can still be added. Other exception types pass through to
    // mAddFile.
    return nullptr;
  }
}

// Gives gsp_item_open_with the three-argument form that open_if_present expects, by fixing its
// last argument at 0.
Wsitem* open_gel_spots(int16_t subtype, const char* directory, const char* file) {
  return gsp_item_open_with(subtype, directory, file, 0);
}

}  // namespace

// ---------------------------------------------------------------------------
// Adding from files

void ExperimentSelectComp::mAddFiles(const PlacementDesc* placement) {
  if (!m_experiment) return;
  // The tree level decides what the experiment can hold: one at the gel level takes images, one
  // above it takes other experiments. mAddFile makes the same test again, since "All files" lets
  // the user choose anything.
  const bool higherLevel = m_experiment->m_treelevel != kMsetGelTreeLevel;
  FileFilterList filters;
  if (higherLevel) {
    filters.filters = {{"Experiments (*.ms; *.hms)", "*.ms;*.hms"}, {"All files (*.*)", "*.*"}};
  } else {
    filters.filters = {{"Loadable Images (*.gsc; *.1sc; *.tif; *.gel)", "*.gsc;*.1sc;*.tif;*.gel"},
                       {"Raw Image files (*.gsc; *.1sc)", "*.gsc;*.1sc"},
                       {"Tiff Image files (*.tif)", "*.tif"},
                       {"MD Tiff Image files (*.gel)", "*.gel"},
                       {"All files (*.*)", "*.*"}};
  }
  std::unique_ptr<OpenRequestList> chosen(
      file_select_with_filters(kSelectTitle, kSelectAddButton, 0, 0, kSelectDialogBits, &filters));
  // No result or a non-zero status ends the add before any state is touched, so the answers and
  // the list stay as they were.
  if (!chosen || chosen->status != 0) return;
  std::vector<std::string> paths;
  // A request may carry its own directory; only when it has none does the directory common to the
  // whole selection apply.
  for (const OpenRequest& r : chosen->requests)
    paths.push_back(join_path(r.directory.empty() ? chosen->directory : r.directory, r.file_name));
  // The dialog's area is drawn again before the checks start.
  skel_poll_events(1, 0);
  if (m_panel) m_panel->mRefreshControl(0, true);
  // Members are added in the order of their full paths, whatever order the dialog returned them
  // in, so files of one directory stay together.
  std::sort(paths.begin(), paths.end());
  const bool several = paths.size() > 1;
  // An answer "to all" holds for one add only. Without the reset, a "No to all" from an earlier
  // add would silently drop files in this one.
  m_answers.mReset();
  // It only keeps time while the files are checked: it is never shown.
  CProgressIndicator progress(false);
  progress.mSetText(kVerifyingImages);
  progress.mAddLine(PROGRESS_LINE_MAX);
  // Must be paired with mLeaveModalState below. The try block between them catches the cancel, so
  // the panel also leaves its modal state when the user stops halfway.
  if (m_panel) m_panel->mEnterModalState();
  try {
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string directory, name;
      split_path(paths[i], &directory, &name);
      progress.mPrintMessage("%s (%d/%d)", name.c_str(), int(i), int(paths.size()) - 1);
      // A file that is refused or fails to load is reported inside the call and the loop goes on
      // with the next one; a cancel comes out as an exception and ends the loop.
      mAddFile(directory, name, placement, several);
    }
  } catch (const CTLCanceledException&) {
    // The members added before the cancel stay.
  }
  if (m_panel) m_panel->mLeaveModalState();
  // The list is refilled after a cancel too, because files handled before it may already have
  // become members.
  mFillList();
}

void ExperimentSelectComp::mAddFile(const std::string& directory, const std::string& fileName,
                                    const PlacementDesc* placement, bool several) {
  const std::string path = join_path(directory, fileName);
  // The type, subtype and status marks come from this detection, so files of the wrong kind or
  // state are turned away before they are opened as items.
  const DetectResult kind = ws_detect_file_type(directory.c_str(), fileName.c_str());
  if (kind.type == 0) return refuse(kUnknownFormat, path, placement);
  const bool higherLevel = m_experiment->m_treelevel != kMsetGelTreeLevel;
  if (higherLevel) {
    if (kind.type != WS_KIND_EXPERIMENT) return refuse(kWrongExperimentFormat, path, placement);
  } else if (kind.type != WS_KIND_SCAN && kind.type != WS_KIND_TIFF_IMAGE && kind.type != WS_KIND_MD_TIFF_IMAGE) {
    return refuse(kWrongGelFormat, path, placement);
  }
  // The regulated state must agree with the program's mode in both directions: a regulated file is
  // refused in normal mode and an ordinary one in regulated mode. Kinds without the TF_CFR flag
  // skip the test.
  if (ws_type_has_flag(kind.type, kind.subtype, TF_CFR)) {
    const bool regulated = kind.status[DETECT_REGULATED] != 0;
    const bool regulatedMode = app_flags_test(APP_CFR_MODE);
    if (regulated && !regulatedMode) return refuse(kRegulatedFile, path, placement);
    if (!regulated && regulatedMode) return refuse(kNotRegulatedFile, path, placement);
  }
  if (kind.status[DETECT_SIGNED]) return refuse(kSignedFile, path, placement);
  if (kind.status[DETECT_BACKUP]) return refuse(kBackupFile, path, placement);
  // Built ahead of the try block so that both handlers below can use it.
  const std::string failed = kAddFailedStart + path + kAddFailedEnd;
  try {
    if (kind.type == WS_KIND_EXPERIMENT) mAddExperimentFile(directory, fileName, placement);
    else if (kind.type == WS_KIND_SCAN) mAddScanFile(directory, fileName, placement, several);
    else mAddImageFile(directory, fileName, placement, several);
  } catch (const CTLCanceledException&) {
    // The cancel has to reach mAddFiles to stop the whole add. Without this handler the catch-all
    // below, at the latest, would turn it into a failure alert and the next file would be tried.
    throw;
  } catch (const CTLException& e) {
    // The checks further down report a refusal by throwing its text, so duplicates and missing
    // data all arrive here and appear as the detail of one alert.
    alert_show(failed.c_str(), e.text(), placement);
  } catch (...) {
    alert_show(failed.c_str(), nullptr, placement);
  }
}

void ExperimentSelectComp::mAddScanFile(const std::string& directory, const std::string& fileName,
                                        const PlacementDesc* placement, bool several) {
  // The member is created only near the end, after the checks and questions. A duplicate, a
  // refused size or a cancel therefore leaves no half-filled member in the experiment.
  ItemPtr scan(ExperimentProcessor::openScanFile(join_path(directory, fileName)));
  std::string message;
  // Experiment id 0 is passed because the id is compared only for experiment candidates; a scan is
  // matched by image id, path and name.
  if (!mCheckDuplicate(scan.get(), message, 0)) throw CTLException(message);
  // A size the user turned down ends the add of this file quietly, as the question has already
  // been answered and needs no second alert.
  if (!mCheckGelSize(scan.get(), placement, several)) return;
  ScanImage* image = scan->mGetScanImage();
  if (!image) throw CTLException(kNoScanData);

  // Spots detected earlier lie beside the scan under the names detection
  // gives them.
  ItemPtr spots, gelImage;
  // After "No to all" the files of earlier detection are not even looked for, which leaves both
  // pointers null and skips the question below.
  if (!m_answers.reuse_no) {
    const std::string dir = scan->mGetDirectory();
    // The names form a chain: the spots file is named after the scan, and the gel image after the
    // spots item. The gel image can therefore be looked up only once the spots are open.
    spots = open_if_present(dir, related_file(scan.get(), WS_KIND_GAUSSIAN, kDetectedSpotsSubtype), &open_gel_spots,
                            kDetectedSpotsSubtype);
    // An item that opens but holds no spot data counts as no detection, so the calls on the spots
    // further down can rely on the data being there.
    if (spots && !spots->mGetGelSpots()) spots.reset();
    if (spots)
      gelImage = open_if_present(dir, related_file(spots.get(), WS_KIND_FILTERED, kDetectedImageSubtype),
                                 ws_type_open_hook(WS_KIND_FILTERED), kDetectedImageSubtype);
  }
  bool reuse = false;
  // Reuse needs both parts. Spots without their gel image, or with one that cannot be read, are
  // passed over without a question and the scan is added as undetected.
  if (spots && gelImage) {
    reuse = m_answers.reuse_yes;
    if (!reuse) {
      const std::string question = kDetectedBeforeStart + scan->mName() + kDetectedBeforeEnd;
      switch (ask_for_add(question.c_str(), ALERT_ICON_QUERY, kDetectedBeforeDetail, several, placement)) {
        case kAnswerYesToAll:
          // The answer is kept for later files and also applied to this one, which is why both
          // variables are set.
          m_answers.reuse_yes = true;
          reuse = true;
          break;
        case kAnswerYes:
          reuse = true;
          break;
        case kAnswerNoToAll:
          m_answers.reuse_no = true;
          break;
        case kAnswerCancel:
          throw CTLCanceledException();
        default:  // No, or closed
          break;
      }
    }
  }
  // A count of -1 marks a member without detected spots, which keeps it apart from a detected gel
  // with 0 valid spots.
  int32_t spotCount = -1;
  if (reuse) {
    GelSpots* gs = spots->mGetGelSpots();
    spotCount = gs->mCountValidSpots();
    // Runs only when the spots are taken over, since a scan without them brings no quantities to
    // compare. It may set the experiment's units, but it never stops the add.
    mCheckQuantUnits(gs, placement);
  }
  MatchSetMember* member = m_experiment->mAddMember(-1);
  member->mSetNameFromItem(scan.get());
  member->mSetScanRef(item_path(scan.get()), scan->mGetImageId());
  member->mSetScanInfo(image);
  member->m_spotCount = spotCount;
  if (reuse) {
    member->mSetGspRef(item_path(spots.get()), spots->mGetImageId());
    member->mSetGimRef(item_path(gelImage.get()), gelImage->mGetImageId());
  }
}

void ExperimentSelectComp::mAddImageFile(const std::string& directory, const std::string& fileName,
                                         const PlacementDesc* placement, bool several) {
  // Imports a TIFF kind into a scan item in memory. The path then goes through the same duplicate
  // and size checks as a raw scan, but does not look for earlier detection.
  ItemPtr scan(WsScnFileItem::sImportImage(directory, fileName));
  if (!scan) throw CTLException(kNoScanData);
  // The import names the scan file it would be saved as, which does not
  // exist: the member refers to the image file it was made from.
  scan->mSetDirectory(directory);
  // Has to come before the duplicate check and mSetScanRef, which both take the path from the item
  // through item_path.
  scan->mSetFileName(fileName);
  std::string message;
  if (!mCheckDuplicate(scan.get(), message, 0)) throw CTLException(message);
  if (!mCheckGelSize(scan.get(), placement, several)) return;
  ScanImage* image = scan->mGetScanImage();
  if (!image) throw CTLException(kNoScanData);
  MatchSetMember* member = m_experiment->mAddMember(-1);
  member->mSetNameFromItem(scan.get());
  member->mSetScanRef(item_path(scan.get()), scan->mGetImageId());
  member->mSetScanInfo(image);
  member->m_spotCount = -1;
}

void ExperimentSelectComp::mAddExperimentFile(const std::string& directory, const std::string& fileName,
                                              const PlacementDesc* placement) {
  const std::string path = join_path(directory, fileName);
  // An experiment that is a directory is in the old format. It gets its own alert and a plain
  // return, so the general failure alert of mAddFile is not shown on top.
  if (file_is_directory(path.c_str())) {
    char detail[2048];
    // The length limit makes snprintf cut off an overlong path instead of writing past the buffer.
    std::snprintf(detail, sizeof detail, kOldFormatDetail, path.c_str());
    alert_show(kNeedsConversion, detail, placement);
    return;
  }
  // The child is loaded only to read its id, master, units and level. It is freed on return, and
  // the member keeps the path and the values copied below.
  std::unique_ptr<MatchSet> child = mset_load_file(path.c_str(), false);
  if (!child) throw CTLException(kNoExperimentData);
  const DetectResult kind = ws_detect_file_type(directory.c_str(), fileName.c_str());
  // Gives the experiment an item with a kind, directory and name, which is what mCheckDuplicate
  // and mSetNameFromItem work on.
  ItemPtr item(new WsMsetFileItem(kind.subtype, directory, fileName));
  std::string message;
  if (!mCheckDuplicate(item.get(), message, child->m_msetId)) throw CTLException(message);
  // Compared by id rather than path, so the experiment is recognised even when its file is reached
  // under another name.
  if (child->m_msetId == m_experiment->m_msetId) throw CTLException(kMemberOfItself);
  // The master's gel spots path is needed further down, where the member reads its spots id from
  // that file; a master without a path is refused like a missing one.
  if (!child->m_master || child->m_master->mGetGspPath().empty()) throw CTLException(kNoMaster);
  // Units of 0 mean none are set. A child without units passes silently, the first child with
  // units sets them for the experiment, and a later child with different units causes a warning
  // but is still added.
  if (child->m_quan_units != 0) {
    if (m_experiment->m_quan_units == 0) m_experiment->mSetQuanUnits(child->m_quan_units);
    else if (m_experiment->m_quan_units != child->m_quan_units)
      alert_show(kIncompatibleUnits, kIncompatibleUnitsDetail, placement);
  }
  MatchSetMember* member = m_experiment->mAddMember(-1);
  member->mSetNameFromItem(item.get());
  member->mSetChildPath(path, 0);
  member->m_spotCount = -1;
  member->mReadGspIdFromFile(child->m_master->mGetGspPath());
  // The child's own level is noted on the member because the loaded child is gone after this call.
  member->m_childTreeLevel = child->m_treelevel;
}

// ---------------------------------------------------------------------------
// The checks

bool ExperimentSelectComp::mCheckDuplicate(Wsitem* item, std::string& message, int64_t experimentId) const {
  // Returns true when the item may be added. On a clash it returns false with the text for the
  // alert in message; a null item also gives false but leaves message untouched.
  if (!item) return false;
  const std::string candidate = item_path(item);
  const int32_t type = item->mType();
  // Member numbers start at 1 and run up to the count itself; a number that yields no member is
  // skipped.
  for (int m = 1; m <= m_experiment->m_memberCount; ++m) {
    MatchSetMember* member = m_experiment->mGetMember(m);
    if (!member) continue;
    std::string memberPath;
    bool duplicate = false;
    switch (type) {
      case WS_KIND_EXPERIMENT: {
        memberPath = member->m_childMsetPathname;
        // A child experiment that is loaded supplies its current id; otherwise the id stored with
        // the member is used.
        const uint64_t id = member->m_childMset ? uint64_t(member->m_childMset->m_msetId) : member->m_childMsetId;
        duplicate = uint64_t(experimentId) == id;
        break;
      }
      case WS_KIND_SCAN: {
        memberPath = member->mGetScanPath();
        const uint64_t id = m_experiment->mGetMemberScanId(m);
        // The image id finds the same scan even after its file was moved or renamed, a case the
        // path comparison below would miss.
        duplicate = item->mGetImageId() == id;
        break;
      }
      case WS_KIND_GAUSSIAN: {
        memberPath = member->mGetGspPath();
        const uint64_t id = uint64_t(m_experiment->mGetMemberGspId(m));
        duplicate = item->mGetImageId() == id;
        break;
      }
      // No id is compared for this kind, so only the path and name tests can find a clash.
      case WS_KIND_TIFF_IMAGE:
        memberPath = member->mGetScanPath();
        break;
      default:
        break;
    }
    // The path is a second way to find a duplicate when the ids differ. An empty member path is
    // left out, so a member without such a file cannot match on it.
    duplicate = duplicate || (!memberPath.empty() && memberPath == candidate);
    if (duplicate) {
      message = std::string(kDuplicate) + "\n" + in_quotes(candidate) + "\n" + kDuplicateOf + "\n" + in_quotes(memberPath);
      return false;
    }
    // Reached only when the member is not a duplicate by id or path: a different file can still
    // clash by name, and then it gets the name conflict text instead.
    if (member->mScanNameMatches(candidate.c_str())) {
      std::string shown = memberPath;
      // Picks a path to show for the other member: the one for the candidate's kind, then its gel
      // spots, then its scan.
      if (shown.empty()) shown = member->mGetGspPath();
      if (shown.empty()) shown = member->mGetScanPath();
      message = std::string(kNameConflict) + "\n" + in_quotes(candidate) + "\n" + kSameNameAs + "\n" + in_quotes(shown);
      return false;
    }
  }
  return true;
}

namespace {

// Whether the gel is larger than the cutting area of the chosen cutter,
// with the cutter's explanation. The cutting areas belong to the cutter
// subsystem; until it answers, no gel counts as too large.
bool exceeds_cutting_area(float /*width*/, float /*height*/, const std::string& /*name*/, std::string* /*message*/) {
  return false;
}

// A scan whose physical size was never set counts ten pixels a millimetre.
bool size_never_set(const ScanImage& scan) {
  // Both sides must fit: 200 x 150 mm with 2000 x 1500 pixels counts as never set, while 200 x 150
  // mm with 2000 x 1400 pixels does not. Rounding absorbs small float errors in the stored size.
  return std::lround(double(scan.h.img_size_x) * kUnsetPixelsPerMm) == long(scan.h.nxpix) &&
         std::lround(double(scan.h.img_size_y) * kUnsetPixelsPerMm) == long(scan.h.nypix);
}

}  // namespace

// Returns false when the item must not be added and throws on Cancel. The "to all" answers are
// kept in m_answers, so they reach the later files of the same add.
bool ExperimentSelectComp::mCheckGelSize(Wsitem* item, const PlacementDesc* placement, bool several) {
  const ScanImage* scan = item ? item->mGetScanImage() : nullptr;
  if (!scan) return false;
  const float width = scan->h.img_size_x, height = scan->h.img_size_y;
  // Scans acquired at a fixed size are not questioned at all, and after "Yes to all" neither are
  // the others.
  if (scan->h.size_mode != kMemberFixedSizeAcquisition && !m_answers.size_accepted) {
    // The limits themselves are accepted: 40 mm and 400 mm raise no question, 39.9 mm or 400.5 mm
    // on either side does. A size within the limits is still doubtful if it looks never set.
    const bool doubtful = width > kLargestGelMm || height > kLargestGelMm || width < kSmallestGelMm ||
                          height < kSmallestGelMm || size_never_set(*scan);
    if (doubtful) {
      // Tested only for a doubtful size, so after "No to all" files with a plausible size are
      // still added.
      if (m_answers.size_refused) return false;
      const std::string detail = "The current size is (width: " + float_text(width) + "mm x height: " +
                                 float_text(height) + "mm).\n" + "\n" +
                                 "The size MUST be correct if you want to excise spots from\n" +
                                 "this gel, otherwise you may leave it as is.\n" + "\n" + "Do you want to proceed?";
      switch (ask_for_add(kCheckSize, ALERT_ICON_QUERY, detail, several, placement)) {
        case kAnswerYesToAll:
          m_answers.size_accepted = true;
          break;
        case kAnswerYes:
          break;
        case kAnswerNoToAll:
          m_answers.size_refused = true;
          return false;
        case kAnswerCancel:
          throw CTLCanceledException();
        default:  // No, or closed
          return false;
      }
    }
  }
  if (spot_cutter_calibrated() && !m_answers.cutter_accepted) {
    std::string why;
    if (exceeds_cutting_area(width, height, item->mName(), &why)) {
      if (m_answers.cutter_refused) return false;
      switch (ask_for_add(kTooLargeForCutter, ALERT_ICON_ALERT, why + kProceedAnyway, several, placement)) {
        case kAnswerYesToAll:
          m_answers.cutter_accepted = true;
          break;
        case kAnswerYes:
          break;
        case kAnswerNoToAll:
          m_answers.cutter_refused = true;
          return false;
        case kAnswerCancel:
          throw CTLCanceledException();
        default:
          return false;
      }
    }
  }
  return true;
}

// Compares the spots with the units and range the experiment has so far, and fills in those still
// missing. A mismatch only warns, so the caller adds the member either way.
void ExperimentSelectComp::mCheckQuantUnits(GelSpots* spots, const PlacementDesc* placement) {
  if (!spots || !spots->gel) return;
  const int units = spots->gel->quan_units;
  if (units == 0) return;
  const float range = float(spots->pix_at_max_OD);
  // The first spots with units set the standard for the experiment; later ones are measured
  // against it.
  if (m_experiment->m_quan_units == 0) {
    m_experiment->mSetQuanUnits(units);
    m_experiment->m_quanRange = range;
  } else if (m_experiment->m_quan_units == units) {
    // Units can be set without a range, as mAddExperimentFile does. The first spots in the same
    // units then supply the range instead of being compared with 0.
    if (m_experiment->m_quanRange == 0) {
      m_experiment->m_quanRange = range;
    } else if ((units == kGspUnitsInt || units == kGspUnitsCntPerMm2) && m_experiment->m_quanRange != range) {
      alert_show(kIncompatibleRange, kIncompatibleRangeDetail, placement);
    }
  } else {
    alert_show(kIncompatibleUnits, kIncompatibleUnitsDetail, placement);
  }
}

// ---------------------------------------------------------------------------
// The open scans

bool ExperimentSelectComp::mAddOpenScans(const PlacementDesc* placement) {
  m_answers.mResetSizeAnswers();
  WsItemList scans;
  // Without a root item the list stays empty and the method takes the early exit below.
  if (Wsitem* root = ws_root_item()) root->mCollectByType(scans, WS_KIND_SCAN, 0);
  if (scans.mCountItems() == 0) {
    mUpdate();
    return false;
  }
  std::vector<std::string> unsaved;
  bool added = false;
  try {
    for (int i = 0; i < scans.mSize(); ++i) {
      Wsitem* scan = scans.mAt(i);
      // A scan closed by an earlier question leaves a hole.
      if (!scan || scan->mGetExperimentItem(false) || scan->mHasFlags(WS_CFR_SIGNED, false) || scan->mIsBackup())
        continue;
      // A scan that already belongs to the experiment is skipped silently, since offering all open
      // scans normally includes earlier members. The comparison uses the image id, not the path.
      bool member = false;
      for (int m = 1; m <= m_experiment->m_memberCount && !member; ++m)
        member = m_experiment->mMemberHasDataId(m, scan->mGetImageId());
      if (member) continue;
      // The "to all" answers are offered even for a single open scan, because the loop does not
      // know beforehand how many scans will pass the checks.
      if (!mCheckGelSize(scan, placement, true)) continue;
      // Such scans are collected by name and reported together after the loop, so the user sees
      // one alert instead of one for each scan.
      if (scan->mHasFlags(kUnsavedScanFlags, false)) {
        unsaved.push_back(scan->mDisplayName());
        continue;
      }
      const bool fromDatabase = scan->mIsDatabaseItem();
      const std::string source = fromDatabase ? scan->mGetDbRef1() : std::string();
      // Scans from a database must share one source. The first one added fixes it, and later scans
      // from another source are passed over; scans from files are not affected.
      if (fromDatabase && !m_databaseSource.empty() && source != m_databaseSource) continue;
      // Saved before the member takes its reference and scan info, so these describe the scan as
      // stored and not a state that exists only in memory.
      if (scan->mHasFlags(WS_MODIFICATION_BITS, false)) scan->mSave();
      MatchSetMember* added_member = m_experiment->mAddMember(-1);
      added_member->mSetNameFromItem(scan);
      added_member->mRefreshScanRef(scan);
      added_member->mSetScanInfo(scan->mGetScanImage());
      added_member->m_spotCount = -1;
      Wsitem* gelImage = scan->mFindRelated(WS_KIND_FILTERED, 0, 0);
      Wsitem* spots = scan->mFindRelated(WS_KIND_GAUSSIAN, 0, 0);
      // Open detection results are taken over without a question, but only as a pair and only when
      // neither has one of the unsaved flags. Otherwise the member keeps the count of -1 set
      // above.
      if (gelImage && spots && !gelImage->mHasFlags(kUnsavedScanFlags, false) &&
          !spots->mHasFlags(kUnsavedScanFlags, false) && spots->mGetGelSpots()) {
        added_member->mRefreshGspRef(spots);
        added_member->mRefreshGimRef(gelImage);
        added_member->m_spotCount = spots->mGetGelSpots()->mCountValidSpots();
      }
      // Set only after the member was added, so a scan that fails an earlier check does not fix
      // the source for the rest.
      if (fromDatabase && m_databaseSource.empty()) m_databaseSource = source;
      added = true;
    }
  } catch (const CTLCanceledException&) {
    // Cancel ends the add; the scans stay open and the members added stay.
  }
  // Also reached after a cancel, so the user still learns which scans were left out before it.
  if (!unsaved.empty()) {
    std::string detail = unsaved.size() == 1 ? kModifiedItemDetail : kModifiedItemsDetail;
    for (const std::string& name : unsaved) detail += "- " + name + "\n";
    alert_show(unsaved.size() == 1 ? kModifiedItem : kModifiedItems, detail.c_str(), placement);
  }
  if (added) mFillList();
  // Called whether or not a member was added, whereas the list is refilled only when its contents
  // changed.
  mUpdate();
  return added;
}

// ---------------------------------------------------------------------------
// The size edit of camera gels

void ExperimentSelectComp::mEditSizeOfSelected(const PlacementDesc* placement) {
  if (!m_list) return;
  if (!mSelectionEligibleForSizeEdit()) {
    alert_show(kUnableToEditSize, kEligibleMembers, placement);
    return;
  }
  struct Opened {
    MatchSetMember* member;
    std::unique_ptr<HeldItem> scan;
  };
  // Owns the opened scans for the rest of the method, so every return below releases and deletes
  // them through HeldItem.
  std::vector<Opened> opened;
  for (int number : mGetSelectedMembers()) {
    MatchSetMember* member = m_experiment->mGetMember(number);
    // Each selected member is tested again on its own, and those that cannot be edited are left
    // out rather than ending the edit.
    if (!member || !member->mIsSizeEditable(true)) continue;
    try {
      if (Wsitem* scan = ExperimentProcessor::openScanFile(member->mGetScanPath()))
        opened.push_back({member, std::make_unique<HeldItem>(scan)});
    } catch (const CTLException& e) {
      // A scan that cannot be opened is reported and skipped; the others can still be edited. An
      // empty exception text is replaced so that the alert never lacks a reason.
      alert_error(kUnableToOpenImage, *e.text() ? e.text() : kUnknownError, placement);
    } catch (...) {
      alert_error(kUnableToOpenImage, kUnknownError, placement);
    }
  }
  if (opened.empty()) {
    alert_show(kNoScansForSizeEdit, nullptr, placement);
    return;
  }
  float width = 0;
  {
    // Shows the first opened scan together with the number of scans the width will apply to. The
    // block ends the panel before the scans it displays are deleted.
    CGelSizeAlertPanel panel(opened.front().scan->mGet(), int32_t(opened.size()), placement);
    panel.mAddButton(kApply, ALERT_ICON_APPLY, kSizeEditApply, true);
    panel.mShowCancel(true);
    panel.mSetHelpTopic(kSizeEditHelpTopic);
    // Every result other than Apply leaves here before a member or scan has been changed.
    if (panel.mRun() != kSizeEditApply) return;
    width = panel.mGetWidth();
  }
  for (Opened& o : opened) {
    // The one width from the panel goes to all opened members, whatever their sizes were before.
    o.member->m_gelWidth = width;
    ScanImage* image = o.scan->mGet()->mGetScanImage();
    // Must come before mSetScanInfo, which passes the image with its new width to the member. Only
    // the opened copy is changed; nothing here saves the scan file.
    scn_set_image_width(image, width);
    o.member->mSetScanInfo(image);
  }
  // Deletes the scans as soon as the members have their new values, before the list is filled
  // again.
  opened.clear();
  mFillList();
}
