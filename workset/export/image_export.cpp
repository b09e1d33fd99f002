// The operations of ImageAccess that serve displays, exports and new
// scans, and the rule every workset item name must pass.
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/image_state.h"
#include "foundation/jpeg_file.h"
#include "foundation/text_utils.h"
#include "shell/install_paths.h"
#include "window/commands/app_flags.h"
#include "window/services/command_services.h"
#include "window/images/display_transform.h"
#include "window/images/image_display.h"
#include "workset/scans/image_access.h"
#include "workset/gel_images/gel_image.h"
#include "workset/services/gel_spots_services.h"
#include "workset/scans/image_histogram.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_names.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/saving/save_commands.h"
#include "workset/services/save_prompts.h"
#include "workset/services/audit_services.h"
#include "workset/services/scan_services.h"
#include "workset/export/export_file.h"
#include "workset/export/tiff_export.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"

namespace {

// The display transform kind of a grey byte buffer.
constexpr int kIeGrayBuffer = 8;
constexpr int kIeColourBuffer = 9;
// The true-colour graphics context kinds.
constexpr int kIeWindowRgb = 1;
constexpr int kIePrinterRgb = 6;
// The application of the new scans' subtypes.
constexpr uint32_t kIeThisApplication = 256;
// The audit code of a new acquisition.
constexpr int kIeNewAcquisition = 203;
// The date and time of default scan names: yyyy-mm-dd hhhr mmmin.
constexpr unsigned kIeNameDate = TM_DATE_YMD;
constexpr unsigned kIeNameTime = TM_TIME_HRMIN;

std::string ie_fixed(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%f", v);
  return b;
}

}  // namespace

// The pointer leads to the live state of whichever object backs this image, asked in the order
// scan, gel image, spots, so a write through it changes that image. Without one it is null, which
// callers must test.
ImgState* ImageAccess::mImgState() {
  if (m_scan) return &m_scan->h.imgstate;
  if (m_gim) return &m_gim->h.imgstate;
  if (m_spots) return ws_gel_spots_services().mImgState(m_spots);
  return nullptr;
}

void ImageAccess::mSetImgState(const ImgState& state) {
  if (ImgState* own = mImgState()) {
    *own = state;
    mMarkHeaderChanged();
  }
}

int ImageAccess::mAutoRange(ImgState* state, const Imgbox* box) {
  ImageHistogram histogram(this);
  if (box)
    histogram.mCompute(*box);
  else
    histogram.mComputeAll();
  return mAutoRange(state, histogram);
}

void ImageAccess::mResetImgState() {
  ImgState state;
  state.mReset();
  // The typed null picks the overload with a box and asks for the whole image. The state is stored
  // only afterwards, so an exception from the histogram leaves the image's own state as it was.
  mAutoRange(&state, static_cast<const Imgbox*>(nullptr));
  mSetImgState(state);
}

// Negative when both or neither of the two conditions hold. Dark spots without the inverted bit
// give false == false, hence true; lighter spots without it give true == false, hence false.
bool ImageAccess::mShowsNegative(const ImgState& state) const {
  return mSpotsLighter() == ((state.state & ImgState::INVERTED) != 0);
}

// A buffer transform comes back without its negative set, because the TIFF export states inversion
// in its photometric and mSaveAsJpeg sets the negative itself. The null of an image without a
// backing object passes through.
std::unique_ptr<CTransform> ImageAccess::mMakeTransform(const ImgState& state, int kind) {
  std::unique_ptr<CTransform> t = mMakeValueOrderTransform(state, kind);
  if (t && kind != kIeGrayBuffer && kind != kIeColourBuffer) t->mSetNegative(mShowsNegative(state));
  return t;
}

std::unique_ptr<CTransform> ImageAccess::mMakeValueOrderTransform(const ImgState& state, int kind) {
  if (!m_scan && !m_gim && !m_spots) return nullptr;
  std::unique_ptr<CTransform> t = ws_imaging_services().mMakeTransform(state, mPixelRangeTop(), kind);
  // A colour buffer takes one grey level a channel.
  if (!t && kind == kIeColourBuffer)
    t = ws_imaging_services().mMakeTransform(state, mPixelRangeTop(), kIeGrayBuffer);
  if (!t) {
    // Without the image processing the limits are the state's clip
    // fractions of the range top, as the image processing makes them.
    ImgState s = state;
    const double top = std::min<uint32_t>(mPixelRangeTop(), 65535);
    // Clamping keeps the limits within the range whatever the fractions hold: low_frac 0.25 of top
    // 65535 is 16383.75, rounded to 16384, while 1.2 gives 65535.
    s.mincon = float(std::rint(std::clamp(double(state.low_frac), 0.0, 1.0) * top));
    s.maxcon = float(std::rint(std::clamp(double(state.high_frac), 0.0, 1.0) * top));
    // Four-byte pixels for the true-colour contexts, the grey ramp of the
    // palette for the one-byte ones; buffers take the levels themselves.
    const bool four = kind == kIeWindowRgb || kind == kIePrinterRgb;
    const bool buffer = kind == kIeGrayBuffer || kind == kIeColourBuffer;
    t = std::make_unique<CTransform>(s, four ? 4 : 1,
                                     four || buffer ? nullptr : vgi_gamma_table(false));
    t->mBuildTable();
  }
  return t;
}

std::unique_ptr<CTransform> ImageAccess::mMakeRgbTransform(const ImgState& state, int channel,
                                                           int option) {
  if (!m_scan && !m_gim && !m_spots) return nullptr;
  // There is no fallback table here, so null also comes back when the service makes none, and
  // callers must test for it.
  std::unique_ptr<CTransform> t =
      ws_imaging_services().mMakeRgbTransform(state, mPixelRangeTop(), channel, option);
  if (t) t->mSetNegative(mShowsNegative(state));
  return t;
}

std::unique_ptr<ImageAccess> ImageAccess::mDuplicate() {
  auto copy = std::make_unique<ImageAccess>(m_sixteenBit, m_unitKind, m_counts, m_sizeCm);
  copy->mClaimBuffer(ACCESS_WRITE);
  mClaimBuffer(ACCESS_READ);
  struct Releases {
    // Gives both claims back when an exception leaves the function. It is declared after the copy
    // and so runs before the copy is destroyed, while both pointers are still good.
    ImageAccess *a, *b;
    bool done = false;
    ~Releases() {
      if (done) return;
      try {
        a->mReleaseBuffer(false);
        b->mReleaseBuffer(false);
      } catch (const CTLException&) {
        // Leaving after an error: the copy goes with its owner.
      }
    }
  } releases{copy.get(), this};
  if (m_scan && copy->m_scan) {
    // The header values travel with the pixels; the new scan keeps its own
    // identity, dates and blocks.
    ScanImage* to = copy->m_scan;
    to->h.imgstate = m_scan->h.imgstate;
    to->h.qinf.blackIsZero = m_scan->h.qinf.blackIsZero;
    to->h.formula = m_scan->h.formula;
    to->h.data_ceiling = m_scan->h.data_ceiling;
    to->h.data_floor = m_scan->h.data_floor;
    std::memcpy(to->h.scanner, m_scan->h.scanner, sizeof to->h.scanner);
    to->mMarkHeaderChanged();
  }
  // The pixels are copied as one block without padding between rows: 1000 x 800 at 16 bits is
  // 1600000 bytes. The cast comes first so that the product is taken in std::size_t.
  const std::size_t bytes = std::size_t(m_counts.m_width) * m_counts.m_height * (m_sixteenBit ? 2 : 1);
  const void* from = mPixels();
  void* to = copy->mPixels();
  if (!from || !to) throw CTLMemoryException("Unable to claim image buffer");
  std::memcpy(to, from, bytes);
  // Set before the explicit releases: should one of them throw, the destructor must not release a
  // second time.
  releases.done = true;
  copy->mReleaseBuffer(true);
  mReleaseBuffer(false);
  return copy;
}

// Starts from the creation time, or the present one if none was recorded, and puts the user's name
// before it. The date stands alone when the user's name is blank, is "user" in whatever case, or
// would make an invalid item name.
std::string ImageAccess::mDefaultScanName() const {
  const tm_time when = m_created ? m_created : tm_now();
  const std::string date = tm_format(when, kIeNameDate | kIeNameTime);
  std::string user = install_paths().user_name;
  if (user.empty()) user = default_user_name();
  std::string base = date;
  if (!str_blank(user.c_str()) && strcasecmp(user.c_str(), "user") != 0) {
    const std::string named = user + " " + date;
    char reason[kItemNameReasonChars];
    if (ws_validate_item_name(named.c_str(), reason, sizeof reason)) base = named;
  }
  auto taken = [](const std::string& name) {
    return ws_find(ws_root_item(), false, [&](const Wsitem* i) {
             return i->mType() == WS_KIND_SCAN && i->mName() == name;
           }) != nullptr;
  };
  std::string name = base;
  // Numbering starts at 2 because the bare name counts as the first: with base and base-2 taken
  // the result is base-3. Only scans are looked at, and case counts.
  for (int n = 2; taken(name); ++n) name = base + "-" + std::to_string(n);
  return name;
}

Wsitem* ImageAccess::mMakeItem(const Wsitem* item, bool show) {
  if (!m_scan || m_item) throw CTLException("No new scan to make an item of.");
  std::unique_ptr<WsScnFileItem> made;
  if (item) {
    made = std::make_unique<WsScnFileItem>(m_scan, item);
    const std::string path = item->mGetFullPath();
    if (!path.empty() && file_exists(path.c_str())) made->mSetFlags(WS_NO_COLL_CHK);
  } else {
    made = std::make_unique<WsScnFileItem>(m_scan, int16_t(scn_new_item_subtype(kIeThisApplication)),
                                           mDefaultScanName(), 1, 1, 1);
  }
  WsScnFileItem* it = made.get();
  mReleaseOwnScan(it);
  if (app_flags_test(APP_CFR_MODE)) {
    it->mSetFlags(WS_CFR);
    if (ws_audit_services().mAutoBackupsOn()) it->mSetFlags(WS_AUTO_BACKUP);
  }
  // Until here an exception destroys the item through made; from here on the tree holds it and the
  // code goes on with the plain pointer.
  made.release()->mAttachToRoot(false);
  it->mRunTypeHooks();
  it->mSetDescription(m_scan->mDescription());
  m_scan->mMarkDataChanged();
  it->mImageChanged();
  if (m_bufferClaims > 0) mReleaseBuffer(true);
  if (show) {
    it->mOpenWindow();
    mNewScanInfo();
  }
  return it;
}

void ImageAccess::mNewScanInfo() {
  if (!m_item) return;
  const std::string pixels = "(" + std::to_string(m_counts.m_width) + " x " +
                             std::to_string(m_counts.m_height) + ")";
  const std::string area = "(" + ie_fixed(m_sizeCm.m_width * 10) + " mm x " +
                           ie_fixed(m_sizeCm.m_height * 10) + " mm)";
  // An image without a scan reports 0. The size is clamped below because fmt_byte_size is given a
  // uint32_t: 5 GiB is passed as 4294967295 rather than wrapping to 1 GiB.
  const int64_t memory = m_scan ? scn_memory_size(m_scan) : 0;
  m_item->mAuditEntry("New Image Acquired", kIeNewAcquisition,
                      {"Scanner Name: " + mScannerName(), "Number Of Pixels: " + pixels,
                       "Image Area: " + area,
                       std::string("Scan Memory Size: ") +
                           fmt_byte_size(uint32_t(std::clamp<int64_t>(memory, 0, UINT32_MAX)))});
}

// Returns 0 after a save and -1 otherwise. A cancelled save is silent, since the user chose it; a
// CTLException or a standard exception ends in an alert and does not reach the caller.
int ImageAccess::mSaveItem(Wsitem* item, Gvrwin* placement, bool auto_backup) {
  if (!item) return -1;
  if (auto_backup) item->mSetFlags(WS_AUTO_BACKUP);
  const std::string failure = "Unable to save '" + item->mDisplayName() + "'";
  try {
    // The default target makes the default storage kind the item's own.
    item->mSaveCommand(WS_SAVE_TARGET_DEFAULT, true);
    // Reached only when the save did not throw, so a failed or cancelled one leaves m_written as
    // it was.
    m_written = false;
    return 0;
  } catch (const CTLCanceledException&) {
  } catch (const CTLException& e) {
    ws_ui_alert(ALERT_ERROR, failure.c_str(), e.text(), placement);
  } catch (const std::exception&) {
    ws_ui_alert(ALERT_ERROR, failure.c_str(), nullptr, placement);
  }
  return -1;
}

// The whole image is rendered into memory first and the claim on the pixels given up; only then is
// the file opened, so a missing transform or pixel row leaves the path untouched.
void ImageAccess::mSaveAsJpeg(const char* path, int quality) {
  ImgState state;
  if (const ImgState* own = mImgState()) state = *own;
  const int width = int(m_counts.m_width), height = int(m_counts.m_height);
  std::vector<uint8_t> out(std::size_t(width) * std::size_t(height));
  {
    ImageReadClaim claim(this);
    std::unique_ptr<CTransform> t = mMakeTransform(state, kIeGrayBuffer);
    if (!t) throw CTLException("No display transform for this image.");
    // JPEG has no photometric interpretation: the file shows the image as
    // the window does.
    t->mSetNegative(mShowsNegative(state));
    for (int r = 0; r < height; ++r) {
      uint8_t* o = out.data() + std::size_t(r) * width;
      // Stored rows run from the bottom up and JPEG rows from the top down: with height 3, output
      // rows 0, 1, 2 come from stored rows 2, 1, 0.
      const void* row = mRow(height - 1 - r);
      if (!row) throw CTLMemoryException("Unable to claim image buffer");
      if (m_sixteenBit) {
        const auto* p = static_cast<const uint16_t*>(row);
        for (int c = 0; c < width; ++c) o[c] = t->mLevel(p[c]);
      } else {
        const auto* p = static_cast<const uint8_t*>(row);
        for (int c = 0; c < width; ++c) o[c] = t->mLevel(p[c]);
      }
    }
  }
  export_write_file(path, "JPEG", [&](std::FILE* file) {
    JPEGLibrary jpeg(true);
    jpeg.mWriteStream(file, out.data(), width, height, quality);
  });
}

void ImageAccess::mSaveAsTiff(const char* path, double dpi, int bits, bool current_view) {
  TiffExportSettings settings(this);
  constexpr int kBits8 = 8, kBits16 = 16;
  // The mode goes first because mSetMode presets depth, transform and resolution and would
  // overwrite choices made before it. A bits value other than 8 or 16 keeps the raw preset of the
  // constructor.
  if (bits == kBits8) {
    settings.mSetMode(CTIFFExportTypes::MODE_VIEW);
    settings.mSetDepth(CTIFFExportTypes::DEPTH_8);
    if (current_view) settings.mSetTransform(CTIFFExportTypes::TRANSFORM_CURRENT);
    else settings.mSetTransform(CTIFFExportTypes::TRANSFORM_LINEAR);
  } else if (bits == kBits16) {
    settings.mSetMode(CTIFFExportTypes::MODE_RAW);
    settings.mSetDepth(CTIFFExportTypes::DEPTH_16);
  }
  // The resolution shapes only a view; raw export keeps the pixel counts and the scan resolution.
  // A specified dpi above the scan's is not taken: a view of a 254 dpi scan asked for 600 stays at
  // 254, its preset.
  if (dpi == 72)
    settings.mSetResolution(CTIFFExportTypes::RES_72, 0);
  else if (dpi == 150)
    settings.mSetResolution(CTIFFExportTypes::RES_150, 0);
  else if (dpi == 300)
    settings.mSetResolution(CTIFFExportTypes::RES_300, 0);
  else
    settings.mSetResolution(CTIFFExportTypes::RES_SPECIFIED, dpi);
  export_write_file(path, "TIFF", [&](std::FILE* file) { tiffExportWrite(settings, file); });
}

// ---------------------------------------------------------------------------

bool ws_validate_item_name(const char* name, char* reason, std::size_t size) {
  // Cuts the text to the caller's buffer, closing 0 included, and returns false so that a check
  // can end with it. A null reason or a size of 0 skips the text.
  auto say = [&](const std::string& text) {
    if (reason && size) {
      const std::size_t n = std::min(text.size(), size - 1);
      std::memcpy(reason, text.data(), n);
      reason[n] = 0;
    }
    return false;
  };
  if (reason && size) reason[0] = 0;
  // This check comes first since it also catches null, which the next two would read through.
  if (!name || str_blank(name)) return say("(blank)");
  if (name[0] == '.') return say("Leading .");
  if (std::strlen(name) > kItemNameMaxChars) return say("(too long)");
  static const char kRefused[] = "\\/:=*?\"'<>|()";
  std::string bad;
  for (const char* p = name; *p; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    // Control characters are refused, while bytes from 128 up pass, so UTF-8 names are accepted.
    // The loop stops at the closing 0, which strchr would otherwise find at the end of the list.
    const bool refused = (c < 128 && !std::isprint(c)) || std::strchr(kRefused, c);
    // A refused character is listed once however often it occurs: "a/b/c:d" gives "/:".
    if (refused && bad.find(char(c)) == std::string::npos) bad += char(c);
  }
  if (!bad.empty()) return say(bad);
  return true;
}

// Asks ws_validate_item_name and, on a refusal, shows its reason in an alert. A name too long for
// the message is cut by snprintf.
bool ws_check_item_name(const char* name, Gvrwin* placement) {
  char reason[kItemNameReasonChars];
  if (ws_validate_item_name(name, reason, sizeof reason)) return true;
  char message[kItemNameReasonChars + 64];
  std::snprintf(message, sizeof message, "Sorry, the name '%s' may not be used.", name ? name : "");
  const std::string detail = std::string("Remove the following characters: ") + reason;
  app_commands().mAlert(ALERT_ALERT, message, detail.c_str(), placement);
  return false;
}
