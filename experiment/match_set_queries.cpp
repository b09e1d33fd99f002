// The experiment's sample, detection-name and colour queries, its default
// name and the experiment a window command works on.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "panels/alert_panel.h"
#include "window/commands/command_table.h"
#include "window/commands/sequence_files.h"
#include "window/graphics/color_table.h"
#include "window/services/image_services.h"
#include "window/services/report_table.h"
#include "window/windows/window_registry.h"
#include "workset/items/item_flags.h"
#include "workset/gel_images/gel_image_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

constexpr const char* kMsetClassReportTitle = "Class Report - ";
constexpr const char* kMsetDeleteAnnotations = "Delete all Annotations";
constexpr int kMsetAlertYes = 0;
constexpr const char* kMsetDefaultPrefix = "EXP";
// The date format of the default experiment names.
constexpr unsigned kMsetNameDateFormat = 64;
// Longest piece of the formatted date that goes into a name.
constexpr int kMsetNameDateChars = 63;
constexpr const char* kMsetSequenceFailed = "Operation incomplete";
constexpr const char* kMsetSequenceFailedDetail = "Unable to update the Experiment sequence number.";
// Item subtypes: an experiment of gels; the master gel spots of an experiment.
constexpr int16_t kMsetGelExperimentSubtype = 1;
constexpr int16_t kMsetMasterSpotsSubtype = 3;

std::string mset_id_text(int64_t id) {
  // Room enough for any 64-bit number: at most 20 characters with the sign, plus the terminator.
  char text[32];
  std::snprintf(text, sizeof text, "%" PRId64, id);
  return text;
}

// A missing member, scan or name gives an empty text, which the callers take as the sign to try
// the next source.
std::string mset_scan_detection_name(const MatchSetMember* m) {
  if (!m || !m->m_scan || !m->m_scan->h.dtct_parm_name) return {};
  return m->m_scan->h.dtct_parm_name;
}

}  // namespace

bool MatchSet::mDeleteAllAnnotations(const char* detail, const PlacementDesc& placement) {
  if (alert_yes_no(kMsetDeleteAnnotations, detail, kMsetAlertYes, &placement) != kMsetAlertYes) return false;
  // The store deletes its own file, so this must happen before the store is released. Without a
  // store in memory no file is touched, and the result is still true.
  if (m_annotStore) m_annotStore->mDeleteFile(m_dataDirectory);
  m_annotStore.reset();
  return true;
}

std::string MatchSet::mGetMemberSampleIdText(int member) const {
  const MatchSetMember* m = mGetMember(member);
  if (!m_sampleDatabase || !m || !m->m_gspItem) return {};
  int64_t id = m_sampleDatabase->mGetSampleOfItem(m->m_gspItem);
  // Id 0 means that the item has no sample, so it gives an empty text and not "0".
  return id ? mset_id_text(id) : std::string();
}

// Keeps member order and lists each sample once: members with samples 7, 0, 7, 3 give 7, 3.
std::vector<int64_t> MatchSet::mListSampleIds() const {
  std::vector<int64_t> ids;
  if (!m_sampleDatabase) return ids;
  for (int i = 1; i <= mUsedMemberCount(); ++i) {
    const MatchSetMember* m = mGetMember(i);
    if (!m || !m->m_gspItem) continue;
    int64_t id = m_sampleDatabase->mGetSampleOfItem(m->m_gspItem);
    if (id && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// Works from the members' primary items, whereas the sample lookups above use the gel spots items.
// Members without a primary item are left out.
std::vector<int64_t> MatchSet::mListAttributeIds(bool unused) const {
  if (!m_sampleDatabase) return {};
  std::vector<const Wsitem*> items;
  for (int i = 1; i <= mUsedMemberCount(); ++i)
    if (const MatchSetMember* m = mGetMember(i))
      if (Wsitem* item = m->mGetPrimaryItem()) items.push_back(item);
  return m_sampleDatabase->mListAttributeIds(items, unused);
}

void MatchSet::mGetSampleAttributeValues(std::vector<std::pair<std::string, std::string>>& list,
                                         const std::string& sample) const {
  // Without a sample database the caller's list is left as it was.
  if (m_sampleDatabase) m_sampleDatabase->mGetSampleAttributeValues(sample, list);
}

std::unique_ptr<ReportTable> MatchSet::mMakeClassReport() const {
  if (!m_sampleDatabase) return nullptr;
  std::vector<ExperimentSampleClass> classes = m_sampleDatabase->mGetClassesOfItem(m_item);
  std::size_t columns = 0;
  // The largest class sets the width. Classes of 3 and 5 samples make a table of 2 rows and 5
  // columns, and the last two cells of the first row are never set.
  for (const ExperimentSampleClass& c : classes) columns = std::max(columns, c.samples.size());
  auto table = std::make_unique<ReportTable>(int(classes.size()), int(columns));
  table->m_title = kMsetClassReportTitle + (m_item ? m_item->mName() : std::string());
  table->m_has_row_headers = true;
  for (std::size_t r = 0; r < classes.size(); ++r) {
    table->mSetRowHeader(int(r), classes[r].name);
    for (std::size_t c = 0; c < classes[r].samples.size(); ++c)
      table->mSetCell(int(r), int(c), classes[r].samples[c]);
  }
  return table;
}

// Prefers the scan of the gel the master was made from, then the first used member whose scan has
// a name, and gives an empty text if there is none.
std::string MatchSet::mGetDefaultDetectionName() const {
  const GelSpots* master = mGetGelSpots(0);
  if (master && master->from_gsp_id)
    for (int i = 1; i <= mUsedMemberCount(); ++i) {
      const MatchSetMember* m = mGetMember(i);
      // Compared with the id stored in the member, so the match does not depend on its gel spots
      // being attached.
      if (m && int64_t(m->m_gspId) == master->from_gsp_id) {
        std::string name = mset_scan_detection_name(m);
        if (!name.empty()) return name;
        // The source gel was found but has no name; looking further for the same id is pointless,
        // so the general search below takes over.
        break;
      }
    }
  for (int i = 1; i <= mUsedMemberCount(); ++i) {
    std::string name = mset_scan_detection_name(mGetMember(i));
    if (!name.empty()) return name;
  }
  return {};
}

// A name from this route may belong to another gel, since an empty one is replaced by the
// experiment's default.
std::string MatchSet::mGetMemberDetectionName(int member) const {
  std::string name = mset_scan_detection_name(mGetMember(member));
  return name.empty() ? mGetDefaultDetectionName() : name;
}

void MatchSet::mMemberColourTags(int member, int* background, int* text) const {
  *background = kMsetDefaultBackgroundTag;
  *text = kMsetDefaultTextTag;
  // Both outputs already hold the defaults here, so each early return leaves a usable pair of
  // colours.
  if (!m_quanConfigs || !m_quanConfigs->mColoursGels()) return;
  int tag = m_quanConfigs->mMemberColour(member);
  // The default text tag doubles as the sign for no colour of its own.
  if (tag == kMsetDefaultTextTag) return;
  *background = tag;
  *text = skel_contrast_color(tag);
}

void MatchSet::mApplyMemberColours() {
  for (int i = 1; i <= mUsedMemberCount(); ++i) {
    MatchSetMember* m = mGetMember(i);
    if (!m) continue;
    // The tags go into the member before its items are redrawn, so that the redraw can pick them
    // up.
    mMemberColourTags(i, &m->m_backgroundTag, &m->m_textTag);
    for (Wsitem* item : {static_cast<Wsitem*>(m->m_gspItem), static_cast<Wsitem*>(m->m_gimItem),
                         static_cast<Wsitem*>(m->m_scanItem)})
      if (item) item->mRedraw();
  }
}

// With no node id and a stored number of 42 the name is "EXP00042 " followed by the date, and 43
// is stored for the next call.
void mset_next_sequence_name(char* buffer, std::size_t size) {
  if (!buffer || size == 0) return;
  char node[SEQ_NODE_ID_LENGTH + 8] = {};
  std::string prefix = kMsetDefaultPrefix;
  if (seq_read_node_id(node, sizeof node) == 0) {
    std::string id(node);
    // Trailing blanks and line ends would otherwise land in the middle of the name. An id of
    // nothing else leaves the default prefix.
    while (!id.empty() && (id.back() == ' ' || id.back() == '\t' || id.back() == '\n' || id.back() == '\r'))
      id.pop_back();
    if (!id.empty()) prefix = id;
  }
  int number = seq_read_mset_number();
  // A number that is unset or could not be used restarts the sequence at 1.
  if (number <= 0) number = 1;
  const char* now = tm_format_now(kMsetNameDateFormat);
  std::string date = now ? std::string(now).substr(0, kMsetNameDateChars) : std::string();
  // Numbers above 99999 simply take more digits. A name longer than the buffer is cut but still
  // terminated.
  std::snprintf(buffer, size, "%s%05d %s", prefix.c_str(), number, date.c_str());
  // The name is already in the buffer, so a failed write costs only the alert; the next call may
  // then use the same number again.
  if (seq_write_mset_number(number + 1) != 0)
    alert_show(kMsetSequenceFailed, kMsetSequenceFailedDetail, nullptr);
}

// An experiment in the window's own slot wins. Otherwise the document window must hold an
// experiment, and the slot's item decides which level of it is meant. Null means that the command
// has no experiment to work on.
MatchSet* mset_from_window_context(CommandRecord* context, bool lowest) {
  if (!context || !context->window) return nullptr;
  Wsitem* slot = gvrwin_slot_item(context->window);
  Wsitem* chosen = nullptr;
  if (slot && slot->mType() == WS_KIND_EXPERIMENT) {
    chosen = slot;
  } else {
    Gvrwin* document = gvrwin_document_window(context->window);
    Wsitem* documentItem = document ? gvrwin_slot_item(document) : nullptr;
    if (!documentItem || documentItem->mType() != WS_KIND_EXPERIMENT) return nullptr;
    // In an experiment of gels there is no lower experiment to choose, and without a slot item
    // there is nothing to choose by, so the document's experiment is taken.
    if (documentItem->mSubtype() == kMsetGelExperimentSubtype || !slot) {
      chosen = documentItem;
    } else {
      chosen = slot->mGetExperimentItem(false);
      if (!chosen) return nullptr;
      // With lowest set, the experiment nearest to the item is kept even for master spots.
      if (!lowest && slot->mIsKind(WS_KIND_GAUSSIAN, kMsetMasterSpotsSubtype)) {
        // The master of a member experiment: the experiment above, when it
        // shows that master in one of its gel windows.
        Wsitem* higher = chosen->mGetExperimentItem(false);
        MatchSet* above = higher ? higher->mGetMatchSet() : nullptr;
        // Without a display window above, the choice stays with the member experiment.
        if (above && above->m_displayWindow) chosen = higher;
      }
    }
  }
  return chosen->mGetMatchSet();
}
