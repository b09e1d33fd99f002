/*
 * Runs the panel that brings samples and their attributes into an experiment, from a delimited
 * text file or from another experiment's sample database. The command raises a panel that is
 * already open instead of making a second one. Choosing a file only reads its header, or loads the
 * other database, and sets m_ready, which enables the Import button. The import then hands the
 * experiment a complete new database in one step, so a failed import leaves the old one in place.
 * The panel deletes itself after a successful import or a cancel.
 */
#include "quantities/sample_import_panel.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "experiment/match_set.h"
#include "experiment/match_set_data_dir.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "quantities/sample_database.h"
#include "quantities/sample_experiment.h"
#include "quantities/sample_panels.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/panels/icon_table.h"
#include "window/services/app_services.h"
#include "window/dialogs/file_dialogs.h"
#include "window/menus/guide_panels.h"
#include "workset/items/wsitem.h"

namespace {

constexpr int32_t kIsaLabelGroup = 2;
constexpr int32_t kIsaButtonGroup = 3;
constexpr int32_t kIsaButtonFrame = 120;
constexpr int kIsaButtonMargin = 10;
constexpr int kIsaExampleFont = 18;
constexpr int kIsaFieldFont = 0;
constexpr uint32_t kIsaContext = CTX_MSET_LOADED;
constexpr const char* kIsaPickIcon = "PopMenuIcon";

// The one open panel.
struct ImportPanelState {
  // Set by the panel's constructor and cleared by its destructor, so it is null or points to a
  // live panel.
  ImportSampleAttributesPanel* open = nullptr;
};

ImportPanelState& isa_state() {
  static ImportPanelState s;
  return s;
}

// The file name of a path ("" for none).
std::string file_part(const std::string& path) {
  std::string directory, name;
  path_split_std(path, directory, name);
  return name;
}

// The path of the file chosen in an open dialog, or "".
std::string chosen_path(const char* title, FileFilterList* filters, uint32_t flags) {
  std::unique_ptr<OpenRequestList> chosen(skel_open_file_dialog(title, filters, flags));
  // A missing list, a nonzero status and an empty list of requests all count as no choice.
  if (!chosen || chosen->status || chosen->requests.empty()) return {};
  const OpenRequest& r = chosen->requests.front();
  // Only the first chosen file is used; a request without a directory of its own takes the one of
  // the whole list.
  return path_join(r.directory.empty() ? chosen->directory : r.directory, r.file_name);
}

}  // namespace

ImportSampleAttributesPanel* ImportSampleAttributesPanel::mOpenPanel() { return isa_state().open; }

// Every command code other than kIsaCmdFromFile selects the import from an experiment, and the
// mode stays fixed for the panel's life.
ImportSampleAttributesPanel::ImportSampleAttributesPanel(MatchSet* experiment, int32_t command)
    : m_experiment(experiment), m_fromExperiment(command != kIsaCmdFromFile) {
  m_titleText = m_fromExperiment ? kIsaTitleExperiment : kIsaTitleFile;
  if (m_experiment && m_experiment->m_item) {
    m_item = m_experiment->m_item;
    // Closing the experiment closes the panel.
    mAttachItem(m_item);
    m_windowTitle = kIsaWindowTitle + m_item->mName();
  }
  // Without a sample database the panel neither becomes modal nor registers itself. m_modalState
  // records this, so that the destructor leaves the modal state only if it was entered here.
  if (mDatabase()) {
    mEnterModalState();
    m_modalState = true;
    isa_state().open = this;
  }
}

ImportSampleAttributesPanel::~ImportSampleAttributesPanel() {
  if (m_modalState) mLeaveModalState();
  mDetachItem();
  // A panel that never registered must not clear the entry of another one.
  if (isa_state().open == this) isa_state().open = nullptr;
}

// Looked up anew on each call rather than kept, because an import replaces the experiment's
// database.
SampleDatabase* ImportSampleAttributesPanel::mDatabase() const {
  return m_experiment ? sample_database_of(m_experiment->m_sampleDatabase.get()) : nullptr;
}

// Both modes share the frame, the file name field and the buttons; the format text, the example
// and the header line are added only for a text file. The fields are given the panel's own
// buffers, so a change to m_fileName or m_headerText is followed by a refresh of its control.
void ImportSampleAttributesPanel::mBuildControls() {
  PanelBuilder b(this);
  PanelBuilder f = b.mAddTitledFrame(ISA_FRAME, ROW_NEW, m_titleText.c_str(), TITLED_FRAME_ETCHED);
  if (m_fromExperiment) {
    f.mAddLabel(ISA_TEXT, ROW_NEW, kIsaReplaceText);
  } else {
    f.mAddLabel(ISA_TEXT, ROW_NEW, kIsaFormatText);
    f.mAddLabel(ISA_EXAMPLE, ROW_NEW, kIsaExampleText, 0, kIsaExampleFont);
  }
  f.mAddValueLabel(ISA_FILE_LABEL, ROW_NEW, "File to import", kIsaLabelGroup);
  pel* name = f.mAddTextField(ISA_FILE_NAME, ROW_SAME, m_fileName, int(sizeof m_fileName), kIsaShownChars, true,
                              false, false);
  name->font = kIsaFieldFont;
  pel* pick = f.mAddIconButton(ISA_CHOOSE, ROW_SAME, "", 0, 0);
  pick->image[0] = std::max(0, icon_number(kIsaPickIcon));
  if (!m_fromExperiment) {
    f.mAddValueLabel(ISA_HEADER_LABEL, ROW_NEW, "Header line", kIsaLabelGroup);
    pel* header = f.mAddTextField(ISA_HEADER, ROW_SAME, m_headerText, int(sizeof m_headerText), kIsaShownChars,
                                  true, false, false);
    header->font = kIsaFieldFont;
  }
  PanelBuilder buttons = b.mAddFrame(kIsaButtonFrame, ROW_NEW);
  buttons.mAddButton(ISA_IMPORT, ROW_SAME, "Import", kIsaButtonGroup, kIsaButtonMargin, kIsaImportIcon);
  buttons.mAddCancelButton(ISA_CANCEL, ROW_SAME, kIsaButtonGroup, kIsaButtonMargin);
  buttons.mAddHelpButton(ISA_HELP, ROW_SAME, kIsaButtonGroup, kIsaButtonMargin);
}

void ImportSampleAttributesPanel::mAfterBuild() {
  mSetTitle(m_windowTitle.c_str());
  mSetCancelControl(ISA_CANCEL);
  mUpdateControls();
}

// To be called after each change of m_ready, or the button keeps its former state.
void ImportSampleAttributesPanel::mUpdateControls() { mEnableControl(ISA_IMPORT, m_ready); }

void ImportSampleAttributesPanel::mChooseFile(const PlacementDesc* placement) {
  FileFilterList filters;
  const std::string path = chosen_path(kIsaChooseFileTitle, &filters, kIsaFileDialogFlags);
  if (!path.empty()) mTakeFile(path, placement);
}

void ImportSampleAttributesPanel::mTakeFile(const std::string& path, const PlacementDesc* placement) {
  sample_copy_to_buffer(m_fileName, int(sizeof m_fileName), file_part(path));
  mRefreshControl(ISA_FILE_NAME, false);
  m_filePath = path;
  std::string header;
  try {
    SampleDatabase* db = mDatabase();
    if (!db) throw CTLException(kIsaNoDatabaseText);
    // Reading the header also checks the layout, as a wrong one throws. The cells are joined for
    // display with a space after each: "sample,Age" shows as "sample Age ". When the read throws,
    // the text is still empty and the header field is cleared below.
    for (const std::string& cell : db->mReadImportHeader(path)) header += cell + " ";
    m_ready = true;
  } catch (const CTLException& e) {
    m_ready = false;
    alert_show(kIsaErrorText, e.text(), placement);
  }
  sample_copy_to_buffer(m_headerText, int(sizeof m_headerText), header);
  mRefreshControl(ISA_HEADER, false);
  mUpdateControls();
}

void ImportSampleAttributesPanel::mChooseExperiment(const PlacementDesc* placement) {
  FileFilterList filters;
  filters.filters = {{"Experiments", "*.ms"}, {"All files (*.*)", "*"}};
  const std::string path = chosen_path(kIsaChooseExperimentTitle, &filters, kIsaExperimentDialogFlags);
  if (!path.empty()) mTakeExperiment(path, placement);
}

void ImportSampleAttributesPanel::mTakeExperiment(const std::string& path, const PlacementDesc* placement) {
  // The former choice is dropped first, so that each early return below leaves Import disabled and
  // no database loaded.
  m_ready = false;
  m_loaded.reset();
  mUpdateControls();
  std::string directory, name;
  path_split_std(path, directory, name);
  const std::string data = path_join(directory, mset_data_dir_name(name));
  const std::size_t dot = name.rfind('.');
  // sdb_open reports its own failures.
  std::unique_ptr<SampleDatabase> loaded = sdb_open(data, dot == std::string::npos ? name : name.substr(0, dot));
  if (!loaded) return;
  // An empty database is refused, since importing it would replace the experiment's samples with
  // none.
  if (loaded->m_sampleList->size() == 0) {
    alert_show(kIsaNoSamplesText, nullptr, placement);
    return;
  }
  m_loaded = std::move(loaded);
  sample_copy_to_buffer(m_fileName, int(sizeof m_fileName), name);
  mRefreshControl(ISA_FILE_NAME, false);
  m_ready = true;
  mUpdateControls();
}

bool ImportSampleAttributesPanel::mImportFile(const PlacementDesc* placement) {
  SampleDatabase* db = mDatabase();
  if (!db || m_filePath.empty()) return false;
  std::vector<Wsitem*> items;
  // Members are numbered from 1, and those without a primary item are left out. The items let the
  // import match the image column of the file to the experiment's gels.
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m)
    if (Wsitem* item = m_experiment->mGetMemberPrimaryItem(m)) items.push_back(item);
  std::unique_ptr<SampleDatabase> imported;
  try {
    // The import works on a copy of the database: a refused line throws, and the lines already
    // taken vanish with the copy.
    imported = sdb_import_file(*db, m_filePath, items, placement);
  } catch (const CTLException& e) {
    alert_show(kIsaErrorText, e.text(), placement);
    return false;
  }
  // From here on db refers to the database that was replaced and must not be used.
  m_experiment->mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::move(imported)));
  m_experiment->mSetChanged(true, true);
  return true;
}

bool ImportSampleAttributesPanel::mImportExperiment(const PlacementDesc* placement) {
  if (!m_loaded) return false;
  SampleDatabase* db = mDatabase();
  // The import replaces the samples instead of merging them, so the user is asked only when there
  // are some to lose. Any answer but the first button, "Yes", stops it.
  if (db && db->m_sampleList->size() > 0) {
    const char* buttons[] = {"Yes", "No"};
    if (alert_query(kIsaConfirmText, kIsaConfirmDetail, buttons, 2, 1, placement) != 0) return false;
  }
  // Counted now because m_loaded is null once it has been moved into the experiment.
  const int count = int(m_loaded->m_sampleList->size());
  m_loaded->mForgetImages();
  // Just read from its file, the database would otherwise not count as changed, although it has
  // yet to be written for this experiment.
  m_loaded->mSetModified();
  m_experiment->mSetSampleDatabase(std::make_unique<ExperimentSamples>(std::move(m_loaded)));
  const std::string message = std::to_string(count) + " Sample" + (count == 1 ? "" : "s") + " imported.";
  alert_info(message.c_str(), kIsaAssignDetail, placement);
  m_experiment->mSetChanged(true, true);
  return true;
}

int ImportSampleAttributesPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  switch (event.ident) {
    case ISA_CHOOSE:
      if (m_fromExperiment) mChooseExperiment(&placement);
      else mChooseFile(&placement);
      return PANEL_GO_ON;
    case ISA_IMPORT:
      // A failed or declined import keeps the panel open, so the user can try again or choose
      // another file.
      if (!(m_fromExperiment ? mImportExperiment(&placement) : mImportFile(&placement))) return PANEL_GO_ON;
      // No member may be touched after this; PANEL_STOP tells the caller not to go on with the
      // panel.
      delete this;
      return PANEL_STOP;
    case ISA_CANCEL:
      delete this;
      return PANEL_STOP;
    case ISA_HELP:
      guide_services().mShowHelpTopic(kIsaHelpTopic);
      return PANEL_GO_ON;
    default:
      return PANEL_GO_ON;
  }
}

// Returns -1 only when the context does not fit or holds no experiment; a refusal shown to the
// user and the raising of an open panel both return 0.
int import_sample_attributes_command(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kIsaContext);
  if (!c || !c->mset) return -1;
  if (ImportSampleAttributesPanel* open = ImportSampleAttributesPanel::mOpenPanel()) {
    open->mRaiseWindow();
    return 0;
  }
  MatchSet* set = c->mset;
  PlacementDesc placement{};
  Gvrwin* window = set->m_item ? set->m_item->mFindWindow(false) : nullptr;
  if (window) place_align_to(&placement, window, kIsaAlignment);
  if (set->m_item && set->m_item->mClaimCount() >= kIsaBusyClaims) {
    alert_show(kIsaInUseText, kIsaInUseDetail, &placement);
    return 0;
  }
  // Checked before the panel is made, because the constructor would not register a panel without a
  // database.
  if (!sample_database_of(set->m_sampleDatabase.get())) {
    alert_show(kIsaNoDatabaseText, nullptr, &placement);
    return 0;
  }
  // The panel is owned by no one here: it deletes itself on import or cancel, or
  // sample_import_reset does. Without a record it imports from a text file.
  auto* panel = new ImportSampleAttributesPanel(set, record ? record->code : kIsaCmdFromFile);
  if (window) panel->mSetPlacement(&placement);
  panel->mShowDefault();
  return 0;
}

// Both commands share one handler, which tells them apart by the code in the record.
void sample_import_install() {
  skel_add_command_handler({kIsaCmdFromFile, &import_sample_attributes_command, 0});
  skel_add_command_handler({kIsaCmdFromExperiment, &import_sample_attributes_command, 0});
}

// Deleting null does nothing and the destructor clears the entry, so repeated calls do no harm.
void sample_import_reset() { delete isa_state().open; }
