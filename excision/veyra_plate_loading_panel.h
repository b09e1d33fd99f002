// The second cutter model's plate carrier holds four plates. Before a run
// the cutter asks the user to load each plate in use into its position,
// one position after the other: the plate's name, barcode and type, a
// confirmation of the barcode (a plate with a barcode goes on only when it
// is typed again byte for byte), and the position outlined on a picture of
// the carrier ("StrenixPlateCarrier.jpg" in the folder of "fixed.prm").
#pragma once
#include <array>
#include <cstdint>
#include <vector>

#include "excision/micro_titer_plate.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"

class CSpotCutter;
class Gvrwin;
struct HandlerEntry;
struct PanelEvent;

constexpr int kVeyraCarrierPositions = 4;
using VeyraCarrier = std::array<CAmbrovaPlate, kVeyraCarrierPositions>;

// Carrier positions 0 to 3: "front right", "back right", "front left",
// "back left"; "n.a." for any other.
const char* veyra_carrier_position_name(int position);

enum : int32_t {
  VPL_INSTRUCTION = 101,
  VPL_PLATE_FRAME = 102,
  VPL_NAME_LABEL = 103,
  VPL_NAME = 104,
  VPL_BARCODE_LABEL = 105,
  VPL_BARCODE = 106,
  VPL_CONFIRM_LABEL = 107,
  VPL_CONFIRM = 108,
  VPL_TYPE_LABEL = 109,
  VPL_TYPE = 110,
  VPL_PICTURE = 111,
  VPL_BUTTONS = 112,
  VPL_PREV = 113,
  VPL_NEXT = 114,
  VPL_FINISH = 115,  // "Finish" with several positions to load, else "Done"
  VPL_CANCEL = 116,
};

// The modal result of Finish or Done; Cancel gives PANEL_RESULT_CLOSED.
constexpr int kVeyraPlatesLoaded = 0;

class CVeyraPlateLoadingPanel : public CPanel {
 public:
  static constexpr int kInstructionBytes = 80;
  static constexpr int kNameBytes = 61;
  static constexpr int kBarcodeBytes = 25;
  static constexpr int kPlateTypeBytes = 16;
  static constexpr const char* kPictureName = "StrenixPlateCarrier.jpg";
  static constexpr const char* kMismatchText =
      "The barcode/id does not match the one entered previously.\n"
      "Please find the plate with the correct barcode and try again.";

  // The entries are copied. The positions to load are those whose entry is
  // in use with a plate number above 0, in ascending order; the panel is
  // shown only when there is one.
  CVeyraPlateLoadingPanel(CSpotCutter* cutter, const VeyraCarrier& carrier);

  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  CSpotCutter* mCutter() const { return m_cutter; }
  const std::vector<int>& mPositionsToLoad() const { return m_positions; }
  // The carrier position now asked for, -1 when there is none.
  int mCurrentPosition() const;
  // The outline of a carrier position on the picture (pixels from its top
  // left); the fourth corner is the plate's A1.
  static std::array<Imgloc, 4> sOutline(int position);

 private:
  const CAmbrovaPlate* mCurrentPlate() const;
  bool mHasBarcode() const;
  bool mConfirmed() const;
  // The confirmation as typed into its field.
  void mTakeConfirmation();
  // False, with the mismatch shown, when the plate has a barcode that the
  // confirmation does not repeat.
  bool mCheckConfirmation();
  // Moves to another position: its barcode shown, the confirmation empty.
  void mMoveTo(int index);
  static int sDrawPicture(PanelEvent* event, HandlerEntry* entry);
  void mDrawOutline(vgc* g) const;

  CSpotCutter* m_cutter;  // not owned
  VeyraCarrier m_carrier;
  std::vector<int> m_positions;
  int m_current = 0;
  bool m_closing = false;
  char m_instruction[kInstructionBytes] = {};
  char m_name[kNameBytes] = {};
  char m_barcode[kBarcodeBytes] = {};
  char m_confirm[kBarcodeBytes] = {};
  char m_plateType[kPlateTypeBytes] = {};
};

// Runs the panel over the window (null: centred on the screen) when a
// position is to be loaded; Cancel throws CTLCanceledException.
void veyra_prompt_plate_load(CSpotCutter* cutter, const VeyraCarrier& carrier, Gvrwin* placement);
