// The right-button context menus of the image kinds: the image commands,
// and, inside an experiment, the spot commands that fit whether the click
// lies on a detected spot.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"
#include "window/menus/context_menu.h"

class Gvrwin;

// How far from a click a spot's centre may lie to be the one clicked, in
// image units, and the set-word bit of the spots a click may find.
constexpr float CTX_SPOT_SEARCH_DISTANCE = 20.0f;
constexpr uint32_t CTX_SPOT_SET_BIT = 0x400;

// Function codes of the context menus' entries.
enum : int32_t {
  CMD_CTX_VIEW_ENTIRE = 2041,
  CMD_CTX_HIDE_OVERLAYS = 2100,
  CMD_CTX_TRANSFORM = 2147,
  CMD_CTX_DENSITY = 2133,
  CMD_CTX_IMAGE_REPORT = 329,
  CMD_CTX_ADD_SPOT = 3019,
  CMD_CTX_FIND_SPOT = 1549,
  CMD_CTX_REMOVE_SPOT = 3018,
  CMD_CTX_ENTER_MRPI = 1544,
  CMD_CTX_SPOT_PARAMETERS = 3561,
  CMD_CTX_POPUP_GRAPH = 6006,
  CMD_CTX_ANNOTATE_SPOT = 1578,
  CMD_CTX_BROWSE_ANNOTATIONS = 1573,
  CMD_CTX_OPEN_AMBROVA = 1575,
  CMD_CTX_ANALYSIS_SETS = 1581,
  CMD_CTX_SPOT_REVIEW = 6034,
  CMD_CTX_ANNOTATION_MANAGER = 1570,
};

// |a.x - b.x| <= tolerance.x and |a.y - b.y| <= tolerance.y.
bool ctx_point_within(const Crdloc& a, const Crdloc& b, const Crdloc& tolerance);

// The menus of image windows. The two flags are worked out from the click
// before the entries are built.
class CImageContextMenu : public CGelvaraContextMenu {
 public:
  bool mBuildEntries() override;
  // on_spot: the click lies on a detected spot; in_experiment: the
  // window's item lies under an experiment item.
  void mProbe();
  bool m_on_spot = false;
  bool m_in_experiment = false;

 protected:
  virtual void mAddImageEntries() = 0;
  void mAddEntry(int32_t code, const char* text);
  void mAddSpotEntries();
};

class CScnGscContextMenu : public CImageContextMenu {
 protected:
  void mAddImageEntries() override;
};
class CGimGenericContextMenu : public CImageContextMenu {
 protected:
  void mAddImageEntries() override;
};
class CGspGenericContextMenu : public CGimGenericContextMenu {};
class CMgspStdContextMenu : public CGimGenericContextMenu {
 protected:
  void mAddImageEntries() override;
};

// Each makes its menu and attaches it to the window; true.
bool ctxmenu_create_scn_gsc(Gvrwin* window);
bool ctxmenu_create_gim(Gvrwin* window);
bool ctxmenu_create_gsp(Gvrwin* window);
bool ctxmenu_create_mgsp_std(Gvrwin* window);
