// The experiment window seen from the experiment item and the tools around
// it: what the window shows of the members, paging the members through
// the sub-windows, the sub-window panel, the tool strip of the window, the
// function codes its tools and operations run, and the experiment's
// registration with the sub-window panel.
#pragma once
#include <cstdint>

#include "window/windows/document_tools.h"

class Gvrwin;
class MatchSet;
class Wsitem;
class WsItemList;

// Function codes of the window's tools that no module below names (the
// others are the view commands', the spot displays', the match displays'
// and the workset's), with their menu labels.
enum : int32_t {
  MSWIN_CMD_SHOW_MESH = 4740,           // "Show Distortion Mesh"
  MSWIN_CMD_MESH_PROPERTIES = 4741,     // "Set Distortion Mesh Properties"
  MSWIN_CMD_DRAW_ANALYSIS_SETS = 1584,  // "Draw Analysis Sets"
  MSWIN_CMD_ANALYSIS_SETS_PROPERTIES = 1585,
  MSWIN_CMD_IMAGE_COLORS = 333,         // "Image Colors..."
};

// The scale of an exact centring, in world units per pixel: the float
// 0x3F892492.
constexpr float kMswinExactScale = 1.0714285f;
// The claim under which the sub-windows hold what they show.
constexpr int kMswinClaimKind = 2;
// The item kind that meant gel spots in experiments written before format
// version 4.0.
constexpr int32_t kMswinOldGelSpotsKind = 16;

inline constexpr const char* kMswinCenterFailed = "Unable to center images";
inline constexpr const char* kMswinCenterFailedDetail = "The Master must be displayed to center images.";
inline constexpr const char* kMswinAssignUpperLeft = "Please assign image to upper left sub-window";

// The experiment item's collect-files operation. With display, one item
// for each gel as the preferences show_gel_scans and show_gel_images
// choose (a member experiment by its master's gel spots, or with recursive
// by what it collects itself); without, every item of every gel.
void mset_collect_files(MatchSet* set, WsItemList& list, bool recursive, bool display);
// The experiment item's paging: the next members in use go into the
// sub-windows of the experiment window, each in the kind its sub-window
// shows; the master stays in the upper-left sub-window.
void mset_show_next_members(MatchSet* set, Gvrwin* window);
// The experiment item's configure-sub-windows operation: the "Configure
// Sub-Windows" panel for a top-level experiment of gels, the workset's own
// configuration for any other.
void mset_configure_subwindows(MatchSet* set);

// The preferences the window follows, and their values when the user's
// configuration has none.
inline constexpr const char* kMswinPrefAutoAllSame = "auto_all_same";
inline constexpr const char* kMswinPrefSaveLayout = "save_subwin_config";
inline constexpr const char* kMswinPrefShowScans = "show_gel_scans";
inline constexpr const char* kMswinPrefShowImages = "show_gel_images";
bool mset_window_preference(const char* key);

// Gel n's item of an item kind (6 scan, 7 gel image, 8 gel spots); null
// for another kind or when the gel has none.
Wsitem* mset_member_item_of_kind(const MatchSet* set, int number, int32_t kind);
// The item that shows gel n in the window as the display preferences
// choose; null when the gel has none.
Wsitem* mset_member_display_item(const MatchSet* set, int number);
// The experiment window's tools, in their order, none switched on.
CDocumentWindowToolVec mset_window_tools();

// The experiment answers the sub-window panel's questions (the program's
// start-up list installs it).
void match_set_window_install();
