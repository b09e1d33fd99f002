/*
 * Keeps the login, database list, last selections and picture settings in one record shared by the
 * whole program, and moves them to and from an XML file in the user's parameter folder.
 * DBAdapterOptions objects are short-lived handles on that record: the constructor loads it if it
 * isn't marked as read, the setters note a change in the object, and the destructor saves if there
 * was one. The list editor and the picture component work on copies, which reach the record only
 * when the edit is accepted or mApply is called.
 */
#include "database/adapter_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "foundation/document_save.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"
#include "panels/alert_panel.h"
#include "panels/multi_select_list.h"
#include "panels/panel_builder.h"
#include "panels/select_string_panel.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/shell_services.h"

namespace {

constexpr const char* kOptionsFileName = "DatabaseAdapterOptions.xml";
constexpr const char* kJpegName = "JPEG";
constexpr const char* kTiffName = "TIFF";
constexpr const char* kUnknownName = "Unknown";
// The chooser and the list editor open as popups over their placement.
constexpr uint32_t kChooserOpenFlags = 64;
constexpr uint32_t kEditorOpenFlags = 8;

// The function's static is built at the first call, so it is ready even for code that runs during
// program start.
DBAdapterOptionsRecord& record_storage() {
  static DBAdapterOptionsRecord record;
  return record;
}

// A missing element gives an empty pair, which is also how a selection that was never saved reads.
DBNamePk read_pair(const XMLDocNode* selected, const char* name) {
  const XMLDocNode* e = selected->mFindDescendant(name, false);
  return e ? DBNamePk(e->mGetAttribute("name"), e->mGetAttribute("pk")) : DBNamePk();
}

// A pair lacking either half is left out of the file. A name "Gel 4" with an empty pk writes no
// element, and read_pair then gives back both halves empty.
void write_pair(XMLDocNode* selected, const char* name, const DBNamePk& pair) {
  if (pair.name.empty() || pair.pk.empty()) return;
  XMLDocNode* e = selected->mAddElement(name);
  e->mSetAttribute("name", pair.name);
  e->mSetAttribute("pk", pair.pk);
}

// Must stay the inverse of image_type_of. Types other than JPEG and TIFF are written as "Unknown",
// which reads back as DB_RENDER_NONE.
const char* image_type_name(int type) {
  if (type == DB_RENDER_JPEG) return kJpegName;
  if (type == DB_RENDER_TIFF) return kTiffName;
  return kUnknownName;
}

int image_type_of(const std::string& name) {
  if (name == kJpegName) return DB_RENDER_JPEG;
  if (name == kTiffName) return DB_RENDER_TIFF;
  return DB_RENDER_NONE;
}

// Each section is optional, and one that is missing leaves its fields in the record as they were.
// Without an "options" element nothing is taken.
void take_document(const XMLDocNode& document, DBAdapterOptionsRecord& r) {
  const XMLDocNode* options = document.mFindDescendant("options", true);
  if (!options) return;
  if (const XMLDocNode* login = options->mFindDescendant("login", false)) {
    r.user_name = login->mGetAttribute("username");
    r.database = login->mGetAttribute("database");
  }
  if (const XMLDocNode* databases = options->mFindDescendant("databases", false)) {
    std::vector<XMLDocNode*> names;
    databases->mFindChildren("database", &names);
    for (const XMLDocNode* n : names) r.databases.push_back(n->mGetText());
  }
  if (const XMLDocNode* selected = options->mFindDescendant("selected", false)) {
    r.project = read_pair(selected, "project");
    r.experiment = read_pair(selected, "experiment");
    r.sample = read_pair(selected, "sample");
    r.gel = read_pair(selected, "gel");
  }
  if (const XMLDocNode* image = options->mFindDescendant("image", false)) {
    r.image.image_type = image_type_of(image->mGetAttribute("type"));
    r.image.jpeg_quality = image->mGetAttributeInt("jpeg_quality");
    r.image.tiff_bit_depth = image->mGetAttributeInt("tiff_bit_depth");
    r.image.tiff_dpi = image->mGetAttributeInt("tiff_dpi");
  }
}

// The element and attribute names have to match those in take_document; a name changed on one side
// alone would lose that value at the next load.
std::string document_text(const DBAdapterOptionsRecord& r) {
  XMLDocument document;
  XMLDocNode* options = document.mAddElement("options");
  XMLDocNode* login = options->mAddElement("login");
  login->mSetAttribute("username", r.user_name);
  login->mSetAttribute("database", r.database);
  XMLDocNode* databases = options->mAddElement("databases");
  for (const std::string& name : r.databases) databases->mAddTextElement("database", name);
  XMLDocNode* selected = options->mAddElement("selected");
  write_pair(selected, "project", r.project);
  write_pair(selected, "experiment", r.experiment);
  write_pair(selected, "sample", r.sample);
  write_pair(selected, "gel", r.gel);
  XMLDocNode* image = options->mAddElement("image");
  image->mSetAttribute("type", image_type_name(r.image.image_type));
  image->mSetAttribute("jpeg_quality", r.image.jpeg_quality);
  image->mSetAttribute("tiff_bit_depth", r.image.tiff_bit_depth);
  image->mSetAttribute("tiff_dpi", r.image.tiff_dpi);
  return document.mWriteText(XML_DECL_STANDALONE, XML_EOL_LF, true);
}

// Commits only after the full text has been accepted. If 500 bytes are asked for and fwrite
// reports 300, the replacement is aborted and the caller gets an exception.
void write_text_in_place(const std::string& path, const std::string& text) {
  file_replace_state state;
  std::FILE* f = file_replace_open(&state, path.c_str());
  if (!f) throw CTLException(("Unable to open file " + path).c_str());
  if (std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
    // Kept before the abort, whose own file calls could overwrite errno and give the message the
    // wrong reason.
    const int e = errno;
    file_replace_abort(&state);
    throw CTLException(("Unable to write file " + path + ": " + std::strerror(e)).c_str());
  }
  if (file_replace_commit(&state) != 0)
    throw CTLException(("Unable to write file " + path + ": " + std::strerror(errno)).c_str());
}

// Comparing first keeps a repeated value from causing a save. The flag is only ever raised here,
// so an unchanged value can't hide an earlier change.
template <class T>
void set_value(T& field, const T& value, bool& changed) {
  if (field == value) return;
  field = value;
  changed = true;
}

// Both halves count: the same pk under a new name is a different pair, so a rename gets saved.
bool same_pair(const DBNamePk& a, const DBNamePk& b) { return a.name == b.name && a.pk == b.pk; }

}  // namespace

DBAdapterOptionsRecord& db_options_record() { return record_storage(); }

// Assigns into the existing record instead of replacing it, so references handed out by
// db_options_record stay valid.
void db_options_reset() { record_storage() = DBAdapterOptionsRecord(); }

// The count includes the entry that opens the list editor, since sChooseDatabase appends it before
// asking for the rows.
int db_chooser_rows(int entries) { return std::clamp(entries, kDbChooserMinRows, kDbChooserMaxRows); }

DBAdapterOptions::DBAdapterOptions() {
  if (!db_options_record().read) mRead();
}

// Destructors are noexcept by default, so an exception leaving this one would end the program;
// mWrite therefore reports a failed save in an alert instead of throwing.
DBAdapterOptions::~DBAdapterOptions() {
  if (m_changed) mWrite();
}

std::string DBAdapterOptions::sOptionsPath() { return path_join(app_shell().mUserParameterDir(), kOptionsFileName); }

// A file that doesn't exist is no error: the record keeps its values and no alert appears.
void DBAdapterOptions::mRead() {
  const std::string path = sOptionsPath();
  if (!file_exists(path.c_str())) return;
  DBAdapterOptionsRecord& r = db_options_record();
  XMLDocument document;
  std::string error;
  if (document.mReadFile(path, &error)) {
    take_document(document, r);
  } else {
    // Read again at every start it would stop every login: it goes aside
    // and the defaults serve.
    const std::string aside = document_set_aside(path);
    // An empty aside name means the file couldn't be moved, so the message gives just the path and
    // the parse error.
    const std::string detail = aside.empty() ? path + ": " + error : path + " is kept as " + aside + ": " + error;
    alert_show("The database server options could not be read.", detail.c_str(), nullptr);
  }
  // Set after a failed parse too, so the next object doesn't try again and repeat the alert.
  r.read = true;
}

void DBAdapterOptions::mWrite() {
  // Cleared before the attempt. If the save fails, the destructor then doesn't try again and show
  // a second alert.
  m_changed = false;
  try {
    // The text is built in full before write_text_in_place starts, so a failure while building it
    // never touches the file.
    write_text_in_place(sOptionsPath(), document_text(db_options_record()));
  } catch (const CTLException& e) {
    alert_show("Unable to save DB Server Options.", e.text(), nullptr);
  } catch (...) {
    alert_show("Unable to save DB Server Options.", nullptr, nullptr);
  }
}

void DBAdapterOptions::mSetUserName(const std::string& name) { set_value(mValues().user_name, name, m_changed); }

void DBAdapterOptions::mSetDatabase(const std::string& name) { set_value(mValues().database, name, m_changed); }

// Changes the shared record at once, so other objects see it immediately; the file follows when
// this object is destroyed.
void DBAdapterOptions::mSetSelectedProject(const DBNamePk& project) {
  if (same_pair(mValues().project, project)) return;
  mValues().project = project;
  m_changed = true;
}

void DBAdapterOptions::mSetSelectedExperiment(const DBNamePk& experiment) {
  if (same_pair(mValues().experiment, experiment)) return;
  mValues().experiment = experiment;
  m_changed = true;
}

// The result is copied out before the local object goes. Nothing was set, so its destructor writes
// nothing.
DBNamePk DBAdapterOptions::sGetSelectedProject() {
  DBAdapterOptions options;
  return options.mValues().project;
}

DBNamePk DBAdapterOptions::sGetSelectedExperiment() {
  DBAdapterOptions options;
  return options.mValues().experiment;
}

// Returns the chosen name, or throws CTLCanceledException when nothing was chosen. With two stored
// names the rows are 0 and 1 for the names and 2 for the edit entry, so a pick equal to names
// opens the editor, and anything outside 0 to 2 cancels.
std::string DBAdapterOptions::sChooseDatabase(const PlacementDesc& placement) {
  DBAdapterOptions options;
  std::vector<std::string> entries = options.mValues().databases;
  const int names = int(entries.size());
  entries.emplace_back(kDbEditListEntry);
  int picked = PANEL_RESULT_CLOSED;
  {
    // The inner block destroys the chooser before the editor can open.
    CSelectStringPanel chooser(entries, db_chooser_rows(int(entries.size())), kDbChooserChars);
    picked = chooser.mRunAt(placement, kChooserOpenFlags);
  }
  if (picked < 0 || picked > names) throw CTLCanceledException();
  if (picked < names) return entries[std::size_t(picked)];
  const int edited = sEditDatabaseList(placement);
  // Read again from the record, because the editor may have replaced the list; entries still holds
  // the names from before the edit. The returned row counts in the new list, hence the bounds
  // check against its size.
  const std::vector<std::string>& list = options.mValues().databases;
  if (edited < 0 || edited >= int(list.size())) throw CTLCanceledException();
  return list[std::size_t(edited)];
}

// The editor gets a copy of the list. Its result is both the acceptance and the selected row: zero
// or more stores the edited names, and a negative result leaves the record's list as it was.
int DBAdapterOptions::sEditDatabaseList(const PlacementDesc& placement) {
  DBAdapterOptions options;
  EditDBListPanel editor(options.mValues().databases);
  editor.mSetPlacement(&placement);
  const int result = editor.mRunModal(kEditorOpenFlags);
  if (result >= 0) options.mValues().databases = editor.mGetList();
  return result;
}

// ---- the list editor ----

EditDBListPanel::EditDBListPanel(std::vector<std::string> names) : m_names(std::move(names)) {}

// The list goes before the panel it registered with.
EditDBListPanel::~EditDBListPanel() { m_list.reset(); }

// Creates the list control on the first call and refills it later. Row n must stay name n, since
// both Delete and the modal result use the row as an index into m_names. The rows on screen are
// rebuilt only once the list has been built, as the first call comes before that.
void EditDBListPanel::mRebuildList() {
  if (!m_list) {
    m_list = std::make_unique<CMultiSelectList>(this, kList, kVisibleRows, kListChars, false, 0);
  } else {
    m_list->mClearRows();
  }
  for (const std::string& name : m_names) m_list->mAddRow(name.c_str(), 0);
  if (m_list->mIsBuilt()) m_list->mRebuildRows();
}

void EditDBListPanel::mBuildControls() {
  mSetTitle("Edit Database List");
  // Has to come first: m_list is still null when the panel is first built, and its controls are
  // placed a few lines below.
  mRebuildList();
  PanelBuilder b(this);
  PanelBuilder frame = b.mAddFrame(kListFrame, ROW_NEW);
  m_list->mBuildControls(frame, ROW_NEW);
  pel* input = b.mAddTextInput(kNameInput, ROW_NEW, m_newName, int(sizeof m_newName), kListChars);
  input->extra_flags |= PEL_EXTRA_CHARACTERS;
  b.mAddButton(kAdd, ROW_SAME, "Add", 0);
  b.mAddButton(kDelete, ROW_NEW, "Delete", 0);
  b.mAddButton(kDone, ROW_NEW, "Done", 0);
  b.mAddButton(kCancel, ROW_SAME, "Cancel", 0);
  mSetDefaultControl(kDone);
  mSetCancelControl(kCancel);
}

// Add needs some text and Delete a selected row, so this runs again after each edit and each text
// event.
void EditDBListPanel::mUpdateControls() {
  mEnableControl(kAdd, m_newName[0] != '\0');
  mEnableControl(kDelete, m_list && m_list->mFirstSelected() >= 0);
  mRefreshControl(kNameInput, false);
}

int EditDBListPanel::mEnd(int result) {
  mSetModalResult(result);
  return PANEL_END_MODAL;
}

int EditDBListPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    // An empty name adds nothing and duplicates are accepted. The input is cleared either way,
    // ready for the next name.
    case kAdd:
      if (m_newName[0]) {
        m_names.emplace_back(m_newName);
        mRebuildList();
      }
      mSetNewName("");
      break;
    case kDelete:
      // A missing list counts as no selection (-1). After an erase the later names move up, so
      // with three names deleting row 1 turns row 2 into row 1, and the rows must be refilled to
      // match.
      if (const int row = m_list ? m_list->mFirstSelected() : -1; row >= 0 && row < int(m_names.size())) {
        m_names.erase(m_names.begin() + row);
        mRebuildList();
      }
      break;
    // The selected row becomes the modal result, which lets sChooseDatabase use it directly as the
    // picked database; -1 means no row was selected.
    case kDone: return mEnd(m_list ? m_list->mFirstSelected() : -1);
    case kCancel: return mEnd(kResultCancelled);
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// Text longer than the buffer is cut to fit, with its terminator kept. Before the panel has a
// record only the buffer changes.
void EditDBListPanel::mSetNewName(const char* text) {
  std::snprintf(m_newName, sizeof m_newName, "%s", text);
  if (pel* input = mGetRecord() ? pnl_find(mGetRecord(), kNameInput) : nullptr) input->mSetText(m_newName);
}

int EditDBListPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  // The input's text as typed so far.
  if (const pel* input = event.ident == kNameInput ? pnl_find(mGetRecord(), kNameInput) : nullptr)
    std::snprintf(m_newName, sizeof m_newName, "%s", input->text ? input->text : "");
  mUpdateControls();
  return PANEL_GO_ON;
}

// ---- the picture options ----

DBAdapterImageOptionsPanelComponent::DBAdapterImageOptionsPanelComponent(CPanel* panel, int32_t first_ident,
                                                                         int32_t /*width_group*/)
    : CPanelComponent(panel, first_ident) {
  // Starts from the stored settings but always takes the default TIFF bit depth, for which there
  // is no control here. If the stored depth differs, mApply sees a change even when the user
  // touched nothing.
  DBAdapterOptions options;
  m_image = options.mValues().image;
  m_image.tiff_bit_depth = DBImageOptions::kDefaultTiffBitDepth;
  // The range is inclusive: ten idents starting at 500 would end at 509.
  m_lastIdent = first_ident + kIdentCount - 1;
}

// Idents are offsets from m_firstIdent, so the host panel must keep that whole range free. Both
// radio buttons name the outer frame as their group, although an input frame stands beside each.
void DBAdapterImageOptionsPanelComponent::mBuildControls(PanelBuilder& builder, int row_mode) {
  const int32_t f = m_firstIdent;
  PanelBuilder frame = builder.mAddFrame(f + kFrame, row_mode);
  frame.mAddRadioButton(f + kTiff, ROW_NEW, "TIFF", f + kFrame, 0);
  PanelBuilder dpi = frame.mAddFrame(f + kDpiFrame, ROW_SAME);
  dpi.mAddLabel(f + kDpiLabel, ROW_NEW, "Dpi");
  dpi.mAddTextInput(f + kDpiInput, ROW_SAME, m_dpiText, int(sizeof m_dpiText), kInputChars)->extra_flags |=
      PEL_EXTRA_CHARACTERS;
  frame.mAddRadioButton(f + kJpeg, ROW_NEW, "JPEG", f + kFrame, 0);
  PanelBuilder quality = frame.mAddFrame(f + kQualityFrame, ROW_SAME);
  quality.mAddLabel(f + kQualityLabel, ROW_NEW, "Quality");
  quality.mAddTextInput(f + kQualityInput, ROW_SAME, m_qualityText, int(sizeof m_qualityText), kInputChars)
      ->extra_flags |= PEL_EXTRA_CHARACTERS;
}

// Pushes m_image into the controls; it needs a panel that has a record. A type other than JPEG,
// DB_RENDER_NONE included, shows as TIFF, and only the input belonging to the shown type is
// enabled.
int DBAdapterImageOptionsPanelComponent::mUpdate() {
  CPanel* panel = mGetPanel();
  if (!panel || !panel->mGetRecord()) return 0;
  const int32_t f = m_firstIdent;
  const bool jpeg = m_image.image_type == DB_RENDER_JPEG;
  panel->mSetChecked(f + kJpeg, jpeg);
  panel->mSetChecked(f + kTiff, !jpeg);
  panel->mEnableControl(f + kQualityFrame, jpeg);
  panel->mEnableControl(f + kDpiFrame, !jpeg);
  std::snprintf(m_qualityText, sizeof m_qualityText, "%d", m_image.jpeg_quality);
  std::snprintf(m_dpiText, sizeof m_dpiText, "%d", m_image.tiff_dpi);
  for (int32_t input : {f + kQualityInput, f + kDpiInput})
    if (pel* e = pnl_find(panel->mGetRecord(), input)) {
      e->mSetText(input == f + kQualityInput ? m_qualityText : m_dpiText);
      panel->mRefreshControl(input, false);
    }
  return 0;
}

// Events from other controls of the host panel fall through untouched. A type press refreshes the
// controls, because the enabled input changes with it.
int DBAdapterImageOptionsPanelComponent::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident == m_firstIdent + kJpeg) m_image.image_type = DB_RENDER_JPEG;
  else if (event.ident == m_firstIdent + kTiff) m_image.image_type = DB_RENDER_TIFF;
  else return 0;
  mUpdate();
  return 0;
}

int DBAdapterImageOptionsPanelComponent::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  CPanel* panel = mGetPanel();
  const pel* e = panel && panel->mGetRecord() ? pnl_find(panel->mGetRecord(), event.ident) : nullptr;
  // atoi reads leading digits: "85" gives 85, "9x" gives 9, and an empty or missing text gives 0.
  const int value = e && e->text ? std::atoi(e->text) : 0;
  if (event.ident == m_firstIdent + kQualityInput) m_image.jpeg_quality = value;
  else if (event.ident == m_firstIdent + kDpiInput) m_image.tiff_dpi = value;
  return 0;
}

void DBAdapterImageOptionsPanelComponent::mApply() {
  DBAdapterOptions options;
  DBImageOptions& stored = options.mValues().image;
  // Compared before the assignment, because stored refers to the shared record and would equal
  // m_image afterwards.
  const bool changed = stored.image_type != m_image.image_type || stored.jpeg_quality != m_image.jpeg_quality ||
                       stored.tiff_bit_depth != m_image.tiff_bit_depth || stored.tiff_dpi != m_image.tiff_dpi;
  stored = m_image;
  // Saved directly, since assigning through the reference doesn't raise the object's change flag
  // and the destructor would write nothing.
  if (changed) options.mWrite();
}
