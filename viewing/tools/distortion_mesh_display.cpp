/*
 * Shows how each gel of an experiment is bent against its master, as a mesh drawn by an event
 * handler on the gel's window. The display settings section is the only link between the
 * properties panel and the meshes: the panel writes it on Apply, and a handler reads it again
 * whenever it builds its mesh. Settings must therefore be saved before handlers are rebuilt. The
 * show command puts handlers on the windows, while the properties command runs the panel, issues
 * the show command and then rebuilds and redraws the windows concerned.
 */
#include "viewing/tools/distortion_mesh_display.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "detection/gel_spots.h"
#include "detection/spot_display_tools.h"
#include "experiment/display_settings.h"
#include "experiment/files/match_set_window.h"
#include "experiment/match_set.h"
#include "foundation/exceptions.h"
#include "matching/spot_match_list.h"
#include "matching/tools/match_position_mapper.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/sliders_gauges.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/services/samples_services.h"
#include "window/services/security_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"
#include "window/windows/window_registry.h"
#include "workset/items/wsitem.h"

namespace {

// The counts the sliders span above the smallest.
constexpr int kMdsCountSpan = kMeshCountMax - kMeshCountMin;
// The sliders: track length, starting value and step.
constexpr int kMdsSliderLength = 50;
// Only a value to create the sliders with; mUpdateControls sets the real position from the counts
// once the controls exist.
constexpr float kMdsSliderStart = 0.5f;
constexpr float kMdsSliderStep = 0.01f;
// The nodes lie at the centres of the grid's cells, inside the gel.
constexpr bool kMdsCellGrid = true;
// The properties command's requirement: an experiment with a master.
constexpr uint32_t kMdsContextMask = CTX_MASTER_SET;
// Origins of a command given at a point, where the dialog then opens.
constexpr int32_t kMdsOriginAtPoint = 5;
// Shared by Apply, Default and Cancel; the swatch has a group number of its own.
constexpr int32_t kMdsButtonGroup = 1;
constexpr int kMdsButtonMargin = 6;
constexpr int32_t kMdsSwatchGroup = 2;
constexpr const char* kMdsSwatchText = "      ";
constexpr uint32_t kMdsChooserOpenFlags = 64;
// The colour chooser's colour before a swatch is picked.
constexpr ColorSpec kMdsNoColor{{0xFF, 0xFF, 0xFF, 0xFF}};
// Guests may look at a mesh.
constexpr uint32_t kMdsShowFlags = CFR_EVERYBODY | CFR_GUEST_OK | 0x1;

// The two corners of the box may come in either order, so each side is taken by comparison. The
// larger y goes first and the smaller y last: corners (x 30, y 5) and (x 10, y 80) give 80, 10,
// 30, 5.
CWindowRect mds_window_rect(const Imgbox& box) {
  return CWindowRect(std::max(box.first.y, box.last.y), std::min(box.first.x, box.last.x),
                     std::max(box.first.x, box.last.x), std::min(box.first.y, box.last.y));
}

// The master's gel spots item the grids lie over, or null when the
// experiment has no master or the master no gel spots.
Wsitem* mds_master_item(MatchSet* experiment) {
  // The tests run from left to right, so the experiment is known to exist before its master and
  // gel spots are asked for.
  if (!experiment || !experiment->m_master || !experiment->mGetGelSpots(0)) return nullptr;
  return experiment->mGetMemberGspItem(0);
}

// The nearest entry of the current palette, as a tag colour. It serves the swatch only; the panel
// keeps and saves the colour as it was picked.
ColorSpec mds_palette_color(const ColorSpec& colour) {
  return ColorSpec::mFromTag(palette_find_nearest_color(skel_current_colors(), colour));
}

}  // namespace

// ---- the settings ----

int mesh_display_clamp_count(int count) { return std::clamp(count, kMeshCountMin, kMeshCountMax); }

// Runs against the slider: 0 gives 40, 0.5 gives 22.5 and so 22, and 1 gives 5. Truncation leaves
// 40 to the very end of the travel, as 0.01 already gives 39.65 and so 39. The value isn't limited
// here; a caller must pass 0 to 1 to get a count in range.
int mesh_display_count_of_slider(float value) {
  return int(std::trunc((1.0 - double(value)) * kMdsCountSpan + kMeshCountMin));
}

// Count 5 sits at 1, 40 at 0 and 10 at 1 - 5/35, about 0.857. A count outside 5 to 40 would land
// outside the slider.
float mesh_display_slider_of_count(int count) {
  return float(1.0 - double(count - kMeshCountMin) / kMdsCountSpan);
}

MeshDisplaySettings mesh_display_load_settings() {
  MeshDisplaySettings out;
  DisplaySettings section(kMeshDisplaySection, DISPLAY_KIND_MESH);
  if (!section.mLoad()) return out;
  // Height holds the rows and width the columns; saving uses the same pairing, and the two must
  // stay in step.
  out.rows = mesh_display_clamp_count(section.m_height);
  out.columns = mesh_display_clamp_count(section.m_width);
  out.color = section.m_colorSpec;
  return out;
}

// The counts are written as given, since loading clamps them.
void mesh_display_save_settings(const MeshDisplaySettings& settings) {
  DisplaySettings section(kMeshDisplaySection, DISPLAY_KIND_MESH);
  section.m_width = settings.columns;
  section.m_height = settings.rows;
  section.m_colorSpec = settings.color;
  section.mSave();
}

// ---- the mesh of one gel ----

std::unique_ptr<DistortionMesh> mesh_display_build(MatchSet* experiment, int member,
                                                   const MeshDisplaySettings& settings) {
  Wsitem* master_item = mds_master_item(experiment);
  if (!master_item || member < 0) return nullptr;
  GelSpots* master = experiment->mGetGelSpots(0);
  const int rows = mesh_display_clamp_count(settings.rows);
  const int columns = mesh_display_clamp_count(settings.columns);
  // Every mesh, a member's too, is made on the master's item; only the node positions differ from
  // gel to gel.
  auto mesh = std::make_unique<DistortionMesh>(master_item, rows, columns);
  mesh->mSetColor(settings.color);
  // The master needs neither a match list nor a mapper, so it is answered before they are asked
  // for.
  if (member == 0) {
    mesh->mMakeRegularGrid(kMdsCellGrid);
    return mesh;
  }
  GelSpots* spots = experiment->mGetGelSpots(member);
  SpotMatchList* list = experiment->mGetMasterMatchList(member);
  if (!spots || !list) return nullptr;
  // A second, untouched grid supplies the master positions, while the results go into the mesh
  // that is returned. Both have the same rows and columns, so node (r, c) of one corresponds to
  // node (r, c) of the other.
  DistortionMesh regular(master_item, rows, columns);
  regular.mMakeRegularGrid(kMdsCellGrid);
  MatchPositionMapper mapper(master, spots, list);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const CRealPoint at = regular.mGetNode(r, c);
      float x = 0, y = 0;
      // The mapper knows every position or none.
      if (!mapper.mMapAToB(at.m_x, at.m_y, &x, &y)) return nullptr;
      mesh->mSetNode(r, c, CRealPoint(x, y));
    }
  return mesh;
}

// ---- the handler ----

CDistortionMeshEventHandler::CDistortionMeshEventHandler(int code, MatchSet* experiment, int member)
    : CSkelEventHandler(nullptr, code, kMeshDisplayHandlerName), m_experiment(experiment), m_member(member) {
  // Runs in the body because it reads the experiment and member set by the initialiser list. The
  // experiment is a plain pointer that the handler doesn't own, and every later rebuild uses it
  // again.
  mRebuild();
}

CDistortionMeshEventHandler::~CDistortionMeshEventHandler() = default;

void CDistortionMeshEventHandler::mRebuild() {
  // Without the master's gel spots there is nothing to build on.
  if (!mds_master_item(m_experiment)) return;
  // The result replaces the old mesh even when it is null: a member whose match list has gone, or
  // whose mapper fails, stops showing a mesh. Only a missing master keeps the old one.
  m_mesh = mesh_display_build(m_experiment, m_member, mesh_display_load_settings());
}

int CDistortionMeshEventHandler::draw(Gvrwin*, vgc* g, const Imgbox& rect, int) {
  // A null mesh is a normal state, left by a build that failed, and simply draws nothing.
  if (g && m_mesh) m_mesh->mDraw(g, mds_window_rect(rect));
  return 0;
}

// ---- the properties ----

CDistortionMeshPropertiesPanel::CDistortionMeshPropertiesPanel(const PlacementDesc& placement)
    : m_placement(placement) {
  const MeshDisplaySettings settings = mesh_display_load_settings();
  m_width = settings.columns;
  m_height = settings.rows;
  m_color = settings.color;
}

void CDistortionMeshPropertiesPanel::mBuildControls() {
  PanelBuilder b(this);
  // One table drives both slider rows, so height and width get the same layout and differ only in
  // idents and caption.
  const struct {
    int32_t label, small, slider, large;
    const char* text;
  } rows[] = {{kHeightLabel, kHeightSmall, kHeightSlider, kHeightLarge, "Height"},
              {kWidthLabel, kWidthSmall, kWidthSlider, kWidthLarge, "Width"}};
  for (const auto& r : rows) {
    b.mAddLabel(r.label, ROW_NEW, r.text);
    b.mAddLabel(r.small, ROW_SAME, "small");
    panel_add_slider(b, r.slider, ROW_SAME, kMdsSliderLength, kMdsSliderStart, false);
    b.mAddLabel(r.large, ROW_SAME, "large");
  }
  b.mAddLabel(kColorLabel, ROW_NEW, "Color");
  b.mAddColorSwatch(kColorSwatch, ROW_SAME, kMdsSwatchText, mds_palette_color(m_color), kMdsSwatchGroup, 0);
  b.mAddButton(kColorChoose, ROW_SAME, "...", 0);
  b.mAddButton(kApply, ROW_NEW, "Apply", kMdsButtonGroup, kMdsButtonMargin);
  b.mAddButton(kDefault, ROW_SAME, "Default", kMdsButtonGroup, kMdsButtonMargin);
  b.mAddCancelButton(kCancel, ROW_SAME, kMdsButtonGroup, kMdsButtonMargin);
  mSetDefaultControl(kApply);
  mSetCancelControl(kCancel);
}

void CDistortionMeshPropertiesPanel::mAfterBuild() {
  // The address handed over is that of the panel's own copy, which lasts as long as the panel
  // object.
  mSetPlacement(&m_placement);
  mSetTitle("Distortion Mesh Properties");
  if (pnl* p = mGetRecord()) {
    panel_set_slider_step(p, kHeightSlider, kMdsSliderStep);
    panel_set_slider_step(p, kWidthSlider, kMdsSliderStep);
  }
  mUpdateControls();
}

// Carries the members into the controls, never the other way. Code that changes the counts or the
// colour calls this afterwards to make the change visible.
void CDistortionMeshPropertiesPanel::mUpdateControls() {
  pnl* p = mGetRecord();
  if (!p) return;
  if (pel* swatch = p->mFindPel(kColorSwatch)) {
    const ColorSpec shown = mds_palette_color(m_color);
    // All three colour slots get the same colour, so the swatch looks alike whichever of them is
    // drawn.
    for (int slot = 0; slot < 3; ++slot) swatch->color[slot] = shown;
    if (panel_is_open(p)) mRefreshControl(kColorSwatch, false);
  }
  panel_set_slider_value(p, kHeightSlider, mesh_display_slider_of_count(m_height));
  panel_set_slider_value(p, kWidthSlider, mesh_display_slider_of_count(m_width));
}

bool CDistortionMeshPropertiesPanel::mSliderMoved(int32_t ident) {
  pnl* p = mGetRecord();
  if (!p || (ident != kHeightSlider && ident != kWidthSlider)) return false;
  // Clamping the slider value first keeps the count within 5 to 40. The slider isn't moved back to
  // the exact place of the count, so it stays where the user left it.
  const int count = mesh_display_count_of_slider(std::clamp(panel_get_slider_value(p, ident), 0.0f, 1.0f));
  (ident == kHeightSlider ? m_height : m_width) = count;
  return true;
}

bool CDistortionMeshPropertiesPanel::mChooseColor() {
  PlacementDesc at{};
  at.mClear();
  at.mCentreOnScreen();
  CColorChooser chooser(m_color);
  chooser.mSetPlacement(&at);
  // Any result but 0 leaves the colour untouched, and the caller then skips the refresh.
  if (chooser.mRunModal(kMdsChooserOpenFlags) != 0) return false;
  // A chooser dismissed by a click elsewhere answers 0 without a pick: its
  // colour is then still the all-ones "none".
  const ColorSpec chosen = chooser.mGetChosenColor();
  if (chosen == kMdsNoColor) return false;
  m_color = chosen;
  return true;
}

int CDistortionMeshPropertiesPanel::mOnSliderEvent(ControlEvent& event, PlacementDesc&) {
  mSliderMoved(event.ident);
  return PANEL_GO_ON;
}

int CDistortionMeshPropertiesPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case kHeightSlider:
    case kWidthSlider: mSliderMoved(event.ident); return PANEL_GO_ON;
    case kColorChoose:
      if (mChooseColor()) mUpdateControls();
      return PANEL_GO_ON;
    case kApply:
      // Saved before the dialog ends, because the command rebuilds the meshes from the section and
      // not from this panel. The braces follow the field order rows, columns, colour, hence height
      // before width.
      mesh_display_save_settings({m_height, m_width, m_color});
      mSetModalResult(kApplied);
      return PANEL_END_MODAL;
    case kDefault:
      // Changes the panel only; the section keeps its old values until Apply, so Cancel still
      // discards the defaults.
      m_width = m_height = kMeshCountDefault;
      m_color = ColorSpec::mFromTag(kMeshColorTag);
      mUpdateControls();
      return PANEL_GO_ON;
    case kCancel: mSetModalResult(PANEL_RESULT_CLOSED); return PANEL_END_MODAL;
    default: return PANEL_GO_ON;
  }
}

// ---- the commands ----

int cmd_show_distortion_mesh(CommandRecord* record) {
  if (!record) return -1;
  // Called with a window's item to make its handler. A null item or one without an experiment ends
  // with member -1, the same as an item that isn't found, so one test covers all three.
  auto make = [](Wsitem* item) -> CSkelEventHandler* {
    MatchSet* experiment = item ? item->mGetExperimentMatchSet(false) : nullptr;
    const int member = experiment ? experiment->mFindMemberByItem(item) : -1;
    // Gel spots outside an experiment have no master to be bent against.
    if (member < 0) throw CTLException(kMeshDisplayFailed);
    return new CDistortionMeshEventHandler(MSWIN_CMD_SHOW_MESH, experiment, member);
  };
  // A document window stands for the gel windows of its group.
  WindowGroup* group = record->group ? record->group : record->window ? record->window->mGetGroup() : nullptr;
  // Both ways give a number: the group's result as it is, and the single window's turned into an
  // int. One window with a display is enough for success; the alert comes only when there is none.
  const int shown = group ? gsp_install_on_group(group, make) : int(gsp_install_on_window(record->window, make));
  if (shown > 0) return 0;
  app_commands().mAlert(ALERT_ERROR, kMeshDisplayFailed, kGspNoGelspotsDetail, record->window);
  return -1;
}

int cmd_distortion_mesh_properties(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, kMdsContextMask);
  if (!c) return -1;
  PlacementDesc placement{};
  placement.mClear();
  // The dialog opens at the point only when there is a window, a point was given and the origin is
  // one of the two listed; otherwise it is centred on the screen.
  const bool at_point = record && record->window && record->has_point &&
                        (record->origin == FUN_ORIGIN_PROGRAM || record->origin == kMdsOriginAtPoint);
  if (at_point) placement.mAtImagePoint(record->window, record->real);
  else placement.mCentreOnScreen();
  int result = PANEL_RESULT_CLOSED;
  {
    // The inner block destroys the panel before any mesh is shown or rebuilt; only the result
    // outlives it.
    CDistortionMeshPropertiesPanel panel(placement);
    result = panel.mRunModal(0);
  }
  // Leaving the dialog without Apply counts as success, not as an error, and touches no window.
  if (result != CDistortionMeshPropertiesPanel::kApplied) return 0;
  Gvrwin* display = c->mset ? c->mset->mGetDisplayWindow(false) : nullptr;
  // Comes before the windows are gathered, so handlers installed by it are found by the loop below
  // as well.
  if (display) fun_exec_cmd(MSWIN_CMD_SHOW_MESH, display, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  // The meshes on display are made anew: those of the current image group
  // and those of the experiment's own window.
  std::vector<Gvrwin*> windows;
  // The two groups may be the same or share windows, so a window already listed is skipped and
  // gets rebuilt once. A null group contributes nothing.
  for (WindowGroup* group : {gfx_current_image_group(), display ? display->mGetGroup() : nullptr})
    for (int i = 0; group && i < group->mCount(); ++i)
      if (Gvrwin* w = group->mMember(i); w && std::find(windows.begin(), windows.end(), w) == windows.end())
        windows.push_back(w);
  for (Gvrwin* w : windows) {
    // The cast gives null for a window without this handler, which then skips the rebuild but is
    // still redrawn.
    if (auto* h = dynamic_cast<CDistortionMeshEventHandler*>(w->mFindEventHandlerObject(nullptr, MSWIN_CMD_SHOW_MESH)))
      h->mRebuild();
    skel_expose_all(w);
  }
  return 0;
}

// Ties the two command numbers to their functions; both carry the same access flags.
void distortion_mesh_display_install() {
  skel_add_command_handler({MSWIN_CMD_SHOW_MESH, &cmd_show_distortion_mesh, kMdsShowFlags});
  skel_add_command_handler({MSWIN_CMD_MESH_PROPERTIES, &cmd_distortion_mesh_properties, kMdsShowFlags});
}
