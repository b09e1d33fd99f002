/*
 * Carries spot coordinates from a pick-list file to the cutter image as cut requests, with a live
 * preview on the owner's image window. Data runs one way: mSelectFile sets the path, mReadFile
 * parses it into m_read, mConvertPoints turns m_read and m_placement into m_converted, and the
 * preview and the owner's import use m_converted. A changed column or header setting goes back to
 * reading the file, while a changed unit or origin or a drag goes back to converting. The
 * constructor hooks the preview and pointer handlers and enters the modal state, and the
 * destructor undoes both. The same steps run without an open panel in the pick-list mode.
 */
#include "excision/tools/pick_list_import_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "panels/panel_builder.h"
#include "panels/progress_panel.h"
#include "shell/file_opening.h"
#include "shell/file_select.h"
#include "window/dialogs/file_dialogs.h"
#include "window/graphics/vgc.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/services/command_services.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "workset/scans/image_access.h"

namespace {

constexpr const char* kUnknownErrorText = "Unknown error.";
// Each radio group takes the ident of its first button as its number, which keeps units (105) and
// origins (110) apart.
constexpr int kUnitsGroup = PICK_UNITS_MM;
constexpr int kOriginGroup = PICK_ORIGIN_UPPER_LEFT;
constexpr int kNoSizeGroup = 0;
constexpr int kButtonGroup = 1;
constexpr int kButtonMargin = 6;
constexpr int kValueGroup = 2;

// The default columns of the normal mode.
PickListColumns normal_columns() { return PickListColumns{}; }

}  // namespace

PickListImportCounts pick_list_import_with_progress(CExcisionRequestList& list, const std::vector<PickListPoint>& points,
                                                    const CRealRect& image_rect,
                                                    const std::function<bool(const CRealPoint&)>& in_cutting_area,
                                                    Gvrwin* image_window) {
  CProgressIndicator progress(false);
  progress.mSetText(kPickListImportingText);
  PlacementDesc where{};
  place_centre_on(&where, image_window);
  progress.mOpen(&where, false);
  const PickListImportCounts counts = pick_list_import(
      list, points, image_rect, in_cutting_area, [&progress](int done, int total) { progress.mSetCount(done, total); });
  // Closed before the alerts, so the progress panel is not left up while the user answers them.
  progress.mClose();
  for (const std::string& message : pick_list_import_messages(counts))
    app_commands().mAlert(ALERT_ALERT, message.c_str(), nullptr, image_window);
  return counts;
}

CBasicExcisionImportPanel::CBasicExcisionImportPanel(PickListImportOwner* owner, bool pick_list_mode)
    : m_owner(owner), m_pickListMode(pick_list_mode) {
  // Thrown before any handler is added or the modal state entered: the destructor does not run for
  // a constructor that throws, so nothing may need undoing yet.
  if (!m_owner) throw CTLException("HA");
  m_columns = pick_list_mode ? pick_list_dravelle_columns() : normal_columns();
  m_placement.units = pick_list_mode ? PICK_UNITS_PIXELS : PICK_UNITS_MM;
  m_placement.origin = pick_list_mode ? PICK_ORIGIN_UPPER_LEFT : PICK_ORIGIN_LOWER_LEFT;
  m_dialogTitle = pick_list_mode ? kDravelleFileDialogTitle : kPickListFileDialogTitle;
  // This offset lasts because the units here are pixels: pick_list_convert replaces the offset by
  // a centring one just for the other units. Without image geometry it stays zero.
  if (pick_list_mode) {
    PickListImage image;
    if (mImageGeometry(&image)) m_placement.offset = pick_list_data_area_offset(m_owner->mDataArea(), image);
  }
  // The default chooser turns a cancelled dialog, an empty list and a path that cannot be built
  // into "", which mSelectFile takes as no choice. Of several chosen files the first is used.
  m_chooser = [](const std::string& title) {
    std::unique_ptr<OpenRequestList> list(file_select(title.c_str(), nullptr, 0, 0, FSEL_TEXT | FSEL_MUST_EXIST));
    std::string path;
    if (!list || list->requests.empty() || !open_request_full_path(&path, *list, list->requests.front())) return std::string();
    return path;
  };
  // The window is remembered rather than asked for again, so the destructor takes the handlers off
  // the same window they were put on.
  m_window = m_owner->mImageWindow();
  if (m_window) {
    m_window->mAddDrawHandler(&CBasicExcisionImportPanel::sDraw, this, 0);
    m_window->mPushEventHandler(&CBasicExcisionImportPanel::sPointer, this, 0);
  }
  mEnterModalState();
}

// The handlers hold a pointer to this panel, so they must come off before it dies. The redraw
// follows their removal, which lets the window repaint without the preview circles. The owner is
// called last and so must outlive the panel.
CBasicExcisionImportPanel::~CBasicExcisionImportPanel() {
  if (m_window) {
    m_window->mRemoveDrawHandler(&CBasicExcisionImportPanel::sDraw, this);
    m_window->mRemoveEventHandler(&CBasicExcisionImportPanel::sPointer, this);
    m_window->mRedrawHandlers();
  }
  mLeaveModalState();
  m_owner->mImportPanelGone(this);
}

// Returns false, with the result untouched, when there are no pixels to measure.
bool CBasicExcisionImportPanel::mImageGeometry(PickListImage* image) const {
  ImageAccess* access = m_owner->mImageAccess();
  if (!access) return false;
  const CImageSize counts = access->mPixelCounts();
  if (counts.m_width == 0 || counts.m_height == 0) return false;
  const CRealRect whole =
      access->mPixelRectToRealRectF(CImageRect(0, 0, int32_t(counts.m_width), int32_t(counts.m_height)));
  const CRealPoint origin = access->mPixelToRealF(CRealPoint(0, 0));
  const CRealPoint step = access->mPixelToRealF(CRealPoint(1, 1));
  // Real y grows upwards, so the larger of the two edges is the image's top whichever way round
  // the rectangle holds them.
  image->top = std::max(whole.m_top, whole.m_bottom);
  // The pixel size is the real distance between pixels (0, 0) and (1, 1). Real y falls as rows go
  // down, hence the absolute value.
  image->pixel_width = std::abs(step.m_x - origin.m_x);
  image->pixel_height = std::abs(step.m_y - origin.m_y);
  // Integer halves: an image 1001 pixels wide has its centre pixel at 500.
  image->centre = access->mPixelToRealF(CRealPoint(float(counts.m_width / 2), float(counts.m_height / 2)));
  return true;
}

// Does nothing while the panel has no record, which lets the file be chosen and read without a
// dialog on screen.
void CBasicExcisionImportPanel::mShowText(int32_t ident, const char* text) {
  if (!mGetRecord()) return;
  if (pel* e = panel_find_pel(mGetRecord(), ident)) e->mSetText(text);
  mRefreshControl(ident, false);
}

void CBasicExcisionImportPanel::mSelectFile() {
  const std::string path = m_chooser ? m_chooser(m_dialogTitle) : std::string();
  if (path.empty()) return;
  m_filePath = path;
  // Cuts the shown name to the 40 characters of its buffer; m_filePath keeps the full path for
  // reading.
  std::snprintf(m_fileName, sizeof m_fileName, "%s", std::filesystem::path(path).filename().string().c_str());
  mShowText(PLI_FILE, m_fileName);
  // Empty read points also mark the file as new, so the next mReadFile may report skipped points.
  m_read.clear();
}

void CBasicExcisionImportPanel::mReadFile() {
  Gvrwin* where = mGetRecord() ? mGetRecord()->window : nullptr;
  // The old count is blanked first, so a read that stops early does not leave the previous number
  // showing.
  if (mGetRecord()) {
    m_countText[0] = '\0';
    mShowText(PLI_COUNT, m_countText);
  }
  if (m_filePath.empty()) return;
  // Binary mode hands the parser the file's bytes without any line-end translation.
  std::ifstream in(m_filePath, std::ios::binary);
  if (!in) {
    app_commands().mAlert(ALERT_ALERT, kPickListOpenFailedText, m_filePath.c_str(), where);
    return;
  }
  // Taken before m_read is cleared. Trying other columns reads the same file again and would
  // otherwise repeat the skipped-points alert each time; it returns only if the last read gave no
  // points.
  const bool first_read = m_read.empty();
  m_read.clear();
  PickListRead read;
  try {
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read = pick_list_read(text, m_columns);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kPickListInvalidText, kUnknownErrorText, where);
    return;
  }
  m_read = std::move(read.points);
  if (read.failed) {
    app_commands().mAlert(ALERT_ALERT, kPickListInvalidText, read.failure.c_str(), where);
    return;
  }
  if (first_read && read.skipped > 0)
    app_commands().mAlert(ALERT_ALERT, kPickListSkippedText, pick_list_skipped_text(read.skipped).c_str(), where);
  mConvertPoints(mGetRecord() != nullptr);
}

// Starts from m_read each time, so repeated changes of units, origin or drag do not pile up
// rounding or shifts. m_placement is passed to be changed: the conversion may store a centring
// offset in it.
void CBasicExcisionImportPanel::mConvertPoints(bool update_count) {
  PickListImage image;
  if (!mImageGeometry(&image)) return;
  m_converted = pick_list_convert(m_read, m_placement, image);
  if (update_count) {
    std::snprintf(m_countText, sizeof m_countText, "%d", int(m_converted.size()));
    mShowText(PLI_COUNT, m_countText);
    mEnableControl(PLI_DONE, !m_converted.empty());
  }
  if (m_window) m_window->mRedrawHandlers();
}

// Needs no open panel: the text updates are skipped and mReadFile converts without touching the
// count or the Done button.
void CBasicExcisionImportPanel::mImportPickList() {
  mSelectFile();
  if (m_filePath.empty()) return;
  mReadFile();
  if (!m_converted.empty()) m_owner->mImportCutList(m_converted);
}

// The radio buttons use the PICK_ values as idents, so an event's ident can go straight into the
// placement. Spot number, Mr and pI have no fields here and keep the columns set by the
// constructor.
void CBasicExcisionImportPanel::mBuildControls() {
  PanelBuilder root(this);
  root.mAddLabel(PLI_FILE_LABEL, ROW_NEW, "File");
  root.mAddValueLabel(PLI_FILE, ROW_SAME, m_fileName, kValueGroup);
  root.mAddButton(PLI_CHOOSE, ROW_SAME, "...", kNoSizeGroup);
  root.mAddLabel(PLI_COUNT_LABEL, ROW_NEW, "Count");
  root.mAddValueLabel(PLI_COUNT, ROW_SAME, m_countText, kValueGroup);
  root.mAddCheckBox(PLI_SKIP_FIRST, ROW_NEW, "Skip first line of file", kNoSizeGroup);
  root.mAddLabel(PLI_COLUMN_LABEL, ROW_NEW, "Column");
  root.mAddLabel(PLI_X_LABEL, ROW_SAME, " X:");
  root.mAddTextInput(PLI_X, ROW_SAME, m_xText, int(sizeof m_xText), kColumnChars);
  root.mAddLabel(PLI_Y_LABEL, ROW_SAME, " Y:");
  root.mAddTextInput(PLI_Y, ROW_SAME, m_yText, int(sizeof m_yText), kColumnChars);
  root.mAddLabel(PLI_UNITS_LABEL, ROW_NEW, "Units");
  root.mAddRadioButton(PICK_UNITS_MM, ROW_SAME, "mm", kUnitsGroup, kNoSizeGroup);
  root.mAddRadioButton(PICK_UNITS_CM, ROW_SAME, "cm", kUnitsGroup, kNoSizeGroup);
  root.mAddRadioButton(PICK_UNITS_INCHES, ROW_SAME, "inches", kUnitsGroup, kNoSizeGroup);
  root.mAddRadioButton(PICK_UNITS_PIXELS, ROW_SAME, "pixels", kUnitsGroup, kNoSizeGroup);
  root.mAddLabel(PLI_ORIGIN_LABEL, ROW_NEW, "Origin");
  root.mAddRadioButton(PICK_ORIGIN_UPPER_LEFT, ROW_SAME, "Upper left", kOriginGroup, kNoSizeGroup);
  root.mAddRadioButton(PICK_ORIGIN_LOWER_LEFT, ROW_SAME, "Lower left", kOriginGroup, kNoSizeGroup);
  root.mAddLabel(PLI_DRAG_NOTE, ROW_NEW, "All cuts may be dragged at once with the mouse.");
  root.mAddDoneButton(PLI_DONE, ROW_NEW, kButtonGroup, kButtonMargin);
  root.mAddCancelButton(PLI_CANCEL, ROW_SAME, kButtonGroup, kButtonMargin);
  root.mAddHelpButton(PLI_HELP, ROW_SAME, kButtonGroup, kButtonMargin);
  mSetCancelControl(PLI_CANCEL);
  mSetTitle(kPickListDialogTitle);
}

void CBasicExcisionImportPanel::mAfterOpen() {
  mSelectFile();
  mReadFile();
  // Comes last so that Done reflects whether the read produced points, also when the file dialog
  // was cancelled.
  mUpdateControls();
}

// Writes the panel's state back into the controls. Both column fields are rewritten because they
// are coupled: typing 3 for X also makes Y show 4.
void CBasicExcisionImportPanel::mUpdateControls() {
  if (!mGetRecord()) return;
  mShowText(PLI_FILE, m_fileName);
  for (int32_t units : {PICK_UNITS_MM, PICK_UNITS_CM, PICK_UNITS_INCHES, PICK_UNITS_PIXELS})
    mSetChecked(units, m_placement.units == units);
  for (int32_t origin : {PICK_ORIGIN_UPPER_LEFT, PICK_ORIGIN_LOWER_LEFT}) mSetChecked(origin, m_placement.origin == origin);
  mSetChecked(PLI_SKIP_FIRST, m_columns.skip_first_line);
  std::snprintf(m_xText, sizeof m_xText, "%d", m_columns.x);
  std::snprintf(m_yText, sizeof m_yText, "%d", m_columns.y);
  mShowText(PLI_X, m_xText);
  mShowText(PLI_Y, m_yText);
  mEnableControl(PLI_DONE, !m_converted.empty());
}

// A panel not running modally deletes itself here, so a caller must return the result at once and
// touch no member afterwards.
int CBasicExcisionImportPanel::mFinish() {
  m_owner->mIgnorePointer(false);
  if (mRunningModally()) return PANEL_END_MODAL;
  delete this;
  return PANEL_STOP;
}

int CBasicExcisionImportPanel::mOnControlEvent(ControlEvent& event, PlacementDesc&) {
  switch (event.ident) {
    case PLI_CHOOSE:
      mSelectFile();
      mReadFile();
      break;
    case PICK_UNITS_MM:
    case PICK_UNITS_CM:
    case PICK_UNITS_INCHES:
    case PICK_UNITS_PIXELS:
      pick_list_set_units(m_placement, event.ident);
      // New units have just cleared the drag and offset, so this conversion centres the points
      // again, except for pixels.
      mConvertPoints(true);
      break;
    case PICK_ORIGIN_UPPER_LEFT:
    case PICK_ORIGIN_LOWER_LEFT:
      pick_list_set_origin(m_placement, event.ident);
      mConvertPoints(true);
      break;
    case PLI_SKIP_FIRST:
      m_columns.skip_first_line = mIsChecked(PLI_SKIP_FIRST);
      // The header line is dropped while parsing, so the file must be read again; converting
      // m_read would not be enough.
      mReadFile();
      break;
    case PLI_DONE:
      // A failed import leaves the dialog open with its points, so the user can adjust them or
      // cancel.
      if (!m_owner->mImportCutList(m_converted)) break;
      return mFinish();
    case PLI_CANCEL: return mFinish();
    case PLI_HELP: alert_show_help_topic(kHelpTopic); break;
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

int CBasicExcisionImportPanel::mOnTextEvent(ControlEvent& event, PlacementDesc&) {
  if (event.ident != PLI_X && event.ident != PLI_Y) return PANEL_GO_ON;
  const pel* e = panel_find_pel(mGetRecord(), event.ident);
  // Blank or non-numeric text gives 0, and the coupling function decides what becomes of it.
  const int typed = e && e->text ? std::atoi(e->text) : 0;
  if (event.ident == PLI_X) pick_list_type_x_column(m_columns, typed);
  else pick_list_type_y_column(m_columns, typed);
  mReadFile();
  mUpdateControls();
  return PANEL_GO_ON;
}

int CBasicExcisionImportPanel::mOnCloseRequest(ControlEvent&, PlacementDesc&) { return mFinish(); }

void CBasicExcisionImportPanel::mDrawPreview(vgc* g) {
  if (!g) return;
  const vgc_color saved = vgi_set_color(g, kPreviewColour);
  // The converted points are already real coordinates of the image, so they are drawn without
  // further mapping.
  for (const PickListPoint& p : m_converted) vgi_world_circle(g, p.x, p.y, kPreviewRadius);
  vgi_restore_color(g, saved);
}

int CBasicExcisionImportPanel::sDraw(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CBasicExcisionImportPanel*>(entry->owner);
  if (panel && (event->type == PE_REDRAW || event->type == PE_EXPOSE)) panel->mDrawPreview(event->gc);
  // Going on lets the window's other handlers draw too.
  return HANDLER_GO_ON;
}

// Turns pointer events into a drag of all points. A press at real x 100 and motion to 130 shows
// every point 30 further right; the release then adds those 30 to the offset. Motion and release
// outside a drag pass on to other handlers.
int CBasicExcisionImportPanel::sPointer(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CBasicExcisionImportPanel*>(entry->owner);
  if (!panel) return HANDLER_GO_ON;
  const CRealPoint at(event->real.x, event->real.y);
  switch (event->type) {
    case PE_BUTTON_PRESS: pick_list_drag_press(panel->m_placement, at); return HANDLER_STOP;
    case PE_MOTION:
      if (!panel->m_placement.dragging) return HANDLER_GO_ON;
      pick_list_drag_motion(panel->m_placement, at);
      panel->mConvertPoints(true);
      return HANDLER_STOP;
    case PE_BUTTON_RELEASE:
      if (!panel->m_placement.dragging) return HANDLER_GO_ON;
      // No new conversion is needed: the way moves from the drag into the offset, leaving the
      // points where the last motion put them.
      pick_list_drag_release(panel->m_placement);
      return HANDLER_STOP;
    default: return HANDLER_GO_ON;
  }
}
