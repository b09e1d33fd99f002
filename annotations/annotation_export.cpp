/*
 * Writes the annotation categories chosen in a list panel to a tab-separated text file.
 * annot_export_command opens the panel through annot_panel_command; its Export button leads
 * through mExport, which asks for a path, to mExportTo, which builds the rows in memory, writes
 * them and logs the export. List rows and store categories share one index, which ties a selection
 * to its category. Once shown, the panel owns itself and is deleted by its own event handler.
 */
#include "annotations/annotation_export.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "annotations/spot_annotations.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "platform/dialogs.h"
#include "reports/event_log.h"
#include "shell/context_check.h"
#include "window/menus/guide_panels.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/placement.h"
#include "workset/items/wsitem.h"

namespace {

constexpr uint32_t kAexContext = CTX_MSET_LOADED;
constexpr int kListRows = 15;
constexpr int kListChars = 40;
// One less than the list's width of 40; longer category titles are cut to this many characters.
constexpr std::size_t kRowChars = 39;
constexpr int32_t kButtonGroup = 2;
constexpr int kExportIcon = 457;
constexpr uint32_t kAlignToItemWindow = 0x1211;
constexpr const char* kMissingPart = "HA";

}  // namespace

// The master supplies the text while the index is in range; otherwise the key is formatted. With
// 10 spots, index 9 asks the master, while 10 and -1 use the key.
std::string annot_export_spot_text(int32_t key, int32_t spotIndex, const GelSpots& master) {
  if (spotIndex >= 0 && spotIndex < master.totspots) return master.mGetSspText(spotIndex);
  return ssp_format(key);
}

std::string annot_export_rows(const CSpotAnnotCategory& category, const GelSpots& master) {
  std::string out;
  for (int i = 0; i < category.mCount(); ++i) {
    const CSpotAnnotation& entry = *category.mEntryAt(i);
    // Entries with blank text give no row, so a category can be exported without adding a line.
    if (str_blank(entry.mText())) continue;
    out += category.m_text.name;
    out += '\t';
    out += annot_export_spot_text(entry.m_key, entry.m_spotnum, master);
    // Opens the quoted third column; the closing quote follows the text. A row reads: category,
    // tab, spot, tab, quoted text, line end.
    out += "\t\"";
    out += entry.mGetQuotedText();
    out += '"';
    out += kAexLineEnd;
  }
  return out;
}

CExportAnnotations::CExportAnnotations(MatchSet* experiment) : m_experiment(experiment) {
  if (experiment) {
    m_experimentItem = experiment->m_item;
    m_store = annot_store_of(experiment);
    m_master = experiment->mGetGelSpots(0);
  }
  // Checked before mAttachItem: a constructor that throws does not run its destructor, so an item
  // attached earlier would not be detached.
  if (!m_experimentItem || !m_store || !m_master) throw CTLException(kMissingPart);
  mAttachItem(m_experimentItem);
  m_list = std::make_unique<CMultiSelectList>(this, AEX_LIST_FIRST, kListRows, kListChars, true, 0);
  // Rows are added in store order without skipping, so row i is category i; mExportTo relies on
  // this when it asks for the selection.
  for (int i = 0; i < m_store->mCount(); ++i)
    m_list->mAddRow(m_store->mCategoryAt(i)->mGetTitle(0, 0).substr(0, kRowChars).c_str(), 0);
}

CExportAnnotations::~CExportAnnotations() { mDetachItem(); }

void CExportAnnotations::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder frame = b.mAddTitledFrame(AEX_FRAME, ROW_NEW, "Select Categories To Export", TITLED_FRAME_ETCHED);
  PanelBuilder list = frame.mAddFrame(AEX_LIST_FRAME, ROW_NEW);
  m_list->mBuildControls(list, ROW_NEW);
  b.mAddButton(AEX_EXPORT, ROW_NEW, "Export...", kButtonGroup, 0, kExportIcon);
  b.mAddButton(AEX_CANCEL, ROW_SAME, "Cancel", kButtonGroup);
  b.mAddButton(AEX_HELP, ROW_SAME, "Help", kButtonGroup);
}

void CExportAnnotations::mAfterBuild() {
  mSetCancelControl(AEX_CANCEL);
  // Without a display window the panel keeps its default placement.
  if (Gvrwin* w = m_experiment->mGetDisplayWindow(false)) {
    PlacementDesc at{};
    at.mClear();
    place_align_to(&at, w, kAlignToItemWindow);
    mSetPlacement(&at);
  }
  mSetTitle(("Export Annotations - " + m_experimentItem->mName()).c_str());
}

int CExportAnnotations::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case AEX_EXPORT:
      if (m_list->mCountSelected() == 0) {
        annot_alert(ALERT_INFO, kAexNothingSelected, nullptr, &placement);
        return PANEL_GO_ON;
      }
      // False covers a cancelled file dialog as well as a failed write; either way the panel stays
      // open with its selection.
      if (!mExport(&placement)) return PANEL_GO_ON;
      annot_alert(ALERT_INFO, kAexCompleted, nullptr, &placement);
      // The panel must be on the heap, and no member may be touched after this; PANEL_STOP is
      // returned without using the object.
      delete this;
      return PANEL_STOP;
    case AEX_CANCEL: delete this; return PANEL_STOP;
    case AEX_HELP: guide_services().mShowHelpTopic(kAexHelpTopic); return PANEL_GO_ON;
    default: return PANEL_GO_ON;
  }
}

bool CExportAnnotations::mExport(const PlacementDesc* placement) {
  plat::SaveFileRequest request;
  request.title = kAexDialogTitle;
  request.fileName = m_experimentItem->mName() + " annotations";
  request.filters = {{"Text files", "*.txt"}};
  const std::string path = annot_answer_path(plat::dialogs().saveFile(request));
  // An empty path means no file was chosen and ends quietly; a failed write is reported by
  // mExportTo itself.
  return !path.empty() && mExportTo(path, placement);
}

std::string CExportAnnotations::mLogText(const std::string& path, const std::vector<std::string>& names) const {
  // Names and paths are escaped one by one, while the line breaks and labels between them are
  // added unescaped to keep the layout.
  std::string text = "Export Annotations\nPath To Export File: " + eventlog_escape(path) +
                     "\nAssociated Experiment: " + eventlog_escape(m_experimentItem->mDisplayName());
  for (const std::string& name : names) text += "\nCategory: " + eventlog_escape(name);
  return text;
}

bool CExportAnnotations::mExportTo(const std::string& path, const PlacementDesc* placement) {
  // The whole text is gathered before the file is opened. A selected category without rows is
  // still named in the log.
  std::string rows;
  std::vector<std::string> names;
  for (int i = 0; i < m_store->mCount(); ++i) {
    if (!m_list->mIsSelected(i)) continue;
    const CSpotAnnotCategory& category = *m_store->mCategoryAt(i);
    rows += annot_export_rows(category, *m_master);
    names.emplace_back(category.m_text.name);
  }
  if (!annot_write_file(path, rows)) {
    annot_alert(ALERT_ALERT, kAexCannotWrite, path.c_str(), placement);
    return false;
  }
  // Logged after the file is in place, so a failed export leaves no record here.
  if (eventlog_recording()) eventlog_report(mLogText(path, names).c_str(), nullptr);
  return true;
}

// Takes the first name alone. One starting with '/' is used as it stands, and so is any name when
// no directory is given; otherwise "a.txt" is joined to the directory. A refused or empty answer
// gives an empty path.
std::string annot_answer_path(const plat::DialogAnswer& answer) {
  if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return {};
  const std::string& name = answer.names[0];
  return name[0] != '/' && !answer.directory.empty() ? path_join(answer.directory, name) : name;
}

// Writes through a replacement file, so the target is replaced at the commit. Empty bytes succeed,
// as 0 written equals 0 asked. fwrite buffers, so a write error may show up only at the commit,
// whose result therefore decides.
bool annot_write_file(const std::string& path, const std::string& bytes) {
  file_replace_state state;
  std::FILE* file = file_replace_open(&state, path.c_str());
  if (!file) return false;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    file_replace_abort(&state);
    return false;
  }
  return file_replace_commit(&state) == 0;
}

// Builds a panel with make, shows it and gives up ownership. Until then the unique_ptr holds it,
// so an exception from making or showing it destroys it, raises an alert headed by failure and
// returns -1.
int annot_panel_command(CommandRecord* record, const char* failure, bool modal,
                        const std::function<std::unique_ptr<CPanel>(MatchSet*)>& make) {
  if (!record) return -1;
  CommandContext* c = fun_check_context(record, kAexContext);
  if (!c) return -1;
  std::unique_ptr<CPanel> panel;
  try {
    // The top experiment is preferred over the context's own when both are set.
    panel = make(c->top_mset ? c->top_mset : c->mset);
    panel->mShowDefault(false);
    if (modal) panel->mEnterModalState();
  } catch (const CTLException& e) {
    // The panel is destroyed before the alert opens, so it is not left on screen behind the
    // message.
    panel.reset();
    app_commands().mAlert(ALERT_ALERT, failure, e.text(), c->win);
    return -1;
  } catch (...) {
    panel.reset();
    app_commands().mAlert(ALERT_ALERT, failure, nullptr, c->win);
    return -1;
  }
  // Shown: the panel owns itself from here and goes when closed.
  panel.release();
  return 0;
}

int annot_export_command(CommandRecord* record) {
  return annot_panel_command(record, kAexStartFailed, false,
                             [](MatchSet* experiment) { return std::make_unique<CExportAnnotations>(experiment); });
}
