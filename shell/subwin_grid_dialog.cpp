#include "shell/subwin_grid_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "foundation/exceptions.h"
#include "panels/panel_builder.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/services/service_slot.h"
#include "window/services/viewing_services.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/window_group.h"

namespace {

constexpr int kSubwinPreviewFill = 214;
constexpr int kSubwinPreviewLines = 202;
constexpr int kSubwinPreviewFrame = 201;
constexpr int kSubwinFieldGroup = 1;
constexpr int kSubwinRadioGroup = 1;
constexpr int kSubwinButtonGroup = 2;

struct QuickShape {
  int32_t ident;
  int rows, columns;
};
constexpr QuickShape kSubwinQuickShapes[] = {
    {SUBWIN_QUICK_1X1, 1, 1}, {SUBWIN_QUICK_1X2, 1, 2}, {SUBWIN_QUICK_2X1, 2, 1}, {SUBWIN_QUICK_1X3, 1, 3},
    {SUBWIN_QUICK_3X1, 3, 1}, {SUBWIN_QUICK_2X2, 2, 2}, {SUBWIN_QUICK_2X3, 2, 3},
};
constexpr const char* kSubwinQuickLabels[] = {"1x1", "1x2", "2x1", "1x3", "3x1", "2x2", "2x3"};

// The services, and the check box's state, which lasts for the whole run
// of the program.
struct SubwinGridState {
  ServiceSlot<SubwinGridServices> services;
  ServiceSlot<WindowCountCheck> count_check;
  bool display_on_apply = false;
};
SubwinGridState g_subwin_grid;

void subwin_alert(const std::string& text, const PlacementDesc& placement) {
  app_commands().mAlert(ALERT_ERROR, text.c_str(), nullptr, placement.window);
}

std::string subwin_limit_text(const char* format, int limit) {
  char text[96];
  std::snprintf(text, sizeof text, format, limit);
  return text;
}

// A whole number typed into a field; false for anything else.
bool subwin_parse(const char* text, int* out) {
  if (!text) return false;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  while (end && *end == ' ') ++end;
  if (end == text || (end && *end)) return false;
  *out = int(std::clamp(v, -100000L, 100000L));
  return true;
}

}  // namespace

bool WindowCountCheck::mCheck(int n, const PlacementDesc& placement) {
  if (n >= 1 && n <= SUBWIN_MAX_WINDOWS) return true;
  subwin_alert(subwin_limit_text("Number of windows must be from 1 to %d.", SUBWIN_MAX_WINDOWS), placement);
  return false;
}

void window_count_set_check(WindowCountCheck* check) { g_subwin_grid.count_check.set(check); }
bool checkWindowCount(int n, const PlacementDesc& placement) {
  return g_subwin_grid.count_check.get().mCheck(n, placement);
}

SubwinGridServices& subwin_grid_services() { return g_subwin_grid.services.get(); }
void subwin_grid_set_services(SubwinGridServices* services) { g_subwin_grid.services.set(services); }

int subwin_preview_draw_handler(PanelEvent* event, HandlerEntry* entry) {
  if (!event || !entry || !event->gc) return 0;
  auto* dialog = static_cast<SubwinGridDialog*>(entry->owner);
  switch (event->type) {
    case PE_REDRAW:
    case PE_EXPOSE:
      if (dialog) dialog->mDrawPreview(event->gc);
      break;
    case PE_RESIZE: vgi_reset_view(event->gc); break;
    default: break;
  }
  return 0;
}

SubwinGridDialog::SubwinGridDialog(Wsitem* document) : m_document(document) {}

SubwinGridDialog::~SubwinGridDialog() {
  m_items.mClear();
  m_files.mClear();
}

bool SubwinGridDialog::mDisplayOnApply() { return g_subwin_grid.display_on_apply; }
void SubwinGridDialog::mResetRemembered() { g_subwin_grid.display_on_apply = false; }

void SubwinGridDialog::mCollectItems() {
  m_items.mClear();
  for (Wsitem* part : subwin_grid_services().mParts(m_document)) m_items.mAdd(part);
  m_item_mode = m_items.mCountItems() > 0;
}

void SubwinGridDialog::mAddItemButtons() {
  if (m_items.mCountItems() == 0) throw CTLException("The document has no parts to show.");
  SubwinGridServices& s = subwin_grid_services();
  m_file_counts.clear();
  m_button_texts.clear();
  auto label = [](const std::string& first, int files) {
    char text[96];
    std::snprintf(text, sizeof text, "%s\n(%d item%s)", first.c_str(), files, files == 1 ? "" : "s");
    return std::string(text);
  };
  for (Wsitem* part : m_items.mItems()) {
    if (!part) continue;
    int files = int(s.mFiles(part).size());
    m_file_counts.push_back(files);
    m_button_texts.push_back(label(s.mPartLabel(part).substr(0, 15), files));
  }
  if (m_file_counts.size() >= 2) {
    int files = int(s.mFiles(m_document).size());
    m_file_counts.push_back(files);
    char text[64];
    std::snprintf(text, sizeof text, "All\n(%d item%s)", files, files == 1 ? "" : "s");
    m_button_texts.push_back(text);
  }
  m_button_count = int(m_file_counts.size());
}

void SubwinGridDialog::mSetGeometry(WindowGroup* group) {
  Gvrwin* owner = group ? group->owner : nullptr;
  int width = owner && owner->win ? owner->win->width : 0;
  int height = owner && owner->win ? owner->win->height : 0;
  if (width <= 0 || height <= 0) throw CTLException("Zero-sized window");
  int m = std::max(width, height);
  m_preview_width = int(std::lround(double(width) * SUBWIN_PREVIEW_EXTENT / m));
  m_preview_height = int(std::lround(double(height) * SUBWIN_PREVIEW_EXTENT / m));
}

void SubwinGridDialog::mFillTexts() {
  std::snprintf(m_windows_text, sizeof m_windows_text, "%d", m_windows);
  std::snprintf(m_rows_text, sizeof m_rows_text, "%d", m_rows);
  std::snprintf(m_columns_text, sizeof m_columns_text, "%d", m_columns);
}

void SubwinGridDialog::mBuild(WindowGroup* group) {
  mSetGeometry(group);
  // A document is shown by its parts; a bare group only gets a shape.
  if (m_document) mAddItemButtons();
  mFillTexts();
}

void SubwinGridDialog::mBuildControls() {
  PanelBuilder b(this);
  if (m_item_mode) {
    PanelBuilder items = b.mAddTitledFrame(SUBWIN_ITEM_BUTTONS, ROW_NEW, "Loaded\nimages", 0);
    for (int i = 0; i < m_button_count; ++i)
      items.mAddRadioButton(SUBWIN_ITEM_BUTTON_FIRST + i, i % SUBWIN_BUTTONS_PER_ROW ? ROW_SAME : ROW_NEW,
                            m_button_texts[std::size_t(i)].c_str(), kSubwinRadioGroup, kSubwinButtonGroup);
  }
  PanelBuilder quick = b.mAddTitledFrame(SUBWIN_QUICK_FRAME, ROW_NEW, "Quick\nConfig", 0);
  for (std::size_t i = 0; i < std::size(kSubwinQuickShapes); ++i)
    quick.mAddButton(kSubwinQuickShapes[i].ident, i ? ROW_SAME : ROW_NEW, kSubwinQuickLabels[i], kSubwinButtonGroup);
  b.mAddLabel(0, ROW_NEW, "Windows");
  b.mAddTextInput(SUBWIN_WINDOWS_FIELD, ROW_SAME, m_windows_text, sizeof m_windows_text, 4);
  b.mAddLabel(0, ROW_SAME, "Rows");
  b.mAddTextInput(SUBWIN_ROWS_FIELD, ROW_SAME, m_rows_text, sizeof m_rows_text, 3);
  b.mAddLabel(0, ROW_SAME, "Cols");
  b.mAddTextInput(SUBWIN_COLUMNS_FIELD, ROW_SAME, m_columns_text, sizeof m_columns_text, 3);
  b.mAddDrawingArea(SUBWIN_PREVIEW, ROW_NEW, m_preview_width, m_preview_height);
  b.mAddCheckBox(SUBWIN_DISPLAY_CHECK, ROW_NEW, "Display Images Once Configured", 0);
  b.mAddButton(SUBWIN_CANCEL, ROW_NEW, "Cancel", kSubwinFieldGroup);
  b.mAddButton(SUBWIN_APPLY, ROW_SAME, "Apply", kSubwinFieldGroup);
  mSetCancelControl(SUBWIN_CANCEL);
}

void SubwinGridDialog::mOpen() {
  PlacementDesc placement{};
  placement.mClear();
  placement.mCentreOnScreen();
  mSetPlacement(&placement);
  char title[160];
  std::snprintf(title, sizeof title, "Configure Sub-Windows for %s",
                subwin_grid_services().mDisplayName(m_document).c_str());
  mSetTitle(title);
}

void SubwinGridDialog::mAfterOpen() {
  Gvrwin* preview = mGetControlWindow(SUBWIN_PREVIEW);
  if (!preview) throw CTLException("The preview of the sub-windows is missing.");
  m_preview = preview->gc;
  mSetControlDrawCallback(SUBWIN_PREVIEW, subwin_preview_draw_handler, this, 0);
  // A full refresh runs this again; the first choice is made once.
  if (m_started) return;
  m_started = true;
  if (m_item_mode && m_button_count > 0) mChooseButton(0);
  else mShowNumbers();
}

bool SubwinGridDialog::mRun() {
  m_applied = false;
  m_started = false;
  mOpen();
  mRunModal(0);
  return m_applied;
}

void SubwinGridDialog::mShowNumbers() {
  mFillTexts();
  if (!mGetRecord() || !panel_is_open(mGetRecord())) return;
  for (int32_t ident : {SUBWIN_WINDOWS_FIELD, SUBWIN_ROWS_FIELD, SUBWIN_COLUMNS_FIELD}) mRefreshControl(ident, false);
  mRedrawControlWindow(SUBWIN_PREVIEW);
}

void SubwinGridDialog::mChooseButton(int index) {
  if (index < 0 || index >= m_button_count) return;
  bool all = index == m_button_count - 1 && m_button_count >= 2;
  m_chosen = all ? nullptr : m_items.mAt(index);
  m_chosen_button = index;
  m_windows = std::min(m_file_counts[std::size_t(index)], SUBWIN_MAX_WINDOWS);
  gfx_grid_shape(m_windows, &m_rows, &m_columns);
  m_shape_from_windows = true;
  if (mGetRecord() && panel_is_open(mGetRecord())) mSetChecked(SUBWIN_ITEM_BUTTON_FIRST + index, true);
  mShowNumbers();
}

void SubwinGridDialog::mQuickConfig(int32_t ident) {
  m_rows = m_columns = 1;
  for (const QuickShape& q : kSubwinQuickShapes)
    if (q.ident == ident) {
      m_rows = q.rows;
      m_columns = q.columns;
    }
  m_windows = m_rows * m_columns;
  m_shape_from_windows = false;
  mShowNumbers();
}

bool SubwinGridDialog::mWindowsEntered(int value, const PlacementDesc& placement) {
  if (value < 1 || value > SUBWIN_MAX_WINDOWS) {
    subwin_alert(subwin_limit_text("Number of windows must be from 1 to %d.", SUBWIN_MAX_WINDOWS), placement);
    mShowNumbers();
    return false;
  }
  if (m_shape_from_windows && value == m_rows * m_columns) return false;
  gfx_grid_shape(value, &m_rows, &m_columns);
  m_windows = value;
  m_shape_from_windows = true;
  mShowNumbers();
  return true;
}

// Rows and columns share their checks: the field's own limit, then the
// window count of the shape they would give.
bool SubwinGridDialog::mSideEntered(bool rows, int value, const PlacementDesc& placement) {
  int limit = rows ? SUBWIN_MAX_ROWS : SUBWIN_MAX_COLUMNS;
  if (value < 1 || value > limit) {
    subwin_alert(subwin_limit_text(rows ? "Number of rows must be from 1 to %d."
                                        : "Number of columns must be from 1 to %d.",
                                   limit),
                 placement);
    mShowNumbers();
    return false;
  }
  if (!checkWindowCount(rows ? value * m_columns : m_rows * value, placement)) {
    mShowNumbers();
    return false;
  }
  (rows ? m_rows : m_columns) = value;
  m_windows = m_rows * m_columns;
  m_shape_from_windows = false;
  mShowNumbers();
  return true;
}

bool SubwinGridDialog::mRowsEntered(int value, const PlacementDesc& placement) {
  return mSideEntered(true, value, placement);
}

bool SubwinGridDialog::mColumnsEntered(int value, const PlacementDesc& placement) {
  return mSideEntered(false, value, placement);
}

int SubwinGridDialog::mOnControlEvent(ControlEvent& event, PlacementDesc& /*placement*/) {
  int32_t id = event.ident;
  if (id >= SUBWIN_ITEM_BUTTON_FIRST && id < SUBWIN_ITEM_BUTTON_FIRST + m_button_count) {
    mChooseButton(id - SUBWIN_ITEM_BUTTON_FIRST);
    return PANEL_GO_ON;
  }
  if (id >= SUBWIN_QUICK_1X1 && id <= SUBWIN_QUICK_2X3) {
    mQuickConfig(id);
    return PANEL_GO_ON;
  }
  if (id == SUBWIN_APPLY) {
    g_subwin_grid.display_on_apply = mIsChecked(SUBWIN_DISPLAY_CHECK);
    m_applied = true;
    mSetModalResult(SUBWIN_APPLY);
    return PANEL_END_MODAL;
  }
  if (id == SUBWIN_CANCEL) {
    mSetModalResult(PANEL_RESULT_CLOSED);
    return PANEL_END_MODAL;
  }
  return PANEL_GO_ON;
}

int SubwinGridDialog::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  const char* text = event.ident == SUBWIN_WINDOWS_FIELD ? m_windows_text
                     : event.ident == SUBWIN_ROWS_FIELD  ? m_rows_text
                     : event.ident == SUBWIN_COLUMNS_FIELD ? m_columns_text
                                                          : nullptr;
  if (!text) return PANEL_GO_ON;
  int value = 0;
  // Anything but a whole number is out of range.
  if (!subwin_parse(text, &value)) value = 0;
  if (event.ident == SUBWIN_WINDOWS_FIELD) mWindowsEntered(value, placement);
  else if (event.ident == SUBWIN_ROWS_FIELD) mRowsEntered(value, placement);
  else mColumnsEntered(value, placement);
  return PANEL_GO_ON;
}

int SubwinGridDialog::mOnCloseRequest(ControlEvent& /*event*/, PlacementDesc& /*placement*/) {
  mSetModalResult(PANEL_RESULT_CLOSED);
  return PANEL_END_MODAL;
}

void SubwinGridDialog::mDrawPreview(vgc* g) {
  if (!g) return;
  const Imgbox& a = g->drawable_box;
  vgi_set_color(g, kSubwinPreviewFill);
  vgi_fill_rect_r(g, a);
  int width = a.last.x - a.first.x + 1, height = a.last.y - a.first.y + 1;
  vgi_set_color(g, kSubwinPreviewLines);
  for (int r = 1; r < m_rows; ++r) {
    int y = a.first.y + height * r / m_rows;
    vgi_line(g, a.first.x, y, a.last.x, y);
  }
  for (int c = 1; c < m_columns; ++c) {
    int x = a.first.x + width * c / m_columns;
    vgi_line(g, x, a.first.y, x, a.last.y);
  }
  vgi_set_color(g, kSubwinPreviewFrame);
  vgi_rect_r(g, a);
}

std::vector<Wsitem*> SubwinGridDialog::mCollectFiles() const {
  return subwin_grid_services().mFiles(m_chosen ? m_chosen : m_document);
}

void SubwinGridDialog::mApply(WindowGroup* group) {
  if (!group) return;
  group->mRetile(m_rows, m_columns);
  if (m_item_mode) {
    m_files.mClear();
    for (Wsitem* f : mCollectFiles()) m_files.mAdd(f);
    SubwinGridServices& s = subwin_grid_services();
    bool display = g_subwin_grid.display_on_apply;
    for (int i = 0; i < group->mCount(); ++i) {
      Gvrwin* member = group->mMember(i);
      if (!member) continue;
      Wsitem* file = i < m_files.mSize() ? m_files.mAt(i) : nullptr;
      if (file) s.mShowInWindow(file, member, display);
      else s.mClearWindow(member);
    }
  }
  group->selected = -1;
  group->previous = -1;
  if (group->owner && group->mCount() > 0) group->owner->mActivateGroupMember(0);
}
