// The menu tree of the program: the hidden menus of definitions (the command
// vocabulary), then the visible menu bar of reference items.
// skmenu_main_bar is declared in window/skmenu/skmenu.h.
#include <iterator>

#include "window/menus/guide_panels.h"
#include "window/skmenu/menu_rules.h"
#include "window/skmenu/skmenu.h"

namespace {

// Builds a row of the command vocabulary. The last two parameters are easy to swap: guide comes
// before help here, while in the row help is the second field and guide the ninth. def(1, 126,
// "About Gelvara", 'A', nullptr, "", "version") thus has an empty guide and the help "version". A
// null rule puts no condition on the command.
MenuItemDesc def(uint32_t kind, uint32_t code, const char* label, uint32_t mnemonic,
                 skmenu_state_fn rule, const char* guide = "", const char* help = "") {
  // The values go in by position, here and in the helpers below. A field inserted into
  // MenuItemDesc would shift those after it, and the neighbouring nulls and zeros may let the
  // mistake compile.
  return MenuItemDesc{label, help, kind, rule, code, nullptr, nullptr, 0, guide, mnemonic, 0, 0};
}

// Builds a row that names a command by its code alone. Label, help, guide and mnemonic stay empty
// because the def() row with the same code holds them, so a new code needs that row as well. A
// rule given here belongs to this one appearance.
MenuItemDesc ref(uint32_t code, skmenu_state_fn rule = nullptr) {
  return MenuItemDesc{nullptr, "", MENU_REFERENCE, rule, code, nullptr, nullptr, 0, "", 0, 0, 0};
}

// Give a separator the rule of the group it introduces when that group can be hidden, so that both
// go away together and no stray line is left.
MenuItemDesc sep(skmenu_state_fn rule = nullptr) {
  return MenuItemDesc{nullptr, "", MENU_SPACER, rule, 0, nullptr, nullptr, 0, "", 0, 0, 0};
}

// Builds a row that opens another menu. It keeps the address, so the MenuDesc must be declared
// above the row, and the file therefore runs from the innermost menus out to g_main_bar. The flags
// are ORed into the kind beside MENU_POP_MENU.
MenuItemDesc sub(const char* label, MenuDesc* menu, uint32_t mnemonic, skmenu_state_fn rule,
                 uint32_t flags = 0) {
  return MenuItemDesc{label, "", MENU_POP_MENU | flags, rule, 0, menu, nullptr, 0, "", mnemonic,
                      0, 0};
}

// Wraps an array of rows in a MenuDesc. The array is taken by reference, so N is deduced and the
// stored count follows the rows: g_menu_2_items with two rows gives 2. The banks in this file run
// from 0 to 59 and each is used once; a new menu takes a free number.
template <size_t N>
MenuDesc menu(MenuItemDesc (&items)[N], int32_t bank, const char* title = nullptr) {
  // Stores a pointer to the rows and copies none of them, so the array must live as long as the
  // menu; here both are file-level objects.
  return MenuDesc{title, static_cast<int32_t>(N), items, bank, -1, -1, nullptr, nullptr, nullptr};
}

// Two rules make rows come and go here: 106 and 316 show in the menu-panel mode, 330 and 331 in
// the developer mode. 329 and 332 need a document, while 134 also accepts a panel under the
// pointer.
MenuItemDesc g_defs_0[] = {
    def(1, 106, "Configure Mouse", 0, rule_menu_panel),
    def(1, 126, "About Gelvara", 'A', nullptr, "", "version"),
    def(1, 133, "Deassign Mouse", 0, nullptr),
    def(1, 134, "Close", 0, rule_close_panel),
    def(1, 135, "Page Setup...", 'S', nullptr),
    def(1, 300, "Help Contents and Index", 'H', nullptr),
    def(1, 303, "Keyboard Layout", 'K', nullptr),
    def(1, 307, "Preferences...", 'P', nullptr),
    def(1, 316, "Mouse...", 'M', rule_menu_panel),
    def(1, 317, "Colors...", 'C', nullptr),
    def(4, 329, "Image Report...", 'R', rule_document),
    def(1, 330, "Font Browser", 'B', rule_verbose),
    def(1, 331, "Fonts", 'F', rule_verbose),
    def(4, 332, "Image Info...", 'I', rule_document),
    def(1, 333, "Image Colors...", 'C', nullptr),
};

// Definition menu n takes bank n + 1: g_defs_0 has bank 1 and g_defs_20 has bank 21. Bank 0
// belongs to the main bar.
MenuDesc g_defs_0_menu = menu(g_defs_0, 1);

// Rows with MENU_HIDDEN in their kind, such as 1526 and 1582, stay defined under their codes but
// are flagged as not for display. Displaying or plotting DSNs and SSPs needs an experiment in the
// current window; the sentences on 1548 and 1549 are the guide, not the help.
MenuItemDesc g_defs_1[] = {
    def(8, 1513, "Transfer Annotations...", 0, skmenu_experiment_state),
    def(8, 1517, "Assign DSN Grid", 0, skmenu_experiment_state),
    def(8, 1519, "Plot DSN Grid", 0, skmenu_experiment_state),
    def(8, 1520, "Plot DSN Grid Counts", 0, skmenu_experiment_state),
    def(1, 1521, "Transfer DSNs...", 0, nullptr),
    def(2, 1525, "Quantity Table", 0, nullptr),
    def(1 | MENU_HIDDEN, 1526, "Show Spot Attributes", 0, nullptr),
    def(1 | MENU_HIDDEN, 1527, "Spot Attributes Properties", 0, nullptr),
    def(8, 1530, "Display SSPs", 0, skmenu_experiment_state),
    def(8, 1531, "Plot SSP Grid", 0, skmenu_experiment_state),
    def(1, 1532, "Transfer SSPs...", 0, nullptr),
    def(2, 1544, "Enter MrpI Data", 0, nullptr),
    def(2, 1545, "Remove MrpI Data", 0, nullptr),
    def(8, 1546, "Plot MrpI Grid", 0, nullptr),
    def(8, 1547, "Display MrpI Data", 0, nullptr),
    def(1, 1548, "Transfer MrpIs...", 0, nullptr, "Transfer Mr,pI data from one Experiment to another"),
    def(8, 1549, "Find Spot", 0, skmenu_experiment_state, "Find spot based on SSP number."),
    def(8, 1554, "Display DSNs", 0, skmenu_experiment_state),
    def(8, 1557, "Export Annotations...", 0, skmenu_experiment_state),
    def(8, 1570, "Annotation Manager...", 'A', skmenu_experiment_state),
    def(2, 1571, "Annotation Select Tool", 'S', nullptr),
    def(2, 1573, "Browse annotations...", 'B', nullptr),
    def(2, 1574, "Find File For...", 'F', nullptr),
    def(2, 1575, "Open Ambrova...", 0, nullptr),
    def(2, 1578, "Annotate Spot...", 0, nullptr),
    def(8, 1579, "Import Annotations...", 0, skmenu_experiment_state),
    def(8, 1580, "Create Annotation from Set", 'C', skmenu_experiment_state),
    def(8, 1581, "Analysis Set Manager...", 0, skmenu_experiment_state),
    def(2 | MENU_HIDDEN, 1582, "Add Spot To Set", 0, nullptr),
    def(2 | MENU_HIDDEN, 1583, "Remove Spot From Set", 0, nullptr),
    def(1 | MENU_HIDDEN, 1584, "Draw Analysis Sets", 0, nullptr),
    def(1 | MENU_HIDDEN, 1585, "Analysis Sets Properties", 0, nullptr),
    def(1, 1590, "Excision Manager...", 0, nullptr),
    def(2, 1592, "Position data area", 0, nullptr),
    def(1, 1594, "Analysis Set Excision...", 'A', nullptr),
    def(2, 1595, "Set Excision Bounds", 0, nullptr),
};

MenuDesc g_defs_1_menu = menu(g_defs_1, 2);

// Archiving, 1700, needs an experiment in the current window. Restoring, 1701, is the one row
// without a rule, so it does not wait for one.
MenuItemDesc g_defs_2[] = {
    def(8, 1607, "Synchronize with Ambrova...", 0, skmenu_experiment_state,
        "Send/receive identification information to/from Ambrova."),
    def(8, 1608, "Synchronization Log...", 0, skmenu_experiment_state, "View the Ambrova synchronization log."),
    def(8, 1620, "Import Sample/Attributes (Text)", 0, skmenu_experiment_state),
    def(8, 1621, "Import Sample/Attributes (Experiment)", 0, skmenu_experiment_state),
    def(8, 1630, "Cluster By Response...", 0, skmenu_experiment_state, "Cluster spots by protein response."),
    def(8, 1700, "Archive Experiment...", 0, skmenu_experiment_state),
    def(1, 1701, "Restore Experiment...", 0, nullptr),
};

MenuDesc g_defs_2_menu = menu(g_defs_2, 3);

// Saving and recalling pair up by an offset of 4: slot 1 is 2027 and 2031, slot 4 is 2030 and
// 2034. These eight rows are hidden outside the menu-panel mode; the three view commands follow
// the document rule.
MenuItemDesc g_defs_3[] = {
    def(1, 2027, "Save Assignments - 1", 0, rule_menu_panel),
    def(1, 2028, "Save Assignments - 2", 0, rule_menu_panel),
    def(1, 2029, "Save Assignments - 3", 0, rule_menu_panel),
    def(1, 2030, "Save Assignments - 4", 0, rule_menu_panel),
    def(1, 2031, "Recall Assignments - 1", 0, rule_menu_panel),
    def(1, 2032, "Recall Assignments - 2", 0, rule_menu_panel),
    def(1, 2033, "Recall Assignments - 3", 0, rule_menu_panel),
    def(1, 2034, "Recall Assignments - 4", 0, rule_menu_panel),
    def(2, 2039, "Zoom Box", 'Z', rule_document),
    def(4, 2041, "View Entire Image", 'E', rule_document),
    def(8, 2042, "All Entire Images", 0, rule_document),
};

MenuDesc g_defs_3_menu = menu(g_defs_3, 4);

// The codes follow a grid. For one image a position is 2063 + 3 * row + column, counting rows from
// the bottom and columns from the left: Middle is 2063 + 3 + 1 = 2067 and Upper Right 2063 + 6 + 2
// = 2071. The "All" version lies 9 higher, so All Middle is 2076. Pans run left, right, up, down
// from 2089, with their "All" versions 4 higher: 2091 pairs with 2095.
MenuItemDesc g_defs_4[] = {
    def(2, 2050, "Zoom In", 'I', rule_document),
    def(2, 2051, "All Zoom In", 0, rule_document),
    def(2, 2052, "Zoom Out", 'O', rule_document),
    def(2, 2053, "All Zoom Out", 0, rule_document),
    def(2, 2056, "At Cursor", 0, rule_document),
    def(4, 2058, "Refresh", 0, rule_document),
    def(8, 2059, "Refresh All", 0, rule_document),
    def(2, 2061, "All Same", 0, rule_document),
    def(2, 2062, "All At Cursor", 0, rule_document),
    def(4, 2063, "Lower Left", 0, rule_document),
    def(4, 2064, "Lower Middle", 0, rule_document),
    def(4, 2065, "Lower Right", 0, rule_document),
    def(4, 2066, "Middle Left", 0, rule_document),
    def(4, 2067, "Middle", 0, rule_document),
    def(4, 2068, "Middle Right", 0, rule_document),
    def(4, 2069, "Upper Left", 0, rule_document),
    def(4, 2070, "Upper Middle", 0, rule_document),
    def(4, 2071, "Upper Right", 0, rule_document),
    def(8, 2072, "All Lower Left", 0, rule_document),
    def(8, 2073, "All Lower Middle", 0, rule_document),
    def(8, 2074, "All Lower Right", 0, rule_document),
    def(8, 2075, "All Middle Left", 0, rule_document),
    def(8, 2076, "All Middle", 0, rule_document),
    def(8, 2077, "All Middle Right", 0, rule_document),
    def(8, 2078, "All Upper Left", 0, rule_document),
    def(8, 2079, "All Upper Middle", 0, rule_document),
    def(8, 2080, "All Upper Right", 0, rule_document),
    def(4, 2089, "Pan Left", 0, rule_document),
    def(4, 2090, "Pan Right", 0, rule_document),
    def(4, 2091, "Pan Up", 0, rule_document),
    def(4, 2092, "Pan Down", 0, rule_document),
    def(8, 2093, "All Pan Left", 0, rule_document),
    def(8, 2094, "All Pan Right", 0, rule_document),
    def(8, 2095, "All Pan Up", 0, rule_document),
    def(8, 2096, "All Pan Down", 0, rule_document),
    def(4, 2097, "Location in Gel", 0, rule_document, "", "showlocgel"),
};

MenuDesc g_defs_4_menu = menu(g_defs_4, 5);

// Each row uses rule_document(), so a state from the current window's own hook overrides the
// document test for these commands.
MenuItemDesc g_defs_5[] = {
    def(4, 2100, "Hide Overlays", 'H', rule_document),
    def(8, 2101, "Hide All Overlays", 0, rule_document),
    def(4, 2106, "Undo Zoom/Move", 0, rule_document),
    def(8, 2107, "All Undo Zoom/Move", 0, rule_document),
    def(2, 2116, "Grab", 'G', rule_document),
    def(4, 2118, "Print Image...", 'P', rule_document),
    def(4, 2124, "Print Settings...", 'S', rule_document),
};

MenuDesc g_defs_5_menu = menu(g_defs_5, 6);

// The measuring rows differ in the image they accept. 2133 and 2134 follow the document rule;
// 2136, 2137 and 2139 need a scan or a filtered image of any subtype; 2138 takes a scan or a
// filtered image of subtype 1.
MenuItemDesc g_defs_6[] = {
    def(2, 2133, "Density at Cursor", 'C', rule_document, "", "denatcurs"),
    def(2, 2134, "Plot Cross-section", 'C', rule_document, "", "plotcrossect"),
    def(4, 2136, "Plot Density Distribution", 'D', rule_boundary_image, "", "densdist"),
    def(2, 2137, "Plot Vertical Trace", 'V', rule_boundary_image, "", "plotvertrace"),
    def(2, 2138, "Plot Bkgd Trace", 0, rule_filter_image),
    def(2, 2139, "Density in Box", 'B', rule_boundary_image, "", "deninbox"),
    def(1, 2143, "Auto Transform Setup...", 0, rule_document),
    def(1, 2144, "Auto Transform 1", 0, rule_document),
    def(1, 2145, "Auto Transform 2", 0, rule_document),
    def(1, 2146, "Auto Transform 3", 0, rule_document),
    def(4, 2147, "Transform...", 'T', rule_document),
    def(1, 2148, "Tile", 'T', rule_document),
    def(1, 2149, "Tile Horizontal", 'H', rule_document),
    def(1, 2150, "Tile Vertical", 'V', rule_document),
    def(1, 2151, "Imitate Zoom", 'I', rule_document),
    def(1, 2155, "Image Stack Tool", 'S', rule_document),
    def(2, 2157, "3D Viewer", 0, rule_document),
};

MenuDesc g_defs_6_menu = menu(g_defs_6, 7);

// 3019 and 3020 share a label but are separate commands; the Spot menu refers to 3019. Codes 3008
// and 3011 are absent because g_menu_13_items defines them itself, so look there too before giving
// a number to a new row.
MenuItemDesc g_defs_7[] = {
    def(4, 3000, "Line Analysis", 0, rule_verbose),
    def(4, 3002, "Line Analysis/Plot", 0, rule_verbose),
    def(4, 3005, "Chain Analysis", 0, rule_verbose),
    def(4, 3015, "List Spotlaps", 0, rule_verbose),
    def(2, 3018, "Remove spot", 0, nullptr),
    def(2, 3019, "Add spot", 0, nullptr, "Add a spot at cursor.", ""),
    def(2, 3020, "Add spot", 0, nullptr),
    def(4, 3025, "Quantify Edited Spots", 0, nullptr),
    def(4, 3026, "Spot Limits", 0, rule_verbose),
    def(1, 3041, "Detect Faint Spot", 'F', rule_document, "Click on a faint spot.", ""),
    def(1, 3042, "Detect Small Spot", 'F', rule_document),
    def(1, 3043, "Detect Large Spot", 'L', rule_document),
    def(1, 3044, "Background Region", 'B', rule_document),
    def(4, 3140, "Detection Test Panel...", 0, rule_verbose),
    def(1, 3141, "Reproducibility Test...", 0, rule_verbose),
    def(1, 3142, "Synthetic Gel Generator...", 0, rule_verbose),
    def(1, 3143, "Synthetic Gel Evaluation...", 0, rule_verbose),
};

MenuDesc g_defs_7_menu = menu(g_defs_7, 8);

// Quantity and quality commands come in pairs: 3523 and 3524 mark, 3570 and 3571 cancel, 3580 and
// 3581 restore, 3600 and 3610 define the set. Apart from 3560, a developer row, none has a rule.
MenuItemDesc g_defs_8[] = {
    def(8, 3502, "Show Crosshairs", 0, nullptr),
    def(1 | MENU_HIDDEN, 3503, "Crosshairs Properties", 0, nullptr),
    def(8, 3512, "Show Ellipses", 0, nullptr),
    def(1 | MENU_HIDDEN, 3513, "Ellipses Properties", 0, nullptr),
    def(4, 3521, "Cancelled Spots", 'a', nullptr),
    def(4, 3522, "Faint Spots", 'F', nullptr),
    def(4, 3523, "Mark Low Quan. Spots", 0, nullptr),
    def(4, 3524, "Mark Low Qual. Spots", 0, nullptr),
    def(4, 3526, "Saturated Spots", 'S', nullptr),
    def(4, 3530, "Combined Spots", 'o', nullptr),
    def(8, 3541, "Show Quantity", 0, nullptr),
    def(8, 3551, "Show Quality", 0, nullptr),
    def(2, 3560, "Spot Details", 0, rule_verbose),
    def(2, 3561, "Spot Parameters", 0, nullptr),
    def(2, 3562, "Spot Filter", 0, nullptr),
    def(2, 3570, "Cancel Low Quan. Spots", 0, nullptr),
    def(2, 3571, "Cancel Low Qual. Spots", 0, nullptr),
    def(2, 3580, "Restore Low Quan. Spots", 0, nullptr),
    def(2, 3581, "Restore Low Qual. Spots", 0, nullptr),
    def(4, 3600, "Define Low Quan. Set", 0, nullptr),
    def(4, 3610, "Define Low Qual. Set", 0, nullptr),
};

MenuDesc g_defs_8_menu = menu(g_defs_8, 9);

// Smoothing and background rows accept a scan or a filtered image of subtype 1, so such an image
// can be filtered again. Flips and rotations accept a scan alone and are disabled for it, except
// in the menu-panel mode.
MenuItemDesc g_defs_9[] = {
    def(4, 4003, "Smooth (Averaging)", 0, rule_filter_image),
    def(4, 4004, "Smooth (Median)", 0, rule_filter_image),
    def(4, 4008, "Subtract Bkgd (Cruciform)", 0, rule_filter_image),
    def(4, 4010, "Normalize Bkgd", 0, rule_filter_image),
    def(4, 4012, "Subtract Bkgd (Vert. Disk)", 0, rule_filter_image),
    def(4, 4014, "Subtract Bkgd (Horiz. Disk)", 0, rule_filter_image),
    def(4, 4030, "Horizontal Flip", 'H', rule_scan_image),
    def(4, 4031, "Vertical Flip", 'V', rule_scan_image),
    def(4, 4032, "Rotate 180", 0, rule_scan_image),
    def(4, 4035, "Rotate 90 Left", 0, rule_scan_image),
    def(4, 4036, "Rotate 90 Right", 0, rule_scan_image),
};

MenuDesc g_defs_9_menu = menu(g_defs_9, 10);

// Defining an area or loading settings needs a scan, while moving, placing, performing and saving
// need the crop handler and a window of type 7 or 10. The separator is hidden unless
// APP_CROP_DEFINITIONS is set in the mode word.
MenuItemDesc g_defs_10[] = {
    def(2, 4040, "Define Crop Area", 0, rule_scan_image),
    def(2, 4041, "Define Calstrip Area", 0, rule_scan_image),
    def(2, 4042, "Move Crop Area", 0, rule_crop_marker),
    def(2, 4043, "Move Calstrip Area", 0, rule_crop_marker),
    def(2, 4044, "Place Crosshair", 0, rule_crop_marker),
    def(4, 4045, "Perform Crop", 0, rule_crop_marker),
    sep(rule_crop_definitions),
    def(4, 4048, "Load Crop Settings", 0, rule_scan_image),
    def(1, 4049, "Delete Crop Settings", 0, nullptr),
    def(4, 4050, "Save Crop Settings", 0, rule_crop_marker),
    def(4, 4060, "Reduce File Size...", 'd', rule_scan_image),
    def(4, 4070, "Fourier Smooth", 0, rule_verbose),
    def(4, 4071, "Smooth (Fourier)", 0, rule_filter_image),
    def(4, 4080, "Invert Data...", 'I', rule_scan_image),
    def(2, 4090, "Custom Rotation", 0, rule_scan_image),
    def(2, 4092, "Crop", 'C', rule_scan_image),
};

MenuDesc g_defs_10_menu = menu(g_defs_10, 11);

// The filters and background subtractions share rule_filter_image(), except 4133, which is a
// developer row like 4163. 4136 and 4138 are flagged hidden in their kind, apart from what the
// rule answers.
MenuItemDesc g_defs_11[] = {
    def(4, 4125, "Weighted Mean...", 0, rule_filter_image),
    def(4, 4126, "Out of Range Pixel...", 0, rule_filter_image),
    def(4, 4127, "Median...", 0, rule_filter_image),
    def(4, 4128, "Maximum...", 0, rule_filter_image),
    def(4, 4129, "Minimum...", 0, rule_filter_image),
    def(4, 4130, "MidValue...", 0, rule_filter_image),
    def(4, 4131, "PowerMean...", 0, rule_filter_image),
    def(4, 4132, "ContraMean...", 0, rule_filter_image),
    def(4, 4133, "Imager 1x3 Smooth", 0, rule_verbose),
    def(4, 4134, "Filter Wizard...", 'W', rule_filter_image),
    def(4, 4135, "Background Wizard...", 'W', rule_filter_image),
    def(2 | MENU_HIDDEN, 4136, "Bkgd Subt Box", 0, rule_filter_image),
    def(2 | MENU_HIDDEN, 4138, "Bkgd Subt Plot", 0, rule_filter_image),
    def(4, 4139, "Subtract Bkgd (Floating Ball)", 0, rule_filter_image),
    def(4, 4140, "Subtract Bkgd (Roller Ball)", 0, rule_filter_image),
    def(4, 4141, "Subtract Bkgd (Quick Roller)", 0, rule_filter_image),
    def(4, 4142, "Subtract Bkgd (Rank Lowering)", 0, rule_filter_image),
    def(4, 4143, "Subtract Bkgd (Distr. Tail)", 0, rule_filter_image),
    def(4, 4144, "Subtract Bkgd (Bi-Disk)", 0, rule_filter_image),
    def(4, 4154, "Adaptive...", 0, rule_filter_image),
    def(4, 4160, "Ruby", 0, rule_filter_image),
    def(4, 4163, "Warp Image...", 0, rule_verbose),
    def(2, 4170, "Set data area...", 0, rule_document),
};

MenuDesc g_defs_11_menu = menu(g_defs_11, 12);

// In this table the rows of kind 8 carry the experiment rule and the rows of kinds 2 and 4 carry
// none, so without an experiment in front just the former are disabled.
MenuItemDesc g_defs_12[] = {
    def(8, 4500, "Auto-Add Spots to Master...", 0, skmenu_experiment_state),
    def(8, 4501, "Combine Overlapping Gels...", 0, skmenu_experiment_state),
    def(2, 4503, "Add Spot to Master", 0, nullptr),
    def(2, 4504, "Remove Added Spot", 0, nullptr),
    def(4, 4505, "Mark Added Spots", 0, nullptr),
    def(4, 4510, "Auto Match Gel", 0, nullptr),
    def(4, 4511, "Classic Match Gel", 0, nullptr),
    def(4, 4512, "Extend Match Gel", 0, nullptr),
    def(4, 4513, "Neighbor Match Gel", 0, nullptr),
    def(4, 4514, "Propagate Match Gel", 0, nullptr),
    def(4, 4515, "Colony (two-point) Match", 0, nullptr),
    def(8, 4521, "Classic Match All Gels", 'A', skmenu_experiment_state),
    def(8, 4522, "Extend Match All", 0, skmenu_experiment_state),
    def(8, 4523, "Crossmatch All", 0, skmenu_experiment_state),
    def(8, 4524, "Full Match All", 0, skmenu_experiment_state),
    def(8, 4530, "Automated Matching...", 0, skmenu_experiment_state),
    def(2, 4540, "Manual Match", 0, nullptr),
    def(2, 4541, "Landmark", 0, nullptr),
    def(2, 4543, "Show Match", 0, nullptr),
    def(2, 4550, "Cancel Unmatched Spots", 0, nullptr),
    def(8, 4551, "Remove Unmatched Spots", 0, skmenu_experiment_state),
    def(2, 4560, "Global Combine", 0, nullptr),
    def(2, 4570, "Global Un-Combine", 0, nullptr),
    def(4, 4580, "Graph Erratic Responses", 0, nullptr),
    def(4, 4581, "Graph Partial Matches", 0, nullptr),
    def(4, 4590, "Mark Erratic Responses", 0, nullptr),
    def(4, 4591, "Mark Partial Matches", 0, nullptr),
};

MenuDesc g_defs_12_menu = menu(g_defs_12, 13);

// Holds counterparts to the table above: unmatch 4630 to match 4540, 4631 to 4541, and restore
// 4611 to remove 4551. The hidden property rows 4663 and 4741 stand one above their display
// commands.
MenuItemDesc g_defs_13[] = {
    def(4, 4610, "Remove All Matches", 0, nullptr),
    def(2, 4611, "Restore Unmatched Spots", 0, nullptr),
    def(4, 4620, "Remove Auto Matches", 0, nullptr),
    def(2, 4630, "Manual Unmatch", 0, nullptr),
    def(2, 4631, "Unlandmark", 0, nullptr),
    def(2, 4640, "Cancel", 0, nullptr),
    def(2, 4641, "Restore", 0, nullptr),
    def(2, 4650, "Combine", 0, nullptr),
    def(2, 4652, "Uncombine", 0, nullptr),
    def(8, 4662, "Show Symbols", 0, skmenu_experiment_state),
    def(1 | MENU_HIDDEN, 4663, "Match Symbols Properties", 0, nullptr),
    def(8, 4671, "Show Offsets", 0, skmenu_experiment_state),
    def(4, 4680, "Mark Landmarks", 0, nullptr),
    def(4, 4690, "Mark Unmatched Spots", 0, nullptr),
    def(8, 4710, "A-B Overlay...", 0, skmenu_experiment_state),
    def(2, 4720, "Match Comparison", 0, nullptr),
    def(8, 4730, "Show Cross Match Histogram", 0, skmenu_experiment_state),
    def(2, 4731, "Vessa Test...", 0, nullptr),
    def(8, 4740, "Show Distortion Mesh", 0, skmenu_experiment_state),
    def(1 | MENU_HIDDEN, 4741, "Set Distortion Mesh Properties", 0, nullptr),
};

MenuDesc g_defs_13_menu = menu(g_defs_13, 14);

// The first four rows have no rule, so creating or comparing experiments does not depend on the
// current window. 5100 needs an experiment, and the rows from 5506 on follow the document rule.
MenuItemDesc g_defs_14[] = {
    def(1, 5000, "New Experiment...", 0, nullptr, "Create a new experiment.", ""),
    def(1, 5001, "Compare Experiments...", 0, nullptr),
    def(1, 5002, "Configure Experiment...", 0, nullptr),
    def(1, 5003, "Batch Experiments...", 0, nullptr, "Create multiple experiments at once.", ""),
    def(8, 5100, "Experiment Summary...", 0, skmenu_experiment_state),
    def(8, 5506, "Configure Calstrip Windows", 0, rule_document),
    def(2, 5509, "Box Segment", 0, rule_document),
    def(2, 5510, "Remove Segment", 0, rule_document),
    def(4, 5511, "Plot Calib. Curve", 0, rule_document),
    def(4, 5513, "Display Segment Quan.", 0, rule_document),
    def(1, 5515, "Edit Calstrip Record...", 0, rule_document),
    def(4, 5516, "Edit Gel Record...", 0, rule_document),
    def(4, 5517, "Print Calib. Curve", 0, rule_document),
    def(2, 5518, "De/Activate Segment", 0, rule_document),
};

MenuDesc g_defs_14_menu = menu(g_defs_14, 15);

// The experiment rule covers these rows except four: 6040 and 6045 follow the document rule, and
// 6039 and 6046 have none.
MenuItemDesc g_defs_15[] = {
    def(8, 6001, "Normalize...", 'N', skmenu_experiment_state),
    def(2, 6002, "Column Graph", 0, skmenu_experiment_state),
    def(2, 6003, "Margin Graph", 0, skmenu_experiment_state),
    def(8, 6004, "Graph Retreat", 0, skmenu_experiment_state),
    def(8, 6005, "Graph Advance", 0, skmenu_experiment_state),
    def(2, 6006, "Pop-up Graph", 0, skmenu_experiment_state),
    def(8, 6021, "Basic Export Experiment...", 0, skmenu_experiment_state),
    def(8, 6022, "Export (Text) Experiment...", 0, skmenu_experiment_state),
    def(8, 6023, "Export (XML) Experiment...", 0, skmenu_experiment_state),
    def(8, 6034, "Spot Review...", 0, skmenu_experiment_state, "Review Spots."),
    def(8, 6036, "Scatter Plot...", 0, skmenu_experiment_state),
    def(1, 6039, "Configure Graphs...", 0, nullptr),
    def(8, 6040, "Image Stack...", 0, rule_document),
    def(8, 6041, "Group Consensus...", 0, skmenu_experiment_state, "Review Consensus in Replicate Groups."),
    def(1, 6045, "Multi-channel Viewer...", 'M', rule_document),
    def(2, 6046, "Warp Member...", 0, nullptr),
    def(8, 6047, "Pixel Based Normalization...", 0, skmenu_experiment_state),
    def(8, 6108, "Pair Samples...", 0, skmenu_experiment_state),
};

MenuDesc g_defs_15_menu = menu(g_defs_15, 16);

// 6103, 6105 and 6106 need an experiment of gels, subtype 1. With an experiment of subtype 2 in
// front they are disabled while 6100, 6101, 6102 and 6104 are enabled. In the menu-panel mode both
// groups are enabled.
MenuItemDesc g_defs_16[] = {
    def(8, 6100, "Quantity Table Report...", 0, skmenu_experiment_state),
    def(8, 6101, "Quantity Graph Report...", 0, skmenu_experiment_state),
    def(8, 6102, "Experiment Member Report...", 0, skmenu_experiment_state),
    def(8, 6103, "Scatter Plot Report...", 0, skmenu_level_one_state),
    def(8, 6104, "Analysis Set Report...", 0, skmenu_experiment_state),
    def(8, 6105, "Sample Report...", 0, skmenu_level_one_state),
    def(8, 6106, "Class Report...", 0, skmenu_level_one_state),
    def(1, 6107, "Statistical Tables...", 0, nullptr),
    def(1, 6578, "Uniformity Test", 0, rule_verbose),
};

MenuDesc g_defs_16_menu = menu(g_defs_16, 17);

// The setup and test rows from 6760 to 6777 are hidden outside the developer mode, while 6778
// depends on the STRENIX_VALIDATION variable. 6775 and 6776 get a second rule at one of their
// places in g_menu_33_items.
MenuItemDesc g_defs_17[] = {
    def(1, 6750, "Manual Excision Tool...", 0, nullptr),
    def(2, 6751, "Add Cut Request", 0, rule_document),
    def(2, 6752, "Remove Cut Request", 0, rule_document),
    def(2, 6756, "Define Hydration Area", 0, rule_document),
    def(2, 6757, "Define Data Area", 0, rule_document),
    def(1, 6760, "Spot Cutter Setup...", 0, rule_verbose),
    def(1, 6770, "Veyra Diagnostic Tool...", 0, rule_verbose),
    def(1, 6775, "Veyra Puck Placement Test...", 0, rule_verbose),
    def(1, 6776, "Veyra Grid Accuracy Test...", 0, rule_verbose),
    def(1, 6777, "Veyra Bulb Test...", 0, rule_verbose),
    def(1, 6778, "Strenix Validation Test...", 0, rule_validation),
};

MenuDesc g_defs_17_menu = menu(g_defs_17, 18);

// A state callback is given the command code, which lets one function serve the twelve rows of
// this table.
MenuItemDesc g_defs_18[] = {
    def(1, 7000, "Image Tools", 'I', skel_guide_menu_state),
    def(1, 7001, "View Tools", 'V', skel_guide_menu_state),
    def(1, 7002, "Density Tools", 'D', skel_guide_menu_state),
    def(1, 7003, "Calibration Tools", 'C', skel_guide_menu_state),
    def(1, 7004, "Edit Spot Tools", 'E', skel_guide_menu_state),
    def(1, 7005, "Match Tools", 'M', skel_guide_menu_state),
    def(1, 7007, "Analysis/Annotation Tools", 'A', skel_guide_menu_state),
    def(1, 7009, "Mr pI Tools", 'r', skel_guide_menu_state),
    def(1, 7010, "Graph Tools", 'G', skel_guide_menu_state),
    def(1, 7012, "Quick Guide", 'Q', skel_guide_menu_state),
    def(1, 7013, "Spot Boundary Tools", 'B', skel_guide_menu_state),
    def(1, 7015, "Advanced Crop Tools", 0, skel_guide_menu_state),
};

MenuDesc g_defs_18_menu = menu(g_defs_18, 19);

// Saving has variants with separate rules: 7511 and 7513 follow the document rule, while 7512 and
// 7531 are hidden without the database server and disabled when it refuses saving. The server rows
// 7660 to 7663 vanish with the server too. Closing needs just a window. The regulated rows 7650,
// 7652 and 7653 are disabled, not hidden, outside the regulated mode.
MenuItemDesc g_defs_19[] = {
    def(1, 7502, "Open...", 'O', nullptr),
    def(1, 7503, "Open from Disk...", 'O', nullptr),
    def(1, 7663, "Open Experiment from Server...", 0, rule_database_server),
    def(1, 7660, "Log In to Server...", 0, rule_database_server),
    def(1, 7661, "Log Out of Server", 0, rule_database_server),
    def(1, 7662, "Server State...", 0, rule_database_server),
    def(8, 7511, "Save", 'S', rule_document),
    def(8, 7512, "Save on Disk", 'S', rule_save_disk),
    def(8, 7513, "Save in Place", 'S', rule_document),
    def(8, 7520, "Save As...", 'A', rule_document),
    def(8, 7521, "Save As on Disk...", 0, nullptr),
    def(1, 7530, "Save All", 'l', rule_document),
    def(1, 7531, "Save All on Disk", 0, rule_save_disk),
    def(1, 7532, "Save All in Place", 0, rule_document),
    def(8, 7540, "Close", 'C', rule_any_window),
    def(1, 7541, "Close All", 0, rule_any_window),
    def(8, 7550, "Revert to Saved...", 'R', rule_document),
    def(4, 7551, "Rename/Move", 'n', rule_document),
    def(4, 7552, "Change Version/Exposure...", 'V', rule_scan_image),
    def(1, 7561, "Exit", 'x', nullptr),
    def(2, 7570, "Assign", 0, rule_workset_items),
    def(8, 7571, "Auto-assign", 0, rule_workset_items),
    def(8, 7572, "Configure Sub-Windows...", 0, rule_workset_items),
    def(4, 7573, "Interchange Images", 0, rule_document),
    def(8, 7574, "Interchange All Images", 0, rule_document),
    def(4, 7580, "Export to TIFF Image...", 'T', rule_export),
    def(1, 7582, "Disk Space", 0, nullptr),
    def(4, 7585, "New Window", 'N', rule_document),
    def(4, 7587, "Export to JPEG Image...", 'J', rule_export),
    def(1, 7650, "Sign File", 0, rule_regulated_doc),
    def(1, 7652, "Show User Information", 0, rule_regulated_enable),
    def(1, 7653, "Audit Report...", 0, rule_regulated_doc),
    def(1, 7654, "Audit Report (Dvlp)...", 0, rule_verbose),
};

MenuDesc g_defs_19_menu = menu(g_defs_19, 20);

// Two labels repeat under a second code that is flagged hidden: 8001 for 8000 and 8003 for 8002.
// Volume and spot drawing tools need a scan or a filtered image, selecting and aligning need
// overlays, and an overlay count of 0 disables 8008, 8009 and 8016 outside the menu-panel mode.
MenuItemDesc g_defs_20[] = {
    def(1, 8000, "Text Overlay Tools", 'T', nullptr),
    def(1 | MENU_HIDDEN, 8001, "Text Overlay Tools", 'T', nullptr),
    def(1, 8002, "Volume Tools", 'V', nullptr),
    def(1 | MENU_HIDDEN, 8003, "Volume Tools", 'V', nullptr),
    def(2, 8004, "Text Tool", 0, rule_document),
    def(2, 8005, "Callout Tool", 0, rule_document),
    def(2, 8006, "Select Tool", 'S', rule_overlays_present),
    def(2, 8007, "Line Tool", 0, rule_document),
    def(4, 8008, "Volume Analysis Report...", 'R', rule_overlay_count),
    def(4, 8009, "Volume Regression Curve...", 'R', rule_overlay_count),
    def(2, 8010, "Volume Rect Tool", 'R', rule_boundary_image),
    def(2, 8011, "Volume Free hand Tool", 'F', rule_boundary_image),
    def(2, 8012, "Volume Contour Tool", 'o', rule_boundary_image),
    def(2, 8013, "Volume Circle Tool", 'i', rule_boundary_image),
    def(4, 8014, "Volume Array Tool", 'A', rule_boundary_image),
    def(4, 8015, "Array Ungroup Tool", 'U', rule_matrices_selected),
    def(4, 8016, "Show/Hide Volume Labels", 'L', rule_overlay_count),
    def(4, 8017, "Copy To Clipboard", 'y', rule_overlay_selected),
    def(4, 8018, "Paste From Clipboard", 'P', rule_overlay_paste),
    def(4, 8019, "Align Left", 0, rule_overlays_present),
    def(4, 8020, "Align Horizontal Center", 0, rule_overlays_present),
    def(4, 8021, "Align Right", 0, rule_overlays_present),
    def(4, 8022, "Align Top", 0, rule_overlays_present),
    def(4, 8023, "Align Vertical Center", 0, rule_overlays_present),
    def(4, 8024, "Align Bottom", 0, rule_overlays_present),
    def(2, 8026, "Spot Free hand Tool", 'F', rule_boundary_image),
    def(2, 8027, "Spot Contour Tool", 'o', rule_boundary_image),
};

MenuDesc g_defs_20_menu = menu(g_defs_20, 21);

// The visible menus start here. They are written innermost first, so the numbers in the names do
// not follow the file order: g_menu_2 to g_menu_5 stand before g_menu_1, which opens them.
MenuItemDesc g_menu_2_items[] = {
    ref(1700),
    ref(1701),
};

// Visible menu n takes bank n + 21: g_menu_2 has 23 and g_menu_38 has 59.
MenuDesc g_menu_2 = menu(g_menu_2_items, 23);

MenuItemDesc g_menu_3_items[] = {
    ref(1579),
    ref(1620),
    ref(1621),
};

MenuDesc g_menu_3 = menu(g_menu_3_items, 24);

// The first two groups need an experiment and the last follows rule_export(), so the separators
// also mark where the state can change.
MenuItemDesc g_menu_4_items[] = {
    ref(6022),
    ref(6023),
    ref(6021),
    sep(),
    ref(1557),
    sep(),
    ref(7580),
    ref(7587),
};

MenuDesc g_menu_4 = menu(g_menu_4_items, 25);

// 135 has no rule in its definition, so page setup does not wait for a document as 2124 and 2118
// do.
MenuItemDesc g_menu_5_items[] = {
    ref(135),
    ref(2124),
    sep(),
    ref(2118),
};

MenuDesc g_menu_5 = menu(g_menu_5_items, 26);

// The four server rows, 7663 and 7660 to 7662, stand inside the group without separators of their
// own: when the server is off they are hidden and Open is followed by Save, with no stray line.
// Close needs a window but no document, so a window that shows none can still be closed.
MenuItemDesc g_menu_1_items[] = {
    ref(5000),
    ref(5003),
    ref(5001),
    sep(),
    ref(7502),
    ref(7663),
    ref(7660),
    ref(7661),
    ref(7662),
    ref(7511),
    ref(7520),
    ref(7530),
    ref(7550),
    ref(7540),
    ref(7541),
    sep(),
    sub("Archive", &g_menu_2, 'A', nullptr),
    sub("Import", &g_menu_3, 'I', nullptr),
    sub("Export", &g_menu_4, 'E', nullptr),
    sub("Print", &g_menu_5, 'P', nullptr),
    sep(),
    ref(7561),
};

MenuDesc g_menu_1 = menu(g_menu_1_items, 22);

// Edit shows this whole submenu for application identity 512; within it 1513 asks for an
// experiment besides.
MenuItemDesc g_menu_7_items[] = {
    ref(1513),
    ref(1548),
    ref(1532),
    ref(1521),
};

MenuDesc g_menu_7 = menu(g_menu_7_items, 28);

MenuItemDesc g_menu_9_items[] = {
    ref(2144),
    ref(2145),
    ref(2146),
    ref(2143),
};

MenuDesc g_menu_9 = menu(g_menu_9_items, 30);

// On a scan without the crop handler, 4040 and 4048 are enabled while 4044 and 4050 are disabled.
// The separator has no rule here, unlike the one in g_defs_10.
MenuItemDesc g_menu_10_items[] = {
    ref(4040),
    ref(4044),
    sep(),
    ref(4048),
    ref(4050),
    ref(4049),
};

MenuDesc g_menu_10 = menu(g_menu_10_items, 31);

MenuItemDesc g_menu_11_items[] = {
    ref(4035),
    ref(4036),
    ref(4032),
    sep(),
    ref(4090),
};

MenuDesc g_menu_11 = menu(g_menu_11_items, 32);

// References may cross the definition tables: 4012 and 4014 come from g_defs_9 and the rest from
// g_defs_11. They share rule_filter_image(), so the list is enabled or disabled as a whole.
MenuItemDesc g_menu_12_items[] = {
    ref(4125),
    ref(4126),
    ref(4127),
    ref(4128),
    ref(4129),
    ref(4130),
    ref(4131),
    ref(4132),
    ref(4154),
    sep(),
    ref(4160),
    // The background subtractions, which no other menu reaches: the balls,
    // then the disks rolled along both directions, columns and rows.
    sep(),
    ref(4139),
    ref(4140),
    ref(4144),
    ref(4012),
    ref(4014),
};

MenuDesc g_menu_12 = menu(g_menu_12_items, 33);

// The rows do not change state together. With a filtered image of subtype 1 and no scan in front,
// the filter wizard 4134 is enabled, while flipping, cropping, inverting and reducing are
// disabled. The submenu rows have no rule.
MenuItemDesc g_menu_8_items[] = {
    ref(332),
    ref(2147),
    sub("Auto Transform", &g_menu_9, 'A', nullptr),
    sep(),
    ref(4092),
    sub("Advanced Crop", &g_menu_10, 'C', nullptr),
    sep(),
    ref(4031),
    ref(4030),
    sep(),
    sub("Rotate", &g_menu_11, 'R', nullptr),
    sep(),
    ref(4134),
    sub("Filter List", &g_menu_12, 'F', nullptr),
    sep(),
    ref(4080),
    ref(4060),
};

MenuDesc g_menu_8 = menu(g_menu_8_items, 29);

MenuItemDesc g_menu_14_items[] = {
    ref(8006),
    sep(),
    ref(8027),
    ref(8026),
    sep(),
    ref(8017),
    ref(8018),
};

MenuDesc g_menu_14 = menu(g_menu_14_items, 35);

// Both halves keep the order define, mark, cancel, restore: quantity is 3600, 3523, 3570, 3580 and
// quality 3610, 3524, 3571, 3581.
MenuItemDesc g_menu_15_items[] = {
    ref(3600),
    ref(3523),
    ref(3570),
    ref(3580),
    sep(),
    ref(3610),
    ref(3524),
    ref(3571),
    ref(3581),
};

MenuDesc g_menu_15 = menu(g_menu_15_items, 36);

// The detection's own entries stand here, outside the vocabulary of
// definitions: a gel's spots are detected and fitted from the gel's menus.
MenuItemDesc g_menu_13_items[] = {
    def(8, 3008, "Detect Spots", 'D', rule_document, "Detect the gel's spots with a parameter set.", ""),
    def(4, 3011, "Gaussian Fit Spots", 'G', rule_document, "Fit the spots again, all or in a box.", ""),
    ref(3025),
    sep(),
    ref(1549),
    sep(),
    ref(3019),
    ref(3018),
    sep(),
    ref(1544),
    ref(1545),
    sep(),
    ref(1517),
    sep(),
    ref(4640),
    ref(4641),
    ref(4650),
    ref(4652),
    sep(),
    sub("Spot Boundary Tools", &g_menu_14, 'B', nullptr),
    sep(),
    sub("Filter by Quantity/Quality", &g_menu_15, 'Q', nullptr),
    sep(rule_verbose),
    ref(3140),
};

// The last separator carries rule_verbose, the rule of 3140 below it, so outside the developer
// mode both are hidden and the menu ends at the filters.
MenuDesc g_menu_13 = menu(g_menu_13_items, 34);

// In the first group a command is followed by its reverse: 4541 by 4631, 4540 by 4630.
MenuItemDesc g_menu_16_items[] = {
    ref(4541),
    ref(4631),
    ref(4540),
    ref(4630),
    sep(),
    ref(4530),
    ref(4511),
    ref(4521),
    ref(4515),
    sep(),
    ref(4620),
    ref(4610),
    sep(),
    ref(4500),
    ref(4501),
    ref(4503),
    ref(4504),
    sep(),
    ref(4551),
    sep(),
    ref(4731),
};

MenuDesc g_menu_16 = menu(g_menu_16_items, 37);

// Outside the menu-panel mode a document without overlays enables the text and line tools but not
// selecting or aligning, which need an overlay to work on.
MenuItemDesc g_menu_17_items[] = {
    ref(8006),
    sep(),
    ref(8004),
    ref(8007),
    // The shape tools until the overlay palette carries them.
    ref(8010),
    ref(8013),
    ref(8011),
    ref(8012),
    sep(),
    ref(8017),
    ref(8018),
    sep(),
    ref(8019),
    ref(8020),
    ref(8021),
    ref(8022),
    ref(8023),
    ref(8024),
};

MenuDesc g_menu_17 = menu(g_menu_17_items, 38);

// Each row, 106 included, is hidden outside the menu-panel mode. The submenu row in Edit has the
// same rule, so an empty menu is not offered there.
MenuItemDesc g_menu_18_items[] = {
    ref(2027),
    ref(2028),
    ref(2029),
    ref(2030),
    ref(2031),
    ref(2032),
    ref(2033),
    ref(2034),
    ref(106),
};

MenuDesc g_menu_18 = menu(g_menu_18_items, 39);

// The calibration strips of autoradiographs and fluorographs.
MenuItemDesc g_menu_38_items[] = {
    ref(5516),
    ref(5506),
    sep(),
    ref(5509),
    ref(5510),
    ref(5518),
    sep(),
    ref(5513),
    ref(5511),
    ref(5517),
};

// Bank 59 keeps to the n + 21 pattern although the menu stands between banks 39 and 27: Edit below
// needs its address.
MenuDesc g_menu_38 = menu(g_menu_38_items, 59);

// Two conditions change which rows appear: "Compared Experiments" needs identity 512, and 316 and
// "Mouse Macros" need the menu-panel mode. The plain separator before 317 stays when the mouse
// group is gone.
MenuItemDesc g_menu_6_items[] = {
    ref(5100),
    ref(5002),
    ref(6039),
    sub("Compared Experiments", &g_menu_7, 'C', rule_identity_512),
    sep(),
    sub("Image", &g_menu_8, 'I', nullptr),
    sep(),
    sub("Calibration", &g_menu_38, 'b', nullptr),
    sep(),
    sub("Spot", &g_menu_13, 'S', nullptr),
    sep(),
    sub("Match", &g_menu_16, 'M', nullptr),
    sep(),
    sub("Text Overlay", &g_menu_17, 'T', nullptr),
    // The mouse group shows only in the menu-panel mode; its separator
    // goes with it.
    sep(rule_menu_panel),
    ref(316),
    sub("Mouse Macros", &g_menu_18, 'M', rule_menu_panel),
    sep(),
    ref(317),
    ref(307),
};

MenuDesc g_menu_6 = menu(g_menu_6_items, 27);

// Lists the top row first, 2069 to 2071, then the middle and the bottom one, so it reads like the
// picture although the codes start at the bottom.
MenuItemDesc g_menu_21_items[] = {
    ref(2069),
    ref(2070),
    ref(2071),
    ref(2066),
    ref(2067),
    ref(2068),
    ref(2063),
    ref(2064),
    ref(2065),
};

MenuDesc g_menu_21 = menu(g_menu_21_items, 42);

MenuItemDesc g_menu_22_items[] = {
    ref(2089),
    ref(2090),
    ref(2091),
    ref(2092),
};

MenuDesc g_menu_22 = menu(g_menu_22_items, 43);

// The same order as g_menu_21_items with 9 added to each code: 2069 there is 2078 here.
MenuItemDesc g_menu_24_items[] = {
    ref(2078),
    ref(2079),
    ref(2080),
    ref(2075),
    ref(2076),
    ref(2077),
    ref(2072),
    ref(2073),
    ref(2074),
};

MenuDesc g_menu_24 = menu(g_menu_24_items, 45);

// Each code is 4 above its row in g_menu_22_items: 2089 there is 2093 here.
MenuItemDesc g_menu_25_items[] = {
    ref(2093),
    ref(2094),
    ref(2095),
    ref(2096),
};

MenuDesc g_menu_25 = menu(g_menu_25_items, 46);

MenuItemDesc g_menu_23_items[] = {
    ref(2062),
    ref(2107),
    ref(2061),
    ref(2101),
    sub("All 3x3 Sections", &g_menu_24, 0, nullptr),
    sub("All Pan", &g_menu_25, 0, nullptr),
    ref(2059),
    ref(2042),
};

MenuDesc g_menu_23 = menu(g_menu_23_items, 44);

// 333 has no rule, so it does not wait for a document as the zoom rows around it do.
MenuItemDesc g_menu_20_items[] = {
    ref(2041),
    ref(2039),
    ref(2116),
    ref(2050),
    ref(2052),
    ref(333),
    sep(),
    ref(2056),
    ref(2106),
    sub("3x3 Sections", &g_menu_21, '3', nullptr),
    sub("Pan", &g_menu_22, 'P', nullptr),
    ref(2058),
    ref(2097),
    sub("All Windows", &g_menu_23, 'A', nullptr),
};

MenuDesc g_menu_20 = menu(g_menu_20_items, 41);

// The groups of SSP and DSN rows need an experiment; the rows above and below them have no rule.
MenuItemDesc g_menu_26_items[] = {
    ref(3502),
    ref(3512),
    sep(),
    ref(1530),
    ref(1531),
    sep(),
    ref(1554),
    ref(1519),
    ref(1520),
    sep(),
    ref(3521),
    ref(3530),
    ref(3522),
    ref(3526),
};

MenuDesc g_menu_26 = menu(g_menu_26_items, 47);

// Partial matches come as mark 4591 and graph 4581, erratic responses as 4590 and 4580. Just 4662
// and 4671 need an experiment.
MenuItemDesc g_menu_27_items[] = {
    ref(4662),
    ref(4671),
    sep(),
    ref(4543),
    sep(),
    ref(4505),
    sep(),
    ref(4690),
    sep(),
    ref(4591),
    ref(4581),
    sep(),
    ref(4590),
    ref(4580),
};

MenuDesc g_menu_27 = menu(g_menu_27_items, 48);

// 3560 is hidden outside the developer mode; as it stands between 3561 and 1525, no separator has
// to go with it.
MenuItemDesc g_menu_28_items[] = {
    ref(3561),
    ref(3560),
    ref(1525),
    sep(),
    ref(3541),
    ref(3551),
    sep(),
    ref(1547),
    ref(1546),
    sep(),
    ref(4740),
};

MenuDesc g_menu_28 = menu(g_menu_28_items, 49);

// 2133 and 2134 follow the document rule, the other three need a scan or a filtered image, so the
// list can be partly enabled.
MenuItemDesc g_menu_29_items[] = {
    ref(2133),
    ref(2139),
    ref(2134),
    ref(2136),
    ref(2137),
};

MenuDesc g_menu_29 = menu(g_menu_29_items, 50);

// The state of the 70xx rows comes from skel_guide_menu_state(), while 8000 and 8002 have no rule.
MenuItemDesc g_menu_30_items[] = {
    ref(7015),
    ref(7000),
    ref(7001),
    ref(7002),
    ref(7003),
    ref(8000),
    ref(8002),
    sep(),
    ref(7004),
    ref(7013),
    ref(7005),
    sep(),
    ref(7007),
    ref(7009),
    ref(7010),
};

MenuDesc g_menu_30 = menu(g_menu_30_items, 51);

// The submenu rows have no rule; the rows inside them decide. Of the viewers, 2157, 6045 and 6040
// follow the document rule and 6036 needs an experiment.
MenuItemDesc g_menu_19_items[] = {
    sub("Image", &g_menu_20, 'I', nullptr),
    sep(),
    sub("Spot", &g_menu_26, 'S', nullptr),
    sep(),
    sub("Match", &g_menu_27, 'M', nullptr),
    sep(),
    sub("Analysis", &g_menu_28, 'A', nullptr),
    sep(),
    sub("Density", &g_menu_29, 'D', nullptr),
    sep(),
    sub("Toolbar", &g_menu_30, 'T', nullptr),
    sep(),
    ref(2157),
    ref(6045),
    ref(6040),
    ref(6036),
    sep(),
    ref(2100),
};

MenuDesc g_menu_19 = menu(g_menu_19_items, 40);

MenuItemDesc g_menu_32_items[] = {
    ref(1578),
    ref(1571),
    ref(1574),
    ref(1580),
};

MenuDesc g_menu_32 = menu(g_menu_32_items, 53);

// 3140 appears here and in the Spot menu. Both references rely on the one definition in g_defs_7,
// so a change of its rule reaches both.
MenuItemDesc g_menu_31_items[] = {
    ref(6041),
    ref(6001),
    ref(6047),
    sep(),
    ref(1581),
    ref(6108),
    ref(1630),
    sep(),
    ref(6034),
    sep(),
    ref(1570),
    ref(1573),
    sub("Annotation Tools", &g_menu_32, 'n', nullptr),
    // The detection developer's tools, shown in the developer mode only.
    sep(rule_verbose),
    ref(3140),
    ref(3141),
    ref(3142),
    ref(3143),
};

MenuDesc g_menu_31 = menu(g_menu_31_items, 52);

// 6775 and 6776 stand here twice. The first pair gets rule_validation from ref(), the second
// relies on rule_verbose in the definitions. With STRENIX_VALIDATION set to "enable" and the
// developer mode off, rule_validation() answers marked for the first pair and rule_verbose()
// answers hidden for the second.
MenuItemDesc g_menu_33_items[] = {
    ref(1594),
    ref(6750),
    sep(rule_identity_512),
    ref(1607),
    ref(1608),
    sep(rule_validation),
    ref(6778),
    ref(6775, rule_validation),
    ref(6776, rule_validation),
    sep(rule_verbose),
    ref(6760),
    ref(6770),
    ref(6775),
    ref(6776),
    ref(6777),
};

MenuDesc g_menu_33 = menu(g_menu_33_items, 54);

// Rows are grouped by subject, not by rule: 329 follows the document rule, 6107 has none, and
// 6103, 6105 and 6106 need an experiment of gels. 7654 and its separator share rule_verbose and
// vanish together.
MenuItemDesc g_menu_34_items[] = {
    ref(6006),
    ref(6003),
    ref(6002),
    ref(6005),
    ref(6004),
    sep(),
    ref(4710),
    sep(),
    ref(6100),
    ref(6101),
    ref(6103),
    ref(6104),
    ref(6107),
    sep(),
    ref(329),
    ref(6102),
    ref(6105),
    ref(6106),
    sep(rule_verbose),
    ref(7654),
};

MenuDesc g_menu_34 = menu(g_menu_34_items, 55);

// The bar hides this menu outside the regulated mode. Inside it 7652 is enabled, whereas 7650 and
// 7653 still follow the document rule.
MenuItemDesc g_menu_35_items[] = {
    ref(7650),
    ref(7653),
    sep(),
    ref(7652),
};

MenuDesc g_menu_35 = menu(g_menu_35_items, 56);

// 7570, 7571 and 7572 look at the workset, not the window: an item whose type carries flag 4
// enables them even with no window open. The other rows follow the document rule.
MenuItemDesc g_menu_36_items[] = {
    ref(2148),
    ref(2149),
    ref(2150),
    sep(),
    ref(2151),
    sep(),
    ref(7572),
    sep(),
    ref(7570),
    ref(7571),
    ref(7573),
    ref(7574),
};

MenuDesc g_menu_36 = menu(g_menu_36_items, 57);

MenuItemDesc g_menu_37_items[] = {
    ref(300),
    ref(303),
    sep(),
    ref(7012),
    ref(126),
};

MenuDesc g_menu_37 = menu(g_menu_37_items, 58);

// The 21 definition menus come first, each flagged MENU_HIDDEN, so the tree holds their commands
// without showing the menus on the bar; the nine visible menus follow. A new definition table has
// to be hung here to become part of the tree. Excise is hidden unless the cutter model is 1 to 5.
MenuItemDesc g_bar_items[] = {
    sub("Program Definitions", &g_defs_0_menu, 0, nullptr, MENU_HIDDEN),
    sub("Annotations and Sets Definitions", &g_defs_1_menu, 0, nullptr, MENU_HIDDEN),
    sub("Synchronization and Archive Definitions", &g_defs_2_menu, 0, nullptr, MENU_HIDDEN),
    sub("Mouse and Zoom Definitions", &g_defs_3_menu, 0, nullptr, MENU_HIDDEN),
    sub("Positions and Pans Definitions", &g_defs_4_menu, 0, nullptr, MENU_HIDDEN),
    sub("Overlays and Printing Definitions", &g_defs_5_menu, 0, nullptr, MENU_HIDDEN),
    sub("Density, Transforms and Windows Definitions", &g_defs_6_menu, 0, nullptr, MENU_HIDDEN),
    sub("Spot Detection and Editing Definitions", &g_defs_7_menu, 0, nullptr, MENU_HIDDEN),
    sub("Spot Display and Filters Definitions", &g_defs_8_menu, 0, nullptr, MENU_HIDDEN),
    sub("Flips and Smoothing Definitions", &g_defs_9_menu, 0, nullptr, MENU_HIDDEN),
    sub("Crop Definitions", &g_defs_10_menu, 0, nullptr, MENU_HIDDEN),
    sub("Filters and Backgrounds Definitions", &g_defs_11_menu, 0, nullptr, MENU_HIDDEN),
    sub("Matching Definitions", &g_defs_12_menu, 0, nullptr, MENU_HIDDEN),
    sub("Match Editing and Display Definitions", &g_defs_13_menu, 0, nullptr, MENU_HIDDEN),
    sub("Experiments and Calstrips Definitions", &g_defs_14_menu, 0, nullptr, MENU_HIDDEN),
    sub("Graphs and Normalization Definitions", &g_defs_15_menu, 0, nullptr, MENU_HIDDEN),
    sub("Reports and Tests Definitions", &g_defs_16_menu, 0, nullptr, MENU_HIDDEN),
    sub("Excision Definitions", &g_defs_17_menu, 0, nullptr, MENU_HIDDEN),
    sub("Guides Definitions", &g_defs_18_menu, 0, nullptr, MENU_HIDDEN),
    sub("Files and Audit Definitions", &g_defs_19_menu, 0, nullptr, MENU_HIDDEN),
    sub("Overlay and Volume Tools Definitions", &g_defs_20_menu, 0, nullptr, MENU_HIDDEN),
    sub("File", &g_menu_1, 'F', nullptr),
    sub("Edit", &g_menu_6, 'E', nullptr),
    sub("View", &g_menu_19, 'V', nullptr),
    sub("Analyze", &g_menu_31, 'A', nullptr),
    sub("Excise", &g_menu_33, 'x', rule_cutter),
    sub("Report", &g_menu_34, 'R', nullptr),
    sub("CFR", &g_menu_35, 'C', rule_regulated_show),
    sub("Window", &g_menu_36, 'W', nullptr),
    sub("Help", &g_menu_37, 'H', nullptr),
};

// Holds 21 + 9 = 30 rows. It is the one menu here with a title of its own; the others keep a null
// title, and the sub() row that opens them carries the label.
MenuDesc g_main_bar = menu(g_bar_items, 0, "Main Menu");

}  // namespace

// Returns the same file-level tree on each call, so the caller must not free it. The tables are
// built by ordinary functions at start-up: do not call this from a global initializer in another
// source file, as C++ does not fix the order between files.
MenuDesc* skmenu_main_bar() { return &g_main_bar; }
