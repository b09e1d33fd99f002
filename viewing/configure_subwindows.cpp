/*
 * Runs the panel that splits an experiment's display window into a matrix of sub-windows and
 * chooses the images to put in it. The installed hook finds the experiment of an item and opens
 * the panel, or raises the one already open. Control events change either the selection or the
 * layout of rows, columns and windows; a new selection count gives a new layout, while typed
 * numbers must pass the count checks first. The display window is rearranged on Apply, from the
 * layout and the item list as they stand then. The selection lives in a shared component when
 * there is one, else in the panel's own check boxes and flags, so the selection methods have a
 * branch for each.
 */
#include "viewing/configure_subwindows.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "panels/panel_builder.h"
#include "panels/panel_component.h"
#include "shell/help_engine.h"
#include "viewing/subwindow_experiment.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "workset/items/item_commands.h"

namespace {

constexpr int kCmsPreviewFill = 214;
constexpr int kCmsPreviewLines = 202;
constexpr int kCmsPreviewFrame = 201;
constexpr int32_t kCmsQuickGroup = 1;
constexpr int32_t kCmsButtonGroup = 2;
constexpr int32_t kCmsChoiceGroup = 3;

// The one open panel.
struct CmsState {
  // Set by the panel's constructor and cleared by its destructor; null while no panel exists.
  ConfigureMsetSubwindows* open = nullptr;
};
CmsState g_cms;

// A whole number typed into a field; false for anything else.
bool cms_parse(const char* text, int* out) {
  // Spaces around the number are allowed, since strtol skips those in front and the loop those
  // behind: "12 " gives 12, while "12a" and an empty field are refused. On false, out is left
  // untouched.
  if (!text) return false;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  while (end && *end == ' ') ++end;
  // When no digit was read, strtol leaves end at the start of the text.
  if (end == text || (end && *end)) return false;
  *out = int(std::clamp(v, -100000L, 100000L));
  return true;
}

void cms_format(char* buffer, std::size_t size, int value) { std::snprintf(buffer, size, "%1d", value); }

}  // namespace

// The entry's owner is read back as the panel without a check, so this handler must be registered
// with a ConfigureMsetSubwindows as its owner, as mBuildControls does.
int cms_preview_draw_handler(PanelEvent* e, HandlerEntry* entry) {
  if (!e || !entry || !e->gc) return 0;
  const auto* panel = static_cast<const ConfigureMsetSubwindows*>(entry->owner);
  switch (e->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      if (panel) panel->mDrawPreview(e->gc);
      break;
    case PE_RESIZE: vgi_resize(e->gc, {e->width, e->height}); break;
    default: break;
  }
  return 0;
}

// The first layout has room for every member, plus one window when the master is shown, although
// the picked rows may be fewer. Later layouts follow the selected count.
ConfigureMsetSubwindows::ConfigureMsetSubwindows(MatchSet* experiment) : m_experiment(experiment) {
  g_cms.open = this;
  if (Wsitem* item = subwindow_experiment().mItem(experiment)) mAttachItem(item);
  m_member_selection = subwindow_experiment().mNewMemberSelection(this, CMS_SELECTION_FIRST, experiment,
                                                                  SUBWIN_SELECT_GELS);
  mSetSelectionType(SUBWIN_SELECT_GELS);
  mShapeFrom(subwindow_experiment().mMemberCount(experiment) + (m_show_master ? 1 : 0));
}

// The component was created with a pointer to this panel, so it is released here, while the
// panel's other members and its base still exist.
ConfigureMsetSubwindows::~ConfigureMsetSubwindows() {
  if (g_cms.open == this) g_cms.open = nullptr;
  m_member_selection.reset();
}

ConfigureMsetSubwindows* ConfigureMsetSubwindows::mOpenPanel() { return g_cms.open; }

// An open panel is only raised and stays on its own experiment; the argument counts only when a
// new panel is made.
void ConfigureMsetSubwindows::mOpenFor(MatchSet* experiment) {
  if (g_cms.open) {
    g_cms.open->mRaiseWindow();
    return;
  }
  auto* panel = new ConfigureMsetSubwindows(experiment);
  panel->mShowDefault();
}

namespace {

// A negative count is taken as 0, so loops and ident ranges built on it stay valid. An unknown
// type counts the members.
int cms_rows_of(MatchSet* experiment, int type) {
  SubwindowExperiment& x = subwindow_experiment();
  int n = 0;
  switch (type) {
    case SUBWIN_SELECT_GROUPS: n = x.mGroupCount(experiment); break;
    case SUBWIN_SELECT_CLASSES: n = x.mClassCount(experiment); break;
    default: n = x.mMemberCount(experiment); break;
  }
  return std::max(0, n);
}

// Both tables are indexed by selection type, so their order must follow that of the SUBWIN_SELECT
// values. The 0 in front only fills the place before the first type.
constexpr int32_t kCmsListOf[] = {0, CMS_GELS_LIST, CMS_GROUPS_LIST, CMS_CLASSES_LIST};
constexpr int32_t kCmsChoiceOf[] = {0, CMS_SELECT_GELS, CMS_SELECT_GROUPS, CMS_SELECT_CLASSES};

}  // namespace

int ConfigureMsetSubwindows::mSelectionRows() const {
  if (m_member_selection) return m_member_selection->mRowCount();
  return cms_rows_of(m_experiment, m_selection_type);
}

// The check boxes of the three lists share one run of idents: all gels, then all groups, then all
// classes. With 4 members and 2 groups, row 1 of the classes is CMS_SELECTION_ROWS + 1 + 4 + 2.
// The counts are asked for at each call, so an ident matches its box only while they stay as they
// were when the controls were built.
int32_t ConfigureMsetSubwindows::mRowIdent(int type, int row) const {
  int32_t ident = CMS_SELECTION_ROWS + row;
  for (int t = SUBWIN_SELECT_GELS; t < type; ++t) ident += cms_rows_of(m_experiment, t);
  return ident;
}

// The inverse of mRowIdent, walking the same run list by list. With 4 members and 2 groups, offset
// 5 lies past the gels (0 to 3) and within the groups (4 and 5), which gives row 1 of the groups.
// On false, type and row are not written.
bool ConfigureMsetSubwindows::mRowOfIdent(int32_t ident, int* type, int* row) const {
  // The component's rows are its own list's, not check boxes of the panel.
  if (m_member_selection) return false;
  int32_t first = CMS_SELECTION_ROWS;
  for (int t = SUBWIN_SELECT_GELS; t <= SUBWIN_SELECT_CLASSES; ++t) {
    const int n = cms_rows_of(m_experiment, t);
    if (ident >= first && ident < first + n) {
      *type = t;
      *row = ident - first;
      return true;
    }
    first += n;
  }
  return false;
}

// An unknown type, or one whose list is empty, falls back to gels. Setting a type also drops the
// picks made so far, even when the type stays the same.
void ConfigureMsetSubwindows::mSetSelectionType(int type) {
  if (m_member_selection) {
    m_member_selection->mSetType(type);
    // Read back rather than copied from the argument, so that the panel holds the type the
    // component really took.
    m_selection_type = m_member_selection->mType();
    return;
  }
  if (type != SUBWIN_SELECT_GROUPS && type != SUBWIN_SELECT_CLASSES) type = SUBWIN_SELECT_GELS;
  if (cms_rows_of(m_experiment, type) == 0) type = SUBWIN_SELECT_GELS;
  const int before = m_selection_type;
  m_selection_type = type;
  // The type must be stored before this, because mSelectionRows counts the rows of the current
  // type. The flags and the list shown then have the same length.
  m_selected.assign(size_t(mSelectionRows()), false);
  // Before the controls exist only the state is kept; mBuildControls shows it later.
  if (!m_built) return;
  // The rows of the list shown start unpicked.
  for (int row = 0; row < mSelectionRows(); ++row) mSetChecked(mRowIdent(type, row), false);
  if (before != type) {
    mHideControl(kCmsListOf[before], true);
    mHideControl(kCmsListOf[type], false);
  }
  for (int t = SUBWIN_SELECT_GELS; t <= SUBWIN_SELECT_CLASSES; ++t) mSetChecked(kCmsChoiceOf[t], t == type);
}

void ConfigureMsetSubwindows::mSelectRow(int row, bool on) {
  if (m_member_selection) {
    m_member_selection->mSelectRow(row, on);
    return;
  }
  // The negative test must come first, as a negative row cast to size_t would become a huge
  // number.
  if (row < 0 || size_t(row) >= m_selected.size()) return;
  m_selected[size_t(row)] = on;
}

int ConfigureMsetSubwindows::mSelectedCount() const {
  if (m_member_selection) {
    int count = 0;
    for (int row = 0; row < m_member_selection->mRowCount(); ++row) count += m_member_selection->mIsRowSelected(row);
    return count;
  }
  return int(std::count(m_selected.begin(), m_selected.end(), true));
}

// Clearing the flag marks the layout as derived, so a window count typed later shapes the matrix
// anew instead of keeping its sides.
void ConfigureMsetSubwindows::mShapeFrom(int count) {
  const SubwindowShape s = subwindow_shape_for(count);
  m_rows = s.rows;
  m_columns = s.columns;
  m_windows = s.windows;
  m_edited_by_hand = false;
}

void ConfigureMsetSubwindows::mSelectionChanged() {
  const int count = mSelectedCount();
  // Events that leave the count alone, such as picking all when all are picked, must not replace a
  // layout typed by hand or taken from a quick button.
  if (count == m_selected_count) return;
  m_selected_count = count;
  mShapeFrom(count + (m_show_master ? 1 : 0));
  mRedrawPreview();
}

void ConfigureMsetSubwindows::mQuickConfig(int32_t ident) {
  const SubwindowShape s = subwindow_quick_shape(ident);
  m_rows = s.rows;
  m_columns = s.columns;
  m_windows = s.windows;
  m_edited_by_hand = false;
  mRedrawPreview();
}

// The master takes a window of its own: with 4 members picked, switching it on shapes the matrix
// for 5.
void ConfigureMsetSubwindows::mSetShowMaster(bool on) {
  m_show_master = on;
  mShapeFrom(mSelectedCount() + (on ? 1 : 0));
  mRedrawPreview();
}

void ConfigureMsetSubwindows::mWindowsEntered(int n, const PlacementDesc& placement) {
  // A refused count changes nothing; mOnTextEvent then writes the old number back into the field.
  if (!checkWindowCount(n, placement)) return;
  // A count that the typed rows and columns already give keeps them.
  if (m_edited_by_hand && n == m_rows * m_columns) return;
  mShapeFrom(n);
  // The typed number is kept as the window count whatever count the shape came with, so this must
  // follow mShapeFrom.
  m_windows = n;
  mRedrawPreview();
}

// One side is replaced and the other held, and the window count becomes their product: 3 rows
// typed beside 4 columns give 12 windows. Both the side and the product must pass their checks
// before anything is stored, so a refused entry leaves the layout whole.
void ConfigureMsetSubwindows::mSideEntered(bool rows, int value, const PlacementDesc& placement) {
  const bool side_ok = rows ? checkRowCount(value, placement) : checkColumnCount(value, placement);
  const int other = rows ? m_columns : m_rows;
  if (!side_ok || !checkWindowCount(value * other, placement)) return;
  (rows ? m_rows : m_columns) = value;
  m_windows = value * other;
  m_edited_by_hand = true;
  mRedrawPreview();
}

void ConfigureMsetSubwindows::mRowsEntered(int r, const PlacementDesc& placement) { mSideEntered(true, r, placement); }

void ConfigureMsetSubwindows::mColumnsEntered(int c, const PlacementDesc& placement) {
  mSideEntered(false, c, placement);
}

// The master alone is enough to go on, even with no member picked.
bool ConfigureMsetSubwindows::mValidate(const PlacementDesc& placement) const {
  if (mSelectedCount() > 0 || m_show_master) return true;
  app_commands().mAlert(ALERT_ALERT, "Invalid configuration", "At least one image needs to be selected",
                        placement.window);
  return false;
}

// The master comes first, then the items of the picked rows in list order.
std::vector<Wsitem*> ConfigureMsetSubwindows::mItemList() const {
  SubwindowExperiment& x = subwindow_experiment();
  std::vector<Wsitem*> items;
  if (m_show_master) {
    Wsitem* master = x.mMasterSpots(m_experiment);
    // Without the master's spots the matrix is arranged without items.
    if (!master) return items;
    items.push_back(master);
  }
  // A member or class without an image gives null and is left out, so the list can be shorter than
  // the selection.
  auto add = [&items](Wsitem* item) {
    if (item) items.push_back(item);
  };
  if (m_member_selection) {
    for (Wsitem* item : m_member_selection->mSelectedItems()) add(item);
    return items;
  }
  const int members = x.mMemberCount(m_experiment);
  for (size_t row = 0; row < m_selected.size(); ++row) {
    if (!m_selected[row]) continue;
    switch (m_selection_type) {
      case SUBWIN_SELECT_GROUPS:
        // Members are numbered from 1, but groups and list rows from 0. A member in two picked
        // groups is added once for each.
        for (int m = 1; m <= members; ++m)
          if (x.mIsMemberInGroup(m_experiment, m, int(row))) add(x.mMemberImage(m_experiment, m));
        break;
      case SUBWIN_SELECT_CLASSES:
        for (Wsitem* spots : x.mClassSpots(m_experiment, int(row))) add(spots);
        break;
      // Row 0 of the gels is member 1.
      default: add(x.mMemberImage(m_experiment, int(row) + 1)); break;
    }
  }
  return items;
}

// The group's first window stands for all of them. Its box may run in either direction, so the
// corners are sorted: (0,100) to (50,0) is stored as (0,0) to (50,100). Without a window or its gc
// nothing is stored and m_view_stored stays as it was.
void ConfigureMsetSubwindows::mStoreView(WindowGroup* group) {
  Gvrwin* first = group && group->mCount() > 0 ? group->mMember(0) : nullptr;
  if (!first || !first->gc) return;
  const Crdbox& b = first->gc->world_box;
  m_view = {{std::min(b.first.x, b.last.x), std::min(b.first.y, b.last.y)},
            {std::max(b.first.x, b.last.x), std::max(b.first.y, b.last.y)}};
  m_view_stored = true;
}

void ConfigureMsetSubwindows::mRestoreView(WindowGroup* group) {
  // Looked up again rather than kept from mStoreView, since the matrix has been rearranged in
  // between.
  Gvrwin* first = group && group->mCount() > 0 ? group->mMember(0) : nullptr;
  if (!first || !first->gc) return;
  SlotRecord* slot = first->mGetSlot(SLOT_CURRENT);
  // An empty window has no image to fit the view to.
  if (!slot->item) return;
  vgi_fit_rect(first->gc, m_view, 1, slot->state.aspect);
  skel_redraw_all(first);
  // Comes last, when the first window already has the restored view for the others to follow.
  panel_sync_group_view(first, 0, 0, 0);
}

// Tools and view have to be read before the rearrangement and put back after it. Without a display
// window or a group nothing is changed.
void ConfigureMsetSubwindows::mApply() {
  SubwindowExperiment& x = subwindow_experiment();
  Gvrwin* window = x.mDisplayWindow(m_experiment);
  if (!window) return;
  // The tools live on the document window; a rebuilt matrix loses what they
  // put on the old sub-windows, so they are saved and put back.
  CDocumentWindowToolVec tools;
  const bool had_tools = window->mHasDocumentTools() && window->mGetDocumentTools(&tools) > 0;
  WindowGroup* group = window->mGetGroup();
  if (!group) return;
  // Cleared first, so that the restore below can only use a view taken during this call.
  m_view_stored = false;
  if (m_preserve_view) mStoreView(group);
  x.mArrangeSubwindows(m_experiment, group, m_rows, m_columns, mItemList(), kCmsClaimKind);
  if (m_preserve_view && m_view_stored) mRestoreView(group);
  if (had_tools) window->mSetDocumentTools(tools, true);
}

// The fill goes first because it would cover the lines, and the frame last so that it lies over
// their ends.
void ConfigureMsetSubwindows::mDrawPreview(vgc* g) const {
  if (!g) return;
  const Crdbox b = g->world_box;
  vgi_set_color(g, kCmsPreviewFill);
  vgi_world_fill_rect_r(g, b);
  vgi_set_color(g, kCmsPreviewLines);
  const double w = b.last.x - b.first.x, h = b.last.y - b.first.y;
  // Only the inner borders are drawn: 3 rows in a height of 90 give lines at 30 and 60, and a
  // single row gives none. The division is never reached with 0 rows.
  for (int r = 1; r < m_rows; ++r) {
    const double y = b.first.y + h * r / m_rows;
    vgi_world_line(g, b.first.x, y, b.last.x, y);
  }
  for (int c = 1; c < m_columns; ++c) {
    const double xx = b.first.x + w * c / m_columns;
    vgi_world_line(g, xx, b.first.y, xx, b.last.y);
  }
  vgi_set_color(g, kCmsPreviewFrame);
  vgi_world_rect_r(g, b);
}

// The layout can change before the controls are built, when there is no preview to redraw yet.
void ConfigureMsetSubwindows::mRedrawPreview() {
  if (m_built) mRedrawControlWindow(CMS_PREVIEW);
}

// These buffers are the ones handed to the text fields, and mFieldText reads typed text from them.
// Filling them therefore overwrites what was typed.
void ConfigureMsetSubwindows::mFillFields() {
  cms_format(m_windows_text, sizeof m_windows_text, m_windows);
  cms_format(m_rows_text, sizeof m_rows_text, m_rows);
  cms_format(m_columns_text, sizeof m_columns_text, m_columns);
  cms_format(m_selected_text, sizeof m_selected_text, m_selected_count);
}

const char* ConfigureMsetSubwindows::mFieldText(int32_t ident) const {
  switch (ident) {
    case CMS_WINDOWS_FIELD: return m_windows_text;
    case CMS_ROWS_FIELD: return m_rows_text;
    case CMS_COLUMNS_FIELD: return m_columns_text;
    case CMS_SELECTED_FIELD: return m_selected_text;
    default: return "";
  }
}

void ConfigureMsetSubwindows::mBuildControls() {
  // The controls are built once; a second call would add them all again.
  if (m_built) return;
  m_built = true;
  // The text fields are given these buffers below, so they must hold their numbers by then.
  mFillFields();
  SubwindowExperiment& x = subwindow_experiment();
  PanelBuilder b(this);
  PanelBuilder list = b.mAddFrame(CMS_MEMBER_LIST, ROW_NEW);
  if (m_member_selection) m_member_selection->mComponent().mBuildControls(list, ROW_NEW);
  // The choice of what the list offers, when there is more than gels.
  const bool groups = cms_rows_of(m_experiment, SUBWIN_SELECT_GROUPS) > 0;
  const bool classes = cms_rows_of(m_experiment, SUBWIN_SELECT_CLASSES) > 0;
  if (!m_member_selection && (groups || classes)) {
    list.mAddRadioButton(CMS_SELECT_GELS, ROW_NEW, "Gels", kCmsChoiceGroup, 0);
    if (groups) list.mAddRadioButton(CMS_SELECT_GROUPS, ROW_SAME, "Groups", kCmsChoiceGroup, 0);
    if (classes) list.mAddRadioButton(CMS_SELECT_CLASSES, ROW_SAME, "Classes", kCmsChoiceGroup, 0);
  }
  // All three lists are built at once and the ones not chosen are hidden further down. Switching
  // the type then only hides and shows frames, and every row keeps its ident.
  for (int type = SUBWIN_SELECT_GELS; !m_member_selection && type <= SUBWIN_SELECT_CLASSES; ++type) {
    PanelBuilder rows = list.mAddFrame(kCmsListOf[type], ROW_NEW);
    for (int row = 0; row < cms_rows_of(m_experiment, type); ++row) {
      std::string name;
      switch (type) {
        case SUBWIN_SELECT_GROUPS: name = x.mGroupName(m_experiment, row); break;
        case SUBWIN_SELECT_CLASSES: name = x.mClassName(m_experiment, row); break;
        default: name = x.mMemberName(m_experiment, row + 1); break;
      }
      rows.mAddCheckBox(mRowIdent(type, row), ROW_NEW, name.c_str(), 0);
    }
  }
  PanelBuilder quick = b.mAddTitledFrame(CMS_QUICK_FRAME, ROW_NEW, "Quick Config", 0);
  // The loop needs the quick idents to be consecutive, from 1X1 to 2X3. The first button opens a
  // new row and the others join it.
  for (int32_t id = CMS_QUICK_1X1; id <= CMS_QUICK_2X3; ++id)
    quick.mAddToggleButton(id, id == CMS_QUICK_1X1 ? ROW_NEW : ROW_SAME, "", kCmsQuickGroup, subwindow_quick_icon(id));
  PanelBuilder config = b.mAddTitledFrame(CMS_CONFIG_FRAME, ROW_SAME, "Window Configuration", 0);
  config.mAddLabel(CMS_WINDOWS_LABEL, ROW_NEW, "Windows");
  config.mAddTextField(CMS_WINDOWS_FIELD, ROW_SAME, m_windows_text, sizeof m_windows_text, kCmsFieldChars, false,
                       false, false);
  config.mAddLabel(CMS_ROWS_LABEL, ROW_NEW, "Rows");
  config.mAddTextField(CMS_ROWS_FIELD, ROW_SAME, m_rows_text, sizeof m_rows_text, kCmsFieldChars, false, false,
                       false);
  config.mAddLabel(CMS_COLUMNS_LABEL, ROW_NEW, "Cols");
  config.mAddTextField(CMS_COLUMNS_FIELD, ROW_SAME, m_columns_text, sizeof m_columns_text, kCmsFieldChars, false,
                       false, false);
  config.mAddDrawingArea(CMS_PREVIEW, ROW_NEW, kCmsPreviewExtent, kCmsPreviewExtent);
  b.mAddLabel(CMS_SELECTED_LABEL, ROW_NEW, "Selected members");
  b.mAddTextField(CMS_SELECTED_FIELD, ROW_SAME, m_selected_text, sizeof m_selected_text, kCmsFieldChars, true, false,
                  false);
  b.mAddCheckBox(CMS_SHOW_MASTER, ROW_NEW, "Show Master", 0);
  b.mAddCheckBox(CMS_PRESERVE_VIEW, ROW_SAME, "Preserve View", 0);
  b.mAddButton(CMS_APPLY, ROW_NEW, "Apply", kCmsButtonGroup);
  b.mAddButton(CMS_CANCEL, ROW_SAME, "Cancel", kCmsButtonGroup);
  b.mAddButton(CMS_HELP, ROW_SAME, "Help", kCmsButtonGroup);
  mSetControlDrawCallback(CMS_PREVIEW, cms_preview_draw_handler, this, 0);
  // Shows the state that was set before the controls existed, when mSetSelectionType could not
  // touch them.
  for (int type = SUBWIN_SELECT_GELS; !m_member_selection && type <= SUBWIN_SELECT_CLASSES; ++type) {
    if (type != m_selection_type) mHideControl(kCmsListOf[type], true);
    mSetChecked(kCmsChoiceOf[type], type == m_selection_type);
  }
  for (int row = 0; !m_member_selection && row < mSelectionRows(); ++row)
    mSetChecked(mRowIdent(m_selection_type, row), m_selected[size_t(row)]);
  char title[256];
  // snprintf cuts a long experiment name so that the title fits the buffer.
  std::snprintf(title, sizeof title, "Configure Sub-Windows for %s", x.mDisplayName(m_experiment).c_str());
  mSetTitle(title);
}

// This takes over the new selected count without reshaping the matrix. After a change of selection
// mSelectionChanged must run first, or it finds the count already equal and leaves the layout as
// it was.
void ConfigureMsetSubwindows::mUpdateControls() {
  m_selected_count = mSelectedCount();
  mFillFields();
  if (!m_built) return;
  for (int32_t id : {CMS_WINDOWS_FIELD, CMS_ROWS_FIELD, CMS_COLUMNS_FIELD, CMS_SELECTED_FIELD})
    mRefreshControl(id, false);
  mSetChecked(CMS_SHOW_MASTER, m_show_master);
  mSetChecked(CMS_PRESERVE_VIEW, m_preserve_view);
}

int ConfigureMsetSubwindows::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  int value = 0;
  // The field's buffer holds what was typed, so it must be read before mUpdateControls fills it
  // again.
  const bool number = cms_parse(mFieldText(event.ident), &value);
  switch (event.ident) {
    case CMS_WINDOWS_FIELD:
      if (number) mWindowsEntered(value, placement);
      break;
    case CMS_ROWS_FIELD:
      if (number) mRowsEntered(value, placement);
      break;
    case CMS_COLUMNS_FIELD:
      if (number) mColumnsEntered(value, placement);
      break;
    default: return 0;
  }
  // A refused entry shows the old value again.
  mUpdateControls();
  return 0;
}

// The order of the tests matters: the component's idents first, then the type buttons, then the
// list rows, and the fixed controls last.
int ConfigureMsetSubwindows::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t id = event.ident;
  // Every event of the component (its type, its list's rows, Select All and
  // Clear All) may change what is selected; the component has handled it.
  if (m_member_selection && id >= CMS_SELECTION_FIRST) {
    m_selection_type = m_member_selection->mType();
    mSelectionChanged();
    return 0;
  }
  if (id == CMS_SELECT_GELS || id == CMS_SELECT_GROUPS || id == CMS_SELECT_CLASSES) {
    // Turns a button into a type by its distance from the gels button, so the CMS_SELECT idents
    // must run in the same order as the SUBWIN_SELECT types.
    mSetSelectionType(id - CMS_SELECT_GELS + SUBWIN_SELECT_GELS);
    mSelectionChanged();
    return 0;
  }
  int type = 0, row = 0;
  if (mRowOfIdent(id, &type, &row)) {
    // The flags describe the current type's list only, so an event from a row of another list must
    // not write to them.
    if (type == m_selection_type) mSelectRow(row, mIsChecked(id));
    mSelectionChanged();
    return 0;
  }
  switch (id) {
    case CMS_QUICK_1X1: case CMS_QUICK_1X2: case CMS_QUICK_1X3: case CMS_QUICK_2X2: case CMS_QUICK_2X3:
      mQuickConfig(id);
      break;
    case CMS_SHOW_MASTER: mSetShowMaster(mIsChecked(id)); break;
    case CMS_PRESERVE_VIEW: mSetPreserveView(mIsChecked(id)); break;
    case CMS_APPLY:
      // With nothing to show, the panel stays open so that the user can correct the selection.
      if (!mValidate(placement)) break;
      mApply();
      // The panel closes even when mApply found no window to arrange. Its members are not used
      // after mClose.
      mClose();
      return PANEL_STOP;
    case CMS_CANCEL: mClose(); return PANEL_STOP;
    case CMS_HELP:
      // There may be no help engine, and the button then does nothing.
      if (CHelp::CHelpEngine* help = help_engine_get()) help->mShowTopic(kCmsHelpTopic);
      break;
    default: break;
  }
  return 0;
}

// False means that no experiment could be found for the item or that the experiment service is not
// installed. True is also returned when a panel was already open and has only been raised.
bool cms_configure_experiment(Wsitem* item) {
  if (!subwindow_experiment_installed()) return false;
  MatchSet* experiment = subwindow_experiment().mLevelOneExperiment(item);
  if (!experiment) return false;
  ConfigureMsetSubwindows::mOpenFor(experiment);
  return true;
}

// Until this has run, the workset commands do not have this panel as their configurator.
void viewing_install_subwindow_configuration() { ws_set_subwindow_configurator(&cms_configure_experiment); }
