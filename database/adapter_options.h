// The options the database client keeps from one run to the next: the last
// login's user and database, the database names the user works with, the
// project and experiment chosen last and the picture options. One record per
// process, read from "DatabaseAdapterOptions.xml" in the user's parameter
// folder at the first use; a DBAdapterOptions is a short-lived handle on it
// that writes the file when a setter changed a value. No password is kept.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "panels/panel_base.h"
#include "panels/panel_component.h"
#include "workset/services/database_adapter.h"
#include "workset/services/database_records.h"

class CMultiSelectList;
struct PlacementDesc;

struct DBAdapterOptionsRecord {
  std::string user_name;
  std::string database;
  std::vector<std::string> databases;
  DBNamePk project, experiment, sample, gel;
  DBImageOptions image;
  bool read = false;
};

// The process's record, and its return to the start-up values (tests).
DBAdapterOptionsRecord& db_options_record();
void db_options_reset();

class DBAdapterOptions {
 public:
  // Reads the file unless it has been read. A file that cannot be parsed is
  // named in one alert and kept aside under a time-stamped name; the
  // defaults stay in use.
  DBAdapterOptions();
  virtual ~DBAdapterOptions();
  DBAdapterOptions(const DBAdapterOptions&) = delete;
  DBAdapterOptions& operator=(const DBAdapterOptions&) = delete;

  void mRead();
  // Writes the record through a temporary renamed into place; a failure
  // is shown in an alert and the file stays as it was.
  void mWrite();
  bool mChanged() const { return m_changed; }

  void mSetUserName(const std::string& name);
  void mSetDatabase(const std::string& name);
  void mSetSelectedProject(const DBNamePk& project);
  void mSetSelectedExperiment(const DBNamePk& experiment);
  DBAdapterOptionsRecord& mValues() { return db_options_record(); }

  static DBNamePk sGetSelectedProject();
  static DBNamePk sGetSelectedExperiment();
  // A database name picked from the list, which "<edit list>" (the last
  // row) edits first; CTLCanceledException when none was picked.
  static std::string sChooseDatabase(const PlacementDesc& placement);
  // Runs the list editor; its names replace the list when it ends with
  // Done. The editor's result.
  static int sEditDatabaseList(const PlacementDesc& placement);
  static std::string sOptionsPath();

 private:
  bool m_changed = false;
};

// The entry of the database chooser that opens the list editor.
inline constexpr const char* kDbEditListEntry = "<edit list>";
// The chooser's rows: one per entry, at least 3 and at most 10.
constexpr int kDbChooserMinRows = 3;
constexpr int kDbChooserMaxRows = 10;
constexpr int kDbChooserChars = 32;
int db_chooser_rows(int entries);

// The editor of the database names: Add appends the typed name, Delete
// removes the selected row; Done ends with the selected row's index (-1
// for none), Cancel with -2.
class EditDBListPanel : public CPanel {
 public:
  enum : int32_t {
    kListFrame = 101,
    kAdd = 102,
    kDelete = 103,
    kNameInput = 104,
    kDone = 105,
    kCancel = 106,
    kList = 107,
  };
  static constexpr int kResultCancelled = -2;
  static constexpr int kVisibleRows = 5;
  static constexpr int kListChars = 24;
  static constexpr int kNameChars = 23;

  explicit EditDBListPanel(std::vector<std::string> names);
  ~EditDBListPanel() override;
  std::vector<std::string> mGetList() const { return m_names; }
  CMultiSelectList* mList() const { return m_list.get(); }
  // Fills the list with one row per name.
  void mRebuildList();

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

 private:
  int mEnd(int result);
  void mSetNewName(const char* text);
  std::vector<std::string> m_names;
  std::unique_ptr<CMultiSelectList> m_list;
  char m_newName[kNameChars + 1] = {};
};

// The picture options of the save-image panel: "TIFF" with its "Dpi",
// "JPEG" with its "Quality"; mApply stores them into the options. The
// component takes the first ident and the 13 after it.
class DBAdapterImageOptionsPanelComponent : public CPanelComponent {
 public:
  enum : int32_t {
    kFrame = 0,
    kJpeg = 3,
    kTiff = 4,
    kQualityFrame = 5,
    kQualityLabel = 6,
    kQualityInput = 7,
    kDpiFrame = 8,
    kDpiLabel = 12,
    kDpiInput = 13,
    kIdentCount = 14,
  };
  static constexpr int kInputChars = 5;
  DBAdapterImageOptionsPanelComponent(CPanel* panel, int32_t first_ident, int32_t width_group);

  void mBuildControls(PanelBuilder& builder, int row_mode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;
  // Stores the values into the options, written when any changed.
  void mApply();
  const DBImageOptions& mValues() const { return m_image; }

 private:
  DBImageOptions m_image;
  // Up to 4 digits each.
  static constexpr int kValueChars = 4;
  char m_qualityText[kValueChars + 1] = {};
  char m_dpiText[kValueChars + 1] = {};
};
