// The plates part of the synchronisation set-up panel: the microtiter
// plates the experiment's spots were cut into (every plate of an excised
// set's ".cut" table holding an excised well), one row a plate name and
// kind, so that two cut runs that filled plates of the same name show as
// one. The user marks which go to the identification service, corrects
// their names and barcodes ("Edit plate...", written back to every table
// at once), and from the right button shows the excised spots on the
// member gels, the well diagram of the plate, or the service's page of a
// plate sent before.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "panels/panel_base.h"
#include "panels/panel_component.h"

class CAmbrovaInterface;
class CMultiSelectList;
class CSpotCutTable;
class MatchSet;
class Wsitem;
struct HandlerEntry;
struct PanelEvent;

constexpr const char* kAmbrovaPlatesUnsaved = "Unable to save changes.";
constexpr const char* kAmbrovaPlatesHint = "Right-click on a plate for display options.";
constexpr const char* kAmbrovaEditPlate = "Edit plate...";
constexpr const char* kAmbrovaPlateMenuSpots = "Show excised spots on images";
constexpr const char* kAmbrovaPlateMenuDiagram = "Show well allocation diagram";
constexpr const char* kAmbrovaPlateMenuPage = "Open Ambrova plate page for this plate";
constexpr const char* kAmbrovaPlatePageFailed = "Unable to open Ambrova";
constexpr const char* kAmbrovaNoPlateId = "Unable to get plate id";

// Offsets of the component's idents from its first.
enum : int32_t {
  APC_LIST_FRAME = 2,
  APC_HINT = 3,
  APC_EDIT = 4,
  APC_LIST = 5,
  // The rows' idents follow the list; the range ends this far on, plus one
  // a plate.
  APC_RANGE = 105,
};

// The icons of the "Send" column.
constexpr int kAmbrovaPlateSendIcon = 311;
constexpr int kAmbrovaPlateBlankIcon = 303;

class CAmbrovaPlatesPanelComponent : public CPanelComponent {
 public:
  // Reads the cut tables of the item's experiment; CTLException "HA" when
  // the item holds no experiment. The client is the panel's (not owned).
  CAmbrovaPlatesPanelComponent(CPanel* panel, int32_t firstIdent, Wsitem* item, CAmbrovaInterface* client);
  ~CAmbrovaPlatesPanelComponent() override;

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnRightButton(ControlEvent& event, PlacementDesc& placement) override;
  int mUpdate() override;

  // The plates holding an excised well.
  int mPlateCount() const { return int(m_platePositions.size()); }
  bool mChanged() const { return m_changed; }
  // Writes every table back to its file; false after the alert "Unable to
  // save changes." (the tables after the failing one are not written and
  // the changes stay marked).
  bool mSaveChanges();

  // What a row shows and does.
  CMultiSelectList* mList() const { return m_list.get(); }
  // The plates of the selected row, most used wells first; empty without
  // a selected row.
  std::vector<CMicroTiterPlate*> mSelectedGroup() const;
  // The row's text: send flag aside (it is the row's icon), the columns
  // "Name", "Barcode", "Size", "Wells used" and "Uploaded on".
  static std::string sRowText(const CMicroTiterPlate& plate);
  // The group's first plate with the labels of the group's cut wells; no
  // labels without the experiment's master spots.
  CAmbrovaPlate mDiagramPlate() const;

  // The steps the events run, placed at the event.
  void mEditPlate(const PlacementDesc* placement);
  // The edit a Save of the edit panel made: every plate of the group takes
  // its name, barcode and send flag, and the tables are written. Nothing
  // when the edit changed nothing.
  void mApplyEdit(const CMicroTiterPlate& edited);
  void mShowExcisedSpots();
  void mShowWellDiagram(const PlacementDesc* placement);
  void mOpenPlatePage();

  // Draws the selected group's cut spots of the column over a member gel.
  void mDrawExcisedSpots(PanelEvent* event, int column);
  static int sDrawHandler(PanelEvent* event, HandlerEntry* entry);

 private:
  void mLoadPlates();
  void mFillRows();
  void mRefillList();
  CSpotCutTable* mTableOf(const CMicroTiterPlate* plate) const;

  Wsitem* m_item;
  MatchSet* m_matchSet;
  CAmbrovaInterface* m_client;
  std::vector<std::pair<std::string, std::unique_ptr<CSpotCutTable>>> m_cutTables;
  std::map<CMicroTiterPlate*, int> m_platePositions;
  std::map<std::string, std::vector<CMicroTiterPlate*>> m_plateGroups;
  std::unique_ptr<CMultiSelectList> m_list;
  bool m_changed = false;
};

// Ident of the plate editor's controls.
enum : int32_t {
  APE_NAME_LABEL = 101,
  APE_NAME = 102,
  APE_BARCODE_LABEL = 103,
  APE_BARCODE = 104,
  APE_SEND = 105,
  APE_SAVE = 106,
  APE_CANCEL = 107,
};
constexpr int kAmbrovaEditSaved = 0;
constexpr int kAmbrovaEditCancelled = -2;
constexpr const char* kAmbrovaEditPlateTitle = "Edit plate";
constexpr const char* kAmbrovaSendPlate = "Send this plate to Ambrova";

// A plate's name, barcode and send flag, edited on a copy the caller takes
// back after Save.
class CAmbrovaInterfaceEditPlatePanel : public CPanel {
 public:
  explicit CAmbrovaInterfaceEditPlatePanel(const CMicroTiterPlate& plate);

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  CMicroTiterPlate mGetPlate() const { return m_plate; }

 private:
  // What the name or barcode field shows, into the copy.
  void mTakeInput(int32_t ident);

  CMicroTiterPlate m_plate;
  char m_name[kMtpNameBytes] = {};
  char m_barcode[kMtpBarcodeBytes] = {};
};
