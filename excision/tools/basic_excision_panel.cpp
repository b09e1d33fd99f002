/*
 * Runs the one open window for cutting spots from a gel by hand: it takes or loads the cutter's
 * image, keeps the list of cut requests drawn over it, and holds the cutter and its options.
 * Commands reach it through basic_excision_command, which finds the open panel and hands it the
 * mouse position; button presses come through mOnControlEvent. Both paths change the image,
 * options or requests and then call mUpdateControls, which works out from that state which
 * controls may be used. The image window calls back through two static handlers, one to draw the
 * marks and one for the pointer. While m_running is set the mouse tools only beep and closing is
 * refused.
 */
#include "excision/tools/basic_excision_panel.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cutters/spot_cutter_base.h"
#include "excision/excision_option_components.h"
#include "excision/excision_request.h"
#include "excision/excision_request_list.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "panels/alert_panel.h"
#include "panels/choosers.h"
#include "panels/panel_builder.h"
#include "panels/panel_component.h"
#include "shell/mouse_buttons.h"
#include "window/commands/app_flags.h"
#include "window/commands/command_table.h"
#include "window/graphics/text.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/images/interactive_drawing.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_elements.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "window/windows/placement.h"
#include "window/windows/window_group.h"
#include "window/windows/window_types.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// The process-wide state of the panel's commands: the one open panel.
struct BasicExcisionState {
  // Set as the last step of the panel's constructor and cleared by its destructor, so it is null
  // or points to a fully built panel. The panel is not owned through it.
  CBasicExcisionPanel* open = nullptr;
};
BasicExcisionState& state() {
  static BasicExcisionState s;
  return s;
}

// The timer of the overflow label. mOnTimer ignores other timer ids.
constexpr uint32_t kBlinkTimer = 0x40409;
constexpr uint32_t kBlinkMilliseconds = 400;
constexpr uint32_t kOpenFlags = 0x202;
constexpr char kMenuDialogMark = '.';
constexpr uint32_t kCommandFlags = 0x230;
constexpr uint32_t kControlKey = 4;
constexpr uint32_t kImageShownFlag = 0x10;
constexpr uint32_t kUnsavedImageFlags = WS_SAVE_CLEARS;
constexpr int kLeftButtonRow = 0;
constexpr int kModalPush = 1, kModalPop = 0;
constexpr int kImageHeight = 500;
constexpr int kMinimumArea = 300;
constexpr int kHelpTopic = 65000;
constexpr int kPeakReach = 5;
constexpr int32_t kDragCursor = 18;
constexpr int32_t kPlainCursor = 0;
// Colour tags.
constexpr int kCuttingAreaTag = 224;
constexpr int kHydrationTag = 207;
constexpr int kHydrationBackTag = 202;
constexpr int kDataAreaTag = 206;
constexpr int kRemoveBoxTag = 221;
constexpr int kQuietOverflowTag = 234;
constexpr int kBlinkTagA = 202;
constexpr int kBlinkTagB = 205;
// View commands run on the image window.
constexpr int32_t kViewEntire = 2041;
constexpr int32_t kZoomTool = 2039;
constexpr int32_t kGrabTool = 2116;
constexpr int32_t kZoomIn = 2050;
constexpr int32_t kZoomOut = 2052;
constexpr int32_t kTransformPanel = 2147;
// Icons.
constexpr int kAcquireIcon = 479, kLoadIcon = 96, kAddCutIcon = 11, kRemoveCutIcon = 21, kAreaIcon = 14;
constexpr int kBeginIcon = 8, kPauseIcon = 29, kPrimeIcon = 18, kSaveIcon = 102, kImportIcon = 457;
constexpr int kCloseIcon = 478;
constexpr int kOverflowFont = 2;
constexpr int32_t kButtonGroup = 1;
constexpr int32_t kNoGroup = 0;
constexpr int32_t kTabGroup = 1000;
constexpr int32_t kPageSlot = 1001;
constexpr int kCountVisible = 5;
constexpr int kLabelVisible = 21;

// The index into this table is what m_labelKind stores and what the request list is given when it
// draws, so the order here must agree with the kinds that the drawing knows.
constexpr const char* kLabelKinds[] = {"Cut sequence number", "Plate,well number", "Cut position",
                                       "Imported spot number", "Imported Mr,pI"};
constexpr int kLabelKindCount = int(sizeof kLabelKinds / sizeof kLabelKinds[0]);

// The commands that may stay on the left mouse button while the tool works. basic_excision_command
// takes other commands off the button, and the destructor takes these off, as they are of no use
// without the panel.
constexpr int32_t kMouseCodes[] = {CMD_BASIC_EXCISION_ADD_CUT, CMD_BASIC_EXCISION_REMOVE_CUT, CMD_BASIC_EXCISION_RUN,
                                   CMD_BASIC_EXCISION_HYDRATION_AREA, CMD_BASIC_EXCISION_DATA_AREA};
constexpr int kMouseCodeCount = int(sizeof kMouseCodes / sizeof kMouseCodes[0]);

constexpr const char* kVolumeOverflowText = "Well overflow!";
constexpr const char* kHydrationDisabledText = "Hydration is disabled.";
constexpr const char* kInvalidHydrationText = "Invalid hydration area";
constexpr const char* kInvalidHydrationDetail = "Draw a box on the cutter image to define hydration area.";
constexpr const char* kUnableAcquireText = "Unable to acquire image.";
constexpr const char* kUnableLoadText = "Unable to load image.";
constexpr const char* kUnableSaveSettingsText = "Unable to save settings.";
constexpr const char* kUnknownErrorText = "Unknown error.";

// The answers are the button positions that the question returns, so Yes must stay 0. The same
// values choose the default button.
enum : int { kAnswerYes = 0, kAnswerNo = 1 };

void alert(const char* message, const std::string& detail, Gvrwin* window) {
  app_commands().mAlert(ALERT_ALERT, message, detail.c_str(), window);
}

// True only for Yes. Without a window the question is asked with no placement, so a null window is
// allowed.
bool ask(const char* question, const char* detail, int default_answer, Gvrwin* window) {
  PlacementDesc at;
  if (window) at.mCentreOn(window);
  return alert_yes_no(question, detail, default_answer, window ? &at : nullptr) == kAnswerYes;
}

CRealRect normalised(const Crdbox& box) { return CRealRect(box, true); }

// A count in a field of its few characters (cut to them).
template <std::size_t N>
void show_count(char (&field)[N], int value) {
  // Sixteen characters hold the longest 32-bit number, 11 characters with its sign, and the end
  // mark. The second print copies at most N - 1 of them, so the field always ends properly.
  char text[16];
  std::snprintf(text, sizeof text, "%d", value);
  std::snprintf(field, N, "%.*s", int(N - 1), text);
}

// The "Well overflow!" label in its text and face colours, the same when
// the panel's controls are disabled (while the camera takes a picture or a
// dialog is open): a disabled label would otherwise show its grey text on
// the quiet face.
void colour_overflow_label(pel* label, int text, int face) {
  // A panel without the label passes null here, so callers need not test what they looked up.
  if (!label) return;
  label->mSetTextColor(text);
  label->mSetBackgroundColor(face);
  label->color[PEL_COLOR_DISABLED_TEXT] = ColorSpec::mFromTag(text);
  label->mSetDisabledColor(face);
}

// The title of a command: its menu text without the dots that say the
// command opens a dialog.
std::string command_title(int32_t code) {
  // A code without menu text gives an empty title rather than a null string. All the dots at the
  // end go, so "Cut..." becomes "Cut", while dots inside the text stay.
  std::string title = fun_menu_text(code) ? fun_menu_text(code) : "";
  while (!title.empty() && title.back() == kMenuDialogMark) title.pop_back();
  return title;
}

}  // namespace

// ---- construction ----

CBasicExcisionPanel::CBasicExcisionPanel(bool simulate, int32_t command_code)
    : m_timerId(kBlinkTimer), m_commandCode(command_code) {
  // Refused before a cutter is made, so a second panel never touches the device that the first one
  // is using.
  if (state().open) throw CTLException(kBexAlreadyOpenText);
  // The request to simulate covers both robot and camera here, but the flags below are read back
  // from the cutter that was made. The preferences may have given a simulated part without being
  // asked.
  m_cutter = CSpotCutter::sCreateFromPreferences(simulate, simulate);
  if (CSpotCutterBase* base = mBase()) {
    m_simulateRobot = base->mIsRobotSimulated();
    m_simulateCamera = base->mIsCameraSimulated();
  } else {
    m_simulateRobot = m_simulateCamera = simulate;
  }
  // Only a real robot has to be calibrated; a simulated one passes. The destructor does not run
  // when a constructor throws, so nothing that needs undoing by hand, such as the entry in
  // state(), may be set before this point.
  if (!m_simulateRobot && !m_cutter->mIsCalibrated()) {
    m_cutter.reset();
    throw CTLException(kCutterNotCalibratedText);
  }
  // The order matters: the saved options are loaded first, then fitted to what this cutter allows,
  // and only then given to the request list. Built earlier, the list would start from options that
  // the cutter may not accept.
  m_options = std::make_unique<CExcisionToolOptions>();
  m_options->mLoadFile();
  if (m_cutter->mRestrictsMaterials()) m_options->mSetMaterialOffered(true);
  m_options->mAllowCutterMaterials(*m_cutter);
  m_requests = std::make_unique<CExcisionRequestList>(m_cutter.get(), *m_options);
  if (m_cutter->mHasHydration()) m_cutter->mResetHydrationTime();
  // Last, when nothing below can throw any more. An earlier entry would be left pointing to a dead
  // panel if a step failed.
  state().open = this;
}

CBasicExcisionPanel::~CBasicExcisionPanel() {
  // The import dialog draws on the image window and imports into the list:
  // it goes first (and says so, which forgets it); so does the confirmation
  // window, which draws the list.
  delete m_importPanel;
  mCloseConfirmationWindow();
  // Done while the image is still known, so that later notices about the item no longer reach a
  // panel that is going away.
  mDetachItem();
  m_claimed = false;
  mStopTimer(m_timerId);
  m_running = false;
  if (m_cutter) {
    // An exception that left a destructor would end the program, so whatever this call throws is
    // swallowed here.
    try {
      m_cutter->mClosePlateImageWindow();
    } catch (...) {
      // The panel goes whatever the plate image window says.
    }
  }
  // The handler entries on the image window hold a bare pointer to this panel. Left in place, the
  // next redraw or pointer movement would call into freed memory.
  mRemoveHandlers();
  for (int32_t code : kMouseCodes) mouse_clear_commands(&code, 1);
  // Released from the users to the used: the option components first, then the image access and
  // the requests, then the options, and the cutter last, since it made several of these parts and
  // the request list was given a pointer to it.
  m_cutOptions.reset();
  m_plateType.reset();
  m_light.reset();
  m_operation.reset();
  m_wash.reset();
  m_access.reset();
  m_requests.reset();
  m_options.reset();
  m_cutter.reset();
  // Compared with this so that only the registered panel clears the entry.
  if (state().open == this) state().open = nullptr;
}

CBasicExcisionPanel* CBasicExcisionPanel::sOpenPanel() { return state().open; }

// Null when the cutter is not built on CSpotCutterBase. Position checks and stage conversions
// exist only there, so each caller tests the result and goes without them.
CSpotCutterBase* CBasicExcisionPanel::mBase() const { return dynamic_cast<CSpotCutterBase*>(m_cutter.get()); }

bool CBasicExcisionPanel::mHydration() const { return m_cutter && m_cutter->mHasHydration(); }

// ---- controls ----

void CBasicExcisionPanel::mBuildControls() {
  // The title is the command's own menu text, followed by the connection text when the cutter can
  // give one.
  std::string title = command_title(m_commandCode);
  if (CSpotCutterBase* base = mBase()) title += base->mGetConnectionText();
  mSetTitle(title.c_str());
  // The counts are in their fields from the start.
  mUpdateRunInfo();
  PanelBuilder root(this);
  PanelBuilder left = root.mAddFrame(BEX_LEFT, ROW_NEW);
  PanelBuilder right = root.mAddFrame(BEX_RIGHT, ROW_SAME);

  PanelBuilder acquire = left.mAddTitledFrame(BEX_ACQUIRE_FRAME, ROW_NEW, "Acquire Image", 0);
  acquire.mAddLabelButton(BEX_ACQUIRE, ROW_NEW, "Acquire image", kButtonGroup, 0, kAcquireIcon);
  if (app_flags_test(APP_DEVELOPER))
    acquire.mAddLabelButton(BEX_LOAD, ROW_SAME, "Load image...", kButtonGroup, 0, kLoadIcon);
  PanelBuilder light = acquire.mAddFrame(BEX_LIGHT_FRAME, ROW_NEW);
  // The cutter decides whether it has light options and may return null; the frame is then left
  // empty. The operation and wash components are treated the same way.
  m_light.reset(m_cutter->mNewLightOptionsComponent(this, BEX_LIGHT_IDENTS));
  if (m_light) m_light->mBuildControls(light, ROW_NEW);

  PanelBuilder options = left.mAddTitledFrame(BEX_OPTIONS_FRAME, ROW_NEW, "Specify Options", 0);
  const bool wash = m_cutter->mHasWashOptions();
  struct Tab {
    int32_t tab, page;
    const char* title;
  };
  // Each tab is paired with the page it shows. The third page serves two purposes: it is called
  // "Hydration" for a cutter that hydrates and "Operation" for one that does not.
  std::vector<Tab> tabs = {{BEX_CUT_TAB, BEX_CUT_PAGE, "Cut"},
                           {BEX_PLATE_TAB, BEX_PLATE_PAGE, "Plate"},
                           {BEX_OPERATION_TAB, BEX_OPERATION_PAGE, mHydration() ? "Hydration" : "Operation"}};
  if (wash) tabs.push_back({BEX_WASH_TAB, BEX_WASH_PAGE, "Wash"});
  PanelBuilder strip = options.mAddFrame(BEX_TAB_STRIP, ROW_NEW);
  for (const Tab& t : tabs) {
    pel* toggle = strip.mAddGroupToggle(t.tab, ROW_SAME, t.title, kTabGroup, t.tab);
    // Only the ident of the page is stored here. The pages do not exist yet, so the link is made
    // by panel_resolve_links at the end of the build.
    if (toggle) toggle->link_target = t.page;
  }
  // The components are made before the pages because the loop below asks each one to build its
  // controls into its page.
  m_cutOptions = m_options->mNewCutOptionsComponent(this, BEX_CUT_OPTION_IDENTS);
  m_plateType = m_options->mNewPlateTypeComponent(this, BEX_PLATE_TYPE_IDENTS, m_cutter->mSupportsTubes(), true);
  if (m_cutter->mHasOperationOptions())
    m_operation.reset(m_cutter->mNewOperationOptionsComponent(this, BEX_OPERATION_IDENTS));
  if (wash) m_wash.reset(m_cutter->mNewWashOptionsComponent(this, BEX_WASH_IDENTS, m_options.get()));
  PanelBuilder pages = options.mAddFrame(BEX_TAB_PAGES, ROW_NEW);
  std::vector<PanelBuilder> built;
  // The largest width and height are gathered separately, perhaps from different pages: pages of
  // 200 x 120 and 180 x 150 give 200 x 150 for all. That is why the sizes are set in a second
  // loop, after every page has been measured.
  int page_width = 0, page_height = 0;
  for (const Tab& t : tabs) {
    PanelBuilder page = pages.mAddPageFrame(t.page, ROW_SAME, kPageSlot);
    switch (t.page) {
      case BEX_CUT_PAGE: m_cutOptions->mBuildControls(page, ROW_NEW); break;
      case BEX_PLATE_PAGE: m_plateType->mBuildControls(page, ROW_NEW); break;
      case BEX_OPERATION_PAGE:
        if (m_operation) m_operation->mBuildControls(page, ROW_NEW);
        if (mHydration())
          page.mAddIconButton(BEX_HYDRATION_AREA, ROW_NEW, "Define hydration area", kAreaIcon, kNoGroup);
        break;
      // Reached by the wash page alone, which is in the list only when the cutter has wash
      // options.
      default:
        if (m_wash) m_wash->mBuildControls(page, ROW_NEW);
        break;
    }
    int w = 0, h = 0;
    page.mMeasure(&w, &h);
    page_width = std::max(page_width, w);
    page_height = std::max(page_height, h);
    built.push_back(page);
  }
  // Every page takes the room of the largest: the panel keeps its size
  // whichever tab is shown.
  for (PanelBuilder& page : built) {
    page.mElement()->min_width = page_width;
    page.mElement()->min_height = page_height;
  }

  PanelBuilder cuts = left.mAddTitledFrame(BEX_CUTS_FRAME, ROW_NEW, "Specify Cuts", 0);
  cuts.mAddIconButton(BEX_ADD_CUT, ROW_NEW, "Add/move cut", kAddCutIcon, kNoGroup);
  cuts.mAddIconButton(BEX_REMOVE_CUT, ROW_SAME, "Remove cut", kRemoveCutIcon, kNoGroup);
  cuts.mAddCheckBox(BEX_SNAP, ROW_NEW, "Snap to peak", kNoGroup);

  PanelBuilder run = left.mAddFrame(BEX_RUN_FRAME, ROW_NEW);
  run.mAddButton(BEX_BEGIN, ROW_NEW, "Begin/Resume", kButtonGroup, 0, kBeginIcon);
  run.mAddButton(BEX_PAUSE, ROW_SAME, "Pause", kButtonGroup, 0, kPauseIcon);

  PanelBuilder info = left.mAddTitledFrame(BEX_RUN_INFO, ROW_NEW, "Run Info", 0);
  info.mAddLabel(0, ROW_NEW, "Cuts");
  info.mAddTextField(BEX_CUTS, ROW_SAME, m_cutsText, int(sizeof m_cutsText), kCountVisible, false, false, false);
  info.mAddLabel(0, ROW_NEW, "Wells");
  info.mAddTextField(BEX_WELLS, ROW_SAME, m_wellsText, int(sizeof m_wellsText), kCountVisible, false, false, false);
  info.mAddLabel(0, ROW_NEW, "Plates");
  info.mAddTextField(BEX_PLATES, ROW_SAME, m_platesText, int(sizeof m_platesText), kCountVisible, false, false,
                     false);
  // The volume field exists only for cutters that work with well volumes. Code that writes to it
  // later has to cope with its absence, as mShowText does.
  if (m_cutter->mUsesWellVolumes()) {
    info.mAddLabel(0, ROW_NEW, "Min. Well\nVolume");
    info.mAddTextField(BEX_WELL_VOLUME, ROW_SAME, m_volumeText, int(sizeof m_volumeText), kCountVisible, false,
                       false, false);
  }
  info.mAddLabel(BEX_OVERFLOW, ROW_NEW, kVolumeOverflowText, 0, kOverflowFont);

  PanelBuilder picks = left.mAddTitledFrame(BEX_PICK_LIST_FRAME, ROW_NEW, "Dravelle Pick List", 0);
  picks.mAddLabelButton(BEX_DATA_AREA, ROW_NEW, "Data area", kButtonGroup, 0, kAreaIcon);
  picks.mAddLabelButton(BEX_EXPORT, ROW_SAME, "Export(.tif)", kButtonGroup, 0, 0);
  picks.mAddLabelButton(BEX_IMPORT_CSV, ROW_SAME, "Import(.csv)", kButtonGroup, 0, 0);

  // The drawing area takes the camera's proportions.
  const CutterIntPair camera = m_cutter->mGetCameraImageSize();
  // Width follows from the fixed height: a camera of 1600 x 1200 gives 500 * 1600 / 1200 = 666.67,
  // and the added 0.5 rounds it to 667. A camera that reports no size gives a square, which also
  // avoids dividing by zero.
  const int width = camera.first > 0 && camera.second > 0
                        ? int(double(kImageHeight) * camera.first / camera.second + 0.5)
                        : kImageHeight;
  pel* area = right.mAddDrawingArea(BEX_IMAGE, ROW_NEW, width, kImageHeight);
  if (area) area->window_flags |= PEL_WINDOW_GROUP_TILED;
  PanelBuilder view = right.mAddFrame(BEX_IMAGE_COMMANDS, ROW_NEW);
  // The image window's zoom and pan commands, run here on that window.
  const struct {
    int32_t ident;
    const char* text;
  } views[] = {{BEX_VIEW_ENTIRE, "Entire"}, {BEX_ZOOM_TOOL, "Zoom"},   {BEX_GRAB, "Grab"},
               {BEX_ZOOM_IN, "Zoom in"},    {BEX_ZOOM_OUT, "Zoom out"}, {BEX_TRANSFORM, "Display"}};
  bool first = true;
  for (const auto& v : views) {
    view.mAddButton(v.ident, first ? ROW_NEW : ROW_SAME, v.text, kNoGroup);
    first = false;
  }
  PanelBuilder label = right.mAddFrame(BEX_LABEL_CHOICE, ROW_NEW);
  label.mAddLabel(BEX_SHOW_LABEL, ROW_NEW, "Show");
  label.mAddComboField(BEX_LABEL_KIND, BEX_LABEL_PICK, ROW_SAME, m_labelText, int(sizeof m_labelText),
                       kLabelVisible);
  label.mAddCheckBox(BEX_ZOOM_ON_CUT, ROW_SAME, "Zoom on cut", kNoGroup);

  PanelBuilder buttons = right.mAddFrame(0, ROW_NEW);
  // Without a pump there is no prime button, so mUpdateControls looks for it before enabling it.
  if (m_cutter->mIsPumpFitted())
    buttons.mAddButton(BEX_PRIME, ROW_NEW, "Prime pump", kButtonGroup, 0, kPrimeIcon);
  buttons.mAddButton(BEX_SAVE, ROW_SAME, "Save", kButtonGroup, 0, kSaveIcon);
  buttons.mAddButton(BEX_IMPORT, ROW_SAME, "Import", kButtonGroup, 0, kImportIcon);
  buttons.mAddButton(BEX_CLOSE, ROW_SAME, "Close", kButtonGroup, 0, kCloseIcon);
  buttons.mAddHelpButton(BEX_HELP, ROW_SAME, kButtonGroup, 0);
  // The tabs show their own page only; the first is the one shown.
  panel_resolve_links(mGetRecord());
  panel_init_radio_groups(mGetRecord());
}

void CBasicExcisionPanel::mAfterOpen() {
  // The drawing area was marked as tiled, so it may carry a window group; the image then belongs
  // in the group's first member, otherwise in the area itself. This needs the real windows and so
  // cannot be done while the controls are being built. Handlers go on once m_window is known.
  Gvrwin* area = mGetControlWindow(BEX_IMAGE);
  m_window = area && area->group ? area->group->mMember(0) : area;
  mInstallHandlers();
  mUpdateControls();
}

bool CBasicExcisionPanel::mCanBeginRun() const {
  // A run needs an image, at least one cut and wells large enough for the planned volume. The
  // answer is only as fresh as m_overflow, which mUpdateRunInfo sets.
  return m_image && m_requests->mCountCuts() > 0 && !m_overflow;
}

// Brings the controls into line with the panel's state and is called after each change of it. It
// sets every state afresh and does not depend on what was shown before, so an extra call does no
// harm.
void CBasicExcisionPanel::mUpdateControls() {
  if (!mGetRecord()) return;
  mSetChecked(BEX_SNAP, m_snapToPeak);
  mUpdateLabelChoice();
  // Must come before mCanBeginRun below, since it recalculates m_overflow. In the other order
  // Begin would follow the overflow state from before the change.
  mUpdateRunInfo();
  mUpdateOptionControls();
  const bool image = m_image != nullptr;
  const bool can_run = mCanBeginRun();
  const bool has_control = pnl_find(mGetRecord(), BEX_PRIME) != nullptr;
  if (!m_running) {
    mEnableControl(BEX_ACQUIRE_FRAME, true);
    mEnableControl(BEX_CUTS_FRAME, image);
    // Needs more than the image that enables its frame: there must be a cut not yet made.
    mEnableControl(BEX_REMOVE_CUT, m_requests->mHasUncutCuts());
    mEnableControl(BEX_RUN_FRAME, can_run);
    if (has_control) mEnableControl(BEX_PRIME, true);
    mEnableControl(BEX_SAVE, image);
    // Open only while no run could start. The first cut that fits its well closes them; with an
    // overflow can_run is false and they stay open.
    for (int32_t ident : {BEX_IMPORT, BEX_DATA_AREA, BEX_EXPORT, BEX_IMPORT_CSV})
      mEnableControl(ident, image && !can_run);
    mEnableControl(BEX_CLOSE, true);
    // Begin and Pause take turns: one is hidden and disabled whenever the other is shown.
    mHideControl(BEX_BEGIN, false);
    mEnableControl(BEX_BEGIN, can_run);
    mHideControl(BEX_PAUSE, true);
    mEnableControl(BEX_PAUSE, false);
    mEnableControl(BEX_IMAGE_COMMANDS, image);
    mEnableControl(BEX_LABEL_CHOICE, image);
    mUpdateComponents();
  } else {
    mEnableControl(BEX_ACQUIRE_FRAME, false);
    mEnableControl(BEX_CUTS_FRAME, false);
    mEnableControl(BEX_RUN_FRAME, true);
    if (has_control) mEnableControl(BEX_PRIME, false);
    mEnableControl(BEX_SAVE, false);
    mEnableControl(BEX_IMPORT, false);
    mEnableControl(BEX_CLOSE, false);
    mHideControl(BEX_BEGIN, true);
    mHideControl(BEX_PAUSE, false);
    mEnableControl(BEX_PAUSE, true);
    // The highlight tells the user that the press was taken, as the run may go on for a while
    // before it stops.
    mSetHighlight(BEX_PAUSE, m_pauseRequested);
    mEnableControl(BEX_IMAGE_COMMANDS, false);
    mEnableControl(BEX_LABEL_CHOICE, false);
  }
}

void CBasicExcisionPanel::mShowText(int32_t ident, const char* text) {
  // A missing control is passed over, so optional fields such as the well volume can be written
  // without a test.
  pel* field = mGetRecord() ? panel_find_pel(mGetRecord(), ident) : nullptr;
  if (!field) return;
  field->mSetText(text);
  mRefreshControl(ident, false);
}

void CBasicExcisionPanel::mUpdateLabelChoice() {
  // A kind outside the table is pulled to its nearest end, -1 to the first entry and 99 to the
  // last, so the lookup cannot run out of the array.
  const int kind = std::clamp(int(m_labelKind), 0, kLabelKindCount - 1);
  std::snprintf(m_labelText, sizeof m_labelText, "%s", kLabelKinds[kind]);
  if (!mGetRecord()) return;
  mShowText(BEX_LABEL_KIND, m_labelText);
  mSetChecked(BEX_ZOOM_ON_CUT, m_zoomOnCut);
}

// Recalculates the counts, the volume needed and the overflow state. The texts are written even
// before the panel has controls, which lets mBuildControls call it first; what touches controls
// comes after the test for a record.
void CBasicExcisionPanel::mUpdateRunInfo() {
  const int requests = m_requests->mCountRequests();
  show_count(m_cutsText, m_requests->mCountCuts());
  show_count(m_wellsText, requests);
  // A plate type the options do not know has no wells: no plate is counted.
  const int per_plate = mtp_type_well_count(m_options->mGetSelectedPlateType());
  // Rounds up to whole plates. With 96 wells, 96 requests give (96 + 95) / 96 = 1 plate, 97 give
  // 2, and none gives 0.
  const int plates = per_plate > 0 ? (requests + per_plate - 1) / per_plate : 0;
  show_count(m_platesText, plates);
  // What the fullest well must hold: the volume of one cut times the greatest number of cuts in a
  // single request. A cut volume of 12.5 and at most 3 cuts need 37.5, shown as "37.50" where the
  // field has room.
  const float needed = m_cutter->mGetCutVolume(m_options->mGetMaterial(), m_options->mGetTipChoice(), true) *
                       float(m_requests->mMaxCutsPerRequest());
  if (m_cutter->mUsesWellVolumes()) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", double(needed));
    std::snprintf(m_volumeText, sizeof m_volumeText, "%.*s", kVolumeChars, text);
  }
  // A well that holds exactly the volume needed does not overflow.
  const bool overflow = m_options->mGetSelectedVolume(m_options->mGetSelectedPlateType()) < needed;
  // The timer is started only when the overflow begins; after that mOnTimer keeps it going. The
  // old value of m_overflow is needed for this, so it is replaced on the next line and not before.
  if (overflow && !m_overflow) mStartTimer(m_timerId, kBlinkMilliseconds);
  m_overflow = overflow;
  if (!mGetRecord()) return;
  // Text and face get the same colour, which makes the label unreadable while it keeps its place
  // in the layout.
  if (!overflow) colour_overflow_label(panel_find_pel(mGetRecord(), BEX_OVERFLOW), kQuietOverflowTag, kQuietOverflowTag);
  const struct {
    int32_t ident;
    const char* text;
  } fields[] = {{BEX_CUTS, m_cutsText}, {BEX_WELLS, m_wellsText}, {BEX_PLATES, m_platesText},
                {BEX_WELL_VOLUME, m_volumeText}};
  for (const auto& f : fields) mShowText(f.ident, f.text);
  if (pnl_find(mGetRecord(), BEX_OVERFLOW)) mRefreshControl(BEX_OVERFLOW, false);
}

// One blink of the overflow label. The timer is started again at each tick as long as the overflow
// lasts; the first tick after it has ended stops the timer and puts the quiet colours back.
void CBasicExcisionPanel::mOnTimer(uint32_t timer_id) {
  if (timer_id != m_timerId || !mGetRecord()) return;
  pel* label = panel_find_pel(mGetRecord(), BEX_OVERFLOW);
  if (!m_overflow) {
    mStopTimer(m_timerId);
    colour_overflow_label(label, kQuietOverflowTag, kQuietOverflowTag);
  } else {
    // The two colours change places between text and face at each tick.
    m_blinkPhase = !m_blinkPhase;
    colour_overflow_label(label, m_blinkPhase ? kBlinkTagA : kBlinkTagB, m_blinkPhase ? kBlinkTagB : kBlinkTagA);
    mStartTimer(m_timerId, kBlinkMilliseconds);
  }
  mRefreshControl(BEX_OVERFLOW, false);
}

void CBasicExcisionPanel::mUpdateOptionControls() {
  if (!mGetRecord()) return;
  std::vector<int32_t> locked = {BEX_OPTIONS_FRAME};
  // The operation tab and page are left out, so with hydration they can still be used during a run
  // and after the first cuts.
  if (mHydration()) locked = {BEX_CUT_TAB, BEX_PLATE_TAB, BEX_WASH_TAB, BEX_CUT_PAGE, BEX_PLATE_PAGE, BEX_WASH_PAGE};
  // Cut, plate and wash options apply to the whole list, so they are fixed from the first cut on
  // and not only while a run is active. mNewGel starts an empty list, which opens them again.
  const bool lock = m_running || m_requests->mHasCutRequests();
  // The wash tab and page may not have been built, so each ident is looked up first.
  for (int32_t ident : locked)
    if (pnl_find(mGetRecord(), ident)) mEnableControl(ident, !lock);
  if (!lock) {
    if (m_cutOptions) m_cutOptions->mUpdate();
    if (m_plateType) m_plateType->mUpdate();
    if (m_operation) m_operation->mUpdate();
    if (m_wash) m_wash->mUpdate();
  }
  if (mHydration()) {
    if (m_operation) m_operation->mUpdate();
    mEnableControl(BEX_HYDRATION_AREA, m_cutter->mIsHydrationEnabled() && m_image);
    // The other tabs have just been locked, so the one that still works is brought to the front.
    if (lock) mSelectControl(BEX_OPERATION_TAB);
  }
}

void CBasicExcisionPanel::mApplyOptionChanges() {
  // Passed on only when the radius has really changed, because a change of tip also resets the
  // prime time. Without the test, a press on an unrelated option would do that too.
  if (m_options->mGetTipRadius() != m_requests->mGetTipRadiusMM()) {
    m_requests->mSetTipRadius(m_options->mGetTipRadius());
    if (m_cutter->mIsPumpFitted()) m_cutter->mResetPrimeTime();
  }
  // The planned cuts take the new numbers before the redraw below shows them.
  m_requests->mSetMultipleCuts(m_options->mGetMultipleCuts(), m_options->mGetMaxCuts());
  if (m_window) skel_redraw_all(m_window);
}

// ---- events ----

int CBasicExcisionPanel::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  (void)event;
  (void)placement;
  // Whichever field was edited, all options are passed on again, so the event itself is not
  // examined.
  mApplyOptionChanges();
  mUpdateControls();
  return PANEL_GO_ON;
}

void CBasicExcisionPanel::mAssignLeftButton(int32_t code) { mouse_assign_command(kLeftButtonRow, code); }

void CBasicExcisionPanel::mRunViewCommand(int32_t code) {
  // Before mAfterOpen there is no image window to run the command on.
  if (!m_window) return;
  fun_exec_at_centre(code, 0, m_window);
  // Puts the panel's handlers back if the view command has taken them off the window;
  // mInstallHandlers adds nothing that is still there.
  mInstallHandlers();
}

void CBasicExcisionPanel::mChooseLabelKind() {
  std::vector<std::string> rows(kLabelKinds, kLabelKinds + kLabelKindCount);
  CComboBoxChooser chooser(rows, this, BEX_LABEL_KIND);
  const int picked = chooser.mRunModal(0);
  // A negative answer means that nothing was picked, and the kind stays as it was.
  if (picked < 0) return;
  m_labelKind = picked;
  mUpdateLabelChoice();
  if (m_window) skel_redraw_all(m_window);
}

// Handles presses in three steps. Controls of the option components only pass the options on. Then
// the plate image window is closed for the commands listed first. The last switch does the work: a
// case that breaks goes on to mUpdateControls, while one that returns PANEL_STOP skips it.
int CBasicExcisionPanel::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  const int32_t ident = event.ident;
  const bool in_component =
      (m_cutOptions && m_cutOptions->mOwnsControl(ident)) || (m_plateType && m_plateType->mOwnsControl(ident)) ||
      (m_light && m_light->mOwnsControl(ident)) || (m_operation && m_operation->mOwnsControl(ident)) ||
      (m_wash && m_wash->mOwnsControl(ident));
  if (in_component) {
    mApplyOptionChanges();
    mUpdateControls();
    return PANEL_GO_ON;
  }
  switch (ident) {
    case BEX_LOAD: case BEX_ACQUIRE: case BEX_ADD_CUT: case BEX_REMOVE_CUT: case BEX_ZOOM_TOOL: case BEX_GRAB:
    case BEX_BEGIN: case BEX_PAUSE: case BEX_DATA_AREA: case BEX_EXPORT: case BEX_IMPORT_CSV: case BEX_CLOSE:
    case BEX_IMPORT:
      m_cutter->mClosePlateImageWindow();
      break;
    default: break;
  }
  switch (ident) {
    case BEX_LOAD: mLoadImage(); break;
    case BEX_ACQUIRE: mAcquireImage(); break;
    case BEX_ADD_CUT: mAssignLeftButton(CMD_BASIC_EXCISION_ADD_CUT); break;
    case BEX_REMOVE_CUT: mAssignLeftButton(CMD_BASIC_EXCISION_REMOVE_CUT); break;
    case BEX_SNAP: m_snapToPeak = mIsChecked(BEX_SNAP); break;
    case BEX_CUT_TAB: case BEX_PLATE_TAB: case BEX_OPERATION_TAB: case BEX_WASH_TAB:
      if (m_window) skel_redraw_all(m_window);
      break;
    case BEX_HYDRATION_AREA: mAssignLeftButton(CMD_BASIC_EXCISION_HYDRATION_AREA); break;
    case BEX_VIEW_ENTIRE: mRunViewCommand(kViewEntire); return PANEL_STOP;
    case BEX_ZOOM_IN: mRunViewCommand(kZoomIn); return PANEL_STOP;
    case BEX_ZOOM_OUT: mRunViewCommand(kZoomOut); return PANEL_STOP;
    case BEX_ZOOM_TOOL: mAssignLeftButton(kZoomTool); return PANEL_STOP;
    case BEX_GRAB: mAssignLeftButton(kGrabTool); return PANEL_STOP;
    case BEX_TRANSFORM:
      if (m_window) fun_exec_at_centre(kTransformPanel, 0, m_window);
      return PANEL_STOP;
    case BEX_LABEL_PICK: mChooseLabelKind(); break;
    case BEX_ZOOM_ON_CUT:
      m_zoomOnCut = mIsChecked(BEX_ZOOM_ON_CUT);
      // Turning the option off returns to the whole image, since the view may still be zoomed in
      // on the latest cut.
      if (!m_zoomOnCut && m_image && m_window) {
        panel_reset_image_view(m_window);
        skel_redraw_all(m_window);
      }
      break;
    case BEX_BEGIN: mBeginRun(); break;
    case BEX_PAUSE:
      // Only the request is noted here; m_running stays set until the run has really ended.
      m_pauseRequested = true;
      mUpdateControls();
      return PANEL_STOP;
    case BEX_PRIME: m_cutter->mRunPrimePump(m_window); break;
    case BEX_SAVE:
      mSaveOptions();
      mSave();
      break;
    case BEX_DATA_AREA: mAssignLeftButton(CMD_BASIC_EXCISION_DATA_AREA); break;
    case BEX_EXPORT: mExportDataArea(); break;
    case BEX_IMPORT_CSV: mImportPickList(); break;
    case BEX_CLOSE:
      // No test for a run is needed on this path, because the Close button is disabled while one
      // is active. Closing by other means goes through mOnCloseRequest, which does test.
      if (!mMayClose()) return PANEL_STOP;
      mSaveOptions();
      return CPanel::mOnCloseRequest(event, placement);
    case BEX_IMPORT: mOpenImportPanel(); break;
    case BEX_HELP: alert_show_help_topic(kHelpTopic); break;
    default: return PANEL_GO_ON;
  }
  mUpdateControls();
  return PANEL_GO_ON;
}

// True when the panel may go. Without an image there is nothing to lose. Otherwise the user may
// first have to confirm leaving a list of which nothing was cut, with No as the default, and is
// then asked about saving the image. Refusing either question keeps the panel open.
bool CBasicExcisionPanel::mMayClose() {
  if (!m_image) return true;
  if (m_requests->mCountRequests() > 0 && m_requests->mAllUncut() &&
      !ask(kBexCloseQuestion, "", kAnswerNo, m_window))
    return false;
  return mQuerySaveImage();
}

int CBasicExcisionPanel::mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) {
  // A run holds the panel's cutter and requests: it is paused first.
  if (m_running) {
    // Asks the run to pause but does not close afterwards: the user has to close again once it has
    // stopped.
    m_pauseRequested = true;
    alert(kBexPauseFirstText, "", m_window);
    mUpdateControls();
    return PANEL_STOP;
  }
  // Saved before the questions, so the settings are kept even if the user then decides to stay.
  mSaveOptions();
  m_cutter->mClosePlateImageWindow();
  if (!mMayClose()) return PANEL_STOP;
  return CPanel::mOnCloseRequest(event, placement);
}

int CBasicExcisionPanel::mOnEvent14(ControlEvent& event, PlacementDesc& placement) {
  (void)placement;
  // Treats the event's two values as changes of size, not as the new size. Neither side goes below
  // 300: a width of 500 with a change of -250 becomes 300.
  int width = 0, height = 0;
  mGetControlWindowSize(BEX_IMAGE, &width, &height);
  width = std::max(kMinimumArea, width + event.value);
  height = std::max(kMinimumArea, height + event.extra);
  mSetControlWindowWidth(BEX_IMAGE, width);
  mSetControlWindowHeight(BEX_IMAGE, height);
  mRefitWindow();
  return PANEL_GO_ON;
}

void CBasicExcisionPanel::mOnItemNotify(int notice, Wsitem* item) {
  // Only the end of the panel's own image matters. The item is already going, so it is neither
  // detached nor deleted here: the pointers are dropped, and the panel closes without asking to
  // save an image it no longer has.
  if (item != m_image || (notice != PANEL_ITEM_DESTROYED && notice != PANEL_ITEM_CLOSED)) return;
  m_claimed = false;
  m_image = nullptr;
  m_access.reset();
  mClose();
}

// ---- the cutter image ----

void CBasicExcisionPanel::mSetCutterImage(Wsitem* item, bool from_file) {
  (void)from_file;
  // This deletes the image held so far, so the item passed in must not be that same image.
  mReleaseCutterImage();
  m_access = std::make_unique<ImageAccess>(item);
  item->mSetFlags(kImageShownFlag);
  m_image = item;
  if (m_window) {
    m_window->mAssignItem(item, SLOT_CLAIM_WATCH, SLOT_CURRENT);
    panel_reset_image_view(m_window);
  }
  // From here on the panel hears when the item is closed or destroyed elsewhere. m_claimed records
  // this, so that mReleaseCutterImage knows there is something to detach.
  mAttachItem(item);
  m_claimed = true;
  mInstallHandlers();
  if (m_window) skel_redraw_all(m_window);
}

// Deletes the image itself, not just the panel's hold on it. The panel detaches and clears m_image
// before the deletion; otherwise the notice of the item's end would reach mOnItemNotify and close
// the panel.
void CBasicExcisionPanel::mReleaseCutterImage() {
  if (!m_image) return;
  Wsitem* item = m_image;
  if (m_claimed) mDetachItem();
  m_claimed = false;
  m_access.reset();
  m_image = nullptr;
  if (m_window) m_window->mClearSlot(false, SLOT_CURRENT);
  ws_delete_item(item);
  ws_remove_empty_groups(ws_root_item());
}

// True when closing would lose something: the item has unsaved changes, or at least one request is
// not yet among the window's overlays. If the overlays cannot be found the answer is also true, so
// the user is asked once too often rather than not at all.
bool CBasicExcisionPanel::mIsImageModified() {
  if (!m_image) return false;
  if (m_image->mGetFlagWord() & kUnsavedImageFlags) return true;
  // The marks are saved with the image: requests not among its overlays yet
  // are changes.
  CRootOverlay* root = m_window ? overlay_window_root(m_window) : nullptr;
  if (!root) return true;
  for (const auto& request : m_requests->mRequests())
    if (!request->mHasOverlaysIn(root, m_window->gc, std::nullopt)) return true;
  return false;
}

// True means that the caller may go on and drop the image. Yes depends on whether mSave succeeds,
// so a failed save keeps the image; No goes on without saving; any other answer stops.
bool CBasicExcisionPanel::mQuerySaveImage() {
  if (!mIsImageModified()) return true;
  static const char* const kButtons[] = {"Yes", "No", "Cancel"};
  PlacementDesc at;
  if (m_window) at.mCentreOn(m_window);
  const int answer = alert_query(kBexSaveImageQuestion, m_image->mDisplayName().c_str(), kButtons, 3, 0,
                                 m_window ? &at : nullptr);
  if (answer == 0) return mSave();
  return answer == 1;
}

void CBasicExcisionPanel::mNewGel() {
  m_running = false;
  mReleaseCutterImage();
  if (m_window) skel_redraw_all(m_window);
  // Replaces the list object, so references obtained from mRequests before this call are no longer
  // valid.
  m_requests = std::make_unique<CExcisionRequestList>(m_cutter.get(), *m_options);
  if (mHydration()) {
    m_cutter->mResetHydrationTime();
    m_cutter->mSetHydrationArea(CRealRect());
  }
  mUpdateControls();
}

namespace {
// Before a new image: un-cut requests, the unsaved image and whether the
// requests belong to the next image too.
bool ready_for_new_image(CBasicExcisionPanel& panel) {
  // This reference must not be used after mNewGel below, which destroys the list behind it.
  CExcisionRequestList& requests = panel.mRequests();
  // Requests still waiting, planned or to be cut again, would be left behind by a new image, so
  // the user has to agree. The default is No.
  if ((requests.mCountRequestsWithStatus(EXCISION_PLANNED) > 0 ||
       requests.mCountRequestsWithStatus(EXCISION_RECUT) > 0) &&
      !ask(kBexUncutQuestion, kBexUncutDetail, kAnswerNo, panel.mImageWindow()))
    return false;
  if (!panel.mQuerySaveImage()) return false;
  // Yes starts an empty list for a new gel. With No the requests stay and are used on the next
  // image, as when the same gel is photographed again.
  if (panel.mHasImage() && requests.mCountRequests() > 0 &&
      ask(kBexNewGelQuestion, "", kAnswerYes, panel.mImageWindow()))
    panel.mNewGel();
  return true;
}
}  // namespace

void CBasicExcisionPanel::mHandleLostCutter(const std::string& failure) {
  // A cancellation while the failure is being handled is a normal way out and needs no message.
  try {
    m_cutter->mHandleRunError(failure);
  } catch (const CTLCanceledException&) {
  }
}

void CBasicExcisionPanel::mAcquireImage() {
  if (!ready_for_new_image(*this)) return;
  // Input stays off while the robot and camera work. Both settings are undone after the try block,
  // which the handled failures reach as well.
  fun_modal_state(kModalPush, true);
  mDisableInput();
  try {
    // Home and doors come before the old image is released, so a failure in either leaves that
    // image in place. Once it has been released, a failed picture leaves the panel without one.
    m_cutter->mMoveToHome(true);
    m_cutter->mCheckDoors(m_window);
    m_cutter->mLog("Acquire Image");
    mReleaseCutterImage();
    Wsitem* item = m_cutter->mAcquireImageWithLightOption();
    if (item) mSetCutterImage(item, m_simulateCamera);
  } catch (const CTLCanceledException&) {
  } catch (const CTLIOException& e) {
    // These failures go to the cutter's own error handling instead of the plain alert that other
    // errors get.
    mHandleLostCutter(e.text());
  } catch (const CTLException& e) {
    alert(kUnableAcquireText, e.text(), m_window);
  } catch (...) {
    alert(kUnableAcquireText, "", m_window);
  }
  mEnableInput();
  fun_modal_state(kModalPop, false);
  mUpdateControls();
}

void CBasicExcisionPanel::mLoadImage() {
  if (!ready_for_new_image(*this)) return;
  try {
    m_cutter->mLog("Load Image");
    // Null means that no file was chosen; the present image then stays, because only
    // mSetCutterImage releases it.
    if (Wsitem* item = m_cutter->mSelectImageFile()) {
      item->mAttachToRoot(true);
      mSetCutterImage(item, true);
    }
  } catch (const CTLException& e) {
    alert(kUnableLoadText, e.text(), m_window);
  } catch (...) {
    alert(kUnableLoadText, "", m_window);
  }
  mUpdateControls();
}

// A failure is reported but not passed on, so closing or saving the image continues without the
// settings.
void CBasicExcisionPanel::mSaveOptions() {
  try {
    m_options->mSave();
    m_cutter->mSaveSettings();
  } catch (const CTLException& e) {
    alert(kUnableSaveSettingsText, e.text(), m_window);
  } catch (...) {
    alert(kUnableSaveSettingsText, "Unknown error", m_window);
  }
}

// ---- mouse tools ----

void CBasicExcisionPanel::mAddPointCut(const CRealPoint& point, Gvrwin* window) {
  if (!m_access) return;
  const CImageSize counts = m_access->mPixelCounts();
  // Pixels count from 0, so an image 1000 wide ends at pixel 999. The real rectangle may run
  // either way along an axis, hence the minimum and maximum taken below before comparing.
  const CRealRect bounds = m_access->mPixelRectToRealRect(CImageRect(0, 0, int(counts.m_width) - 1,
                                                                     int(counts.m_height) - 1));
  const float low_x = std::min(bounds.m_left, bounds.m_right), high_x = std::max(bounds.m_left, bounds.m_right);
  const float low_y = std::min(bounds.m_bottom, bounds.m_top), high_y = std::max(bounds.m_bottom, bounds.m_top);
  if (point.m_x < low_x || point.m_x > high_x || point.m_y < low_y || point.m_y > high_y) return;
  // Takes away a request near the click before adding the new one, which is how a click moves a
  // cut instead of placing a second beside it.
  m_requests->mRemoveNearest(point, window, false);
  CRealPoint at = point;
  if (m_snapToPeak) {
    CImagePoint pixel = m_access->mRealToPixelChecked(point);
    // Looks for a peak within a reach of 5. If there is none, the cut stays where the user
    // clicked.
    if (m_access->mFindLocalPeak(&pixel, kPeakReach)) at = m_access->mMapPoint(pixel);
  }
  m_requests->mAddPointRequest(at);
  // The answer is not used: the request stays in the list even when the cutter finds its position
  // unsuitable.
  if (CSpotCutterBase* base = mBase()) base->mCheckImagePosition(at, window);
}

void CBasicExcisionPanel::mAddCutAt(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real) {
  if (m_running) {
    vgi_beep(g);
    return;
  }
  if (!m_access) {
    alert(kBexOutsideImageText, "", window);
    return;
  }
  const CImagePoint pixel = m_access->mRealToPixelChecked(real);
  int column = 0, row = 0;
  // Both conversions must agree that the press lies on the image; a failed one or a negative
  // column ends the command with a message.
  if (m_access->mRealToPixel(real.m_x, real.m_y, &column, &row) < 0 || pixel.m_x < 0) {
    alert(kBexOutsideImageText, "", window);
    return;
  }
  (void)at;
  try {
    // A press on a planned request drags it. Anywhere else a rubber band starts, and its result
    // decides: -2 is a click and gives a point cut, 0 is a finished box and gives a box cut, and
    // other values change nothing.
    if (m_requests->mHitTest(real, EXCISION_PLANNED)) {
      m_requests->mDragRequestsAt(window, g, real);
    } else {
      Crdbox box{};
      const int band = vgi_rubber_band_world(window, g, &box, Crdloc{real.m_x, real.m_y}, 0);
      if (band == -2) {
        mAddPointCut(real, window);
      } else if (band == 0) {
        const CRealRect r = normalised(box);
        // Requests already inside the box give way to the new one, so the same area is not cut
        // twice.
        m_requests->mRemoveInBox(r, window, false);
        m_requests->mAddBoxRequest(r);
        if (CSpotCutterBase* base = mBase()) {
          const CRealPoint corners[] = {{r.m_left, r.m_top}, {r.m_right, r.m_top}, {r.m_left, r.m_bottom},
                                        {r.m_right, r.m_bottom}};
          // Stops at the first corner that fails, so a box lying wholly outside the cutter's reach
          // is not checked, and reported, four times.
          for (const CRealPoint& c : corners)
            if (!base->mCheckImagePosition(c, window)) break;
        }
      }
    }
  } catch (...) {
    // A failure while adding ends the command quietly.
  }
  if (window) skel_redraw_all(window);
  mUpdateControls();
}

void CBasicExcisionPanel::mRemoveCutsAt(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real) {
  (void)at;
  if (m_running) {
    vgi_beep(g);
    return;
  }
  Crdbox box{};
  const int band = vgi_rubber_band_world(window, g, &box, Crdloc{real.m_x, real.m_y}, 0);
  if (band == -2) {
    m_requests->mRemoveNearest(real, window, true);
  } else if (band == 0) {
    const CRealRect r = normalised(box);
    // A click or a box around a single request removes it at once. From two requests on, the box
    // is drawn to show what is meant and the user must confirm, with No as the default.
    if (m_requests->mCountRequestsInBox(r) < 2) {
      m_requests->mRemoveInBox(r, window, true);
    } else {
      vgi_set_color(g, kRemoveBoxTag);
      vgi_world_rect(g, r.m_left, r.m_bottom, r.m_right, r.m_top);
      if (ask(kBexRemoveInBoxQuestion, "", kAnswerNo, window)) m_requests->mRemoveInBox(r, window, true);
    }
  }
  // Keeps the cut numbers in step with the list after a removal. It also runs when nothing was
  // removed.
  m_requests->mRenumber();
  if (window) skel_redraw_all(window);
  mUpdateControls();
}

void CBasicExcisionPanel::mDefineHydrationArea(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real) {
  (void)at;
  if (m_running) {
    vgi_beep(g);
    return;
  }
  if (!m_cutter->mIsHydrationEnabled()) {
    alert(kHydrationDisabledText, "", window);
    return;
  }
  if (!m_access) return;
  Crdbox box{};
  const int band = vgi_rubber_band_world(window, g, &box, Crdloc{real.m_x, real.m_y}, 0);
  // A click has no extent and so cannot define an area; the message tells the user to draw a box.
  if (band == -2) {
    alert(kInvalidHydrationText, kInvalidHydrationDetail, window);
  } else if (band == 0) {
    const CRealRect r = normalised(box);
    CSpotCutterBase* base = mBase();
    if (base) {
      // The area is kept in stage coordinates, not image coordinates, so each corner goes from
      // real to pixel to stage. The rectangle takes top, left, right, bottom, which is why y of
      // the first corner comes before its x.
      const CRealPoint a = base->mImageToStage(m_access->mRealToPixelF(CRealPoint(r.m_left, r.m_top)));
      const CRealPoint b = base->mImageToStage(m_access->mRealToPixelF(CRealPoint(r.m_right, r.m_bottom)));
      m_cutter->mSetHydrationArea(CRealRect(a.m_y, a.m_x, b.m_x, b.m_y));
    }
  }
  if (window) skel_redraw_all(window);
  mUpdateControls();
}

void CBasicExcisionPanel::mDefineDataArea(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real) {
  (void)at;
  if (m_running) {
    vgi_beep(g);
    return;
  }
  if (!m_access) return;
  Crdbox box{};
  if (vgi_rubber_band_world(window, g, &box, Crdloc{real.m_x, real.m_y}, 0) == 0) {
    const CImageSize counts = m_access->mPixelCounts();
    const CRealRect bounds = m_access->mPixelRectToRealRect(
        CImageRect(0, 0, int(counts.m_width) - 1, int(counts.m_height) - 1));
    const CRealRect r = normalised(box);
    // Clips the box to the image, side by side. On an image from 0 to 200 in x, a box from -10 to
    // 50 becomes 0 to 50. A box from 210 to 250 becomes left 210 and right 200, a negative width,
    // which mDrawImageOverlay does not draw.
    m_dataArea = CRealRect(std::min(r.m_top, std::max(bounds.m_top, bounds.m_bottom)),
                           std::max(r.m_left, std::min(bounds.m_left, bounds.m_right)),
                           std::min(r.m_right, std::max(bounds.m_left, bounds.m_right)),
                           std::max(r.m_bottom, std::min(bounds.m_top, bounds.m_bottom)));
  }
  if (window) skel_redraw_all(window);
  mUpdateControls();
}

// Puts the panel back at rest after a command that ended in an exception. A failure to reach home
// is ignored, because the modal state and m_running must be reset in any case; otherwise the mouse
// tools would go on beeping.
void CBasicExcisionPanel::mEndCommand() {
  try {
    m_cutter->mMoveToHome(true);
  } catch (...) {
    // The command has ended either way.
  }
  fun_modal_state(kModalPop, false);
  m_running = false;
  mUpdateControls();
}

// ---- the image window ----

void CBasicExcisionPanel::mDrawImageOverlay(vgc* g) {
  if (!g) return;
  if (m_access) {
    if (CSpotCutterBase* base = mBase()) {
      try {
        // The cutter knows its area in stage coordinates, so the rectangle goes from stage to
        // pixels and from there to the real coordinates in which the window draws. The hydration
        // area below takes the same way.
        const CRealRect area = base->mStageToImageRect(m_cutter->mGetCuttingArea());
        const CRealPoint low = m_access->mPixelToRealF(CRealPoint(area.m_left, area.m_bottom));
        const CRealPoint high = m_access->mPixelToRealF(CRealPoint(area.m_right, area.m_top));
        vgi_set_color(g, kCuttingAreaTag);
        vgi_world_rect(g, low.m_x, low.m_y, high.m_x, high.m_y);
      } catch (...) {
        // The outline is left out when the cutter cannot say.
      }
      if (mHydration() && m_cutter->mIsHydrationEnabled()) {
        try {
          const CRealRect area = base->mStageToImageRect(m_cutter->mGetHydrationArea());
          const CRealPoint low = m_access->mPixelToRealF(CRealPoint(area.m_left, area.m_bottom));
          const CRealPoint high = m_access->mPixelToRealF(CRealPoint(area.m_right, area.m_top));
          vgi_set_color(g, kHydrationTag);
          vgi_world_rect(g, low.m_x, low.m_y, high.m_x, high.m_y);
        } catch (const CTLException& e) {
          alert("Cutter error.", e.text(), m_window);
        } catch (...) {
          alert("Cutter error.", "", m_window);
        }
      }
    }
  }
  (void)kHydrationBackTag;
  m_requests->mDraw(g, m_labelKind);
  // An area without width or height, such as one clipped away by mDefineDataArea, is not drawn.
  if (m_dataArea.m_right - m_dataArea.m_left > 0 && m_dataArea.m_top - m_dataArea.m_bottom > 0) {
    vgi_set_color(g, kDataAreaTag);
    vgi_world_rect(g, m_dataArea.m_left, m_dataArea.m_bottom, m_dataArea.m_right, m_dataArea.m_top);
  }
}

int CBasicExcisionPanel::mOnImagePointerMotion(PanelEvent* event) {
  if (event->window && mouse_get_button_command(kLeftButtonRow) == CMD_BASIC_EXCISION_ADD_CUT) {
    // The same test that mAddCutAt makes on a press, so the drag cursor shows exactly where a
    // press would move a cut instead of adding one.
    const bool over = m_requests->mHitTest(CRealPoint(event->real.x, event->real.y), EXCISION_PLANNED);
    event->window->default_cursor = over ? kDragCursor : kPlainCursor;
  }
  return HANDLER_GO_ON;
}

int CBasicExcisionPanel::mOnImageRightButton(PanelEvent* event) {
  if (!event->mIsRightButton()) return HANDLER_GO_ON;
  // The event stops here only if the request list made use of the click; otherwise other handlers
  // still get it.
  return m_requests->mOnRightClick(event->window, CRealPoint(event->real.x, event->real.y)) ? HANDLER_STOP
                                                                                            : HANDLER_GO_ON;
}

int CBasicExcisionPanel::sDrawHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CBasicExcisionPanel*>(entry->owner);
  if (!panel) return HANDLER_GO_ON;
  if (event->type == PE_REDRAW || event->type == PE_EXPOSE) panel->mDrawImageOverlay(event->gc);
  // When the window drops the drawing handler, the pointer handler goes with it, so that neither
  // is left holding the panel.
  if (event->type == PE_REMOVED) panel->mRemoveEventHandler();
  return HANDLER_GO_ON;
}

int CBasicExcisionPanel::sPointerHandler(PanelEvent* event, HandlerEntry* entry) {
  auto* panel = static_cast<CBasicExcisionPanel*>(entry->owner);
  // The flag is set while the import dialog is open. Drawing goes through sDrawHandler, which does
  // not look at it, so the marks stay visible.
  if (!panel || panel->m_ignorePointer) return HANDLER_GO_ON;
  if (event->type == PE_MOTION) return panel->mOnImagePointerMotion(event);
  if (event->type == PE_BUTTON_PRESS) return panel->mOnImageRightButton(event);
  return HANDLER_GO_ON;
}

void CBasicExcisionPanel::mInstallHandlers() {
  if (!m_window) return;
  // Each handler is looked for before it is added, so the method can be called at any time without
  // the marks being drawn twice or a click handled twice.
  if (!m_window->mFindDrawHandler(&sDrawHandler, this)) m_window->mAddDrawHandler(&sDrawHandler, this, 0);
  if (!m_window->mFindEventHandler(&sPointerHandler, this)) m_window->mPushEventHandler(&sPointerHandler, this, 0);
}

void CBasicExcisionPanel::mRemoveEventHandler() {
  if (m_window) m_window->mRemoveEventHandler(&sPointerHandler, this);
}

void CBasicExcisionPanel::mRemoveHandlers() {
  if (!m_window) return;
  m_window->mRemoveDrawHandler(&sDrawHandler, this);
  mRemoveEventHandler();
}

// ---- commands ----

CBasicExcisionPanel* basic_excision_find_panel(Gvrwin* window) {
  CBasicExcisionPanel* panel = state().open;
  // A null window accepts whichever panel is open. A command given on some other window is refused
  // with the same message as when no panel is open.
  if (panel && window && panel->mImageWindow() != window) panel = nullptr;
  if (!panel) {
    app_commands().mAlert(ALERT_ALERT, kBexMustRunText, "", window);
    return nullptr;
  }
  panel->mInstallHandlers();
  return panel;
}

int basic_excision_command(CommandRecord* record) {
  // Another tool left on the left button, such as zoom or grab, is taken off as soon as one of
  // these commands runs. The panel's own mouse tools stay.
  const int32_t left = mouse_get_button_command(kLeftButtonRow);
  if (left > 0 && std::find(kMouseCodes, kMouseCodes + kMouseCodeCount, left) == kMouseCodes + kMouseCodeCount)
    mouse_assign_command(kLeftButtonRow, 0);
  if (record->code == CMD_BASIC_EXCISION) {
    if (CBasicExcisionPanel* open = state().open) {
      app_commands().mAlert(ALERT_ALERT, kBexDialogExistsText, "", nullptr);
      open->mRaiseWindow();
      return 0;
    }
    try {
      // Holding Control while starting the tool asks for simulation. The constructor enters the
      // panel in state(), so the pointer is not kept here; if the constructor throws, there is no
      // panel left to delete.
      auto* panel = new CBasicExcisionPanel((gfx_modifier_state() & kControlKey) != 0, record->code);
      panel->mShow(kOpenFlags);
    } catch (const CTLCanceledException&) {
    } catch (const CTLException& e) {
      app_commands().mAlert(ALERT_ALERT, kBexUnableText, e.text(), nullptr);
    } catch (...) {
      app_commands().mAlert(ALERT_ALERT, kBexUnableText, kUnknownErrorText, nullptr);
    }
    return 0;
  }
  CBasicExcisionPanel* panel = basic_excision_find_panel(record->window);
  if (!panel) return -1;
  const CRealPoint real(record->real.x, record->real.y);
  const Imgloc at{record->x, record->y};
  try {
    switch (record->code) {
      case CMD_BASIC_EXCISION_ADD_CUT: panel->mAddCutAt(record->window, record->gc, at, real); break;
      case CMD_BASIC_EXCISION_REMOVE_CUT: panel->mRemoveCutsAt(record->window, record->gc, at, real); break;
      // The run's own result is returned, unlike the mouse tools, which give 0 when they finish.
      case CMD_BASIC_EXCISION_RUN: return panel->mRunCuts();
      case CMD_BASIC_EXCISION_HYDRATION_AREA:
        panel->mDefineHydrationArea(record->window, record->gc, at, real);
        break;
      case CMD_BASIC_EXCISION_DATA_AREA: panel->mDefineDataArea(record->window, record->gc, at, real); break;
      default: return -1;
    }
    return 0;
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    app_commands().mAlert(ALERT_ALERT, kBexCommandErrorText, e.text(), record->window);
  } catch (...) {
    app_commands().mAlert(ALERT_ALERT, kBexCommandErrorText, "Unknown error", record->window);
  }
  // Reached only after an exception, since normal ends return from inside the try block. A
  // cancelled command comes here without a message, but its state still has to be reset.
  panel->mEndCommand();
  return 0;
}

void basic_excision_install() {
  // One handler serves all these codes and tells them apart by the code in the record. A new
  // command has to be added here and in the switch of basic_excision_command.
  for (int32_t code : {CMD_BASIC_EXCISION, CMD_BASIC_EXCISION_ADD_CUT, CMD_BASIC_EXCISION_REMOVE_CUT,
                       CMD_BASIC_EXCISION_RUN, CMD_BASIC_EXCISION_HYDRATION_AREA, CMD_BASIC_EXCISION_DATA_AREA})
    skel_add_command_handler({code, &basic_excision_command, kCommandFlags});
}
