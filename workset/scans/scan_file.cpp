// The stored forms of a scan: the scan file (a stable file with the
// dictionary, the header record and the pixels) and the old text-header
// files, which are read only.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "foundation/large_memory.h"
#include "foundation/line_reader.h"
#include "foundation/small_memory.h"
#include "foundation/stable_file.h"
#include "foundation/stable_records.h"
#include "workset/items/image_file_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_text.h"

namespace {

// Tag passed with the small-memory calls here and carried by the CTLException thrown for a null
// handle or absent pixels.
constexpr const char* kTag = "HA";
constexpr const char* kScanId = "Tovalin Scan File - ID";
// Only recognised in scn_file_id; mWriteHeader puts kScanId in the files it writes.
constexpr const char* kOldScanId = "ZEL Scan File - ID";
// mReadTextHeader reads no further than this, so a header line beyond the first 3000 bytes is not
// seen.
constexpr int kTextHeaderBytes = 3000;
// Fewer recognised lines than this and mReadTextHeader takes the file for something other than a
// scan.
constexpr int kTextHeaderMinLines = 6;
// Length of "End", the shortest key in kKeys; a higher value would skip the line that ends the
// header.
constexpr int kShortestLine = 3;

// Looks at the byte stored first: a little-endian machine keeps 1 as 01 00 and gives false, a
// big-endian one as 00 01 and gives true.
bool machine_is_big_endian() {
  const uint16_t one = 1;
  uint8_t first;
  std::memcpy(&first, &one, 1);
  return first == 0;
}

// What the header read gave out. A damaged file may point fields at storage
// of another kind, at one text twice, or at nothing; after the read every
// field either owns storage of its own kind or is null, and whatever no
// field owns is freed.
struct ReadContext {
  ScanImage* scan = nullptr;
  // Set once the header record has been placed in the scan, so that a second header record in the
  // file is refused instead of overwriting it.
  bool root_given = false;
  // The gray response table while this context owns it; settle sets it to null when the header
  // takes the table over.
  uint16_t* gray = nullptr;
  long gray_entries = 0;
  // Tells settle whether the table goes back through qvm_free or sm_free, and is passed on to the
  // scan with the table.
  bool gray_large = false;
  // One block handed out by allocate_record. The type is the one the reader asked for, and owned
  // turns true when a header field claims the block.
  struct Piece {
    void* p;
    int type;
    uint32_t bytes;
    bool owned;
  };
  std::vector<Piece> pieces;

  // Both address and type must agree, so a text field that points at a block of another kind finds
  // nothing and is set to null by the caller.
  Piece* find(const void* p, int type) {
    for (Piece& piece : pieces)
      if (piece.p == p && piece.type == type) return &piece;
    return nullptr;
  }
  // Keeps a text field when it points at a text nobody owns yet.
  void claimText(char** field) {
    // When two fields point at one text, the first to be claimed keeps it and the later one
    // becomes null; otherwise the text would be freed twice.
    if (!*field) return;
    Piece* piece = find(*field, SF_string_data);
    if (!piece || piece->owned) *field = nullptr;
    else piece->owned = true;
  }
  // Ends the read and must run exactly once on either way out of it. With keep, header fields
  // claim their blocks first; then every block still unclaimed is freed. Without keep nothing is
  // claimed, so all blocks go and the header is reset.
  void settle(bool keep) {
    ScnHeader& h = scan->h;
    if (keep) {
      claimText(&h.desc);
      claimText(&h.history);
      claimText(&h.dtct_parm_name);
      for (int k = 0; k < kScnParamStrings; ++k) {
        claimText(&h.params.filter_name[k]);
        claimText(&h.params.filter_id[k]);
        claimText(&h.params.laser_name[k]);
        claimText(&h.params.laser_id[k]);
      }
      claimText(&h.params.app_name);
      // The list of text pointers is a block itself and is claimed before its entries, since the
      // entries can only be looked at once the list is known to be one of ours.
      Piece* list = h.m_prm_str ? find(h.m_prm_str, SF_string) : nullptr;
      if (!list) {
        h.m_prm_str = nullptr;
        h.m_prm_str_used = 0;
      } else {
        list->owned = true;
        // The slot count comes from the size of the block, not from the file's own count. With
        // 8-byte pointers a block of 40 bytes has 5 slots, so a stored count of 7 is cut to 5 and
        // a negative one also becomes 5.
        const uint32_t slots = list->bytes / uint32_t(sizeof(char*));
        if (h.m_prm_str_used < 0 || uint32_t(h.m_prm_str_used) > slots)
          h.m_prm_str_used = int16_t(slots);
        // Slots past the used count are cleared, so that none keeps a pointer to a text the loop
        // below frees.
        for (uint32_t k = 0; k < slots; ++k) {
          if (k < uint32_t(h.m_prm_str_used)) claimText(&h.m_prm_str[k]);
          else h.m_prm_str[k] = nullptr;
        }
      }
      // The header keeps the table only if its pointer leads to the very table allocated in this
      // read. The length may be shorter than the table but is cut when longer, so that lookups
      // stay inside it.
      if (gray && h.qinf.gray_response_data == gray) {
        scan->gray_in_large = gray_large;
        if (h.qinf.gray_response_len > uint32_t(gray_entries))
          h.qinf.gray_response_len = uint32_t(gray_entries);
        // Ownership has passed to the scan; without this the cleanup below would free the table
        // the header now uses.
        gray = nullptr;
      } else {
        h.qinf.gray_response_data = nullptr;
        h.qinf.gray_response_len = 0;
      }
    }
    // Runs after all the claims, because an owned flag set later would come too late to save the
    // block.
    for (Piece& piece : pieces)
      if (!piece.owned) sm_free(piece.p, kTag);
    pieces.clear();
    if (gray) {
      if (gray_large) qvm_free(gray);
      else sm_free(gray, kTag);
      gray = nullptr;
    }
    // The image state is carried over the reset; everything else in the header returns to its
    // defaults, including pointers to the blocks just freed.
    if (!keep) {
      // Nothing the read gave out is left; the fields that pointed there go.
      ImgState state = h.imgstate;
      h = ScnHeader{};
      h.imgstate = state;
    }
  }
};

// Called by the record reader for each block it needs; user is the ReadContext. The header goes
// straight into the scan, the gray response into its own allocation, and anything else into a
// zeroed block noted in pieces. Null is returned for a block that is refused.
void* allocate_record(uint32_t bytes, int type, sf_statistics*, void* user) {
  auto* c = static_cast<ReadContext*>(user);
  if (type == SCN_REC_HEADER) {
    // The size must be exactly that of ScnHeader, since the reader fills the scan's own struct and
    // a larger record would write past it.
    if (c->root_given || bytes != sizeof(ScnHeader)) return nullptr;
    c->root_given = true;
    return &c->scan->h;
  }
  if (type == SCN_REC_GRAY_RESPONSE) {
    if (c->gray) return nullptr;
    // Rounded up so that an odd byte count still fits: 5 bytes give 3 entries.
    const long entries = long((uint64_t(bytes) + 1) / 2);
    c->gray = scn_alloc_gray_response(c->scan, entries, false);
    c->gray_entries = c->gray ? entries : 0;
    c->gray_large = entries >= 1024;
    return c->gray;
  }
  // A block of zero bytes still gets one byte, so that it has an address of its own that find can
  // match.
  void* p = sm_calloc(bytes ? bytes : 1, 1, kTag);
  c->pieces.push_back({p, type, bytes, false});
  return p;
}

// Frees what the header fields own, along with the quantity, code and gray response tables. It has
// to run before the header is overwritten, because the pointers in it are what leads to this
// storage.
void free_header_storage(ScanImage* s) {
  ScnHeader& h = s->h;
  scn_replace_text(&h.desc, nullptr);
  scn_replace_text(&h.history, nullptr);
  scn_replace_text(&h.dtct_parm_name, nullptr);
  for (int k = 0; k < kScnParamStrings; ++k) {
    scn_replace_text(&h.params.filter_name[k], nullptr);
    scn_replace_text(&h.params.filter_id[k], nullptr);
    scn_replace_text(&h.params.laser_name[k], nullptr);
    scn_replace_text(&h.params.laser_id[k], nullptr);
  }
  scn_replace_text(&h.params.app_name, nullptr);
  s->mFreeParamStrings();
  scn_free_qty_table(s);
  scn_free_code_table8(s);
  scn_free_code_table16(s);
  scn_free_gray_response(s);
}

}  // namespace

// Tells whether stored pixels must be swapped for this machine; m_endian nonzero means they are in
// the order opposite to the file's. A Motorola-order file with m_endian 0 read on a little-endian
// machine gives false != true, so they are swapped; with m_endian 1 the two reversals cancel and
// they are not.
bool scn_pixels_need_swap(int m_endian, int file_byte_order) {
  const bool file_big = file_byte_order == SFB_ORDER_MOTOROLA;
  return (m_endian != 0) != (file_big != machine_is_big_endian());
}

// Writes the message, the dictionary and the header record, in that order. The message has the
// form "Tovalin Scan File - ID 123", which scn_file_id can read without loading the header.
void ScanImage::mWriteHeader(SFB_Handle* handle) {
  if (!handle) throw CTLException(kTag);
  scn_put_text(h.filevers, kScnVersionChars, "3.2");
  char message[96];
  std::snprintf(message, sizeof message, "%s %" PRId64, kScanId, h.m_scnId);
  handle->mSetMessage(message);
  handle->mWriteDictionary(SCN_BLOCK_DICTIONARY, 0, scn_dictionary());
  // A paged-out gray response is brought back for the write: the header
  // record points into it.
  const bool gray = h.qinf.gray_response_len && scn_claim_gray_response(this);
  try {
    handle->mWriteRecords(SCN_BLOCK_HEADER, 0, scn_dictionary(), &h, 1, SCN_REC_HEADER);
  } catch (...) {
    if (gray) scn_release_gray_response(this, false);
    throw;
  }
  if (gray) scn_release_gray_response(this, false);
}

void ScanImage::mWritePixels(SFB_Handle* handle) {
  if (!handle || !mPixels()) throw CTLException(kTag);
  // The size is checked while still 64 bits wide, before it is narrowed to uint32_t for the write.
  ws_refuse_oversized_pixels(uint64_t(scn_pixel_bytes(this)), handle->m_fileName);
  handle->mWriteRawBlock(SCN_BLOCK_PIXELS, 0, mPixels(), uint32_t(scn_pixel_bytes(this)),
                         SFB_RESERVE_DISCARD | SFB_RESERVE_EVEN);
}

// Replaces the header of this scan by the one in the file. The old storage is freed first, so
// after a failed read the former header is gone as well.
void ScanImage::mReadHeader(SFB_Handle* handle) {
  if (!handle) throw CTLException(kTag);
  handle->mReadDictionary(SCN_BLOCK_DICTIONARY, 0);
  free_header_storage(this);
  h = ScnHeader{};
  h.m_scnId = 0;
  // A marker for "not stored": if the read leaves it in place, the file held no order word and the
  // defaults below apply.
  h.m_endian = 0xffff;
  ReadContext context;
  context.scan = this;
  sf_result result;
  try {
    handle->mReadRecords(SCN_BLOCK_HEADER, 0, scn_dictionary(), &result, &allocate_record,
                         &context, nullptr);
  } catch (...) {
    // Frees every block given out so far and clears the fields that point to them before the
    // exception goes on.
    context.settle(false);
    throw;
  }
  context.settle(true);
  // Sizes no pixel block can have are damage.
  if ((h.bytes_per_pix != 1 && h.bytes_per_pix != 2) || uint64_t(scn_pixel_bytes(this)) > kSfbMaxBlockBytes)
    throw CTLSFileException(SFB_ERR_UNRECOGNIZED_FORMAT, handle->m_fileName.c_str());
  // Without a stored order word the pixels count as being in the file's own order, and a scan with
  // no id takes the current time as its id.
  if (h.m_endian == 0xffff) {
    h.m_endian = 0;
    if (h.m_scnId == 0) h.m_scnId = int64_t(tm_now());
  }
  // The stored order word speaks of the machine that wrote the file, whose
  // order is the stable file's: here it is made relative to this machine.
  h.m_endian = scn_pixels_need_swap(h.m_endian, handle->m_byteOrder) ? 1 : 0;
  scn_compute_geometry(this);
}

// Needs the header read first and a pixel buffer in place, because the byte count is worked out
// from the header and not from the block in the file.
void ScanImage::mReadPixels(SFB_Handle* handle) {
  if (!handle || !mPixels()) throw CTLException(kTag);
  handle->mReadRawBlock(SCN_BLOCK_PIXELS, 0, mPixels(), std::size_t(scn_pixel_bytes(this)));
}

// ---------------------------------------------------------------------------

bool scn_is_scan_text(const char* text) {
  if (!text) return false;
  for (const char* key : {"Scan", "= csc", "= dsc", "= gsc", "= 1sc"})
    if (std::strstr(text, key)) return true;
  return false;
}

// Gives the scan's id, 1 for an old text-header file that looks like a scan, and 0 for anything
// else or a file that can't be read. A caller can therefore use it to test whether a file is a
// scan at all.
int64_t scn_file_id(const char* path) {
  char message[96] = {};
  try {
    sfb_read_message(message, 81, path);
  } catch (const CTLSFileException& e) {
    return e.code == SFB_ERR_OLD_FORMAT && scn_is_scan_text(e.detail) ? 1 : 0;
  } catch (const CTLException&) {
    return 0;
  }
  if (const char* p = std::strstr(message, kScanId)) {
    long long n = std::strtoll(p + std::strlen(kScanId), nullptr, 10);
    // An id of zero, or no number after the words, falls through to the check for the older
    // wording.
    if (n != 0) return n;
  }
  if (const char* p = std::strstr(message, kOldScanId))
    return std::strtoll(p + std::strlen(kOldScanId), nullptr, 10);
  return 0;
}

// ---------------------------------------------------------------------------
// Old text-header files

namespace {

enum class Kind { kIgnore, kText, kInt, kReal, kOffset, kEnd };

// One line of the old header and where its value goes. The value is written as raw bytes at
// offset, so kind and width must fit the member there, or its neighbours are overwritten.
struct TextKey {
  const char* key;
  Kind kind;
  std::size_t offset;  // into ScnHeader
  int width;           // texts: characters; numbers: bytes of the field
  int limit;           // integers kept only in 0..limit (-1: any)
};

#define HDR(member) offsetof(ScnHeader, member)
#define WIDTH(member) int(sizeof(ScnHeader::member))
// The order matters: the search goes on from the key after the last match. If "y pixels = " comes
// first in a file, a later "x pixels = " line is ignored. Two keys may share a field, as "cal
// format = " and "calib type = " do, and the later line wins.
const TextKey kKeys[] = {
    {"copyright = ", Kind::kIgnore, 0, 0, -1},
    {"file code = ", Kind::kIgnore, 0, 0, -1},
    {"file version = ", Kind::kText, HDR(filevers), kScnVersionChars, -1},
    {"data offset = ", Kind::kOffset, 0, 0, -1},
    {"creation date = ", Kind::kText, HDR(creation_date), kScnDateChars, -1},
    {"last use date = ", Kind::kText, HDR(last_use_date), kScnDateChars, -1},
    {"user id = ", Kind::kText, HDR(user_id), kScnUserChars, -1},
    {"program name = ", Kind::kText, HDR(prog_name), kScnProgramChars, -1},
    {"scanner = ", Kind::kText, HDR(scanner), kScnScannerChars, -1},
    {"description = ", Kind::kText, HDR(old_description), kScnOldTextChars, -1},
    {"gel number = ", Kind::kIgnore, 0, 0, -1},
    {"sequence number = ", Kind::kIgnore, 0, 0, -1},
    {"exposure number = ", Kind::kIgnore, 0, 0, -1},
    {"pH gradient = ", Kind::kInt, HDR(pH_orient), WIDTH(pH_orient), -1},
    {"Mr gradient = ", Kind::kInt, HDR(Mr_orient), WIDTH(Mr_orient), -1},
    {"number averaged = ", Kind::kIgnore, 0, 0, -1},
    {"x pixels = ", Kind::kInt, HDR(nxpix), WIDTH(nxpix), -1},
    {"y pixels = ", Kind::kInt, HDR(nypix), WIDTH(nypix), -1},
    {"data format = ", Kind::kInt, HDR(data_fmt), WIDTH(data_fmt), -1},
    {"bytes per pixel = ", Kind::kInt, HDR(bytes_per_pix), WIDTH(bytes_per_pix), -1},
    {"maximum OD = ", Kind::kReal, HDR(max_OD), 4, -1},
    {"pixval at max OD = ", Kind::kInt, HDR(pix_at_max_OD), WIDTH(pix_at_max_OD), -1},
    {"image size x = ", Kind::kReal, HDR(img_size_x), 4, -1},
    {"image size y = ", Kind::kReal, HDR(img_size_y), 4, -1},
    {"min pixval = ", Kind::kInt, HDR(min_pix), WIDTH(min_pix), -1},
    {"max pixval = ", Kind::kInt, HDR(max_pix), WIDTH(max_pix), -1},
    {"mean pixval = ", Kind::kInt, HDR(mean_pix), WIDTH(mean_pix), -1},
    {"norm pixval = ", Kind::kInt, HDR(norm_pix), WIDTH(norm_pix), -1},
    {"bkgd pixval = ", Kind::kInt, HDR(bkgd_pix), WIDTH(bkgd_pix), -1},
    {"intensity = ", Kind::kIgnore, 0, 0, -1},
    {"cal format = ", Kind::kInt, HDR(cal.calfmt), 2, -1},
    {"calib type = ", Kind::kInt, HDR(cal.calfmt), 2, -1},
    {"detect type = ", Kind::kInt, HDR(cal.dettyp), 2, -1},
    {"isotope = ", Kind::kInt, HDR(cal.isotop), 2, -1},
    {"gel run date = ", Kind::kInt, HDR(cal.gel_run_date), 4, -1},
    {"counts loaded = ", Kind::kInt, HDR(cal.cnts_loaded), 4, -1},
    {"xpo start date = ", Kind::kInt, HDR(cal.xpo_start_date), 4, -1},
    {"xpo length = ", Kind::kReal, HDR(cal.xpo_length), 4, -1},
    {"formula type = ", Kind::kInt, HDR(formula.type), 2, -1},
    {"formula units = ", Kind::kInt, HDR(formula.units), 2, -1},
    {"proportional c = ", Kind::kReal, HDR(formula.c_pro), 8, -1},
    {"exponential c = ", Kind::kReal, HDR(formula.c_exp), 8, -1},
    {"color = ", Kind::kInt, HDR(color), 2, 7},
    {"cal batch = ", Kind::kIgnore, 0, 0, -1},
    {"comment = ", Kind::kText, HDR(old_comment), kScnOldTextChars, -1},
    {"light mode = ", Kind::kInt, HDR(light_mode), 2, 6},
    {"size mode = ", Kind::kInt, HDR(size_mode), 2, 2},
    {"End", Kind::kEnd, 0, 0, -1},
};
#undef HDR
#undef WIDTH

// Keeps the low 16 or 32 bits, which serves signed and unsigned fields alike: -1 is stored as all
// ones, and 70000 in a 2-byte field becomes 4464.
void store_int(void* field, int width, long long v) {
  if (width == 2) {
    uint16_t x = uint16_t(v);
    std::memcpy(field, &x, 2);
  } else {
    uint32_t x = uint32_t(v);
    std::memcpy(field, &x, 4);
  }
}

void store_real(void* field, int width, double v) {
  if (width == 8) {
    std::memcpy(field, &v, 8);
  } else {
    float f = float(v);
    std::memcpy(field, &f, 4);
  }
}

}  // namespace

// Returns 0 when the header was read, 1 when the text is not a usable scan header, and -1 with
// file_error set when the file can't be opened or read. Values are stored as their lines match, so
// after a return of 1 some header fields may already have changed.
int ScanImage::mReadTextHeader(const char* path) {
  file_error = 0;
  FILE* f = path ? std::fopen(os_path(path).c_str(), "rb") : nullptr;
  if (!f) {
    file_error = errno_code();
    return -1;
  }
  // Holds unless a "data offset = " line gives another place; mReadRawPixels seeks to it.
  pixel_offset = kScnTextDataOffset;
  std::string text(kTextHeaderBytes, '\0');
  errno = 0;
  const std::size_t n = std::fread(text.data(), 1, text.size(), f);
  // Only an error with nothing read counts as failure. An empty file goes on with no text, matches
  // no line and ends with a return of 1.
  const bool failed = n == 0 && std::ferror(f);
  std::fclose(f);
  if (failed) {
    file_error = errno_code();
    return -1;
  }
  text.resize(n);
  // Zeros end a text: the header is the text before the first one.
  text.resize(std::strlen(text.c_str()));

  ScnHeader& hd = h;
  uint8_t* base = reinterpret_cast<uint8_t*>(&hd);
  int matched = 0;
  std::size_t next_key = 0;
  bool ended = false;
  std::size_t pos = 0;
  while (pos < text.size() && !ended && next_key < std::size(kKeys)) {
    // Either character ends a line, so a CR LF pair leaves an empty line between the two, which
    // the length check below skips.
    std::size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (line.size() < std::size_t(kShortestLine)) continue;
    // A line that matches none of the remaining keys leaves next_key alone and is passed over, so
    // unknown lines do no harm to those that follow.
    for (std::size_t k = next_key; k < std::size(kKeys); ++k) {
      const TextKey& key = kKeys[k];
      const std::size_t klen = std::strlen(key.key);
      if (line.compare(0, klen, key.key) != 0) continue;
      const std::string value = line.substr(klen);
      switch (key.kind) {
        case Kind::kIgnore: break;
        case Kind::kText: {
          char buffer[kScnOldTextChars + 1];
          str_squeeze_blanks(buffer, value.c_str(), sizeof buffer);
          char* field = reinterpret_cast<char*>(base + key.offset);
          // The field is cleared first so that no rest of a longer old text remains. A text as
          // long as the field fills it without a closing zero.
          std::memset(field, 0, std::size_t(key.width));
          std::memcpy(field, buffer, std::min<std::size_t>(std::strlen(buffer), std::size_t(key.width)));
          break;
        }
        case Kind::kInt: {
          long long v = std::strtoll(value.c_str(), nullptr, 10);
          // A value outside the range becomes 0: "color = 9" with a limit of 7 is stored as 0.
          if (key.limit >= 0 && (v < 0 || v > key.limit)) v = 0;
          store_int(base + key.offset, key.width, v);
          break;
        }
        case Kind::kReal: store_real(base + key.offset, key.width, std::strtod(value.c_str(), nullptr)); break;
        case Kind::kOffset: {
          long long v = std::strtoll(value.c_str(), nullptr, 10);
          // A negative offset is ignored and the former one stays.
          if (v >= 0) pixel_offset = long(v);
          break;
        }
        case Kind::kEnd: ended = true; break;
      }
      ++matched;
      next_key = k + 1;
      break;
    }
  }
  // Ignored keys count towards the minimum too. The pixel size must be 1 or 2 bytes.
  if (matched < kTextHeaderMinLines || (h.bytes_per_pix != 1 && h.bytes_per_pix != 2)) return 1;
  // For this formula type a zero factor is derived from the top of the scale: a maximum OD of 2.0
  // at pixel value 1000 gives 0.002 per step. The test on pix_at_max_OD avoids dividing by zero.
  if (h.formula.type == 0) {
    h.formula.c_exp = 0;
    if (h.formula.c_pro == 0 && h.pix_at_max_OD) h.formula.c_pro = double(h.max_OD) / h.pix_at_max_OD;
  }
  // Before the reset below, which would lose the pointer to the table.
  scn_free_gray_response(this);
  h.qinf = ScnQtyInfo{};
  // The old files have no quantity record, so its scale is built from the header's maximum OD and
  // the pixel value that stands for it.
  h.qinf.scanner_maxpix = h.pix_at_max_OD;
  h.qinf.scanner_units = 0;
  h.qinf.scanner_bias = 0;
  h.qinf.scanner_maxqty = h.max_OD;
  h.qinf.qty_units = 0;
  h.qinf.qty_range = h.max_OD;
  h.qinf.blackIsZero = 0;
  scn_compute_geometry(this);
  mClearChanged();
  return 0;
}

// Reads the pixels of an old file in one go, after mReadTextHeader has set pixel_offset and the
// sizes and a pixel buffer exists. Returns 0, or -1 with file_error set; the file is closed again
// either way.
int ScanImage::mReadRawPixels(const char* path) {
  file_error = 0;
  if (!mPixels()) {
    file_error = SFB_ERR_UNRECOGNIZED_FORMAT;
    return -1;
  }
  mCloseRawFile();
  raw_fd = path ? ::open(os_path(path).c_str(), O_RDONLY) : -1;
  if (raw_fd < 0) {
    file_error = errno_code();
    return -1;
  }
  const std::size_t bytes = std::size_t(scn_pixel_bytes(this));
  // Cleared so that a code left by an earlier call isn't taken for the cause of a short read,
  // which sets none.
  errno = 0;
  bool ok = ::lseek(raw_fd, off_t(pixel_offset), SEEK_SET) == off_t(pixel_offset) &&
            file_read_all(raw_fd, mPixels(), int(bytes)) == int(bytes);
  // A file that simply ends too soon leaves errno at zero and is reported as end of file. This is
  // looked at before the close, which could change errno.
  if (!ok) file_error = errno_code() ? errno_code() : SFB_ERR_END_OF_FILE;
  mCloseRawFile();
  return ok ? 0 : -1;
}

void ScanImage::mCloseRawFile() {
  if (raw_fd >= 0) ::close(raw_fd);
  // Marks the descriptor as closed, so that calling this again does nothing and cannot close a
  // number the system has given to another file.
  raw_fd = -1;
}
