// The plates of a cut run as a table: which take part, their names and
// barcodes, size and fill order, the wells still free and those used. New
// plates are added until the free wells of the plates in use reach the
// wells the run needs; a plate without used wells can be renamed, and its
// wells opened in a diagram to mark those to be skipped.
//
// The cut-run tools derive from the table panel: they propose their own
// names, refuse names used elsewhere and ask the identification service
// about plates it knows (the hooks below do nothing of that here).
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "panels/panel_base.h"
#include "panels/select_string_panel.h"
#include "window/windows/placement.h"

class CPanelTable;

enum : int32_t {
  MTPT_NEEDED_LABEL = 101,
  MTPT_NEEDED = 102,
  MTPT_AVAILABLE_LABEL = 103,
  MTPT_AVAILABLE = 104,
  MTPT_WARNING = 105,
  MTPT_TABLE_FRAME = 106,
  MTPT_BUTTONS = 107,
  MTPT_DONE = 108,
  MTPT_ADD = 109,
  MTPT_EXPORT = 110,
  MTPT_CANCEL = 111,
  MTPT_HELP = 112,
  MTPT_TABLE = 200,
};

// The table's columns.
enum : int {
  MTPT_COL_USE = 0,
  MTPT_COL_NAME = 1,
  MTPT_COL_BARCODE = 2,
  MTPT_COL_SIZE = 3,
  MTPT_COL_ORDER = 4,
  MTPT_COL_AVAILABLE = 5,
  MTPT_COL_USED = 6,
  MTPT_COL_EDIT = 7,
  MTPT_COL_DELETE = 8,
  MTPT_COLUMNS = 9,
};

// The modal results of Done and Cancel.
constexpr int kMtpTableDone = 0;
constexpr int kMtpTableCancelled = -2;

class CMicroTiterPlateTablePanel : public CPanel {
 public:
  static constexpr const char* kTooFewWells = "The are too few wells available.";
  static constexpr const char* kNameTaken = "An existing plate has this name.";
  static constexpr const char* kBarcodeTaken = "This barcode is in use.";
  static constexpr const char* kRenameUsed = "You may not rename a plate with used wells.";
  static constexpr const char* kAddFailed = "Unable to add plate.";
  static constexpr const char* kUnknownError = "Unknown error.";
  static constexpr const char* kNotUsable = "Plate or name is not usable.";
  static constexpr const char* kServiceFull = "There is a plate with this name in Ambrova but\nit has no free wells.";
  static constexpr const char* kServiceOtherSize =
      "There is a plate with this name in Ambrova but\nit is a different size.";
  static constexpr const char* kRemoveQuestion = "Remove this plate?";
  static constexpr int kHelpTopic = 65007;
  static constexpr int kNameChars = 60;
  static constexpr int kBarcodeChars = 24;
  static constexpr int kCountBytes = 9;
  // The default names a plate added with the service tries.
  static constexpr int kNameAttempts = 60;

  explicit CMicroTiterPlateTablePanel(const std::string& titleName);
  ~CMicroTiterPlateTablePanel() override;

  // A copy is kept; the available wells are counted again.
  void mAddEntry(const CAmbrovaPlate& entry);
  // Adds plates without asking until the free wells reach the wells needed
  // (plate types 1 to 3 only).
  void mSetRequirements(int32_t plateType, int32_t fillOrder, int wellsNeeded);
  // The plate numbers of the entries in use with a free well, in table order.
  std::vector<int> mSelectedPlateNumbers() const;
  // Each entry's plate into the list's plate of its number, or appended.
  void mCopyPlatesTo(std::vector<CMicroTiterPlate>& plates) const;

  // Asked (with the placement for the question) when the wells already
  // suffice; false when the user cancelled. Failures throw.
  bool mAddPlate(bool ask, const PlacementDesc* placement);
  // The row's name cell taken as the plate's new name, or refused.
  void mRenamePlate(int row);
  // The row's barcode cell taken as the plate's barcode, or refused.
  void mSetBarcode(int row);
  // Every entry with the row's plate number.
  void mRemovePlate(int row);
  // The diagram of the row's entry, editable, run modally.
  void mEditWells(int row, const PlacementDesc* placement);
  void mCountAvailableWells();
  void mFillTable();

  const std::vector<CAmbrovaPlate>& mEntries() const { return m_entries; }
  std::vector<CAmbrovaPlate>& mEntries() { return m_entries; }
  int mWellsAvailable() const { return m_wellsAvailable; }
  int mWellsNeeded() const { return m_wellsNeeded; }
  CPanelTable* mTable() const { return m_table.get(); }

  bool m_exportOffered = false;
  bool m_addOffered = true;
  bool m_deleteOffered = true;

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  // The hooks the cut-run tools fill.
  virtual void mExport(const PlacementDesc* placement);
  // "Plate%03d" of the number; the attempt is ignored.
  virtual std::string mDefaultPlateName(int number, int attempt);
  // An entry's barcode without regard to case, its own row's included.
  virtual bool mIsBarcodeTaken(const std::string& text) const;
  // An entry's name without regard to case, or a name of the default form
  // ("Plate" in any case and three digits).
  virtual bool mIsNameTaken(const std::string& text);
  // Whether the identification service knows a plate of that name.
  virtual bool mFindServicePlate(const std::string& name);
  // The service's plate of that name into the entry.
  virtual void mFetchServicePlate(const std::string& name, CAmbrovaPlate& entry);

 protected:
  // The row's entry, null outside the table.
  CAmbrovaPlate* mEntryOfRow(int row);
  // Shown over the panel's window.
  void mShowAlert(const char* message, const char* detail) const;
  // The cell's text, and its input's when the table is built.
  void mShowCellText(int row, int column, const char* text);
  // What the row's input holds (the cell's text before the build).
  std::string mTypedText(int row, int column) const;
  // Puts the stored name or barcode back into the row's cell.
  void mRestoreCell(int row, int column);
  // The entry fetched from the service under the name, offered to the row
  // when it fits; true when the row took it.
  bool mOfferServicePlate(int row, const std::string& name);

  std::string m_titleName;
  int32_t m_plateType = 0;
  int32_t m_fillOrder = 0;
  int m_wellsNeeded = 0;
  int m_wellsAvailable = 0;
  std::unique_ptr<CPanelTable> m_table;
  std::vector<CAmbrovaPlate> m_entries;
  char m_neededText[kCountBytes] = {};
  char m_availableText[kCountBytes] = {};
};

// The plate names of a table panel's entries; the chosen row answers its
// entry's plate number.
class CSelectPlatePanel : public CSelectStringPanel {
 public:
  static constexpr int kRows = 3;
  static constexpr int kWidthChars = 30;
  explicit CSelectPlatePanel(const CMicroTiterPlateTablePanel& table);
  // The plate number of a row, 0 outside the list.
  int mPlateNumberOfRow(int row) const;

 private:
  std::vector<int> m_numbers;
};

// The one entry's plate number at once, else the number picked from a
// select plate panel at the placement; 0 when nothing was picked.
int mtp_choose_plate(const CMicroTiterPlateTablePanel& table, const PlacementDesc* placement);
