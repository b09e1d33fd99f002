/*
 * Walks the user through the occupied carrier positions in one modal dialog, showing one plate at
 * a time. The constructor collects the positions to visit, and m_current is an index into that
 * list, not a carrier position. mMoveTo is the one way to change the step: it empties the
 * confirmation and has mUpdateControls copy the plate's texts into the member buffers and from
 * there into the controls. Next and Finish pass through mCheckConfirmation first, and the
 * picture's draw callback outlines whichever position is current.
 */
#include "excision/veyra_plate_loading_panel.h"

#include <cstdio>
#include <string>
#include <utility>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "shell/install_paths.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"

namespace {

// Indexed by carrier position in the same order as kOutlines, so that the instruction and the
// outline point to the same place. Reordering one table means reordering the other.
constexpr const char* kPositionNames[kVeyraCarrierPositions] = {"front right", "back right", "front left",
                                                                 "back left"};
constexpr const char* kNoPositionName = "n.a.";
constexpr const char* kTitleOne = "Load Plate on Cutter";
constexpr const char* kTitleSeveral = "Load Plates on Cutter";

// Picture pixels (from the top left) of each position's outline; the fourth
// corner is well A1.
constexpr Imgloc kOutlines[kVeyraCarrierPositions][4] = {
    {{257, 45}, {244, 129}, {151, 129}, {141, 51}},
    {{242, 146}, {234, 197}, {158, 198}, {151, 146}},
    {{123, 54}, {134, 131}, {42, 134}, {10, 58}},
    {{137, 148}, {143, 198}, {67, 201}, {48, 149}},
};
constexpr int kOutlineColour = 206;
constexpr int kA1LabelOffset = 5;
constexpr const char* kA1Label = "A1";

constexpr int kInstructionFont = MEDIUM_SANS_BOLD_FONT;
constexpr int kValueWidthGroup = 1;
constexpr int kButtonGroup = 2;
constexpr int kButtonMargin = 6;
constexpr int kConfirmChars = 25;

// Null while the panel has no record, so mCheckConfirmation can hand the result on without a test
// of its own.
Gvrwin* panel_window(const CPanel* panel) { return panel->mGetRecord() ? panel->mGetRecord()->window : nullptr; }

// A null source gives an empty text, and the result is terminated even when it is cut: a name of
// 70 characters in the 61 bytes of m_name keeps its first 60.
void copy_text(char* to, std::size_t size, const char* from) { std::snprintf(to, size, "%s", from ? from : ""); }

}  // namespace

const char* veyra_carrier_position_name(int position) {
  return position >= 0 && position < kVeyraCarrierPositions ? kPositionNames[position] : kNoPositionName;
}

// An unknown position gives four zero points, not an error, so mDrawOutline tests the position
// before it draws.
std::array<Imgloc, 4> CVeyraPlateLoadingPanel::sOutline(int position) {
  if (position < 0 || position >= kVeyraCarrierPositions) return {};
  const Imgloc* p = kOutlines[position];
  return {p[0], p[1], p[2], p[3]};
}

CVeyraPlateLoadingPanel::CVeyraPlateLoadingPanel(CSpotCutter* cutter, const VeyraCarrier& carrier)
    : m_cutter(cutter), m_carrier(carrier) {
  // With plates in use at positions 1 and 3 the list becomes {1, 3}, and the dialog has two steps.
  for (int position = 0; position < kVeyraCarrierPositions; ++position) {
    const CAmbrovaPlate& plate = m_carrier[std::size_t(position)];
    if (plate.mGetPlateNumber() > 0 && plate.m_inUse) m_positions.push_back(position);
  }
}

// Turns the step into a carrier position: with m_positions {1, 3}, step 1 gives position 3. An
// empty list gives -1 even though m_current starts at 0.
int CVeyraPlateLoadingPanel::mCurrentPosition() const {
  return m_current >= 0 && m_current < int(m_positions.size()) ? m_positions[std::size_t(m_current)] : -1;
}

// The pointer leads into the panel's own m_carrier, so it must not outlive the panel.
const CAmbrovaPlate* CVeyraPlateLoadingPanel::mCurrentPlate() const {
  const int position = mCurrentPosition();
  return position < 0 ? nullptr : &m_carrier[std::size_t(position)];
}

bool CVeyraPlateLoadingPanel::mHasBarcode() const {
  const CAmbrovaPlate* plate = mCurrentPlate();
  return plate && !str_blank(plate->mGetBarcode());
}

// A true mHasBarcode implies a current plate, which is why mCurrentPlate can be dereferenced here.
// The test reads m_confirm and not the field, so mTakeConfirmation has to run first when the user
// has typed.
bool CVeyraPlateLoadingPanel::mConfirmed() const {
  return !mHasBarcode() || str_compare(m_confirm, mCurrentPlate()->mGetBarcode()) == 0;
}

// The texts are still empty at this point; mUpdateControls fills them once the panel has its
// record.
void CVeyraPlateLoadingPanel::mBuildControls() {
  const bool several = m_positions.size() > 1;
  PanelBuilder root(this);
  root.mAddLabel(VPL_INSTRUCTION, ROW_NEW, m_instruction, 0, kInstructionFont);
  PanelBuilder plate = root.mAddFrame(VPL_PLATE_FRAME, ROW_NEW);
  plate.mAddLabel(VPL_NAME_LABEL, ROW_NEW, "Name");
  plate.mAddValueLabel(VPL_NAME, ROW_SAME, m_name, kValueWidthGroup);
  plate.mAddLabel(VPL_BARCODE_LABEL, ROW_NEW, "Barcode");
  plate.mAddValueLabel(VPL_BARCODE, ROW_SAME, m_barcode, kValueWidthGroup);
  plate.mAddLabel(VPL_CONFIRM_LABEL, ROW_NEW, "Confirm barcode");
  plate.mAddTextInput(VPL_CONFIRM, ROW_SAME, m_confirm, int(sizeof m_confirm), kConfirmChars);
  plate.mAddLabel(VPL_TYPE_LABEL, ROW_NEW, "Plate type");
  plate.mAddValueLabel(VPL_TYPE, ROW_SAME, m_plateType, kValueWidthGroup);
  const std::string picture = path_join(install_paths().fixed_prm_dir, kPictureName);
  root.mAddJpegImage(VPL_PICTURE, ROW_NEW, picture.c_str());
  PanelBuilder buttons = root.mAddFrame(VPL_BUTTONS, ROW_NEW);
  // Prev and Next exist only when there are several steps. mUpdateControls repeats this test
  // before it touches them.
  if (several) {
    buttons.mAddButton(VPL_PREV, ROW_NEW, "< Prev", kButtonGroup, kButtonMargin);
    buttons.mAddButton(VPL_NEXT, ROW_SAME, "Next >", kButtonGroup, kButtonMargin);
  }
  buttons.mAddButton(VPL_FINISH, several ? ROW_SAME : ROW_NEW, several ? "Finish" : "Done", kButtonGroup,
                     kButtonMargin);
  buttons.mAddCancelButton(VPL_CANCEL, ROW_SAME, kButtonGroup, kButtonMargin);
  mSetCancelControl(VPL_CANCEL);
  // The panel passed here comes back as entry->owner in sDrawPicture.
  mSetControlDrawCallback(VPL_PICTURE, &CVeyraPlateLoadingPanel::sDrawPicture, this, 0);
}

void CVeyraPlateLoadingPanel::mAfterBuild() {
  mSetTitle(m_positions.size() > 1 ? kTitleSeveral : kTitleOne);
  // The first step is set here and not in the constructor because mUpdateControls does nothing
  // without a record.
  mMoveTo(0);
}

void CVeyraPlateLoadingPanel::mUpdateControls() {
  const CAmbrovaPlate* plate = mCurrentPlate();
  if (!plate || !mGetRecord()) return;
  // A plate named P1 at position 1 gives "Load 'P1' into the back right position."
  const std::string instruction = std::string("Load '") + plate->mGetName() + "' into the " +
                                  veyra_carrier_position_name(mCurrentPosition()) + " position.";
  copy_text(m_instruction, sizeof m_instruction, instruction.c_str());
  copy_text(m_name, sizeof m_name, plate->mGetName());
  copy_text(m_barcode, sizeof m_barcode, plate->mGetBarcode());
  copy_text(m_plateType, sizeof m_plateType, plate->mGetSizeName());
  // mMoveTo clears only the m_confirm buffer; this loop is what empties the visible field. On any
  // other update the field gets back the text last taken from it.
  for (const auto& [ident, text] : {std::pair<int32_t, const char*>{VPL_INSTRUCTION, m_instruction},
                                    {VPL_NAME, m_name},
                                    {VPL_BARCODE, m_barcode},
                                    {VPL_CONFIRM, m_confirm},
                                    {VPL_TYPE, m_plateType}}) {
    if (pel* e = panel_find_pel(mGetRecord(), ident)) e->mSetText(text);
    mRefreshControl(ident, false);
  }
  const bool barcode = mHasBarcode();
  mEnableControl(VPL_BARCODE, barcode);
  mEnableControl(VPL_CONFIRM, barcode);
  if (m_positions.size() > 1) {
    // With three positions, step 2 is the last (2 + 1 >= 3): Next gives way to Finish. Prev stays
    // visible and is merely disabled on the first step.
    const bool last = m_current + 1 >= int(m_positions.size());
    mEnableControl(VPL_PREV, m_current > 0);
    mHideControl(VPL_NEXT, last);
    mHideControl(VPL_FINISH, !last);
  }
  // Next is not disabled for a missing confirmation; its check comes when it is pressed.
  mEnableControl(VPL_FINISH, mConfirmed());
  // The outline is drawn by the picture's callback, so it moves to the new position only when the
  // picture is redrawn.
  mRedrawControlWindow(VPL_PICTURE);
}

void CVeyraPlateLoadingPanel::mTakeConfirmation() {
  const pel* e = panel_find_pel(mGetRecord(), VPL_CONFIRM);
  copy_text(m_confirm, sizeof m_confirm, e ? e->text : "");
}

// Reads the field afresh, so a button press judges what stands there now, whether or not a text
// event came before.
bool CVeyraPlateLoadingPanel::mCheckConfirmation() {
  mTakeConfirmation();
  if (mConfirmed()) return true;
  app_commands().mAlert(ALERT_ALERT, kMismatchText, nullptr, panel_window(this));
  return false;
}

// An index outside the list is ignored. The confirmation is cleared on moves in both directions,
// so a plate returned to with Prev must be confirmed again before going on.
void CVeyraPlateLoadingPanel::mMoveTo(int index) {
  if (index < 0 || index >= int(m_positions.size())) return;
  m_current = index;
  m_confirm[0] = '\0';
  mUpdateControls();
}

int CVeyraPlateLoadingPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case VPL_PREV: mMoveTo(m_current - 1); return PANEL_GO_ON;
    case VPL_NEXT:
      if (mCheckConfirmation()) mMoveTo(m_current + 1);
      return PANEL_GO_ON;
    case VPL_FINISH:
      // Only the current plate is checked: the earlier ones were confirmed by Next, the only way
      // forward. m_closing is set before the modal run ends so that sDrawPicture stops drawing.
      if (!mCheckConfirmation()) return PANEL_GO_ON;
      m_closing = true;
      mSetModalResult(kVeyraPlatesLoaded);
      return PANEL_END_MODAL;
    case VPL_CANCEL:
      m_closing = true;
      mSetModalResult(PANEL_RESULT_CLOSED);
      return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

int CVeyraPlateLoadingPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != VPL_CONFIRM) return PANEL_GO_ON;
  // Only a finished entry can raise the mismatch alert. While the user is still typing, the text
  // is just taken over and Finish enabled once it matches.
  const bool committed = event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT;
  if (committed && mHasBarcode()) mCheckConfirmation();
  else mTakeConfirmation();
  mEnableControl(VPL_FINISH, mConfirmed());
  return PANEL_GO_ON;
}

int CVeyraPlateLoadingPanel::sDrawPicture(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = entry ? static_cast<CVeyraPlateLoadingPanel*>(entry->owner) : nullptr;
  if (!panel || panel->m_closing || !event || !event->gc) return HANDLER_GO_ON;
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE || event->type == PE_MOVED) panel->mDrawOutline(event->gc);
  return HANDLER_GO_ON;
}

void CVeyraPlateLoadingPanel::mDrawOutline(vgc* g) const {
  const int position = mCurrentPosition();
  if (position < 0) return;
  // The picture hangs from the window's top-left corner; its rows count
  // down, the window's up.
  const Imgbox& d = g->drawable_box;
  // With a drawable box starting at x 0 and ending at y 210, picture point (257, 45) lands at
  // (257, 165).
  auto on_window = [&d](const Imgloc& p) { return Imgloc{d.first.x + p.x, d.last.y - p.y}; };
  const std::array<Imgloc, 4> outline = sOutline(position);
  Imgloc closed[5];
  for (std::size_t i = 0; i < outline.size(); ++i) closed[i] = on_window(outline[i]);
  // The fifth point repeats the first, which brings the line back to its start.
  closed[4] = closed[0];
  const vgc_color saved = vgi_set_color(g, kOutlineColour);
  vgi_polyline(g, 5, closed);
  // The label's top left is offset from the corner; the text stands on its
  // baseline.
  const Imgloc a1 = on_window({outline[3].x + kA1LabelOffset, outline[3].y + kA1LabelOffset});
  // For position 0 the corner (141, 51) puts the label at picture point (146, 56). With a box
  // ending at y 210 that is window y 154, and a text 10 high gets its baseline at 144.
  vgi_text(g, a1.x, a1.y - vgi_text_height(g, kA1Label), kA1Label);
  vgi_restore_color(g, saved);
}

// A normal return means that the user finished all steps or that there was nothing to load. Any
// modal result other than kVeyraPlatesLoaded ends in the exception, so a caller cannot run on by
// overlooking a cancel.
void veyra_prompt_plate_load(CSpotCutter* cutter, const VeyraCarrier& carrier, Gvrwin* placement) {
  CVeyraPlateLoadingPanel panel(cutter, carrier);
  if (panel.mPositionsToLoad().empty()) return;
  PlacementDesc where{};
  place_centre_on(&where, placement);
  panel.mSetPlacement(&where);
  if (panel.mRunModal(0) != kVeyraPlatesLoaded) throw CTLCanceledException();
}
