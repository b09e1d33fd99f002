// The old text form of gel image files: a header of tag lines ("x pixels =
// 512") and, at the data offset it names, the raw 16-bit pixels. It is only
// read. Declared in workset/gel_image.h.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/name_tables.h"
#include "foundation/stable_file.h"
#include "window/graphics/cursors.h"
#include "workset/gel_images/gel_image.h"

namespace {

// Only the first 2047 bytes of a file can hold its header.
constexpr long kGimTextHeaderEnd = 2048;
// The limit bounds the text kept, not the distance moved: gim_next_line still steps to the real
// line end, so the tail of a cut line is not taken for a line of its own.
constexpr std::size_t kGimLineChars = 126;
// Equals the number of texts in kGimTags. It bounds the recognised lines, and a repeated tag
// counts each time.
constexpr int kGimMaxTags = 43;

// The values are indexes into kGimTags, so both lists must keep the same order.
enum GimTag : int {
  kTagCopyright = 0,
  kTagFileVersion = 1,
  kTagDataOffset = 2,
  kTagScanner = 3,
  kTagComments = 4,
  kTagPhGradient = 5,
  kTagMrGradient = 6,
  kTagXPixels = 7,
  kTagYPixels = 8,
  kTagDataFormat = 9,
  kTagByteOrder = 10,
  kTagMaxOD = 11,
  kTagPixAtMaxOD = 12,
  kTagSizeX = 13,
  kTagSizeY = 14,
  kTagHeightToDensity = 15,
  kTagBackground = 16,
  kTagMaxPixval = 17,
  kTagMergeCount = 18,
  kTagMergedXpo = 19,
  kTagMergedSeq = 20,
  kTagMergeMin = 21,
  kTagMergeMax = 22,
  kTagMergeXpolens = 23,
  kTagCalFormat = 24,
  kTagDetectType = 25,
  kTagIsotope = 26,
  kTagRunDate = 27,
  kTagCountsLoaded = 28,
  kTagCalrecName = 29,
  kTagCalUnits = 30,
  kTagUnitsText = 31,
  kTagFirstIgnored = 32,
  kTagLastIgnored = 39,
  kTagCalibUnits = 40,
  kTagCalibType = 41,
  kTagCalBatch = 42,
};

// Each text includes its " = ", so one prefix comparison checks the whole name and the value
// starts right behind it. For the same reason no entry can be the beginning of another.
const char* const kGimTags[] = {
    "copyright = ",       "file version = ",    "data offset = ",       "scanner = ",
    "comments = ",        "pH gradient = ",     "Mr gradient = ",       "x pixels = ",
    "y pixels = ",        "data format = ",     "byte order = ",        "maximum OD = ",
    "pixval at max OD = ", "image size x = ",   "image size y = ",      "height to density = ",
    "bkgd pixval = ",     "maximum pixval = ",  "merge count = ",       "merged xponums = ",
    "merged seqnums = ",  "merge min pixval = ", "merge max pixval = ", "merge xpolens = ",
    "cal format = ",      "detect type = ",     "isotope = ",           "gel run date = ",
    "counts loaded = ",   "calrec name = ",     "cal units = ",         "units text = ",
    "file code = ",       "creation date = ",   "last use date = ",     "user id = ",
    "program name = ",    "gel number = ",      "sequence number = ",   "image intensity = ",
    "calib units = ",     "calib type = ",      "cal batch = ",
};
// Catches a tag added to one list only; two entries swapped in one list would still pass.
static_assert(std::size(kGimTags) == kTagCalBatch + 1);

// A text cut to its field, without trailing blanks and control characters.
void gim_put_text(char* field, std::size_t size, const std::string& value) {
  // A value as long as the field or longer fills it completely and leaves no terminating zero, so
  // readers of such a field must go by its size.
  std::size_t n = std::min(value.size(), size);
  while (n > 0 && static_cast<unsigned char>(value[n - 1]) <= ' ') --n;
  // Clears the whole field first, so a shorter value leaves nothing of the old one behind it.
  std::memset(field, 0, size);
  std::memcpy(field, value.data(), n);
}

// Reads numbers separated by blanks: each strtol starts where the last one stopped. The text "3 5
// 7" sets entries 0 to 2 and leaves the others as they were. Numbers beyond kGimMerges are
// ignored.
template <class T>
void gim_put_ints(T* list, const char* value) {
  char* end = nullptr;
  for (int i = 0; i < kGimMerges; ++i) {
    const long v = std::strtol(value, &end, 10);
    if (end == value) break;
    list[i] = T(v);
    value = end;
  }
}

void gim_put_reals(float* list, const char* value) {
  char* end = nullptr;
  for (int i = 0; i < kGimMerges; ++i) {
    const double v = std::strtod(value, &end);
    // strtod leaves end at the start when it finds no number, which marks both the end of the list
    // and text that is no number.
    if (end == value) break;
    list[i] = float(v);
    value = end;
  }
}

// The next line of at most kGimLineChars characters (longer lines are cut);
// false at the end of the text.
bool gim_next_line(const std::string& text, std::size_t* pos, std::string* line) {
  if (*pos >= text.size()) return false;
  std::size_t end = text.find_first_of("\r\n", *pos);
  if (end == std::string::npos) end = text.size();
  *line = text.substr(*pos, std::min(end - *pos, kGimLineChars));
  std::size_t next = end;
  if (next < text.size()) {
    // A CR and LF side by side, in either order, end one line, while the same character twice ends
    // two. In "a\r\nb" the line end is at 1, next becomes 2, and the differing character there
    // moves it to 3, the "b".
    const char first = text[next++];
    if (next < text.size() && (text[next] == '\r' || text[next] == '\n') && text[next] != first) ++next;
  }
  *pos = next;
  return true;
}

}  // namespace

// Sets defaults, lets the tag lines override them and then checks that the sizes are usable; it
// returns 0 or -1. Fields without a default here, such as nxpix, hold their earlier value until a
// tag replaces it. The pixels are not read here, but data_offset is kept for mReadRawBlock.
int GelImage::mReadHeader(const char* path) {
  static const char* const kFn = "GelImage::mReadHeader";
  FILE* f = path ? std::fopen(os_path(path).c_str(), "rb") : nullptr;
  if (!f) {
    dbg_printf("%s(): error on open\n%s\n", kFn, std::strerror(errno));
    return -1;
  }
  h.pH_orient = 0;
  h.Mr_orient = 0;
  h.endian = GIM_ENDIAN_UNKNOWN;
  h.max_OD = 2.0f;
  h.pix_at_max_OD = 255;
  h.hgt_to_den = kGimDefaultHeightToDensity;
  header_changed = pixels_changed = false;
  h.cal = GimCalibInfo{};

  // A line that starts before the end of the header area is read whole.
  std::string text(std::size_t(kGimTextHeaderEnd) + kGimLineChars + 2, '\0');
  // The buffer has 2048 + 126 + 2 = 2176 bytes, so a line that starts at 2047 still fits with all
  // its kept characters and a two-character line end. A shorter file shrinks the text to the bytes
  // really read.
  text.resize(std::fread(text.data(), 1, text.size(), f));
  std::fclose(f);

  std::size_t pos = 0;
  int recognised = 0;
  // The tag expected next, one past the last one found. Files written in table order match at
  // once; any other order falls back to the search through the whole table with the same result.
  int next = 0;
  std::string line;
  while (recognised < kGimMaxTags && long(pos) < kGimTextHeaderEnd && gim_next_line(text, &pos, &line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    auto matches = [&](int t) { return line.compare(0, std::strlen(kGimTags[t]), kGimTags[t]) == 0; };
    int tag = next <= kTagCalBatch && matches(next) ? next : -1;
    for (int t = 0; tag < 0 && t <= kTagCalBatch; ++t)
      if (matches(t)) tag = t;
    if (tag < 0) {
      // An unknown line is only logged: it neither counts toward kGimMaxTags nor changes which tag
      // is expected next.
      dbg_printf("%s(): unrecognized tag %s\n", kFn, line.c_str());
      continue;
    }
    ++recognised;
    next = tag + 1;
    const std::string rest = line.substr(std::strlen(kGimTags[tag]));
    const char* v = rest.c_str();
    // Both number forms are made for every tag and the case picks the one it needs. "x pixels =
    // 512" leaves "512" in rest, so n is 512; a text value without a leading number simply gives
    // 0.
    const long n = std::strtol(v, nullptr, 10);
    const float r = float(std::strtod(v, nullptr));
    switch (tag) {
      case kTagFileVersion: h.filevers = r; break;
      case kTagDataOffset: data_offset = n; break;
      case kTagScanner: gim_put_text(h.scanner, sizeof h.scanner, rest); break;
      case kTagComments: gim_put_text(h.comments, sizeof h.comments, rest); break;
      case kTagPhGradient: h.pH_orient = int16_t(n); break;
      case kTagMrGradient: h.Mr_orient = int16_t(n); break;
      case kTagXPixels: h.nxpix = int32_t(n); break;
      case kTagYPixels: h.nypix = int32_t(n); break;
      case kTagDataFormat: h.data_fmt = int16_t(n); break;
      case kTagByteOrder: h.endian = int16_t(n); break;
      case kTagMaxOD: h.max_OD = r; break;
      case kTagPixAtMaxOD: h.pix_at_max_OD = uint16_t(n); break;
      case kTagSizeX: h.img_size_x = r; break;
      case kTagSizeY: h.img_size_y = r; break;
      case kTagHeightToDensity: h.hgt_to_den = r; break;
      case kTagBackground: h.bkg_den = uint16_t(n); break;
      case kTagMaxPixval: h.sat_den = uint16_t(n); break;
      case kTagMergeCount: h.mrgcnt = int32_t(n); break;
      case kTagMergedXpo: gim_put_ints(h.mrgxpos, v); break;
      case kTagMergedSeq: gim_put_ints(h.mrgseqs, v); break;
      case kTagMergeMin: gim_put_ints(h.mrgminden, v); break;
      case kTagMergeMax: gim_put_ints(h.mrgmaxden, v); break;
      case kTagMergeXpolens: gim_put_reals(h.mrgxpolen, v); break;
      // Two tags share this field, so the later line in the file wins.
      case kTagCalFormat:
      case kTagCalibType: h.cal.calfmt = int16_t(n); break;
      case kTagDetectType: h.cal.dettyp = int16_t(n); break;
      case kTagIsotope: h.cal.isotop = int16_t(n); break;
      case kTagRunDate: h.cal.gel_run_date = int32_t(n); break;
      case kTagCountsLoaded: h.cal.cnts_loaded = int32_t(n); break;
      case kTagCalrecName: gim_put_text(h.cal.calrec_name, sizeof h.cal.calrec_name, rest); break;
      case kTagCalUnits: h.cal.units = int16_t(n); break;
      case kTagUnitsText: gim_put_text(h.cal.units_text, sizeof h.cal.units_text, rest); break;
      // Unlike "cal units", which is stored as it stands, this tag allows two results: 1 stays 1
      // and everything else becomes 2.
      case kTagCalibUnits: h.cal.units = n == 1 ? 1 : 2; break;
      case kTagCalBatch: {
        char name[32];
        // Builds the record name from the batch number: 7 gives "cal007" when calfmt is 1 and
        // "cal00007" otherwise. The line that sets calfmt must therefore come before this one, as
        // it does in table order.
        std::snprintf(name, sizeof name, h.cal.calfmt == 1 ? "cal%03ld" : "cal%05ld", n);
        gim_put_text(h.cal.calrec_name, sizeof h.cal.calrec_name, name);
        break;
      }
      default: break;  // copyright and the tags 32 to 39 carry nothing kept
    }
    // The last tag of the table ends the header, and lines after it are not looked at. The break
    // inside the switch leaves only the switch.
    if (tag == kTagCalBatch) break;
  }

  // Pixels from an earlier read belong to the earlier sizes. They go even when the new header is
  // then refused, but not when the file could not be opened.
  mFreePixels();
  mInitRunTime();
  // Counts beyond what a pixel block can hold are as good as missing.
  const bool sizes = h.nxpix > 0 && h.nypix > 0 && h.img_size_x != 0 && h.img_size_y != 0 &&
                     uint64_t(gim_pixel_bytes(this)) <= kSfbMaxBlockBytes;
  // The counts are tested before gim_pixel_bytes is asked, so it is called only with positive
  // ones.
  if (!sizes) {
    dbg_printf("%s(): Required header data missing.\n", kFn);
    return -1;
  }
  gim_compute_geometry(this);
  // Units are filled in only when the file gave neither code nor text, and then both are set
  // together so that they agree: calfmt 0 gives unit 2, any other format unit 1.
  if (h.cal.units == 0 && h.cal.units_text[0] == '\0') {
    h.cal.units = h.cal.calfmt == 0 ? 2 : 1;
    gim_put_text(h.cal.units_text, sizeof h.cal.units_text, unit_area_name(h.cal.units));
  }
  return 0;
}

// Needs a successful mReadHeader first, since the pixel counts and the data offset come from
// there. On a failed read the pixel block is freed again before the exception leaves.
void GelImage::mReadTextPixels(const char* path) {
  if (!path) throw CTLException("HA");
  if (mAllocPixels() != 0) throw CTLSFileException(SFB_ERR_NO_MEMORY);
  vgi_busy_cursor();
  const int r = mReadRawBlock(path);
  // Taken before the cursor is restored, because calls made there may change errno.
  const int error = errno;
  gfx_pop_cursor();
  if (r != 0) {
    mFreePixels();
    throw CTLException(std::strerror(error ? error : EIO));
  }
}

// Returns 0, or -1 with errno holding the reason that mReadTextPixels turns into its message. The
// bytes go into pixels as the file has them; h.endian is not applied here.
int GelImage::mReadRawBlock(const char* path) {
  static const char* const kFn = "GelImage::mReadRawBlock";
  const int d = ::open(os_path(path).c_str(), O_RDONLY);
  if (d < 0) {
    dbg_printf("%s(): Error on open (%s)\n%s\n", kFn, path, std::strerror(errno));
    return -1;
  }
  // Two bytes for each pixel: 512 by 512 pixels make 524288 bytes.
  const int bytes = int(std::size_t(h.nxpix) * std::size_t(h.nypix) * 2);
  int result = 0;
  if (data_offset < 0 || ::lseek(d, off_t(data_offset), SEEK_SET) != off_t(data_offset)) {
    // A negative offset is refused without calling lseek, so nothing may have set errno.
    if (errno == 0) errno = EINVAL;
    dbg_printf("%s(): Error on seek (%s)\n%s\n", kFn, path, std::strerror(errno));
    result = -1;
  } else {
    // Cleared so that a file that ends too early, which sets no error, is reported as EIO and not
    // with a value left from before.
    errno = 0;
    if (file_read_all(d, pixels, bytes) != bytes) {
      if (errno == 0) errno = EIO;
      dbg_printf("%s(): Error on read (%s)\n%s\n", kFn, path, std::strerror(errno));
      result = -1;
    }
  }
  const int error = errno;
  ::close(d);
  // close may overwrite errno, and the caller still needs the value from the seek or read.
  errno = error;
  return result;
}

// A mapped image is offered for unmapping before its descriptor is closed. Setting fd to -1 lets a
// second call find nothing to close.
void GelImage::mCloseFile() {
  if (storage_flags & GIM_STORE_MAPPED) {
    dbg_printf("%s(): Mapped on close.\n", "GelImage::mCloseFile");
    gim_unmap_if_unclaimed(this);
  }
  if (fd >= 0) ::close(fd);
  fd = -1;
}
