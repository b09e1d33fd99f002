/*
 * Shows guides, panels of command buttons laid out as a row, a column of icons or a labelled list.
 * skel_show_guide finds or creates a guide's state, open_panel builds and opens its panel, and
 * later presses come through guide_sync to guide_control_event, which closes, prints, changes the
 * mode or hands a command to press_command. States outlive their panels, so position and mode
 * survive a close until skel_close_guides empties the table. The on look of tools and guide
 * openers is derived, so refresh_on_states has to follow a change of open guides or of the tool on
 * mouse button 1.
 */
#include "window/menus/guide_panels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>

#include "foundation/debug_log.h"
#include "foundation/text_utils.h"
#include "platform/printing.h"
#include "platform/window.h"
#include "window/commands/command_alerts.h"
#include "window/commands/command_codes.h"
#include "window/commands/command_handler.h"
#include "window/commands/command_table.h"
#include "window/commands/key_table.h"
#include "window/graphics/device_record.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/menus/keyboard_layout_panel.h"
#include "window/menus/native_menu.h"
#include "window/menus/quick_guide.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_input.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/services/shell_services.h"
#include "window/skmenu/skmenu.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/native_windows.h"
#include "window/windows/placement.h"
#include "window/windows/program_window.h"
#include "window/windows/window_registry.h"
#include "window/windows/window_types.h"

namespace {

// Panel open flags of the guides: palettes never activated (0x1000004), list
// guides on stacking level 2 (0x1200004), toolbars a child of the main
// window (0x1000010).
constexpr uint32_t kGuideOpenFlags = GFX_OPEN_NOT_ACTIVATED | GFX_OPEN_ACTIVE_CAPTION;
constexpr uint32_t kGuideListOpenFlags = kGuideOpenFlags | GFX_OPEN_LEVEL2;
constexpr uint32_t kDockedOpenFlags = GFX_OPEN_NOT_ACTIVATED | GFX_OPEN_CHILD;
static_assert(kGuideOpenFlags == 0x1000004 && kGuideListOpenFlags == 0x1200004 &&
              kDockedOpenFlags == 0x1000010);

// ---- the guides of the program ----

constexpr GuideEntry sep() { return {0, 0, nullptr, nullptr, 0}; }
constexpr GuideEntry cmd(uint32_t code, uint8_t flags = 0) { return {code, flags, nullptr, nullptr, 0}; }

// The count comes from the array's bound, so it follows when entries are added or removed. The
// description keeps only a pointer to the entries, which must therefore have static storage.
template <size_t N>
constexpr GuideDesc guide(const char* name, const GuideEntry (&entries)[N], uint8_t flags,
                          uint32_t group = 0, const char* file = nullptr) {
  return {name, entries, static_cast<int16_t>(N), flags, group, file};
}

const GuideEntry kImageTools[] = {cmd(4031), cmd(4030), sep(),     cmd(4035), cmd(4036), cmd(4032),
                                  sep(),     cmd(4090), sep(),     cmd(4134), cmd(4080)};
const GuideEntry kViewTools[] = {cmd(2041), cmd(2039), cmd(2116), cmd(2050), cmd(2052), cmd(2100),
                                 cmd(2147), sep(),     cmd(7572), cmd(7570), cmd(7573)};
const GuideEntry kDensityTools[] = {cmd(2133), cmd(2139), cmd(2134), cmd(2136), cmd(2137)};
const GuideEntry kCalibrationTools[] = {cmd(5506), sep(), cmd(5516), sep(), cmd(5509),
                                        sep(),     cmd(5513), cmd(5511)};
const GuideEntry kEditSpotTools[] = {cmd(3019), cmd(3018), sep(),     cmd(4641), cmd(4640),
                                     cmd(4650), cmd(4652), sep(),     cmd(3521), cmd(3530),
                                     cmd(3522), cmd(3526)};
const GuideEntry kMatchTools[] = {cmd(4541), cmd(4631), sep(),     cmd(4540), cmd(4630),
                                  sep(),     cmd(4662), cmd(4671), cmd(4680), cmd(4543),
                                  sep(),     cmd(4503), cmd(4504), cmd(4505)};
const GuideEntry kAnalysisTools[] = {cmd(6034), cmd(6040), cmd(6045), cmd(6036), sep(),
                                     cmd(1581), sep(),     cmd(1570), cmd(1573)};
const GuideEntry kMrpITools[] = {cmd(1544), sep(), cmd(1547), cmd(1545), cmd(1546)};
const GuideEntry kGraphTools[] = {cmd(6006), cmd(6003), cmd(6002), sep(),
                                  cmd(6005), cmd(6004), sep(),     cmd(6034)};
// The flagged entries open other guides. The flag gives them the toggle look and makes
// press_command close the guide on a second press, where a tool would lose its mouse assignment.
const GuideEntry kMainTools[] = {
    cmd(5000), cmd(7502), cmd(7530), cmd(2118), sep(), cmd(133), cmd(2041), cmd(2039), cmd(2116),
    cmd(2147), sep(), cmd(7015, GUIDE_SHOWS_OPEN2), cmd(7000, GUIDE_SHOWS_OPEN2),
    cmd(7002, GUIDE_SHOWS_OPEN2), cmd(7004, GUIDE_SHOWS_OPEN2), cmd(7013, GUIDE_SHOWS_OPEN2),
    cmd(7005, GUIDE_SHOWS_OPEN2), cmd(7009, GUIDE_SHOWS_OPEN2), cmd(7007, GUIDE_SHOWS_OPEN2),
    cmd(7010, GUIDE_SHOWS_OPEN2)};
// Each entry is a step, numbered by list_builder in this order. A step whose command is hidden
// takes no number, so the ones after it move up.
const GuideEntry kQuickGuide[] = {
    cmd(7502, GUIDE_STEP), cmd(7015, GUIDE_STEP), cmd(5000, GUIDE_STEP), cmd(7004, GUIDE_STEP),
    cmd(7005, GUIDE_STEP), cmd(6041, GUIDE_STEP), cmd(6001, GUIDE_STEP), cmd(1581, GUIDE_STEP),
    cmd(6045, GUIDE_STEP), cmd(6040, GUIDE_STEP), cmd(1570, GUIDE_STEP), cmd(7010, GUIDE_STEP)};
const GuideEntry kSpotBoundaryTools[] = {cmd(8006), sep(), cmd(8027), cmd(8026),
                                         sep(),     cmd(8017), cmd(8018)};
const GuideEntry kAdvancedCropTools[] = {cmd(4040), cmd(4044), sep(), cmd(4048), cmd(4050),
                                         cmd(4049)};

const GuideDesc kGuides[] = {
    guide("Image Tools", kImageTools, 0x21),
    guide("View Tools", kViewTools, 0x21),
    guide("Density Tools", kDensityTools, 0x21),
    guide("Calibration Tools", kCalibrationTools, 0x21),
    guide("Edit Spot Tools", kEditSpotTools, 0x21),
    guide("Match Tools", kMatchTools, 0x21),
    guide("Analysis/Annotation Tools", kAnalysisTools, 0x21),
    guide("Mr pI Tools", kMrpITools, 0x21),
    guide("Graph Tools", kGraphTools, 0x21),
    guide("Main Tools", kMainTools, GUIDE_TOOLBAR),
    guide("Gelvara Analysis Quick Guide", kQuickGuide, 0x15, 11, "guide.ps"),
    guide("Spot Boundary Tools", kSpotBoundaryTools, 0x21),
    guide("Advanced Crop Tools", kAdvancedCropTools, 0x21),
};
// Runs parallel to kGuides: position i holds the command that opens guide i, so 7000 goes with
// Image Tools and 7015 with Advanced Crop Tools. The assertion below compares lengths only; a
// guide inserted in one table must go to the same position in the other.
constexpr int32_t kGuideCodes[] = {7000, 7001, 7002, 7003, 7004, 7005, 7007,
                                   7009, 7010, 7011, 7012, 7013, 7015};
static_assert(std::size(kGuides) == std::size(kGuideCodes));

// The menu items carry no pictures of their own; guide buttons take these.
struct CodeIcon {
  uint32_t code;
  const char* icon;
};
constexpr CodeIcon kCodeIcons[] = {
    {133, "AssignableWinIcon"}, {1544, "EnterMrpIIcon"}, {1545, "RemoveMrpIIcon"},
    {1546, "PlotMrpiGridIcon"}, {1547, "DispMrpIIcon"}, {1570, "AnnotationManagerIcon"},
    {1573, "PeruseAnnotIcon"}, {1581, "SelectSetIcon"}, {2039, "ZoomBoxIcon"},
    {2041, "EntireImageIcon"}, {2050, "ZoomInIcon"}, {2052, "ZoomOutIcon"},
    {2100, "HideOverlays"}, {2116, "GrabImageIcon"}, {2118, "PrintIcon"},
    {2133, "DensAtCursIcon"}, {2134, "PlotCrossSectIcon"}, {2136, "DensDistribIcon"},
    {2137, "PlotVertTraceIcon"}, {2139, "DensInBoxIcon"}, {2147, "ContrastIcon"},
    {3018, "RemoveSpotFromSetIcon"}, {3019, "AddSpotToSetIcon"}, {3521, "MarkCancelledIcon"},
    {3522, "MarkFaintIcon"}, {3526, "MarkSaturatedIcon"}, {3530, "MarkCombinedIcon"},
    {4030, "HorizFlipIcon"}, {4031, "VertFlipIcon"}, {4032, "Rotate180Icon"},
    {4035, "Rotate90LeftIcon"}, {4036, "Rotate90RightIcon"}, {4040, "DefineCropIcon"},
    {4044, "PlaceCropCrosshair"}, {4048, "LoadCropSettingsIcon"}, {4049, "DeleteCropSettingsIcon"},
    {4050, "SaveCropSettingsIcon"}, {4080, "InvertImageIcon"}, {4090, "RotateIcon"},
    {4134, "FilterWizardIcon"}, {4503, "AddSpotToStdIcon"}, {4504, "RemoveSpotFromStdIcon"},
    {4505, "MarkAddedSpotsIcon"}, {4540, "ManualMatchIcon"}, {4541, "LandmarkIcon"},
    {4543, "ShowMatchIcon"}, {4630, "UnManualMatchIcon"}, {4631, "UnlandmarkIcon"},
    {4640, "CancelSpotIcon"}, {4641, "RestoreSpotIcon"}, {4650, "CombineSpotsIcon"},
    {4652, "UncombineSpotsIcon"}, {4662, "MatchSymbolsIcon"}, {4671, "MatchOffsetsIcon"},
    {4680, "ShowLandmarksIcon"}, {5000, "NewFileIcon"}, {5506, "ConfigCalWindowsIcon"},
    {5509, "BoxCalSegmentIcon"}, {5511, "PlotCalcurveIcon"}, {5513, "DispSegQuanIcon"},
    {5516, "EditGelRecordIcon"}, {6001, "NormalizeMatchsetIcon"}, {6002, "ColumnGraphIcon"},
    {6003, "MarginGraphIcon"}, {6004, "GraphRetreatIcon"}, {6005, "GraphAdvanceIcon"},
    {6006, "PopupGraphIcon"}, {6034, "ShowSetInfoIcon"}, {6036, "ScatterplotIcon"},
    {6040, "ImageStackToolIcon"}, {6041, "GroupConsensusIcon"}, {6045, "MultiChannelViewerIcon"},
    {7000, "ImageToolsIcon"}, {7001, "ViewToolsIcon"}, {7002, "DensityToolsIcon"},
    {7003, "CalibToolsIcon"}, {7004, "GvrEditSpotToolsIcon"}, {7005, "GvrMatchToolsIcon"},
    {7007, "GvrAnalysisToolsIcon"}, {7009, "GvrMrpIToolsIcon"}, {7010, "GvrGraphToolsIcon"},
    {7012, "GvrQuickGuideIcon"}, {7013, "ContourToolsIcon"}, {7015, "CropToolsIcon"},
    {7502, "OpenIcon"}, {7530, "SaveAllIcon"}, {7570, "AssignImageIcon"},
    {7572, "ConfigureWindowsIcon"}, {7573, "InterchangeImagesIcon"},
    {8004, "HorizTextToolIcon"}, {8006, "SelectObjectToolIcon"}, {8007, "LineToolIcon"},
    {8008, "VolumeReportIcon"}, {8010, "VolumeRectangleIcon"}, {8011, "VolumeFreehandIcon"},
    {8012, "VolumeContourIcon"}, {8013, "VolumeCircleIcon"}, {8014, "VolumeMatrixIcon"},
    {8015, "VolumeMatrixUngroupIcon"}, {8016, "VolumeToggleLabelIcon"},
    {8017, "OverlayCopyIcon"}, {8018, "OverlayPasteIcon"}, {8019, "AlignObjectsLeftIcon"},
    {8020, "AlignObjectsHCenterIcon"}, {8021, "AlignObjectsRightIcon"}, {8022, "AlignObjectsTopIcon"},
    {8023, "AlignObjectsVCenterIcon"}, {8024, "AlignObjectsBottomIcon"},
    {8026, "VolumeFreehandIcon"}, {8027, "VolumeContourIcon"},
};

// A positive icon number in the menu item wins over the table, which is searched in order by
// function code. 0 means no picture. The item must not be null.
int icon_of(const MenuItemDesc* item) {
  if (item->icon > 0) return item->icon;
  for (const CodeIcon& c : kCodeIcons)
    if (c.code == item->funcode) return icon_number(c.icon);
  return 0;
}

constexpr int kModeIconRowToList = 319, kModeIconRowToColumn = 320, kModeIconListToColumn = 315,
              kModeIconColumnToRow = 344;
constexpr int kTallScreen = 550;
constexpr int kListLabelFont = 28;
// The title bar's face as window managers set it (a bold sans of about 10
// points), and room for its icon, its three buttons and their spacing.
constexpr int kCaptionFont = 6;  // MEDIUM_SANS_BOLD_FONT
constexpr int kCaptionButtonRoom = 120;
constexpr int kGuideGap = 4;  // pixels kept between guides placed side by side
constexpr int kHelpMargin = 4;
constexpr int kHelpFont = 27;

// The guides of the run: the services in use, the state table (records are
// never moved, so panels may keep pointers) and the next panel ident.
struct GuidesState {
  ServiceSlot<GuideServices> services;
  std::vector<std::unique_ptr<GuideState>> states;
  int32_t next_id = 1;
};
GuidesState g_guides;

// The panel pointer alone tells whether a guide is open. close_panel clears it before it takes the
// panel down, and a null state counts as closed.
bool is_open(const GuideState* s) { return s && s->panel; }

// The command lock is asked first and outranks the item's own state, so a locked program greys the
// buttons whatever the menu would show.
uint32_t item_state(const MenuItemDesc* item) {
  if (fun_commands_locked()) return MENU_STATE_DISABLED;
  return skmenu_item_shown_state(item);
}

bool shows_toggle(const GuideEntry& e, const MenuItemDesc* item) {
  return (e.flags & (GUIDE_SHOWS_OPEN | GUIDE_SHOWS_OPEN2)) ||
         (item && skmenu_kind(item) == MENU_ASSIGNABLE);
}

int screen_height() { return plat::screenSize().height; }
int screen_width() { return plat::screenSize().width; }

// ---- building ----

void build_panel(pnl* p, std::vector<panel_desc_row>& rows) {
  // The end row is added here, so callers hand over their rows without one and can add no more
  // afterwards.
  rows.push_back({0, PD_END, 0, nullptr});
  panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
  int32_t row = 0;
  panel_build(p, &d, &row);
}

// What a command button of an entry shows: its item's state, icon and guide
// text, the toggle look of tools and guide openers.
struct EntryLook {
  const MenuItemDesc* item;
  uint32_t state;
  uint32_t flags;
  int icon;
  const char* message;
};

// A code without a menu item still gives a usable look: enabled, without an icon and with the
// message "Not in menu.". A hidden state is only reported, and leaving the button out is up to the
// builders.
EntryLook look_of(const GuideEntry& e, const char* who, bool want_icon) {
  EntryLook look{skmenu_find_item(nullptr, e.code), MENU_STATE_ENABLED, 0, 0, "Not in menu."};
  if (!look.item) {
    dbg_printf("%s(): No menu line for fun_code %d.\n", who, static_cast<int>(e.code));
  } else {
    look.state = item_state(look.item);
    look.icon = icon_of(look.item);
    if (look.icon <= 0 && want_icon)
      dbg_printf("%s(): No icon for '%s' %d.\n", who, look.item->label ? look.item->label : "",
                 static_cast<int>(e.code));
    // Most commands carry no guide text of their own; the tooltip then
    // names the command as its menu does, so no button hovers silently.
    look.message = look.item->guide_text && *look.item->guide_text ? look.item->guide_text
                   : look.item->label                               ? look.item->label
                                                                    : "";
  }
  if (look.state == MENU_STATE_DISABLED) look.flags |= PEL_DISABLED_BITS;
  if (shows_toggle(e, look.item)) look.flags |= PEL_TOGGLE_LOOK;
  return look;
}

// Makes one icon button for each visible command, with the command code as its ident, which is how
// guide_control_event finds it again. In row mode a button after the first joins the row (-2); in
// column mode each starts a row of its own (-1).
void icon_builder(pnl* p, const GuideDesc* g, int mode) {
  std::vector<panel_desc_row> rows;
  int first_ident = -1, last_ident = -1;
  bool any = false;
  std::vector<int> gaps;  // separator idents of row mode
  // Gap idents start well above the command codes in the tables, the highest of which is 8027, and
  // still fit the 16-bit ident of a description row.
  int gap_ident = 20000;
  for (int i = 0; i < g->entry_count; ++i) {
    const GuideEntry& e = g->entries[i];
    if (e.code == 0) {
      // A separator ahead of the first visible button makes no gap, and column mode has none at
      // all.
      if (mode == GUIDE_MODE_ROW && any) {
        rows.push_back({static_cast<int16_t>(gap_ident), PD_TYPE, 7, nullptr});
        rows.push_back({PD_SAME, PD_ROW, -2, nullptr});
        gaps.push_back(gap_ident++);
      }
      continue;
    }
    EntryLook look = look_of(e, "skel_guide_icons", true);
    if (look.state == MENU_STATE_HIDDEN) continue;
    int32_t ident = static_cast<int32_t>(e.code);
    uint32_t flags = look.flags;
    int icon = look.icon;
    const char* message = look.message;
    rows.push_back({static_cast<int16_t>(ident), PD_TYPE, PDT_RETURN_TOGGLE, nullptr});
    rows.push_back({PD_SAME, PD_ROW, (mode == GUIDE_MODE_ROW && any) ? -2 : -1, nullptr});
    rows.push_back({PD_SAME, PD_ICON, icon, nullptr});
    rows.push_back({PD_SAME, PD_MESSAGE, 0, message});
    rows.push_back({PD_SAME, PD_FUNCODE, ident, nullptr});
    rows.push_back({PD_SAME, PD_EXTRA_FLAGS, PEL_EXTRA_RETURN_ON_ELEMENT, nullptr});
    if (flags) rows.push_back({PD_SAME, PD_SET_STATE, static_cast<int32_t>(flags), nullptr});
    if (first_ident < 0) first_ident = ident;
    last_ident = ident;
    any = true;
  }
  build_panel(p, rows);
  // A trailing separator makes no gap; the end buttons get wider margins.
  for (int ident : gaps) {
    pel* gap = pnl_find(p, ident);
    if (!gap) continue;
    // A separator can end up last although commands follow it in the table, when those commands
    // are hidden. That shows only after the panel is built, so the test is made here and not in
    // the loop above.
    bool trailing = gap->position == gap->parent->child_count - 1;
    if (trailing) {
      pel::mFree(gap);
      continue;
    }
    gap->width = 6;
    gap->height = 4;
    gap->state &= ~PEL_TAKES_INPUT;
  }
  pel* first = pnl_find(p, first_ident);
  pel* last = pnl_find(p, last_ident);
  // The outer margins are 0 and 1 for a row and 2 and 3 for a column. A guide with a single button
  // gets both, and one without visible commands has no ends, hence the null tests.
  int head = mode == GUIDE_MODE_ROW ? 0 : 2, tail = mode == GUIDE_MODE_ROW ? 1 : 3;
  if (first) first->margin[head] = 5;
  if (last) last->margin[tail] = 5;
}

// The parts of a list row, by ident.
enum ListColumn { LIST_BUTTON, LIST_NUMBER, LIST_LABEL, LIST_HELP, LIST_COLUMNS, LIST_NONE = -1 };

// Relies on the ident bases rising from number to label to help. An element outside those ranges
// is a button if it carries a command code; headings match nothing and keep their own size.
ListColumn list_column(const pel* e) {
  if (e->ident >= GUIDE_ID_HELP && e->ident < GUIDE_ID_HELP + 100) return LIST_HELP;
  if (e->ident >= GUIDE_ID_LABEL && e->ident < GUIDE_ID_HELP) return LIST_LABEL;
  if (e->ident >= GUIDE_ID_NUMBER && e->ident < GUIDE_ID_LABEL) return LIST_NUMBER;
  return e->code[0] ? LIST_BUTTON : LIST_NONE;
}

// The rows of a list line up as a table: each part takes the width of the
// widest of its kind, so that the labels start and the "?" buttons stand in
// one column, and every part of a row the height of the row's tallest, so
// that a step's number, centred like its label's text in the same font,
// sits on the label's baseline.
void align_list_rows(pnl* p) {
  pel* frame = pnl_find(p, GUIDE_ID_FRAME);
  if (!frame) return;
  panel_layout(p);  // measures every element into its width and height
  int widest[LIST_COLUMNS] = {};
  for (int i = 0; i < frame->child_count; ++i) {
    const pel* c = frame->children[i];
    ListColumn col = list_column(c);
    // First pass over the whole frame, since a width is final only when the last row has been
    // seen; the second pass below then works row by row.
    if (col != LIST_NONE) widest[col] = std::max(widest[col], c->width);
  }
  for (int i = 0; i < frame->child_count;) {
    // The parts of a row are neighbours in the child list, so a row is the run from i up to j,
    // where the row number changes.
    int row = frame->children[i]->row, j = i, tallest = 0;
    for (; j < frame->child_count && frame->children[j]->row == row; ++j)
      if (list_column(frame->children[j]) != LIST_NONE) tallest = std::max(tallest, frame->children[j]->height);
    for (int k = i; k < j; ++k) {
      pel* c = frame->children[k];
      ListColumn col = list_column(c);
      if (col == LIST_NONE) continue;
      c->width = widest[col];
      c->height = tallest;
    }
    i = j;
  }
}

void list_builder(pnl* p, const GuideDesc* g) {
  std::vector<panel_desc_row> rows;
  // The rows hold bare character pointers, so the step numbers must live until the panel is built.
  // Each string has its own allocation because a short string keeps its characters inside the
  // object and would move them when the vector grows.
  std::vector<std::unique_ptr<std::string>> texts;
  auto keep = [&](const std::string& t) {
    texts.push_back(std::make_unique<std::string>(t));
    return texts.back()->c_str();
  };
  rows.push_back({GUIDE_ID_FRAME, PD_TYPE, PDT_FRAME, nullptr});
  rows.push_back({GUIDE_ID_PRINT, PD_TYPE, PDT_PUSH_BUTTON, nullptr});
  rows.push_back({PD_SAME, PD_TEXT, 0, "Print Guide"});
  rows.push_back({PD_SAME, PD_ALIGN1, 1, nullptr});
  rows.push_back({PD_SAME, PD_ICON, ICON_PRINT, nullptr});
  bool tall = screen_height() >= kTallScreen;
  int steps = 0;
  for (int i = 0; i < g->entry_count; ++i) {
    const GuideEntry& e = g->entries[i];
    if (e.code == 0) {
      if (e.help && *e.help) {
        rows.push_back({GUIDE_ID_HEADING, PD_TYPE, 10, nullptr});
        rows.push_back({PD_SAME, PD_TEXT, 0, e.help});
        rows.push_back({PD_SAME, PD_PARENT, GUIDE_ID_FRAME, nullptr});
        rows.push_back({PD_SAME, PD_ROW, -1, nullptr});
      }
      continue;
    }
    // Entries marked for tall screens are dropped below a height of 550 pixels: at 549 they are
    // missing, at 550 they are shown.
    if ((e.flags & GUIDE_TALL_SCREEN) && !tall) continue;
    EntryLook look = look_of(e, "skel_guide_list", false);
    if (look.state == MENU_STATE_HIDDEN) continue;
    const MenuItemDesc* item = look.item;
    uint32_t state = look.state;
    int32_t ident = static_cast<int32_t>(e.code);
    uint32_t flags = look.flags;
    int icon = look.icon;
    const char* message = look.message;
    rows.push_back({static_cast<int16_t>(ident), PD_TYPE, PDT_RETURN_TOGGLE, nullptr});
    rows.push_back({PD_SAME, PD_PARENT, GUIDE_ID_FRAME, nullptr});
    rows.push_back({PD_SAME, PD_ROW, -1, nullptr});
    rows.push_back({PD_SAME, PD_ICON, icon, nullptr});
    rows.push_back({PD_SAME, PD_MESSAGE, 0, message});
    rows.push_back({PD_SAME, PD_FUNCODE, ident, nullptr});
    if (flags) rows.push_back({PD_SAME, PD_SET_STATE, static_cast<int32_t>(flags), nullptr});

    char number[16] = " ";
    if (e.flags & GUIDE_STEP) std::snprintf(number, sizeof number, "%1d.", ++steps);
    // Number, label and help button take their base ident plus the entry's index in the guide,
    // skipped entries included, so subtracting the base gives the entry back. The help range is
    // 100 idents wide, which limits a list to 100 entries.
    rows.push_back({static_cast<int16_t>(GUIDE_ID_NUMBER + i), PD_TYPE, 10, nullptr});
    rows.push_back({PD_SAME, PD_TEXT, 0, keep(number)});
    rows.push_back({PD_SAME, PD_PARENT, GUIDE_ID_FRAME, nullptr});
    rows.push_back({PD_SAME, PD_ROW, -2, nullptr});
    // The number is set in its label's font, and right-aligned so that the
    // points of "9." and "10." line up.
    rows.push_back({PD_SAME, PD_FONT, kListLabelFont, nullptr});
    rows.push_back({PD_SAME, PD_ALIGN2, PEL_ALIGN_RIGHT, nullptr});

    const char* label = item && item->label ? item->label : "Not In menu.";
    rows.push_back({static_cast<int16_t>(GUIDE_ID_LABEL + i), PD_TYPE, 22, nullptr});
    rows.push_back({PD_SAME, PD_TEXT, 0, label});
    rows.push_back({PD_SAME, PD_PARENT, GUIDE_ID_FRAME, nullptr});
    rows.push_back({PD_SAME, PD_ROW, -2, nullptr});
    rows.push_back({PD_SAME, PD_FONT, kListLabelFont, nullptr});
    rows.push_back({PD_SAME, PD_MARGIN_RIGHT, 15, nullptr});
    if (state == MENU_STATE_DISABLED) rows.push_back({PD_SAME, PD_SENSITIVE, 0, nullptr});

    rows.push_back({static_cast<int16_t>(GUIDE_ID_HELP + i), PD_TYPE, 22, nullptr});
    rows.push_back({PD_SAME, PD_TEXT, 0, "?"});
    rows.push_back({PD_SAME, PD_PARENT, GUIDE_ID_FRAME, nullptr});
    rows.push_back({PD_SAME, PD_ROW, -2, nullptr});
    rows.push_back({PD_SAME, PD_FONT, 29, nullptr});
  }
  build_panel(p, rows);
  align_list_rows(p);
}

void add_mode_button(pnl* p, const GuideDesc* g, int mode) {
  // The icon tells which mode the press leads to, so these choices have to agree with the order in
  // change_mode: row to list where there are three modes, otherwise row to column; list to column;
  // column to row.
  int icon = kModeIconRowToColumn;
  if (mode == GUIDE_MODE_ROW && (g->flags & GUIDE_THREE_MODES)) icon = kModeIconRowToList;
  if (mode == GUIDE_MODE_LIST) icon = kModeIconListToColumn;
  if (mode == GUIDE_MODE_COLUMN) icon = kModeIconColumnToRow;
  std::vector<panel_desc_row> rows = {
      {GUIDE_ID_MODE, PD_TYPE, PDT_RETURN_TOGGLE, nullptr},
      {PD_SAME, PD_ROW, mode == GUIDE_MODE_ROW ? -2 : -1, nullptr},
      {PD_SAME, PD_ICON, icon, nullptr},
      {PD_SAME, PD_EXTRA_FLAGS, PEL_EXTRA_RETURN_ON_ELEMENT, nullptr},
      {PD_SAME, PD_ALIGN1, 68, nullptr},
  };
  // The mode button follows the last row the builders used.
  p->root->next_row = static_cast<int16_t>(p->root->child_count ? p->root->children[p->root->child_count - 1]->row : 0);
  rows.push_back({0, PD_END, 0, nullptr});
  panel_desc d{rows.data(), static_cast<int32_t>(rows.size())};
  int32_t row = p->root->next_row;
  panel_build(p, &d, &row);
}

// A window manager shortens a title that does not fit its title bar, and a
// column of icons is far narrower than its name: the panel is widened to its
// name in a bold caption face, with room for the bar's icon and buttons, its
// rows moved together to the middle.
void fit_title(pnl* p, const char* title) {
  if (!title || !*title || !p->root->child_count) return;
  panel_layout(p);
  // For a name 130.2 pixels wide this gives 130 + 120 = 250. A panel 40 wide is then 210 short:
  // the first element of each row gets 105 more on its left, and the widest row's last element 105
  // on its right.
  int needed = static_cast<int>(gfx_text_width(kCaptionFont, title) + 0.5) + kCaptionButtonRoom;
  int extra = needed - p->root->width;
  if (extra <= 0) return;
  // Margins are single bytes. The cap at 255 keeps a long title from wrapping the sum round to a
  // small margin.
  auto widen = [](uint8_t& margin, int by) { margin = static_cast<uint8_t>(std::min(255, margin + by)); };
  // The last element of the widest row takes the other half.
  pel* widest = nullptr;
  int widest_row = 0, row_width = 0;
  for (int i = 0; i < p->root->child_count; ++i) {
    pel* c = p->root->children[i];
    bool first = i == 0 || p->root->children[i - 1]->row != c->row;
    bool last = i + 1 == p->root->child_count || p->root->children[i + 1]->row != c->row;
    if (first) row_width = 0;
    // The width is added up before the left margin grows, so rows are compared by their original
    // widths. On a tie the later row is taken.
    row_width += c->margin[0] + c->width + c->margin[1];
    if (first) widen(c->margin[0], extra / 2);
    if (last && row_width >= widest_row) widest = c, widest_row = row_width;
  }
  if (widest) widen(widest->margin[1], extra - extra / 2);
}

// ---- on states ----

bool key_is_open(int32_t code) {
  // Compares the key a guide was shown with, not its place in the tables. A guide opened through
  // skel_open_guide has key 0 and so lights no opener and checks no menu line.
  for (auto& s : g_guides.states)
    if (is_open(s.get()) && s->key == code) return true;
  return false;
}

// Visits a parent before its children and goes through nested frames, as the buttons of a list sit
// inside one. The callback may change an element's state but not the child lists.
void for_each_command_pel(pel* e, void (*fn)(pel*, void*), void* data) {
  if (!e) return;
  if (e->code[0]) fn(e, data);
  for (int i = 0; i < e->child_count; ++i) for_each_command_pel(e->children[i], fn, data);
}

void redraw_panel(pnl* p) {
  if (p && p->window && p->window->gc) panel_draw_all(p);
}

// The on state a button shows at rest: a guide opener while its guide is
// open, a tool while it is on mouse button 1, any other command off.
bool resting_on(const pel* e) {
  // Guide openers are tested first: they have the toggle look as well, but their state comes from
  // the open panels and not from the mouse buttons.
  if (guide_for_code(e->code[0])) return key_is_open(e->code[0]);
  if (e->state & PEL_TOGGLE_LOOK) return guide_services().mButtonCode(1) == e->code[0];
  return false;
}

void refresh_on_states() {
  for (auto& s : g_guides.states) {
    if (!is_open(s.get())) continue;
    bool changed = false;
    struct Ctx {
      bool* changed;
    } ctx{&changed};
    for_each_command_pel(
        s->panel->root,
        [](pel* e, void* data) {
          if (e->ident >= GUIDE_ID_LABEL && e->ident < GUIDE_ID_HELP) return;
          // Plain commands are left alone. One that is running may have been lit by
          // skel_set_guide_button, and a refresh in between must not put it out.
          if (!guide_for_code(e->code[0]) && !(e->state & PEL_TOGGLE_LOOK)) return;
          bool on = resting_on(e);
          if (on != ((e->state & PEL_ON) != 0)) {
            e->state ^= PEL_ON;
            *static_cast<Ctx*>(data)->changed = true;
          }
        },
        &ctx);
    // Only a guide where some button really flipped is drawn again, so the function can be called
    // after each possible change without repainting everything.
    if (changed) redraw_panel(s->panel);
  }
  // The menu bar checks the guide commands whose guide is open.
  for (int32_t code : kGuideCodes) gfx_check_menu_code(static_cast<uint32_t>(code), key_is_open(code));
  app_commands().mRefreshMenuStates();
}

// ---- placement ----

Imgbox main_client_box() {
  Gvrwin* m = skel_program_window();
  if (m && m->win) return m->win->screen_box;
  return {{0, 0}, {screen_width() - 1, screen_height() - 1}};
}

// The top of the screen area where guides open: the top of the main
// window's client area, or below a toolbar docked there, which no guide may
// cover.
int guide_area_top() {
  // Screen y grows upwards, so the top edge is last.y and lower down means a smaller y. A docked
  // toolbar whose outer box begins at y 700 brings the area down to 699.
  int top = std::min(main_client_box().last.y, screen_height() - 1);
  for (auto& s : g_guides.states)
    if (is_open(s.get()) && (s->desc->flags & GUIDE_TOOLBAR) && s->panel->window && s->panel->window->win)
      top = std::min(top, s->panel->window->win->outer_screen_box.first.y - 1);
  return top;
}

// Both edges belong to a box, so boxes sharing a single pixel line meet: 0 to 9 and 10 to 19 do
// not, 0 to 10 and 10 to 19 do.
bool meets(const Imgbox& a, const Imgbox& b) {
  return a.first.x <= b.last.x && b.first.x <= a.last.x && a.first.y <= b.last.y && b.first.y <= a.last.y;
}

// The screen boxes of the open guides but one, toolbars left out, each with
// a margin: a window manager's frame can be a few pixels larger than the
// frame the layer reckons with, and guides side by side read better apart.
std::vector<Imgbox> taken_places(const GuideState* self) {
  std::vector<Imgbox> taken;
  for (auto& s : g_guides.states) {
    if (s.get() == self || !is_open(s.get()) || (s->desc->flags & GUIDE_TOOLBAR)) continue;
    if (!s->panel->window || !s->panel->window->win) continue;
    Imgbox b = s->panel->window->win->outer_screen_box;
    // With the gap of 4, a guide from x 100 to 199 takes 96 to 203, and the next one can start at
    // 204.
    taken.push_back({{b.first.x - kGuideGap, b.first.y - kGuideGap}, {b.last.x + kGuideGap, b.last.y + kGuideGap}});
  }
  return taken;
}

bool meets_open_guide(const GuideState* self, const Imgbox& box) {
  for (const Imgbox& t : taken_places(self))
    if (meets(box, t)) return true;
  return false;
}

// The first place from the top, column by column from the left (or the
// right), where the panel meets no open guide; the screen's centre when
// there is none.
Imgbox first_free_place(const GuideState* self, int w, int h, bool from_right) {
  std::vector<Imgbox> taken = taken_places(self);
  int sw = screen_width();
  int top0 = guide_area_top() - 5;
  // Tries columns 10 pixels apart, as long as the whole width stays on the screen.
  for (int step = 0; step * 10 + w <= sw; ++step) {
    int left = from_right ? sw - w - step * 10 : step * 10;
    int top = top0;
    // Stops when the panel's bottom would leave the screen. For a height of 100 and a top of 694
    // the candidate covers 595 to 694; if it meets a place that begins at y 496, the next try
    // covers 396 to 495.
    while (top - h + 1 >= 0) {
      Imgbox c{{left, top - h + 1}, {left + w - 1, top}};
      const Imgbox* hit = nullptr;
      for (const Imgbox& t : taken)
        if (meets(c, t)) hit = &t;
      if (!hit) return c;
      // Goes on just under the place that was hit. A box that meets the candidate begins at or
      // below the candidate's top, so the top falls each time and the loop ends.
      top = hit->first.y - 1;
    }
  }
  int x = (sw - w) / 2, y = (screen_height() - h) / 2;
  return {{x, y}, {x + w - 1, y + h - 1}};
}

// Places a window by its outer box (frame included).
void set_outer_box(Gvrwin* w, const Imgbox& outer) {
  // Measures the frame from the window's present boxes, so the window must exist already. With a
  // frame of 4 pixels and 24 at the top, the outer box 100,100 to 299,399 gives the client box
  // 104,104 to 295,375.
  const gfxwin* n = w->win;
  int left = n->screen_box.first.x - n->outer_screen_box.first.x;
  int bottom = n->screen_box.first.y - n->outer_screen_box.first.y;
  int right = n->outer_screen_box.last.x - n->screen_box.last.x;
  int top = n->outer_screen_box.last.y - n->screen_box.last.y;
  w->mSetScreenRect({{outer.first.x + left, outer.first.y + bottom}, {outer.last.x - right, outer.last.y - top}});
}

void outer_size(const Gvrwin* w, int* width, int* height) {
  const Imgbox& b = w->win->outer_screen_box;
  *width = b.last.x - b.first.x + 1;
  *height = b.last.y - b.first.y + 1;
}

// Works out a box without moving a window, so that guide_box can test the place against the open
// guides first.
Imgbox placed(const PlacementDesc& d, int w, int h) {
  PlacementPanel pp{};
  pp.width = w;
  pp.height = h;
  pp.placement = d;
  panel_compute_placement(&pp);
  return pp.result;
}

// Chooses in a fixed order: the kept position, then for list guides the side of the active
// document or a corner of the screen, and otherwise the first free place. Width and height are
// those of the outer box.
Imgbox guide_box(GuideState* s, int w, int h, bool same_place) {
  GuideServices& sv = guide_services();
  PlacementDesc d{};
  d.mClear();
  if ((same_place || sv.mRememberPositions()) && s->position_kept) {
    // Anchored by left and top edge, as remember_position stored them. A guide that reopens in
    // another mode, with another height, keeps its upper left corner.
    place_at_point(&d, nullptr, s->x, s->top, ALIGN_LEFT | ALIGN_TOP);
    return placed(d, w, h);
  }
  if (s->desc->flags & GUIDE_LIST_STYLE) {
    Gvrwin* doc = sv.mListBesideDocument() ? sv.mActiveDocumentWindow() : nullptr;
    if (doc) {
      place_align_to(&d, doc, sv.mListOnRight() ? 4625 : 4370);
      return placed(d, w, h);
    }
    int top = guide_area_top() - 7;
    if (sv.mListOnRight())
      place_at_point(&d, nullptr, screen_width() - 1, top, ALIGN_RIGHT | ALIGN_TOP);
    else
      place_at_point(&d, nullptr, 0, top, ALIGN_LEFT | ALIGN_TOP);
    // A corner another guide holds is not free: the guide goes to the first
    // free place from that side instead of over it.
    Imgbox corner = placed(d, w, h);
    if (!meets_open_guide(s, corner)) return corner;
    return first_free_place(s, w, h, sv.mListOnRight());
  }
  // Only a column starts its search from the right; a row starts from the left even when the
  // service puts guides on the right.
  return first_free_place(s, w, h, s->mode == GUIDE_MODE_COLUMN && sv.mGuidesOnRight());
}

// ---- the panel's window ----

int guide_sync(pnl* p, void* data);
int guide_key_hook(pnl* p, PanelEvent* e);
int guide_docked_events(PanelEvent* e, HandlerEntry* entry);

// A toolbar is a child of the main window, along the top of its client area.
int open_docked(pnl* p, GuideState* s) {
  Gvrwin* main = skel_program_window();
  panel_layout(p);
  int w = p->root->width, h = p->root->height;
  // The toolbar does not go through panel_open, so the event callback, its data and the open flags
  // are set here by hand. guide_key_hook reads the state back from this data.
  p->sync = guide_sync;
  p->sync_data = s;
  p->open_flags = kDockedOpenFlags | PNL_OPENED;
  if (main && main->win) {
    int ph = main->win->height;
    // The box is in the main window's own pixels with y upwards: with a height of 600 and a
    // toolbar of 30 it covers y 570 to 599. Without a main window the toolbar goes to the top of
    // the screen as a window of its own.
    Imgbox box{{0, ph - h}, {w - 1, ph - 1}};
    p->window = new Gvrwin(main, box, GFX_OPEN_DIALOG1, WT_CHILD);
  } else {
    int sh = screen_height();
    Imgbox box{{0, sh - h}, {w - 1, sh - 1}};
    p->window = new Gvrwin(s->desc->name, &box, 0x1, WT_MODELESS_DIALOG);
  }
  // On failure only the window is deleted. The panel stays with open_panel, which frees it when it
  // sees the -1.
  if (!p->window->win) {
    delete p->window;
    p->window = nullptr;
    return -1;
  }
  // Both handlers are in place before the window is shown, so its first events find the panel.
  p->window->mAddDrawHandler(panel_draw_handler, p, 0);
  p->window->mPushEventHandler(guide_docked_events, p, 0);
  p->window->mShowHide(true);
  panel_draw_all(p);
  return 0;
}

int guide_docked_events(PanelEvent* e, HandlerEntry* entry) {
  auto* p = static_cast<pnl*>(entry->owner);
  if (e->type == PE_REMOVED) return HANDLER_GO_ON;
  if (panel_handle_event(p, e) == 1 && p->sync) {
    // The dispatch can close the toolbar, so the panel is not touched after it. The queued command
    // runs once the event is fully handled.
    panel_sync_dispatch(p);
    fun_run_queue();
  }
  return HANDLER_STOP;
}

void remember_position(GuideState* s) {
  if (!s->panel || !s->panel->window || !s->panel->window->win) return;
  const Imgbox& b = s->panel->window->win->outer_screen_box;
  s->x = b.first.x;
  s->top = b.last.y;
  s->position_kept = true;
}

// The order matters: the help popup hangs on the guide and goes first, and the position can be
// read only while the window exists. Closing a guide that is not open does nothing.
void close_panel(GuideState* s, bool clear_assignments) {
  if (!is_open(s)) return;
  guide_close_help(s);
  remember_position(s);
  pnl* p = s->panel;
  // Cleared before the panel is taken down, so code called during the close already sees the guide
  // as closed and cannot close it twice.
  s->panel = nullptr;
  // Set only when the user closes the guide's window. Mode changes, toggling and exclusive groups
  // close a guide too, but leave its tools on the mouse buttons.
  if (clear_assignments) {
    for (int i = 0; i < s->desc->entry_count; ++i)
      if (s->desc->entries[i].code) guide_services().mClearAssignments(static_cast<int32_t>(s->desc->entries[i].code));
  }
  // Added by open_docked alone, with the panel as its owner, so it has to go before the panel
  // does.
  if (p->window) p->window->mRemoveEventHandler(guide_docked_events, p);
  panel_close(p);
}

// Settles the mode, builds the panel, opens it and places it. On failure the panel is freed, the
// state goes back to closed and -1 is returned.
int open_panel(GuideState* s, bool same_place) {
  const GuideDesc* g = s->desc;
  GuideServices& sv = guide_services();
  bool toolbar = (g->flags & GUIDE_TOOLBAR) != 0;
  // A toolbar is held to a row. Other guides keep their mode when modes are remembered or the user
  // chose one, and otherwise start in the list or in the service's default mode.
  if (toolbar) s->mode = GUIDE_MODE_ROW;
  else if (!(sv.mRememberModes() || s->mode_chosen))
    s->mode = (g->flags & GUIDE_LIST_STYLE) ? int16_t(GUIDE_MODE_LIST) : static_cast<int16_t>(sv.mDefaultMode());
  // The mode may come from a service, so a value outside the range falls back to a row, as does a
  // list for a guide whose flags do not allow one.
  if (s->mode < GUIDE_MODE_ROW || s->mode > GUIDE_MODE_LIST) s->mode = GUIDE_MODE_ROW;
  if (s->mode == GUIDE_MODE_LIST && !(g->flags & (GUIDE_THREE_MODES | GUIDE_LIST_STYLE)))
    s->mode = GUIDE_MODE_ROW;

  pnl* p = pnl_new();
  p->root->packing[0] = 1;
  if (s->mode == GUIDE_MODE_LIST) list_builder(p, g);
  else icon_builder(p, g, s->mode);
  s->help.numbered = false;
  for (int i = 0; i < g->entry_count; ++i)
    if (g->entries[i].flags & GUIDE_STEP) s->help.numbered = true;
  if (!toolbar) {
    add_mode_button(p, g, s->mode);
    fit_title(p, g->name);
    panel_set_title(p, g->name);
  }
  // Set before the window opens, since events that arrive while it opens look the guide up through
  // its state. Both failure paths below set it back.
  s->panel = p;
  p->key_hook = guide_key_hook;
  if (toolbar) {
    p->root->border = 2;
    p->root->mSetFrameColor(TAG_SHADOW_3D);
    p->root->packing[0] = 0;
    if (open_docked(p, s) != 0) {
      s->panel = nullptr;
      pnl_free(p);
      return -1;
    }
  } else {
    uint32_t flags = kGuideOpenFlags;
    if (s->mode == GUIDE_MODE_LIST && sv.mListModeFlag()) flags = kGuideListOpenFlags;
    if (panel_open(p, guide_sync, s, flags) != 0) {
      s->panel = nullptr;
      pnl_free(p);
      return -1;
    }
    int w, h;
    outer_size(p->window, &w, &h);
    // The guide is placed after opening, because the size of its outer box, frame included, is
    // known only when the window exists.
    set_outer_box(p->window, guide_box(s, w, h, same_place));
  }
  return 0;
}

// Help, F1 and Alt+H open the help popup on the button under the pointer
// (else the current one).
int guide_key_hook(pnl* p, PanelEvent* e) {
  // Each candidate is tried only if the one before it carries no command code. Returns 1 when help
  // was shown, and beeps and returns 0 when no button was found.
  auto* s = static_cast<GuideState*>(p->sync_data);
  if (!is_open(s)) return 0;
  pel* h = p->under_pointer;
  if (!h || !h->code[0]) h = panel_hit(p, e->x, e->y);
  if (!h || !h->code[0]) h = p->current;
  if (!h || !h->code[0]) {
    app_commands().mBeep();
    return 0;
  }
  guide_show_help(s, h->code[0]);
  return 1;
}

// ---- pressing ----

const GuideEntry* entry_of(const GuideDesc* g, int32_t code) {
  for (int i = 0; i < g->entry_count; ++i)
    if (static_cast<int32_t>(g->entries[i].code) == code) return &g->entries[i];
  return nullptr;
}

void set_on(pel* e, bool on) {
  if (!e) return;
  if (on) e->state |= PEL_ON;
  else e->state &= ~PEL_ON;
}

// Handles a press on a command from the button itself or from its list label. The button may be
// null, when the guide has no such element, and the button number may lie outside 1 to 3.
void press_command(GuideState* s, pel* button, int32_t code, int mouse_button) {
  const GuideEntry* entry = entry_of(s->desc, code);
  uint8_t eflags = entry ? entry->flags : 0;
  // A toggle button arrives with its new state, so off means that it was on and this press
  // switches it off: the guide closes or the tool leaves its mouse button. Button 3 is let
  // through, as it goes on to an assignment of its own.
  if (button && (button->state & PEL_TOGGLE_LOOK) && !(button->state & PEL_ON) && mouse_button != 3) {
    if (eflags & (GUIDE_SHOWS_OPEN | GUIDE_SHOWS_OPEN2)) skel_close_guides_of_key(code);
    else guide_services().mClearAssignments(code);
    // The guide closed above may be this one; the redraw then gets a null panel and does nothing.
    refresh_on_states();
    redraw_panel(s->panel);
    return;
  }
  MenuItemInfo info{};
  bool has_item = app_commands().mMenuItem(code, &info);
  // A refused command leaves its button off. An open help popup still turns to the command, so the
  // user can read about what was refused.
  if (!skel_command_mode_ok(code) || (has_item && !skel_command_not_active(&info))) {
    set_on(button, false);
    redraw_panel(s->panel);
    if (s->help.panel) guide_show_help(s, code);
    return;
  }
  Gvrwin* target = guide_services().mActiveDocumentWindow();
  bool assign = false, run = true, opened = false;
  Gvrwin* where = target;
  // Decides through its four outputs whether the command is assigned, run or already dealt with.
  // Without a menu item the preset values stand and the command runs on the active document
  // window.
  if (has_item) where = skel_command_needs_image(target, code, &info, false, &assign, &run, &opened);
  if (assign) {
    // A number outside 1 to 3 counts as the first mouse button.
    int b = mouse_button >= 1 && mouse_button <= 3 ? mouse_button : 1;
    guide_services().mAssignToButton(b, code);
    refresh_on_states();
  } else if (run) {
    // The press leaves the button as it is at rest; the command shows on
    // while it runs, so one that is refused on its way leaves nothing on.
    set_on(button, button && resting_on(button));
    redraw_panel(s->panel);
    fun_queue_cmd(code, where, nullptr, FUN_ORIGIN_MENU, nullptr, nullptr);
  } else if (!opened) {
    // Reached when the command was neither assigned nor run and nothing was opened for it: the
    // button goes off and the user is told that an image is needed.
    set_on(button, false);
    redraw_panel(s->panel);
    app_commands().mAlert(ALERT_ALERT, kCommandNeedsImage, nullptr, target);
  }
  if (s->help.panel) guide_show_help(s, code);
}

void change_mode(GuideState* s) {
  // With three modes the cycle is row, list, column and back to row; with two it alternates
  // between row and column. The new mode is set only after the old panel is closed, and the panel
  // is built anew for it.
  int16_t next;
  if (s->desc->flags & GUIDE_THREE_MODES)
    next = s->mode == GUIDE_MODE_ROW    ? GUIDE_MODE_LIST
           : s->mode == GUIDE_MODE_LIST ? GUIDE_MODE_COLUMN
                                        : GUIDE_MODE_ROW;
  else
    next = s->mode == GUIDE_MODE_ROW ? GUIDE_MODE_COLUMN : GUIDE_MODE_ROW;
  close_panel(s, false);
  s->mode = next;
  // Makes open_panel keep this mode from now on, where it would otherwise go back to the default
  // at each opening.
  s->mode_chosen = true;
  // The guide reopens where it was, whatever the position preference says.
  open_panel(s, true);
  refresh_on_states();
}

int guide_sync(pnl* p, void* data) {
  auto* s = static_cast<GuideState*>(data);
  const ControlEvent& ce = p->frames[0];
  return guide_control_event(s, ce.kind, ce.ident, ce.button);
}

// ---- the help popup ----

int help_sync(pnl* p, void* data) {
  auto* s = static_cast<GuideState*>(data);
  const ControlEvent& ce = p->frames[0];
  if (ce.kind == CE_QUIT) {
    guide_close_help(s);
    return 1;
  }
  if (ce.kind == 14) {
    // A resize rewraps the text to the new width.
    int width = ce.width - 2 * kHelpMargin;
    // Showing the help again replaces the popup, so this panel must not be used afterwards. The
    // comparison ends the cycle: a resize event for the width already wrapped changes nothing. An
    // event of width 308 gives a text width of 300.
    if (width > 0 && width != s->help.wrap_width) {
      s->help.wrap_width = width;
      guide_show_help(s, s->help.ident);
    }
  }
  return 0;
}

int help_draw(PanelEvent* e, HandlerEntry* entry) {
  if (e->type != PE_REDRAW && e->type != PE_EXPOSE) return HANDLER_GO_ON;
  auto* s = static_cast<GuideState*>(entry->owner);
  pnl* p = s->help.panel;
  pel* t = p ? pnl_find(p, GUIDE_HELP_TEXT) : nullptr;
  if (t && p->window && p->window->gc) {
    // The text element is built without any text; its wrapped lines are painted here, over the
    // space that guide_show_help reserved.
    guide_draw_lines(p->window->gc, t, s->help.wrapped, kHelpFont, 0);
    vgi_invalidate(p->window->gc, t->rect);
  }
  return HANDLER_GO_ON;
}

std::vector<std::string> wrap_lines(const std::string& text, int font, int width) {
  std::vector<std::string> out;
  // The wrapped text is longer than the source by its added line breaks, so the buffer has a
  // quarter more and 50 bytes on top: 200 characters get 300.
  std::string buffer(text.size() + 50 + text.size() / 4, '\0');
  vgi_wrap_request r{buffer.data(), static_cast<int>(buffer.size()), text.c_str(), font, 0, 0.0f,
                     static_cast<double>(width)};
  vgi_wrap_text(&r);
  std::string wrapped = buffer.c_str();
  size_t start = 0;
  // Keeps empty lines inside the text but adds none for a break at the end: "a", two breaks and
  // "b" give three lines, while "a" and one break give one.
  while (start <= wrapped.size()) {
    size_t nl = wrapped.find('\n', start);
    if (nl == std::string::npos) {
      if (start < wrapped.size()) out.push_back(wrapped.substr(start));
      break;
    }
    out.push_back(wrapped.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

}  // namespace

// ---- services ----

void GuideServices::mAssignToButton(int button, int32_t code) {
  // The default assigns only the first button; a request for button 2 or 3 is ignored.
  if (button == 1) app_commands().mAssignMouseCommand(code);
}

int32_t GuideServices::mButtonCode(int button) {
  CommandServices::MouseButtonRow row{};
  return app_commands().mMouseButton(button, &row) ? row.code : 0;
}

Gvrwin* GuideServices::mActiveDocumentWindow() {
  Gvrwin* w = gfx_active_document_window();
  // The program's own window is no document, so commands started from it get null instead of a
  // window.
  return w == skel_program_window() ? nullptr : w;
}

int GuideServices::mShowOverlayToolGuide(const GuideDesc* guide, int32_t code) {
  return showOverlayToolGuide(guide, code) ? 0 : -1;
}

std::string GuideServices::mPrintRequest(const char* title) {
  std::string chosen;
  // Falls back in steps: the printer the user chose, then the system's default printer, then
  // printing to PDF. The result therefore names a printer even if the choice was not made.
  if (app_reports().mChoosePrinter(title, &chosen)) return chosen;
  for (const plat::PrinterInfo& p : plat::listPrinters())
    if (p.isDefault) return p.name;
  return plat::kPdfPrinterName;
}

bool GuideServices::mShowTextReport(const char* title, const std::string& text, int font) {
  return app_reports().mShowTextReport(title, text, font);
}

std::string GuideServices::mInstallDirectory() {
  std::string fixed = app_shell().mFixedParameterDir();
  if (!fixed.empty()) return fixed;
  // The build installs the guide beside the program.
  std::error_code ec;
  // The error code form does not throw, and a failed lookup gives an empty directory name.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : program.parent_path().string();
}

GuideServices& guide_services() { return g_guides.services.get(); }
void guide_set_services(GuideServices* services) { g_guides.services.set(services); }

// ---- the guides ----

const GuideDesc* guide_for_code(int32_t code) {
  // Null for a code that opens no guide, which callers also use as the test for whether a button
  // is a guide opener.
  for (size_t i = 0; i < std::size(kGuideCodes); ++i)
    if (kGuideCodes[i] == code) return &kGuides[i];
  return nullptr;
}

const GuideDesc* guide_quick_guide() { return guide_for_code(CMD_QUICK_GUIDE); }
const GuideDesc* guide_main_tools() { return guide_for_code(CMD_MAIN_TOOLS); }

const std::vector<const GuideDesc*>& guide_all() {
  static const std::vector<const GuideDesc*> all = [] {
    std::vector<const GuideDesc*> v;
    for (const GuideDesc& g : kGuides) v.push_back(&g);
    return v;
  }();
  return all;
}

// A state is kept after its guide closes, so finding one does not mean that the guide is open.
// Null means it was not shown since the table was last emptied.
GuideState* guide_state(const GuideDesc* guide) {
  for (auto& s : g_guides.states)
    if (s->desc == guide) return s.get();
  return nullptr;
}

pnl* guide_panel(const GuideDesc* guide) {
  GuideState* s = guide_state(guide);
  return s ? s->panel : nullptr;
}

// Returns how many guides were closed. It does not refresh the lights, so callers follow it with
// refresh_on_states.
int skel_close_guides_of_key(int32_t key) {
  int n = 0;
  for (auto& s : g_guides.states) {
    if (!is_open(s.get()) || s->key != key) continue;
    close_panel(s.get(), false);
    ++n;
  }
  return n;
}

// An open guide is not rebuilt: with toggle it is closed, without it is raised, and both count as
// success. The key is the command whose button and menu line show the guide as open.
int skel_show_guide(const GuideDesc* guide, int32_t key, bool toggle) {
  if (!guide) return -1;
  GuideState* s = guide_state(guide);
  if (is_open(s)) {
    if (toggle) {
      skel_close_guides_of_key(key);
      refresh_on_states();
    } else if (s->panel->window) {
      gvrwin_raise(s->panel->window);
    }
    return 0;
  }
  // Guides of one exclusive group replace each other. The others are closed before the new one is
  // placed, so their space counts as free.
  if (guide->flags & GUIDE_EXCLUSIVE) {
    for (auto& other : g_guides.states)
      if (other->desc != guide && is_open(other.get()) && (other->desc->flags & GUIDE_EXCLUSIVE) &&
          other->desc->group == guide->group)
        close_panel(other.get(), false);
  }
  if (!s) {
    if (g_guides.states.size() == g_guides.states.capacity()) g_guides.states.reserve(g_guides.states.size() + 10);
    g_guides.states.push_back(std::make_unique<GuideState>());
    s = g_guides.states.back().get();
    s->desc = guide;
    s->id = g_guides.next_id++;
  }
  // Set before the guide opens, as the refresh afterwards compares it with the buttons' codes. If
  // opening fails, the state stays in the table without a panel and counts as closed.
  s->key = key;
  if (open_panel(s, false) != 0) return -1;
  refresh_on_states();
  return 0;
}

int skel_open_guide(const GuideDesc* guide) { return skel_show_guide(guide, 0, false); }

// The panels hold pointers to their states, so they are all closed before the table is emptied.
// Remembered positions and chosen modes are lost with the states.
void skel_close_guides() {
  for (auto& s : g_guides.states) close_panel(s.get(), false);
  g_guides.states.clear();
  g_guides.states.shrink_to_fit();
}

void skel_guides_reset() {
  skel_close_guides();
  reset_module_state(g_guides);
}

// Brings the greyed look in line with the menus, without adding or removing buttons: a command
// that has become hidden leaves a guide only when its panel is next built.
void skel_update_guide_states() {
  for (auto& s : g_guides.states) {
    if (!is_open(s.get())) continue;
    for_each_command_pel(
        s->panel->root,
        [](pel* e, void*) {
          if (e->ident >= GUIDE_ID_LABEL && e->ident < GUIDE_ID_HELP) return;
          MenuItemDesc* item = skmenu_find_item(nullptr, static_cast<uint32_t>(e->code[0]));
          if (!item) return;
          if (item_state(item) == MENU_STATE_DISABLED) e->state |= PEL_DISABLED_BITS;
          else e->state &= ~PEL_DISABLED_BITS;
        },
        nullptr);
    // A list row's label runs its command as the button does, and is greyed
    // with it.
    for (int i = 0; i < s->desc->entry_count; ++i) {
      pel* label = pnl_find(s->panel, GUIDE_ID_LABEL + i);
      const MenuItemDesc* item = skmenu_find_item(nullptr, s->desc->entries[i].code);
      if (!label || !item) continue;
      if (item_state(item) == MENU_STATE_DISABLED) label->state |= PEL_DISABLED_BITS;
      else label->state &= ~PEL_DISABLED_BITS;
    }
    redraw_panel(s->panel);
  }
  refresh_on_states();
}

namespace {
// Sets the button of one command in each open guide that has it. The state is changed in either
// case, but the panel is drawn only when the look really differs and the caller wants it.
void set_button(int32_t funcode, bool on, bool redraw) {
  for (auto& s : g_guides.states) {
    if (!is_open(s.get())) continue;
    bool changed = false;
    struct Ctx {
      int32_t code;
      bool on;
      bool* changed;
    } ctx{funcode, on, &changed};
    for_each_command_pel(
        s->panel->root,
        [](pel* e, void* data) {
          auto* c = static_cast<Ctx*>(data);
          if (e->code[0] != c->code || (e->ident >= GUIDE_ID_LABEL && e->ident < GUIDE_ID_HELP)) return;
          // Off returns a guide opener or a tool to what it shows at rest:
          // a command that has just opened its guide leaves the button on.
          bool on = c->on || resting_on(e);
          if (on != ((e->state & PEL_ON) != 0)) *c->changed = true;
          set_on(e, on);
        },
        &ctx);
    if (changed && redraw) redraw_panel(s->panel);
  }
}
}  // namespace

void skel_set_guide_button(int32_t funcode, bool on) { set_button(funcode, on, true); }
// Changes the state without drawing, so the new look appears when the panel is next drawn.
void skel_set_guide_button_plain(int32_t funcode, bool on) { set_button(funcode, on, false); }

// Sorts a panel event by kind and then by ident range. 1 is returned where the panel was closed or
// replaced, 0 where the event was handled or ignored and this function left the panel in place.
int guide_control_event(GuideState* s, int32_t kind, int32_t ident, int button) {
  if (!s) return 0;
  if (kind == CE_QUIT) {
    close_panel(s, true);
    refresh_on_states();
    return 1;
  }
  if (kind == 12) {
    char text[128];
    std::snprintf(text, sizeof text, "Out of memory in '%s'", s->desc->name);
    app_commands().mAlert(ALERT_ERROR, text, nullptr, nullptr);
    return 0;
  }
  if (kind != CE_ACTION && kind != CE_RIGHT_PRESS) return 0;
  if (!is_open(s)) return 0;
  if (kind == CE_RIGHT_PRESS) button = 3;
  if (ident == GUIDE_ID_CLOSE) {
    close_panel(s, false);
    refresh_on_states();
    return 1;
  }
  if (ident == GUIDE_ID_MODE || ident == 21) {
    change_mode(s);
    return 1;
  }
  if (ident == GUIDE_ID_PRINT) {
    skel_print_quick_guide(s);
    return 0;
  }
  if (ident >= GUIDE_ID_LABEL && ident < GUIDE_ID_HELP) {
    int index = ident - GUIDE_ID_LABEL;
    if (index >= s->desc->entry_count) return 0;
    // The ident carries the entry's index: GUIDE_ID_LABEL + 4 is the label of entry 4, whose code
    // is also the ident of the button in that row.
    int32_t code = static_cast<int32_t>(s->desc->entries[index].code);
    pel* b = pnl_find(s->panel, code);
    set_on(pnl_find(s->panel, ident), false);
    if (b) {
      // Makes the button look pressed for one draw, although the press was on its label. The
      // toggle is then flipped by hand, because press_command expects a toggle button to arrive in
      // its new state.
      b->state |= PEL_PRESSED;
      redraw_panel(s->panel);
      b->state &= ~PEL_PRESSED;
      if (b->state & PEL_TOGGLE_LOOK) b->state ^= PEL_ON;
    }
    press_command(s, b, code, button);
    // The command's press may have closed this very guide, so it is tested again before drawing.
    if (is_open(s)) redraw_panel(s->panel);
    return 0;
  }
  if (ident >= GUIDE_ID_HELP && ident < GUIDE_ID_HELP + 100) {
    int index = ident - GUIDE_ID_HELP;
    set_on(pnl_find(s->panel, ident), false);
    if (index < s->desc->entry_count) guide_services().mShowHelpTopic(static_cast<int32_t>(s->desc->entries[index].code));
    redraw_panel(s->panel);
    return 0;
  }
  if (ident >= GUIDE_ID_NUMBER && ident < GUIDE_ID_LABEL) return 0;
  // Icon buttons and list buttons have their command code as ident. An element without a code,
  // such as a heading, is ignored.
  pel* b = pnl_find(s->panel, ident);
  if (!b || !b->code[0]) return 0;
  press_command(s, b, b->code[0], button);
  return 0;
}

// ---- help popup ----

void guide_close_help(GuideState* s) {
  if (!s || !s->help.panel) return;
  pnl* p = s->help.panel;
  // Cleared first, so an event during the close finds no popup to close again. The popup's text
  // and wrap width stay in the state for the next showing.
  s->help.panel = nullptr;
  if (p->window) p->window->mRemoveDrawHandler(help_draw, s);
  panel_close(p);
}

// Shows the help of one command in a popup beside the guide, replacing the popup that is open.
// Text comes from the guide entry, else from the menu item's guide text, else from its label.
// Returns -1 for code 0 or when the popup cannot open.
int guide_show_help(GuideState* s, int32_t code) {
  if (!s || !code) return -1;
  GuideHelpPopup& h = s->help;
  const GuideEntry* entry = entry_of(s->desc, code);
  MenuItemDesc* item = skmenu_find_item(nullptr, static_cast<uint32_t>(code));
  const char* title = entry && entry->title ? entry->title : item && item->label ? item->label : "Guide Help";
  str_ncopy(h.title, title, sizeof h.title);
  std::string text;
  if (entry && entry->help && *entry->help) text = entry->help;
  else if (item && item->guide_text && *item->guide_text) text = item->guide_text;
  else if (item && item->label) text = item->label;
  h.text = text;
  KeyBinding b{0, 0, code};
  h.quick_key[0] = 0;
  if (keysym_find_binding(&b) == 0)
    std::snprintf(h.quick_key, sizeof h.quick_key, "Quick Key: %s", keysym_keycap(&b));
  int icon = item ? icon_of(item) : 0;
  const IconImage* image = icon > 0 ? icon_image(icon) : nullptr;
  h.label_width = static_cast<int>(gfx_text_width(31, h.title) + 0.5) + (image ? image->width + 2 : 0);
  // A new command starts at the title's width, but at least 200. The same command shown again
  // keeps its width, so a popup the user widened to 300 stays at 300, while one narrowed below 200
  // is widened again.
  if (h.ident != code || h.wrap_width < 200) h.wrap_width = std::max(200, h.label_width);
  h.ident = code;
  h.wrapped = wrap_lines(h.text, kHelpFont, h.wrap_width);
  h.step_count = 0;
  for (int i = 0; i < s->desc->entry_count; ++i)
    if (s->desc->entries[i].flags & GUIDE_STEP) ++h.step_count;

  // The popup is rebuilt for each command; its place follows the guide.
  Imgbox old{};
  bool had = h.panel && h.panel->window && h.panel->window->win;
  // The old popup's place is read before it is closed, for use when the guide's own window offers
  // none.
  if (had) old = h.panel->window->win->outer_screen_box;
  guide_close_help(s);

  std::vector<panel_desc_row> rows = {
      {GUIDE_HELP_TITLE, PD_TYPE, 10, nullptr}, {PD_SAME, PD_TEXT, 0, h.title},
      {PD_SAME, PD_ICON, icon, nullptr},        {PD_SAME, PD_FONT, 31, nullptr},
      {GUIDE_HELP_TEXT, PD_TYPE, 7, nullptr},
  };
  if (h.quick_key[0]) {
    rows.push_back({GUIDE_HELP_KEY, PD_TYPE, 10, nullptr});
    rows.push_back({PD_SAME, PD_TEXT, 0, h.quick_key});
  }
  pnl* p = pnl_new();
  build_panel(p, rows);
  if (pel* t = pnl_find(p, GUIDE_HELP_TEXT)) {
    t->width = h.wrap_width + 2 * kHelpMargin;
    // Five lines in a font 14 pixels high need 5 * 14 + 2 * 4 = 78 pixels.
    t->height = static_cast<int>(h.wrapped.size()) * gfx_font_height(kHelpFont) + 2 * kHelpMargin;
    t->state &= ~PEL_TAKES_INPUT;
  }
  panel_set_title(p, "Guide Help");
  // Entered before opening, as open_panel does for guides, so that events during the opening find
  // the popup. The failure path clears it again.
  h.panel = p;
  if (panel_open(p, help_sync, s, PNL_OPEN_MODELESS) != 0) {
    h.panel = nullptr;
    pnl_free(p);
    return -1;
  }
  p->window->mAddDrawHandler(help_draw, s, 0);
  int w, ht;
  outer_size(p->window, &w, &ht);
  Imgbox box{};
  if (is_open(s) && s->panel->window && s->panel->window->win) {
    const Imgbox& g = s->panel->window->win->outer_screen_box;
    int top = g.last.y;
    // Lines the popup's top up with the command's button when the guide has one. The element's box
    // is relative to the client area, so the area's bottom edge is added to get a screen position.
    if (pel* e = pnl_find(s->panel, code))
      top = s->panel->window->win->screen_box.first.y + e->rect.last.y;
    PlacementDesc d{};
    d.mClear();
    // The popup goes to the side with more room: right of a guide whose middle lies in the left
    // half of the screen, otherwise left of it, with 2 pixels between.
    if ((g.first.x + g.last.x) / 2 < screen_width() / 2)
      place_at_point(&d, nullptr, g.last.x + 2, top, ALIGN_LEFT | ALIGN_TOP);
    else
      place_at_point(&d, nullptr, g.first.x - 2, top, ALIGN_RIGHT | ALIGN_TOP);
    box = placed(d, w, ht);
  } else if (had) {
    // Keeps the upper left corner of the old popup, since the new text may need another height.
    box = {{old.first.x, old.last.y - ht + 1}, {old.first.x + w - 1, old.last.y}};
  }
  // The box is still empty when neither case applied, and the popup then stays where panel_open
  // put it.
  if (box.last.x > box.first.x) set_outer_box(p->window, box);
  skel_expose_all(p->window);
  return 0;
}

// ---- menu states and commands ----

uint32_t skel_guide_menu_state(uint32_t funcode) {
  const GuideDesc* g = guide_for_code(static_cast<int32_t>(funcode));
  return g && is_open(guide_state(g)) ? MENU_STATE_MARKED : MENU_STATE_ENABLED;
}

int skel_cmd_show_guide(CommandRecord* record) {
  if (!record) return -1;
  const GuideDesc* g = guide_for_code(record->code);
  if (!g) return -1;
  // This guide is left to the service, which decides how it is shown; the others toggle, so a
  // second use of the command closes them.
  if (record->code == CMD_SPOT_BOUNDARY_TOOLS) return guide_services().mShowOverlayToolGuide(g, record->code);
  return skel_show_guide(g, record->code, true);
}

void skel_install_guide_commands() {
  for (int32_t code : kGuideCodes) {
    int i = fun_table_index(code);
    // The lookup gives out const rows, so a cast is needed to set the handler. Codes without a row
    // in the function table are skipped.
    if (i >= 0) const_cast<FunctionTableEntry*>(fun_table_find(code))->handler = &skel_cmd_show_guide;
  }
  if (fun_table_index(CMD_KEYBOARD_LAYOUT) >= 0)
    const_cast<FunctionTableEntry*>(fun_table_find(CMD_KEYBOARD_LAYOUT))->handler = &skel_cmd_keyboard_layout;
}

// Draws wrapped lines from index first downwards until the element is full. A negative first
// counts as 0, which also keeps it from turning into a huge unsigned index.
void guide_draw_lines(vgc* g, const pel* e, const std::vector<std::string>& lines, int font, int first) {
  if (!g || !e) return;
  vgi_set_font(g, font, 0, 0.0f);
  vgi_set_color_spec(g, e->color[PEL_COLOR_TEXT]);
  int line_h = g->font.height > 0 ? g->font.height : gfx_font_height(font);
  // The first baseline leaves the margin above the tallest letters: with a top edge at 199, a
  // margin of 4 and an ascent of 10 it is 186, so the letters reach up to 195. Later lines go down
  // by one line height.
  int y = e->rect.last.y - kHelpMargin - g->font.ascent + 1;
  Imgbox clip = e->rect;
  vgi_set_clip(g, &clip);
  for (size_t i = static_cast<size_t>(std::max(first, 0)); i < lines.size(); ++i) {
    // Stops at the first line whose descenders would fall below the element, so no line is cut at
    // the bottom.
    if (y - g->font.descent < e->rect.first.y) break;
    vgi_text(g, e->rect.first.x + kHelpMargin, y, lines[i].c_str());
    y -= line_h;
  }
  // Reached after an early stop too, so the clip set for this element does not stay on for later
  // drawing.
  vgi_set_clip(g, nullptr);
}
