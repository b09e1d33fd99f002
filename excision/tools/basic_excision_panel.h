// The manual excision panel: the user acquires a picture of the gel with the
// cutter's camera (or, in verbose mode, loads a scan file), places cut
// requests on it by hand with the mouse tools, sets the cut and plate
// options and follows the counts of the run. The panel owns its cutter, the
// excision tool options, the request list and the cutter image for as long
// as it is open; at most one is open at a time.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinates.h"
#include "excision/tools/pick_list_import_panel.h"
#include "panels/panel_base.h"

class CAmbrovaPlate;
class CExcisionRequestList;
class CExcisionToolOptions;
class CExcisionToolOptionsCutOptionsPanelComponent;
class CExcisionToolOptionsPlateTypePanelComponent;
class CPanelComponent;
class CSpotCutter;
class CSpotCutterBase;
class Gvrwin;
class ImageAccess;
class Wsitem;
struct CommandRecord;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

// The panel's commands.
enum : int32_t {
  CMD_BASIC_EXCISION = 6750,
  CMD_BASIC_EXCISION_ADD_CUT = 6751,
  CMD_BASIC_EXCISION_REMOVE_CUT = 6752,
  CMD_BASIC_EXCISION_RUN = 6753,
  CMD_BASIC_EXCISION_HYDRATION_AREA = 6756,
  CMD_BASIC_EXCISION_DATA_AREA = 6757,
};

// Control idents.
enum : int32_t {
  BEX_LEFT = 101,
  BEX_RIGHT = 102,
  BEX_ACQUIRE_FRAME = 104,
  BEX_LOAD = 105,
  BEX_ACQUIRE = 106,
  BEX_LIGHT_FRAME = 107,
  BEX_CUTS_FRAME = 109,
  BEX_ADD_CUT = 112,
  BEX_REMOVE_CUT = 113,
  BEX_SNAP = 114,
  BEX_OPTIONS_FRAME = 115,
  BEX_CUT_TAB = 116,
  BEX_PLATE_TAB = 117,
  BEX_OPERATION_TAB = 118,
  BEX_WASH_TAB = 119,
  BEX_CUT_PAGE = 120,
  BEX_PLATE_PAGE = 121,
  BEX_OPERATION_PAGE = 122,
  BEX_HYDRATION_AREA = 123,
  BEX_WASH_PAGE = 124,
  BEX_RUN_INFO = 125,
  BEX_TAB_STRIP = 126,
  BEX_TAB_PAGES = 127,
  BEX_CUTS = 129,
  BEX_WELLS = 131,
  BEX_PLATES = 133,
  BEX_WELL_VOLUME = 137,
  BEX_OVERFLOW = 138,
  BEX_IMAGE = 141,
  BEX_IMAGE_COMMANDS = 142,
  BEX_VIEW_ENTIRE = 145,
  BEX_ZOOM_TOOL = 146,
  BEX_ZOOM_IN = 147,
  BEX_ZOOM_OUT = 148,
  BEX_GRAB = 149,
  BEX_TRANSFORM = 150,
  BEX_LABEL_CHOICE = 151,
  BEX_SHOW_LABEL = 153,
  BEX_LABEL_KIND = 154,
  BEX_LABEL_PICK = 155,
  BEX_ZOOM_ON_CUT = 158,
  BEX_RUN_FRAME = 159,
  BEX_BEGIN = 164,
  BEX_PAUSE = 165,
  BEX_PRIME = 166,
  BEX_SAVE = 167,
  BEX_PICK_LIST_FRAME = 168,
  BEX_DATA_AREA = 169,
  BEX_EXPORT = 170,
  BEX_IMPORT_CSV = 171,
  BEX_CLOSE = 172,
  BEX_IMPORT = 173,
  BEX_HELP = 174,
  // The first idents of the option components.
  BEX_LIGHT_IDENTS = 1000,
  BEX_CUT_OPTION_IDENTS = 1100,
  BEX_PLATE_TYPE_IDENTS = 1200,
  BEX_OPERATION_IDENTS = 1300,
  BEX_WASH_IDENTS = 1400,
};

// Texts the user reads.
inline constexpr const char* kBexAlreadyOpenText = "BasicExcisionPanel already exists.";
inline constexpr const char* kBexDialogExistsText = "Excision dialog already exists.";
inline constexpr const char* kBexUnableText = "Unable to perform Manual Excision.";
inline constexpr const char* kBexMustRunText = "The Excision Dialog must be running.";
inline constexpr const char* kBexCommandErrorText = "Cutter command error";
inline constexpr const char* kBexOutsideImageText = "Cursor is outside the image.";
inline constexpr const char* kBexCloseQuestion = "The excisions will be lost. Close anyway?";
inline constexpr const char* kBexSaveImageQuestion = "Do you want to save the current image?";
inline constexpr const char* kBexRemoveInBoxQuestion = "Remove all cut requests in box?";
inline constexpr const char* kBexUncutQuestion = "There are un-cut requests.";
inline constexpr const char* kBexUncutDetail = "Do you want to proceed anyway?";
inline constexpr const char* kBexNewGelQuestion = "Is this a new gel?";
inline constexpr const char* kBexPauseFirstText = "Pause the run before closing the panel.";

class CBasicExcisionPanel : public CPanel, public PickListImportOwner {
 public:
  // Refuses a second panel ("BasicExcisionPanel already exists."), makes the
  // cutter from the preferences (simulated robot and camera when asked),
  // refuses an uncalibrated cutter with a real robot, reads the excision
  // tool options and makes the request list.
  CBasicExcisionPanel(bool simulate, int32_t command_code);
  ~CBasicExcisionPanel() override;
  CBasicExcisionPanel(const CBasicExcisionPanel&) = delete;
  CBasicExcisionPanel& operator=(const CBasicExcisionPanel&) = delete;

  // The one open panel, or null.
  static CBasicExcisionPanel* sOpenPanel();

  void mBuildControls() override;
  void mAfterOpen() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnCloseRequest(ControlEvent& event, PlacementDesc& placement) override;
  int mOnEvent14(ControlEvent& event, PlacementDesc& placement) override;
  void mOnTimer(uint32_t timer_id) override;
  void mOnItemNotify(int notice, Wsitem* item) override;

  // ---- the cutter image ----
  // Shows the item as the cutter image (the old one released), claims it
  // and installs the handlers; from_file: not taken by the camera now.
  void mSetCutterImage(Wsitem* item, bool from_file);
  void mReleaseCutterImage();
  bool mHasImage() const { return m_image != nullptr; }
  Wsitem* mCutterImage() const { return m_image; }
  ImageAccess* mImageAccess() const { return m_access.get(); }
  // The cutter takes a new picture of the stage.
  void mAcquireImage();
  // A scan file chosen through the cutter's file dialog.
  void mLoadImage();
  // Forgets the requests and the image: a new request list.
  void mNewGel();
  bool mIsImageModified();
  // True when there is nothing to save or it was saved or the user said No.
  bool mQuerySaveImage();

  // ---- the mouse tools (window, context, pointer in window and real
  // coordinates) ----
  void mAddCutAt(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real);
  void mAddPointCut(const CRealPoint& point, Gvrwin* window);
  void mRemoveCutsAt(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real);
  void mDefineHydrationArea(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real);
  void mDefineDataArea(Gvrwin* window, vgc* g, const Imgloc& at, const CRealPoint& real);
  // The end of every mouse command: the cutter goes home and the controls
  // show the panel at rest.
  void mEndCommand();

  // ---- drawing and the image window's handlers ----
  void mDrawImageOverlay(vgc* g);
  int mOnImagePointerMotion(PanelEvent* event);
  int mOnImageRightButton(PanelEvent* event);
  void mInstallHandlers();
  void mRemoveHandlers();
  void mRemoveEventHandler();

  // ---- state the controls show ----
  void mUpdateRunInfo();
  void mUpdateLabelChoice();
  void mUpdateOptionControls();
  bool mCanBeginRun() const;
  void mSaveOptions();
  // Options that changed in a component reach the requests.
  void mApplyOptionChanges();

  // ---- the run ----
  // Begin/Resume: the checks, the plates and wells of the run, then the run
  // queued as command 6753 for the image window.
  virtual void mBeginRun();
  // The run itself (command 6753): every excision still to cut, in plate
  // and well order, with Pause read after each; 0, or -1 without plates or
  // requests.
  int mRunCuts();
  // The checks before a run; true to go on.
  bool mCheckRequests();
  // The plates still to be served, handed to the cutter.
  void mPrepareRunPlates();
  // "Confirm cuts?" and, on Yes, the confirmation image.
  virtual void mConfirmCuts();
  // The confirmation image in a window of its own, the requests drawn over
  // it with their plates and wells; the panel forgets the window when it
  // closes, and closes it when the panel closes first.
  void mAcquireConfirmationImage();
  Gvrwin* mConfirmationWindow() const { return m_confirmationWindow; }
  // The plates and wells of a run: the "Cut Run" plate table
  // (basic_excision_choose_plates) answers them unless another chooser is
  // given here.
  using PlateChooser = std::function<std::vector<CAmbrovaPlate>(std::vector<CAmbrovaPlate>, int32_t, int32_t, int)>;
  void mSetPlateChooser(PlateChooser chooser) { m_plateChooser = std::move(chooser); }

  // ---- saving ----
  // The cutter image with the excisions (to the laboratory database when
  // logged in to it, else a file with the excisions text beside it); true
  // when saved.
  virtual bool mSave();
  // Writes the excisions text beside the cutter image and returns its path;
  // a failure says "Unable to create text file." and throws
  // CTLCanceledException.
  std::string mSaveExcisionsText();
  // Export(.tif): the data area (the whole image without one) cropped from
  // a copy of the cutter image and written as a TIFF file the user names.
  virtual void mExportDataArea();

  // ---- pick lists ----
  // Import(.csv): a Dravelle pick list read onto the data area and imported
  // at once ("Unable to import Dravelle file." when that fails).
  virtual void mImportPickList();
  // Import: the import dialog, modeless, one at a time; the image ignores
  // the pointer until it closes, and it closes with the panel.
  virtual void mOpenImportPanel();
  CBasicExcisionImportPanel* mImportPanel() const { return m_importPanel; }
  void mImportPanelGone(CBasicExcisionImportPanel* panel) override;
  // The import dialogs' file chooser (their own file dialog unless given).
  void mSetImportFileChooser(CBasicExcisionImportPanel::FileChooser chooser) { m_importChooser = std::move(chooser); }
  Gvrwin* mImageWindow() override { return m_window; }
  ImageAccess* mImageAccess() override { return m_access.get(); }
  CRealRect mDataArea() override { return m_dataArea; }
  bool mImportCutList(const std::vector<PickListPoint>& points) override;
  void mIgnorePointer(bool ignore) override { m_ignorePointer = ignore; }
  bool mIgnoresPointer() const { return m_ignorePointer; }

  CSpotCutter* mCutter() const { return m_cutter.get(); }
  CExcisionRequestList& mRequests() const { return *m_requests; }
  CExcisionToolOptions& mOptions() const { return *m_options; }
  Gvrwin* mImageWindow() const { return m_window; }
  bool mIsRunning() const { return m_running; }
  void mSetRunning(bool running) { m_running = running; }
  bool mPauseRequested() const { return m_pauseRequested; }
  bool mSnapToPeak() const { return m_snapToPeak; }
  void mSetSnapToPeak(bool on) { m_snapToPeak = on; }
  int32_t mLabelKind() const { return m_labelKind; }
  bool mWellOverflow() const { return m_overflow; }
  const CRealRect& mDataArea() const { return m_dataArea; }
  // The data area as the data-area tool leaves it.
  void mSetDataArea(const CRealRect& area) { m_dataArea = area; }
  bool mRobotSimulated() const { return m_simulateRobot; }
  bool mCameraSimulated() const { return m_simulateCamera; }
  const char* mCutsText() const { return m_cutsText; }
  const char* mWellsText() const { return m_wellsText; }
  const char* mPlatesText() const { return m_platesText; }

 private:
  static int sDrawHandler(PanelEvent* event, HandlerEntry* entry);
  static int sConfirmationDrawHandler(PanelEvent* event, HandlerEntry* entry);
  void mCloseConfirmationWindow();
  static int sPointerHandler(PanelEvent* event, HandlerEntry* entry);
  CSpotCutterBase* mBase() const;
  // A line or device lost: the cutter offers to connect again. A user who
  // gives up (the cutter's cancel) ends what was going on like any other
  // failure, so that the panel comes to rest.
  void mHandleLostCutter(const std::string& failure);
  bool mHydration() const;
  // The Close button's and the window's questions; true when the panel may
  // close.
  bool mMayClose();
  void mRunViewCommand(int32_t code);
  void mAssignLeftButton(int32_t code);
  void mChooseLabelKind();
  // A field shows its buffer's text again.
  void mShowText(int32_t ident, const char* text);

  static constexpr int kCountChars = 5;
  static constexpr int kVolumeChars = 6;
  static constexpr int kLabelChars = 21;

  uint32_t m_timerId;
  std::unique_ptr<CSpotCutter> m_cutter;
  bool m_simulateRobot = false;
  bool m_simulateCamera = false;
  int32_t m_commandCode;
  std::unique_ptr<CExcisionToolOptions> m_options;
  std::unique_ptr<CExcisionRequestList> m_requests;
  Gvrwin* m_window = nullptr;
  Wsitem* m_image = nullptr;
  bool m_claimed = false;
  std::unique_ptr<ImageAccess> m_access;
  bool m_snapToPeak = true;
  int32_t m_labelKind = 0;
  bool m_zoomOnCut = true;
  bool m_running = false;
  bool m_pauseRequested = false;
  PlateChooser m_plateChooser;
  Gvrwin* m_confirmationWindow = nullptr;
  CBasicExcisionImportPanel::FileChooser m_importChooser;
  // The open import dialog, watched: it says when it goes
  // (mImportPanelGone), and the panel closes it when it goes first.
  CBasicExcisionImportPanel* m_importPanel = nullptr;
  bool m_ignorePointer = false;
  CRealRect m_dataArea;
  std::unique_ptr<CExcisionToolOptionsCutOptionsPanelComponent> m_cutOptions;
  std::unique_ptr<CExcisionToolOptionsPlateTypePanelComponent> m_plateType;
  std::unique_ptr<CPanelComponent> m_light, m_operation, m_wash;
  char m_cutsText[kCountChars + 1] = "";
  char m_wellsText[kCountChars + 1] = "";
  char m_platesText[kCountChars + 1] = "";
  char m_volumeText[kVolumeChars + 1] = "";
  char m_labelText[kLabelChars + 1] = "";
  bool m_overflow = false;
  bool m_blinkPhase = false;
};

// The "Cut Run" plate table of a run, run modally: the list's plates (the
// wells of their requests labelled), new plates added until the wells
// needed are free, the user's own additions, names and skipped wells. Done
// answers the table's plates; Cancel throws CTLCanceledException.
std::vector<CAmbrovaPlate> basic_excision_choose_plates(std::vector<CAmbrovaPlate> entries, int32_t plateType,
                                                        int32_t fillOrder, int wellsNeeded);
// The handler of the panel's commands: 0, or -1 when no panel answers.
int basic_excision_command(CommandRecord* record);
// The panel whose draw handler is on the window, else the one that holds
// the claim on the window's image; without a window the open panel. None
// found: "The Excision Dialog must be running." and null. A found panel
// installs its handlers on its image window again.
CBasicExcisionPanel* basic_excision_find_panel(Gvrwin* window);
// Registers the commands (part of excision_tools_install_commands).
void basic_excision_install();
