/*
 * Holds what the spot cutter models share: calibration, position checks, image to stage
 * conversion, bad pixel repair, settings folders, progress and imaging panels, and a command log.
 * The state sits in the member m, filled by the constructor and by setters such as mSetGeometry,
 * whose areas the position checks compare against. A position picked in an image goes through
 * mCheckImagePosition, which converts it with mImageToStage and then tests it against the cutting
 * area. The calibration may be absent, and methods that use it then answer with a neutral value.
 * Moving, opening the port and opening the camera are reached through methods called here but not
 * defined here.
 */
#include "cutters/spot_cutter_base.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "cutters/cutter_clock.h"
#include "excision/spot_cutter_image_mtp_panel.h"
#include "foundation/date_time.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "shell/install_paths.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/placement.h"
#include "workset/scans/image_access.h"

namespace {

// The live cutters of the process.
struct CutterCount {
  int live = 0;
};
// Raised at the end of the constructor, lowered in the destructor and read through sLiveCount.
CutterCount g_cutters;

// Uncalibrated models 3 to 5 spread this camera image over the cutting area.
constexpr float kUncalibratedImageWidth = 1600;
constexpr float kUncalibratedImageHeight = 1200;
constexpr int kWriteBit = 2;
constexpr std::size_t kDetailBytes = 256;
constexpr unsigned kCalibrationTimeFormat = TM_DATE_DMY_NAME | TM_TIME_HM;
constexpr const char* kUncalibratedStatus = "Uncalibrated";
// This format and the next are filled by mRefusePosition with exactly two doubles, x then y; a
// changed text must keep two such fields.
constexpr const char* kPositionOutsideGelDetail = "The specified position (%.1f, %.1f) is outside the gel area.";
constexpr const char* kPositionOffStageDetail = "The specified position (%.1f, %.1f) is off the stage.";
constexpr const char* kCreateFolderFailedText = "Unable to create settings folder.";
constexpr const char* kCopyFailedText = "Unable to copy file.";
constexpr const char* kFreeDiskSpaceText = "Free disk space...";
constexpr const char* kFreeDiskSpaceDetail =
    "Calibration requires 12 MB of hard disk space in the\nLarimont Vizezi install partition.\n"
    "Please make this space available before proceeding.";
// The calibration files a new model folder receives.
constexpr const char* kCalibrationPrefixes[] = {"SC_CalibData.cal", "SC_CalibStep1", "SC_CalibStep2",
                                                "SC_CalibStep3"};
// Bytes the escaped log writes as themselves: bit 5 or 6 set, below 128.
constexpr unsigned kPrintableBits = 0x60;
constexpr unsigned kAsciiEnd = 128;

// An empty detail is passed on as null, so callers can use "" for none.
void alert(int kind, const char* message, const std::string& detail, Gvrwin* placement) {
  app_commands().mAlert(kind, message, detail.empty() ? nullptr : detail.c_str(), placement);
}

// A name shorter than the prefix does not match; one that goes on after it does, so
// "sc_calibstep1_a" begins with "SC_CalibStep1".
bool begins_without_case(const std::string& name, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return name.size() >= n && strncasecmp(name.c_str(), prefix, n) == 0;
}

bool is_calibration_file(const std::string& name) {
  return std::any_of(std::begin(kCalibrationPrefixes), std::end(kCalibrationPrefixes),
                     [&](const char* prefix) { return begins_without_case(name, prefix); });
}

// The folder's files matching the calibration pattern, in name order.
std::vector<std::string> calibration_pattern_files(const std::string& folder) {
  int count = 0;
  char** names = dir_list(folder.c_str(), nullptr, &count, 2, kCalibrationFilePattern);
  std::vector<std::string> out;
  // Copies each name, because the array is freed right after the loop.
  for (int i = 0; i < count; ++i) out.emplace_back(names[i]);
  str_array_free(names, nullptr, count);
  std::sort(out.begin(), out.end());
  return out;
}

// Writable by this account: the write bit of its access code and the
// system's own answer.
bool writable(const std::string& path) {
  return (file_attr_code(path.c_str()) & kWriteBit) != 0 && ::access(os_path(path.c_str()).c_str(), W_OK) == 0;
}

// The integer mean of a pixel's neighbours inside the image.
template <typename Pixel>
void repair_pixel(ImageAccess& image, int x, int y) {
  // Overwrites the pixel in place and leaves its own value out of the mean. Pixel must match the
  // image's depth, since the rows are reached through an unchecked cast.
  const CImageSize counts = image.mPixelCounts();
  const int width = int(counts.m_width), height = int(counts.m_height);
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  auto at = [&](int column, int row) -> Pixel& { return static_cast<Pixel*>(image.mRow(row))[column]; };
  long sum = 0;
  int n = 0;
  // Only the four direct neighbours count, not the diagonals. Values of 10, 20, 30 and 41 give 101
  // / 4 = 25; a corner pixel has two neighbours and is averaged over those.
  const int neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
  for (const auto& p : neighbours) {
    if (p[0] < 0 || p[1] < 0 || p[0] >= width || p[1] >= height) continue;
    sum += at(p[0], p[1]);
    ++n;
  }
  // An image of a single pixel has no neighbours, so the pixel stays as it is and nothing is
  // divided by zero.
  if (n > 0) at(x, y) = Pixel(sum / n);
}

// Checks no bounds: the caller has to test the location with inside and choose Pixel by the
// image's depth.
template <typename Pixel>
uint32_t pixel_value(ImageAccess& image, const Imgloc& p) {
  return static_cast<Pixel*>(image.mRow(p.y))[p.x];
}

bool inside(ImageAccess& image, const Imgloc& p) {
  const CImageSize counts = image.mPixelCounts();
  // The sign tests come first because a negative coordinate turned into an unsigned number would
  // be huge.
  return p.x >= 0 && p.y >= 0 && uint32_t(p.x) < counts.m_width && uint32_t(p.y) < counts.m_height;
}

constexpr float kPercentToFraction = 0.01f;

}  // namespace

// ---- construction ----

CSpotCutterBase::CSpotCutterBase(int model, bool simulate_robot, bool simulate_camera) {
  // Set before the calibration is made, since that is handed this object while it is still under
  // construction.
  m.model = model;
  m.simulated_robot = simulate_robot;
  m.simulated_camera = simulate_camera;
  m.preferences = std::make_unique<CSpotCutterMiscSettings>();
  m.preferences->mLoad();
  // The stored calibration of the model (initial values when none).
  m.calibration = std::make_unique<CSpotCutterCalibration>(this);
  // Counted last: if a step above throws, the destructor does not run, and the count must not have
  // been raised.
  ++g_cutters.live;
}

CSpotCutterBase::~CSpotCutterBase() {
  mCloseAcquireProgress();
  // The panel is held by a plain pointer, so it has to be deleted here; a null one is allowed.
  delete m.image_plate_panel;
  if (g_cutters.live > 0) --g_cutters.live;
}

// ---- the plate imaging panel ----

void CSpotCutterBase::mShowImagePlatePanel(CPanel* owner, int recut_command, int no_recut_command,
                                           int close_command) {
  mMoveToHome(true);
  mClosePlateImageWindow();
  // The old panel forgets itself on the way out.
  delete m.image_plate_panel;
  // The owner is only kept with the panel, as its value.
  const auto value = int32_t(reinterpret_cast<uintptr_t>(owner));
  auto* panel = new CSpotCutterImageMTPPanel(this, value, recut_command, no_recut_command, close_command);
  // The panel is shown modeless and outlives this call. It is kept here until the next call or the
  // destructor deletes it.
  m.image_plate_panel = panel;
  PlacementDesc where{};
  place_centre_on(&where, nullptr);
  panel->mSetPlacement(&where);
  panel->mShow(PNL_OPEN_MODELESS);
}

void CSpotCutterBase::mClosePlateImageWindow() { CSpotCutterImageMTPPanel::sCloseMtpImageWindow(); }

void CSpotCutterBase::mRaisePlateImageWindow() { CSpotCutterImageMTPPanel::sRaiseMtpImageWindow(); }

void CSpotCutterBase::mPlacePlateImageWindow(Gvrwin* rectangle_source) {
  // Without a source, or with a source that has no window, the image window stays where it is.
  if (rectangle_source && rectangle_source->win)
    CSpotCutterImageMTPPanel::sPlaceMtpImageWindow(rectangle_source->win->outer_screen_box);
}

// ---- the acquisition progress panel ----

void CSpotCutterBase::mOpenAcquireProgress() { mOpenAcquireProgressWith(kCutterAcquiringText); }

void CSpotCutterBase::mOpenAcquireProgressWith(const char* text) {
  // Only one indicator is held at a time, so an open one is closed before the new one is made.
  mCloseAcquireProgress();
  m.acquire_progress = std::make_unique<CProgressIndicator>(true);
  m.acquire_progress->mSetText(text);
  m.acquire_progress->mOpen(nullptr, false);
}

void CSpotCutterBase::mCloseAcquireProgress() {
  // Lets the destructor and mOpenAcquireProgressWith call this without knowing whether an
  // indicator is open.
  if (!m.acquire_progress) return;
  m.acquire_progress->mClose();
  m.acquire_progress.reset();
}

// A static callback, so the cutter comes back as an untyped pointer, which must have been made
// from a CSpotCutterBase pointer. A percent of 50 sets the fraction 0.5; a report that arrives
// with no indicator open is dropped.
int CSpotCutterBase::sShowAcquireProgress(int, int percent, void* cutter) {
  auto* self = static_cast<CSpotCutterBase*>(cutter);
  if (self && self->m.acquire_progress) self->m.acquire_progress->mSetFraction(float(percent) * kPercentToFraction);
  return 0;
}

int CSpotCutterBase::sLiveCount() { return g_cutters.live; }

void CSpotCutterBase::mSetGeometry(const CRealRect& stage, const CRealRect& cutting, const CRealSize& cutting_size) {
  m.stage_area = stage;
  m.cutting_area = cutting;
  m.cutting_area_size = cutting_size;
}

void CSpotCutterBase::mSetCameraPlacement(float height, const CRealPoint& centre) {
  m.camera_height = height;
  m.camera_center = centre;
}

// Takes ownership and destroys the calibration held before. Null is accepted and leaves the cutter
// uncalibrated.
void CSpotCutterBase::mSetCalibration(std::unique_ptr<CSpotCutterCalibration> calibration) {
  m.calibration = std::move(calibration);
}

void CSpotCutterBase::mClearStoredCalibration() {
  // The cutter holds no calibration from here on, so mIsCalibrated answers false until
  // mSetCalibration supplies another.
  m.calibration.reset();
  // A new calibration reads what is stored and is saved undated, so that
  // the file no longer counts as a calibration.
  CSpotCutterCalibration cleared(this);
  cleared.mSave(false);
}

// ---- operations ----

void CSpotCutterBase::mConnect(bool simulate_robot, bool simulate_camera) {
  // Both flags are recorded before anything is opened. The port comes before the camera, and a
  // simulated part is not opened at all.
  m.simulated_robot = simulate_robot;
  m.simulated_camera = simulate_camera;
  if (!simulate_robot) mOpenPort();
  if (!simulate_camera) mOpenCamera();
}

bool CSpotCutterBase::mIsCalibrated() {
  // m.ignore_calibration wins over a valid calibration, so the conversions that ask here treat the
  // cutter as uncalibrated while it is set.
  return !m.ignore_calibration && m.calibration && m.calibration->mIsCalibrated();
}

bool CSpotCutterBase::mGetCalibrationTime(uint32_t* seconds) {
  // Returns without touching the caller's seconds.
  if (m.ignore_calibration || !m.calibration) return false;
  return m.calibration->mGetCalibrationTime(seconds);
}

std::string CSpotCutterBase::mGetCalibrationStatus() {
  uint32_t seconds = 0;
  if (!mGetCalibrationTime(&seconds)) return kUncalibratedStatus;
  return tm_format(seconds, kCalibrationTimeFormat);
}

bool CSpotCutterBase::mCheckCalibrationStorage(Gvrwin* placement) {
  // The folder comes first, and the disk space is only looked at once the folder is ready. A
  // failed space check leaves a newly created folder in place.
  return mPrepareSettingsFolder(placement) && mCheckDiskSpace(placement);
}

void CSpotCutterBase::mMoveToStageCorner(bool wait) {
  mMoveTo(CRealPoint(m.stage_area.m_left, m.stage_area.m_top), true, wait);
}

// Without a calibration the answer is 0, and mSetExposureTime has no place to keep a value and
// drops it.
unsigned CSpotCutterBase::mGetExposureTime() { return m.calibration ? m.calibration->mGetExposureTime() : 0; }

void CSpotCutterBase::mSetExposureTime(unsigned ms) {
  if (m.calibration) m.calibration->mSetExposureTime(ms);
}

void CSpotCutterBase::mRepairBadPixels(ImageAccess& image) {
  // An image whose buffer cannot be claimed is left unrepaired, with no report to the caller. Past
  // this point nothing returns early, so the release at the end matches the claim.
  if (image.mClaimBuffer(ACCESS_WRITE) != 0) return;
  const bool wide = image.mIsSixteenBit();
  const uint32_t top = image.mPixelRangeTop();
  // Entries outside the image (a list of another camera) are skipped.
  for (const std::vector<Imgloc>* list : {&m.bad_pixels.fixed, &m.bad_pixels.extra})
    for (const Imgloc& p : *list)
      if (inside(image, p)) mRepairPixel(image, p);
  // Hot pixels are repaired only when they have reached the top of the range: with a top of 65535,
  // a value of 65535 is replaced and 65534 is kept. Repairs happen in place, so a pixel beside one
  // already repaired is averaged with the new value.
  for (const Imgloc& p : m.bad_pixels.hot) {
    if (!inside(image, p)) continue;
    const uint32_t value = wide ? pixel_value<uint16_t>(image, p) : pixel_value<uint8_t>(image, p);
    if (value >= top) mRepairPixel(image, p);
  }
  image.mReleaseBuffer(true);
}

void CSpotCutterBase::mRepairPixel(ImageAccess& image, const Imgloc& pixel) {
  // Picks the pixel type by the image's depth. The caller must already hold the buffer for
  // writing, as mRepairBadPixels does.
  if (image.mIsSixteenBit())
    repair_pixel<uint16_t>(image, pixel.x, pixel.y);
  else
    repair_pixel<uint8_t>(image, pixel.x, pixel.y);
}

bool CSpotCutterBase::mIsWellA1PositionSet(int plate_type) {
  // Comes from the model's settings, which may be null; no position counts as set then.
  const CSpotCutterSettings* settings = mGetSettings();
  if (!settings) return false;
  const CRealPoint* point = nullptr;
  switch (plate_type) {
    case kPlate96Well: point = &settings->mMtp96Origin; break;
    case kPlate384Well: point = &settings->mMtp384Origin; break;
    case kPlate96Tube: point = &settings->mTube96Origin; break;
    default: return false;
  }
  // Zero stands for a coordinate not yet set, and both must differ from it: (0, 12.5) counts as
  // not set.
  return point->m_x != 0 && point->m_y != 0;
}

CutterFloatPair CSpotCutterBase::mGetPixelSize() {
  // A size of 1 by 1 leaves lengths unchanged when they are multiplied or divided by it.
  if (!m.calibration) return {1.0f, 1.0f};
  return {m.calibration->mPixelSizeX(), m.calibration->mPixelSizeY()};
}

void CSpotCutterBase::mWaitMicroseconds(long microseconds) { cutter_sleep_us(microseconds); }

// ---- checks and conversions ----

bool CSpotCutterBase::mRefusePosition(const CRealPoint& position, const char* detail_format, Gvrwin* placement) {
  if (placement) {
    char detail[kDetailBytes];
    // Cuts a text that is too long to fit the buffer and still ends it with a null.
    std::snprintf(detail, sizeof detail, detail_format, double(position.m_x), double(position.m_y));
    alert(ALERT_ERROR, kPositionRefusedText, detail, placement);
  }
  return false;
}

bool CSpotCutterBase::mIsInsideGelArea(const CRealPoint& position, Gvrwin* placement) {
  const CRealRect& a = m.cutting_area;
  // The edges belong to the area. The stage's y axis points up, so m_top is the larger y and
  // m_bottom the smaller; a rectangle stored the other way round would contain no point.
  if (a.m_left <= position.m_x && position.m_x <= a.m_right && a.m_bottom <= position.m_y && position.m_y <= a.m_top)
    return true;
  return mRefusePosition(position, kPositionOutsideGelDetail, placement);
}

bool CSpotCutterBase::mIsOnStage(const CRealPoint& position, Gvrwin* placement) {
  // The same inclusive test as for the gel area, but against the whole stage.
  const CRealRect& a = m.stage_area;
  if (a.m_left <= position.m_x && position.m_x <= a.m_right && a.m_bottom <= position.m_y && position.m_y <= a.m_top)
    return true;
  return mRefusePosition(position, kPositionOffStageDetail, placement);
}

CRealPoint CSpotCutterBase::mImageToStage(const CRealPoint& image_point) {
  // The second condition matters because a calibration may be present yet ignored or not valid.
  if (m.calibration && mIsCalibrated()) return m.calibration->mImageToStage(image_point);
  if (m.model == kModelKarvosta25 || m.model == kModelKarvostaPlus30) return {};
  // Scales the image evenly over the cutting area. Image y runs down and stage y runs up, hence
  // the subtraction: image point (800, 600) is half of 1600 by 1200 and lands half the width right
  // of the left edge and half the height below the top.
  return {m.cutting_area.m_left + image_point.m_x * m.cutting_area_size.m_width / kUncalibratedImageWidth,
          m.cutting_area.m_top - image_point.m_y * m.cutting_area_size.m_height / kUncalibratedImageHeight};
}

bool CSpotCutterBase::mCheckImagePosition(const CRealPoint& image_point, Gvrwin* placement) {
  // The first models know no stage point without a calibration: their
  // origin would pass the check, and no real robot may cut there.
  const bool maps_to_origin =
      (m.model == kModelKarvosta25 || m.model == kModelKarvostaPlus30) && !mIsCalibrated();
  // A simulated robot goes on to the area check with the origin as its point.
  if (maps_to_origin && !m.simulated_robot) {
    alert(ALERT_ERROR, kCutterNotCalibratedText, "", placement);
    return false;
  }
  return mIsInsideGelArea(mImageToStage(image_point), placement);
}

CRealRect CSpotCutterBase::mStageToImageRect(const CRealRect& stage_rect) {
  // An empty rectangle stands for no calibration.
  return m.calibration ? m.calibration->mStageToImageRect(stage_rect) : CRealRect();
}

std::string CSpotCutterBase::mGetConnectionText() const {
  // Begins with a space so that it can be added straight onto another text.
  std::string text = std::string(" [connected to ") + sGetModelName(m.model);
  if (m.simulated_robot) text += " (simulated)";
  return text + "]";
}

// ---- settings folders ----

const char* CSpotCutterBase::sModelFolderName(int model) {
  // These names are folders on disk: changing one makes the cutter look in a new folder and leave
  // the settings already stored behind.
  switch (model) {
    case kModelKarvosta25: return "SpotCutter_KV25";
    case kModelKarvostaPlus30: return "SpotCutter_KV30";
    case kModelStrenixGelHead: return "SC_Strenix_GelHead";
    case kModelStrenixMembraneHead: return "SC_Strenix_TwistTip";
    default: return "";
  }
}

std::string CSpotCutterBase::mGetSettingsFolder() const {
  const std::string folder = sModelFolderName(m.model);
  const std::string& base = install_paths().install_prm_dir;
  // A model without a folder name of its own uses the installation's settings folder itself.
  return folder.empty() ? base : path_join(base, folder);
}

bool CSpotCutterBase::mCheckFolderWritable(const std::string& folder, Gvrwin* placement) {
  if (!writable(folder)) return false;
  // A writable folder is not enough, because existing calibration files are to be overwritten; the
  // first one that refuses is named to the user and ends the check.
  for (const std::string& name : calibration_pattern_files(folder)) {
    const std::string path = path_join(folder, name);
    if (file_exists(path.c_str()) && !writable(path)) {
      alert(ALERT_ERROR, kFolderNotWritableText, path + "\n", placement);
      return false;
    }
  }
  return true;
}

void CSpotCutterBase::mCopyCalibrationFiles(const std::string& from, const std::string& to) {
  for (const std::string& name : calibration_pattern_files(from)) {
    // Narrows the pattern's matches to names that begin with one of kCalibrationPrefixes.
    if (!is_calibration_file(name)) continue;
    const std::string target = path_join(to, name);
    // A file already in the target folder is kept, never replaced.
    if (file_exists(target.c_str())) continue;
    try {
      file_copy_over_std(path_join(from, name), target, false);
    } catch (const CTLException& failure) {
      // One failed copy is reported and the loop goes on with the remaining files.
      alert(ALERT_ERROR, kCopyFailedText, failure.text(), nullptr);
    }
  }
}

bool CSpotCutterBase::mPrepareSettingsFolder(Gvrwin* placement) {
  const std::string& base = install_paths().install_prm_dir;
  // The base folder is tested first, since the model's folder is created beneath it and its files
  // come from there.
  if (!mCheckFolderWritable(base, placement)) return false;
  const std::string folder = mGetSettingsFolder();
  // An existing folder is only checked; files are copied just once, when the folder is created.
  // For a model without a folder name this is the base folder again.
  if (file_is_directory(folder.c_str())) return mCheckFolderWritable(folder, placement);
  try {
    dir_create_path_std(folder, false);
  } catch (const CTLException& failure) {
    alert(ALERT_ERROR, kCreateFolderFailedText, std::string(failure.text()) + "\nPath: " + folder, placement);
    return false;
  }
  // A copy that fails is shown to the user but does not change the result: the folder counts as
  // prepared.
  mCopyCalibrationFiles(base, folder);
  return true;
}

bool CSpotCutterBase::mCheckDiskSpace(Gvrwin* placement) {
  // Free space exactly equal to kCalibrationFreeBytes is refused; there must be more.
  if (disk_free_bytes(install_paths().install_prm_dir.c_str()) > kCalibrationFreeBytes) return true;
  alert(ALERT_INFO, kFreeDiskSpaceText, kFreeDiskSpaceDetail, placement);
  return false;
}

// ---- command log ----

void CSpotCutterBase::mSetLogFile(FILE* file) { m.log.reset(file); }

void CSpotCutterBase::mLog(const std::string& text) {
  if (!m.log) return;
  std::fprintf(m.log.get(), "%s\r\n", text.c_str());
  // Flushed after each entry, so that what was logged is already out of the program's buffer
  // should it end abruptly.
  std::fflush(m.log.get());
}

void CSpotCutterBase::mLogEscaped(const std::string& text) {
  if (!m.log) return;
  for (unsigned char c : text) {
    // Below 128, having bit 5 or 6 set means 32 or more. So 'A' (0x41) is written as itself, a
    // carriage return (0x0D) as "<D>", and 0xE9, which has both bits but is above 127, as "<E9>".
    if ((c & kPrintableBits) != 0 && c < kAsciiEnd)
      std::fprintf(m.log.get(), "%c", c);
    else
      std::fprintf(m.log.get(), "<%X>", unsigned(c));
  }
  std::fflush(m.log.get());
}

// Starts the clock that mLogCommand reads, so it has to be called before the command that is being
// timed.
void CSpotCutterBase::mMarkTime() { m.log_mark_ms = cutter_now_ms(); }

void CSpotCutterBase::mLogCommand(const std::string& text, const std::string& name) {
  if (!m.log) return;
  std::fputc('\t', m.log.get());
  mLogEscaped(text);
  // The last column is the milliseconds since mMarkTime. A command "G1" named "Move" that took 35
  // ms gives a tab, "G1", a tab, "Move", a tab and "35".
  std::fprintf(m.log.get(), "\t%s\t%d\r\n", name.c_str(), int(cutter_now_ms() - m.log_mark_ms));
  std::fflush(m.log.get());
}

void CSpotCutterBase::mLogReply(const std::string& text) {
  if (!m.log) return;
  // Four tabs put the reply one column to the right of the command's time, so that commands and
  // replies stay apart when the log is viewed as a table.
  std::fputs("\t\t\t\t", m.log.get());
  mLogEscaped(text);
  std::fputs("\r\n", m.log.get());
  std::fflush(m.log.get());
}
