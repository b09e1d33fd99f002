/*
 * Turns a raw ".img" image and the ".inf" text header beside it into an 8-bit scan with a quantity
 * formula. The header is parsed and checked first; a first pass over the pixels finds the largest
 * raw value, from which the formula and a table from raw value to scan code are built. A second
 * pass sends the pixels through that table and stores the rows bottom up. The item functions wrap
 * this work for the workset, which reaches it through the hooks registered at the end. Refused
 * input is reported by exception, so partly built scans and items are held by owners that free
 * them. The TLIF kind is registered as well, but its open refuses every file.
 */
#include "workset/scans/bas_import.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/scans/scan_text.h"
#include "workset/services/audit_services.h"

namespace {

// The audit entry of a conversion: the Open command's code and the filter
// code of imported images.
constexpr int32_t kBasAuditOpen = 7502;
constexpr int kBasAuditFilter = 204;
// The longest header line that counts and the lines that are read.
constexpr std::size_t kBasLineChars = 1027;
constexpr int kBasHeaderLines = 15;
// The file is read in pieces of this size; the gauge moves every sixth.
constexpr std::size_t kBasPiece = 16384;
constexpr int kBasGaugeEvery = 6;
// Also serves as the bound on the latitude's magnitude in bas_parse_header.
constexpr int kBasMaxBits = 16;
// One entry for each 16-bit value, so a masked raw value indexes the table without a range check.
constexpr std::size_t kBasTableSize = 65536;
constexpr int kBasScanTop = 255;
constexpr int kBasDateChars = 25;
constexpr int kBasScannerChars = 8;
// The third formula kind (logarithmic growth) in PSL units.
constexpr int kBasFormulaType = 3;
// The plate constant of the PSL conversion.
constexpr double kBasPslScale = 400000.0;
// This program's application identity, which picks the new scan subtype.
constexpr uint32_t kBasApplication = 256;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Swaps the last three characters, so "gel.img" gives "gel.inf"; a path shorter than three
// characters comes back unchanged.
std::string bas_inf_path(const std::string& img_path) {
  std::string p = img_path;
  if (p.size() >= 3) p.replace(p.size() - 3, 3, "inf");
  return p;
}

std::string bas_trim_right(std::string s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

// Text without a leading number gives 0 and negatives become -1, so a missing size, depth or
// sensitivity line fails the checks in bas_parse_header.
int bas_whole(const std::string& s) {
  // Values that do not fit are refused later as sizes or depths.
  const long v = std::strtol(s.c_str(), nullptr, 10);
  return int(std::clamp<long>(v, -1, 1L << 30));
}

// The two whole numbers of the plate line, with anything not a digit
// between them.
void bas_two_numbers(const std::string& s, int* a, int* b) {
  std::size_t i = 0;
  // Each call goes on from where the last one stopped: "20 x 25" gives 20, then 25. When the
  // digits run out the result is 0. The cap at 2^30 keeps a long run of digits within an int.
  auto next = [&]() {
    while (i < s.size() && !std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    long v = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      v = std::min(v * 10 + (s[i] - '0'), 1L << 30);
      ++i;
    }
    return int(v);
  };
  *a = next();
  *b = next();
}

[[noreturn]] void bas_fail(const std::string& text, int code) {
  throw CTLWorksetException(text.c_str(), code);
}

// The progress window of one pass over the ".img" file.
class BasProgress {
 public:
  BasProgress(const std::string& title) { app_commands().mProgressOpen(title.c_str()); }
  ~BasProgress() { app_commands().mProgressClose(); }
  // A copy would close the progress window a second time.
  BasProgress(const BasProgress&) = delete;
  BasProgress& operator=(const BasProgress&) = delete;
  // After every piece; true once the user asked to stop.
  bool mPiece(int64_t done, int64_t total) {
    if (++m_pieces % kBasGaugeEvery != 0 || total <= 0) return false;
    constexpr int kGauge = 1000;
    return app_commands().mProgressCount(int(double(done) / double(total) * kGauge), kGauge);
  }

 private:
  int m_pieces = 0;
};

// The raw value of pixel i of a piece: one byte, or two with the first
// byte high, masked by the depth.
inline uint16_t bas_raw(const uint8_t* piece, std::size_t i, int bytes, uint16_t mask) {
  // A single byte is returned without the mask. For two bytes, 0xFF 0xF4 with mask 1023 gives
  // 0xFFF4 & 0x3FF = 1012.
  if (bytes == 1) return piece[i];
  return uint16_t(((unsigned(piece[2 * i]) << 8) | piece[2 * i + 1]) & mask);
}

// Finds the value that the whole scale of the conversion hangs on. The pass stops early at the end
// of a short file or on the user's request, and then returns the largest value met so far.
int bas_largest_value(const std::string& img_path, const BasHeader& hd) {
  const int bytes = hd.bits <= 8 ? 1 : 2;
  FilePtr f(std::fopen(img_path.c_str(), "rb"));
  // An image that cannot be opened is no error yet: a fixed value chosen by depth stands in, and
  // bas_read_pixels_into reports the failure when it opens the file itself.
  if (!f) return hd.bits <= 8 ? 255 : hd.bits <= 10 ? 1023 : 4095;
  char title[600];
  std::snprintf(title, sizeof title, "Loading '%s'\nChecking Intensity Range", img_path.c_str());
  BasProgress progress(title);
  const uint16_t mask = bas_value_mask(hd.bits);
  // 64 bits are needed: 65535 by 65535 pixels of two bytes come to more than 8 billion bytes.
  const int64_t total = int64_t(hd.columns) * hd.rows * bytes;
  std::vector<uint8_t> piece(kBasPiece);
  int64_t done = 0;
  int d = 0;
  while (done < total) {
    const std::size_t want = std::size_t(std::min<int64_t>(int64_t(kBasPiece), total - done));
    const std::size_t got = std::fread(piece.data(), 1, want, f.get());
    // The piece size is even, so full pieces do not split a two-byte pixel; an odd last byte of a
    // short file is dropped here.
    const std::size_t n = got / std::size_t(bytes);
    for (std::size_t i = 0; i < n; ++i) d = std::max<int>(d, bas_raw(piece.data(), i, bytes, mask));
    done += int64_t(got);
    if (got < want) break;
    if (progress.mPiece(done, total)) break;
  }
  return d;
}

// Header of the fixed-width text fields from a line of the ".inf" file.
void bas_put(char* field, int width, const std::string& text, std::size_t limit) {
  scn_put_text(field, width, text.substr(0, limit).c_str());
}

}  // namespace

// Rounds the depth up to 8, 10, 12 or 16 bits: a depth of 9 gives 1023, a depth of 14 gives 65535.
uint16_t bas_value_mask(int bits) {
  if (bits <= 8) return 255;
  if (bits <= 10) return 1023;
  if (bits <= 12) return 4095;
  return 65535;
}

BasHeader bas_parse_header(const std::string& text, const std::string& path) {
  BasHeader hd;
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size() && int(lines.size()) < kBasHeaderLines) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Longer lines continue as the next line, as a reader of fixed lines sees them.
    if (end - start > kBasLineChars) end = start + kBasLineChars;
    lines.push_back(bas_trim_right(text.substr(start, end - start)));
    // Steps over a newline, but after a cut in a long line it goes on at the very next character,
    // so nothing is lost.
    start = end < text.size() && text[end] == '\n' ? end + 1 : end;
  }
  hd.lines = int(lines.size());
  // Counts lines from 1 and gives an empty string for lines the file does not have.
  auto line = [&](int n) -> std::string { return n <= hd.lines ? lines[std::size_t(n - 1)] : ""; };
  bas_two_numbers(line(3), &hd.plate_width_cm, &hd.plate_height_cm);
  hd.pixel_width_um = bas_whole(line(4));
  hd.pixel_height_um = bas_whole(line(5));
  hd.bits = bas_whole(line(6));
  hd.columns = bas_whole(line(7));
  hd.rows = bas_whole(line(8));
  hd.sensitivity = bas_whole(line(9));
  hd.latitude = std::strtod(line(10).c_str(), nullptr);
  hd.date = line(11);
  hd.scanner = line(14);
  hd.description = line(15);
  // What the file claims decides allocations and table sizes: refuse what
  // cannot make an image before anything is allocated.
  if (hd.columns <= 0 || hd.rows <= 0 || hd.columns > 65535 || hd.rows > 65535)
    bas_fail("Bad image size in " + path, WS_ERR_FORMAT);
  if (hd.bits < 1 || hd.bits > kBasMaxBits)
    bas_fail("Unsupported bits per pixel in " + path, WS_ERR_FORMAT);
  // The latitude bound keeps the powers of ten in bas_read_header_into finite, and a sensitivity
  // above zero allows the division by it.
  if (hd.sensitivity <= 0 || !std::isfinite(hd.latitude) || std::fabs(hd.latitude) > kBasMaxBits)
    bas_fail("Bad sensitivity or latitude in " + path, WS_ERR_FORMAT);
  return hd;
}

// Fills the scan's size, texts and formula from the ".inf" file and returns the code table for the
// pixel pass. It changes the scan step by step, so after an exception the scan may be partly
// filled.
BasCodes bas_read_header_into(ScanImage* scan, const std::string& img_path,
                              const std::string& file_name) {
  const std::string inf = bas_inf_path(img_path);
  FilePtr f(std::fopen(inf.c_str(), "rb"));
  if (!f) bas_fail("Error opening " + inf, WS_ERR_UNREADABLE);
  std::string text;
  // Room for 1027 characters, the newline and the terminating zero.
  std::vector<char> buf(kBasLineChars + 2);
  for (int n = 0; n < kBasHeaderLines && std::fgets(buf.data(), int(buf.size()), f.get()); ++n) {
    text += buf.data();
    // Ends each piece with a newline, so that a last line without one, or a line longer than the
    // buffer, is not joined to the next piece.
    if (text.empty() || text.back() != '\n') text += '\n';
  }
  f.reset();
  const BasHeader hd = bas_parse_header(text, inf);
  skel_msgf("Loading '%s' from %s", file_name.c_str(), hd.scanner.c_str());

  float width, height;
  // Both branches give millimetres. 2000 columns of 100 um make 200 mm, as does a plate width of
  // 20 cm. The plate size is used when either pixel size is zero.
  if (hd.pixel_width_um != 0 && hd.pixel_height_um != 0) {
    width = float(double(hd.pixel_width_um) * hd.columns * 0.001);
    height = float(double(hd.pixel_height_um) * hd.rows * 0.001);
  } else {
    width = float(hd.plate_width_cm * 10.0);
    height = float(hd.plate_height_cm * 10.0);
  }
  scn_set_pixel_counts(scan, hd.columns, hd.rows);
  scn_set_bytes_per_pixel(scan, 1);
  scn_set_image_size(scan, width, height);

  if (!hd.date.empty()) bas_put(scan->h.creation_date, kScnDateChars, hd.date, kBasDateChars);
  scn_put_text(scan->h.prog_name, kScnProgramChars, "File Conversion");
  const bool blank = std::all_of(hd.scanner.begin(), hd.scanner.end(),
                                 [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  bas_put(scan->h.scanner, kScnScannerChars, blank ? std::string("Fuji BAS") : hd.scanner,
          kBasScannerChars);
  if (!hd.description.empty()) scan->mSetDescription(hd.description.c_str());

  // A placeholder, replaced at the end of this function once the quantity table can be claimed.
  scan->h.qinf.scanner_maxqty = 1.0f;
  scan->h.qinf.scanner_maxpix = kBasScanTop;
  // The quantities are photo-stimulated luminescence values.
  scan->h.qinf.scanner_units = SCN_UNITS_PSL;
  scan->h.qinf.qty_units = SCN_UNITS_PSL;

  // G is the number of values the depth can hold, and d, the largest in use, stays below it. O is
  // the quantity of d. With 16 bits, d = 65535, latitude 4 and sensitivity 4000, M is 10^4 and O
  // is 0.01 * 10000 * 400000 / 4000 = 10000.
  const double G = std::ldexp(1.0, hd.bits);
  // Values a depth of fewer than 8 bits cannot hold count as its top value.
  const int d = std::min(bas_largest_value(img_path, hd), int(G) - 1);
  const double L = hd.latitude;
  const double M = std::pow(10.0, (d + 1) * L / G);
  const double O = std::pow(10.0, -L / 2) * M * kBasPslScale / hd.sensitivity;
  // The three cases multiply O / 255 by 10 / M with M held between 13 and 2560, so the factor does
  // not jump at either limit: 10 / 2560 is 1 / 256. For M = 100 the factor is 0.1.
  double P = O / kBasScanTop;
  if (M <= 13) P *= 10.0 / 13.0;
  else if (M >= 2560) P *= 1.0 / 256.0;
  else P *= 10.0 / M;
  if (!std::isfinite(O) || !(O > 0) || !std::isfinite(P))
    bas_fail("Bad sensitivity or latitude in " + inf, WS_ERR_FORMAT);
  const double c_exp = scn_solve_logxp1(kBasScanTop, O, P);
  if (!std::isfinite(c_exp)) bas_fail("Bad sensitivity or latitude in " + inf, WS_ERR_FORMAT);
  // Without a solution the formula is the straight line through O at 255.
  const double c_pro = c_exp != 0 ? P / c_exp : O / kBasScanTop;
  scn_set_formula(scan, kBasFormulaType, SCN_UNITS_PSL, c_pro, c_exp);

  BasCodes codes;
  codes.bits = hd.bits;
  codes.table.assign(kBasTableSize, uint8_t(kBasScanTop));
  // Zero stays black and values above d keep the 255 of the fill; the loop below sets 1 to d.
  codes.table[0] = 0;
  const uint8_t* scan_codes = scn_code_table8(scan);
  if (!scan_codes || !(scan->qty_factor > 0))
    bas_fail("Unable to allocate image data for " + file_name, WS_ERR_MEMORY);
  for (int v = d; v >= 1; --v) {
    // Each step down from d divides the quantity by the same ratio. In the example above, a value
    // 16384 below d gets 10000 * 10^-1 = 1000. Divided by qty_factor and rounded, the quantity
    // becomes the index into the scan's own code table.
    const double q = O * std::pow(10.0, -L * (d - v) / G);
    const double index = std::clamp(std::nearbyint(q / scan->qty_factor), 0.0, 65535.0);
    codes.table[std::size_t(v)] = scan_codes[std::size_t(index)];
  }
  // A successful claim must be paired with the release below. Without a table the maximum stays at
  // 1.
  if (uint16_t* table = scn_claim_qty_table(scan)) {
    scan->h.qinf.scanner_maxqty = float(table[scan->qty_table_len - 1] * scan->qty_factor);
    scn_release_qty_table(scan);
  }
  return codes;
}

void bas_read_pixels_into(ScanImage* scan, const std::string& img_path, const std::string& file_name) {
  // The header must come first: it replaces the scan's pixel counts, which the allocation and the
  // loops below rely on.
  const BasCodes codes = bas_read_header_into(scan, img_path, file_name);
  if (scan->mAllocPixels() != 0)
    bas_fail("Unable to allocate image data for " + file_name, WS_ERR_MEMORY);
  // From here the pixels are claimed: whatever happens they are released.
  struct Release {
    ScanImage* s;
    // Runs on the normal return as well as on an exception, such as a cancelled load.
    ~Release() { s->mReleasePixels(true, true); }
  } release{scan};
  const std::size_t columns = scan->h.nxpix, rows = scan->h.nypix;
  uint8_t* pixels = scan->pix8;
  // Rows a short file does not reach stay black.
  std::memset(pixels, 0, columns * rows);
  FilePtr f(std::fopen(img_path.c_str(), "rb"));
  if (!f) bas_fail("Unable to read " + file_name, WS_ERR_UNREADABLE);
  char title[600];
  std::snprintf(title, sizeof title, "Loading '%s'\nConverting BAS Image", img_path.c_str());
  BasProgress progress(title);
  const int bytes = codes.bits <= 8 ? 1 : 2;
  const uint16_t mask = bas_value_mask(codes.bits);
  const std::size_t total = columns * rows;
  // 16384 pixels of one byte or 8192 of two. Unlike in the range pass, sizes here are in pixels,
  // and fread counts whole ones.
  const std::size_t per_piece = kBasPiece / std::size_t(bytes);
  std::vector<uint8_t> piece(kBasPiece);
  std::vector<uint16_t> wide(per_piece);
  std::vector<uint8_t> mapped(per_piece);
  std::size_t done = 0;
  while (done < total) {
    const std::size_t want = std::min(per_piece, total - done);
    const std::size_t got = std::fread(piece.data(), std::size_t(bytes), want, f.get());
    if (bytes == 1) {
      bas_map_pixels8(mapped.data(), piece.data(), got, codes.table.data());
    } else {
      // The full mask leaves the value as it is, since bas_map_pixels16 applies the real one.
      for (std::size_t i = 0; i < got; ++i) wide[i] = bas_raw(piece.data(), i, 2, 0xffff);
      bas_map_pixels16(mapped.data(), wide.data(), got, codes.table.data(), mask);
    }
    // The file's top row is the scan's last row.
    for (std::size_t i = 0; i < got;) {
      const std::size_t k = done + i;
      const std::size_t r = k / columns, c = k % columns;
      // Copies up to the end of a row at most, because the next file row goes to the scan row
      // before it. With 1000 columns, 500 rows and done at 16384, the first run starts at file row
      // 16, column 384, and puts 616 pixels into scan row 483.
      const std::size_t run = std::min(columns - c, got - i);
      std::memcpy(pixels + (rows - 1 - r) * columns + c, mapped.data() + i, run);
      i += run;
    }
    done += got;
    // A short read ends the loop without an error, leaving the remaining rows black.
    if (got < want) break;
    if (progress.mPiece(int64_t(done), int64_t(total)))
      bas_fail("Loading cancelled: " + file_name, WS_ERR_CANCELLED);
  }
}

// The caller owns the returned scan; if reading throws, it is freed here. Null arguments count as
// empty strings.
ScanImage* bas_read_scan(const char* directory, const char* file_name) {
  const std::string file = file_name ? file_name : "";
  std::unique_ptr<ScanImage> scan(new ScanImage(1, 1, 1, 0.f, 0.f));
  bas_read_pixels_into(scan.get(), path_join(std::string(directory ? directory : ""), file), file);
  return scan.release();
}

// The table needs 256 entries. Groups of four are followed by a loop for the rest: 10 pixels are
// two groups and two singles.
void bas_map_pixels8(uint8_t* output, const uint8_t* input, std::size_t count, const uint8_t* table) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    output[i] = table[input[i]];
    output[i + 1] = table[input[i + 1]];
    output[i + 2] = table[input[i + 2]];
    output[i + 3] = table[input[i + 3]];
  }
  for (; i < count; ++i) output[i] = table[input[i]];
}

// The mask is applied before the lookup, so the table needs mask + 1 entries.
void bas_map_pixels16(uint8_t* output, const uint16_t* input, std::size_t count, const uint8_t* table,
                      uint16_t mask) {
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    output[i] = table[input[i] & mask];
    output[i + 1] = table[input[i + 1] & mask];
    output[i + 2] = table[input[i + 2] & mask];
    output[i + 3] = table[input[i + 3] & mask];
  }
  for (; i < count; ++i) output[i] = table[input[i] & mask];
}

// Goes by names alone, without opening either file: a lower-case ".img" ending with something
// before it, and an ".inf" file beside it. Returns 0 for anything else.
int bas_identify(const char* directory, const char* file_name) {
  if (!file_name) return 0;
  const std::string file = file_name;
  constexpr const char* kExt = ".img";
  if (file.size() <= 4 || file.compare(file.size() - 4, 4, kExt) != 0) return 0;
  const std::string path = path_join(std::string(directory ? directory : ""), file);
  return file_exists(bas_inf_path(path).c_str()) ? kBasKind : 0;
}

DetectResult bas_identify_hook(const char* directory, const char* file_name) {
  DetectResult r;
  r.type = bas_identify(directory, file_name);
  return r;
}

BasCodes bas_read_header(WsScnFileItem* item) {
  return bas_read_header_into(item->mGetScanImage(), item->mGetFullPath(), item->mGetFileName());
}

// The item is told of the change after a complete read; an exception skips that call.
void bas_read_pixels(WsScnFileItem* item) {
  bas_read_pixels_into(item->mGetScanImage(), item->mGetFullPath(), item->mGetFileName());
  item->mImageChanged();
}

Wsitem* bas_open(int16_t, const char* directory, const char* file_name) {
  const std::string file = file_name ? file_name : "";
  const std::string dir = directory ? directory : "";
  std::string name = file;
  // Drops the last extension: "gel.1.img" becomes "gel.1". A dot in first place is kept, so the
  // name cannot become empty this way.
  if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  auto scan = std::make_unique<ScanImage>(1, 1, 1, 0.f, 0.f);
  auto item = std::make_unique<WsScnFileItem>(scan.get(), int16_t(scn_new_item_subtype(kBasApplication)),
                                              name, 1, 1, 1);
  // Given up after the item's constructor has succeeded; had it thrown, the unique_ptr would still
  // free the scan.
  scan.release();
  // Names and directories must be set before the read, which takes its path from the item.
  item->mSetOriginalFileName(file);
  item->mSetOriginalDirectory(dir);
  item->mSetFileName(file);
  item->mSetDirectory(dir);
  item->mBeginBusy();
  try {
    // The trail has to exist before the conversion is entered in it, and the entry is made before
    // the pixels are read.
    if (!item->mGetAuditTrail()) item->mSetAuditTrail(ws_audit_services().mNewTrail(item.get()));
    item->mAuditCommand(kBasAuditOpen, kBasAuditFilter,
                        {"Converted from BAS", std::string("Original file name: ") + file});
    bas_read_pixels(item.get());
    item->mRunTypeHooks();
    item->mEndBusy();
  } catch (...) {
    // Ends the busy state on the failing path too; the item itself is then deleted by its
    // unique_ptr.
    item->mEndBusy();
    throw;
  }
  return item.release();
}

// Claims no file, so detection does not pick this kind.
int tlif_identify(const char*, const char*) { return 0; }

DetectResult tlif_identify_hook(const char* directory, const char* file_name) {
  DetectResult r;
  r.type = tlif_identify(directory, file_name);
  return r;
}

Wsitem* tlif_open(int16_t, const char*, const char* file_name) {
  // The layout of these files is not known here: refuse them rather than
  // make a scan of guessed pixels.
  const std::string text = std::string("Unable to open '") + (file_name ? file_name : "") +
                           "': TLIF images cannot be read by this program.";
  throw CTLWorksetException(text.c_str(), WS_ERR_FORMAT);
}

void bas_install_item_hooks() {
  ws_type_set_identify_hook(kBasKind, &bas_identify_hook);
  ws_type_set_open_hook(kBasKind, &bas_open);
  ws_type_set_identify_hook(kTlifKind, &tlif_identify_hook);
  ws_type_set_open_hook(kTlifKind, &tlif_open);
}
