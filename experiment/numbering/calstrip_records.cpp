// Calibration record files (".ucr" in the installation's parameter
// directory): the activity of each segment of a strip batch, its isotope,
// its reference date and its unit. Two forms: keyword lines ("name = ...")
// and, when the file starts with '#', a table of a header line and one line
// per segment.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "experiment/numbering/calstrip.h"
#include "foundation/date_time.h"
#include "foundation/file_utils.h"
#include "foundation/line_reader.h"
#include "foundation/name_tables.h"
#include "foundation/text_utils.h"
#include "shell/install_paths.h"

namespace {

// Keyword lines are read up to this many characters, table lines up to
// the other; shorter lines carry nothing.
constexpr int kCrfKeywordLine = 200;
constexpr int kCrfTableLine = 256;
constexpr std::size_t kCrfShortestKeywordLine = 3;
constexpr std::size_t kCrfShortestTableLine = 3;
constexpr char kCrfTableMark = '#';
// The header line of the table form: name, isotope, date, time, count.
constexpr int kCrfHeaderWords = 5;
// Dates of the table form: "dd-mmm-yyyy hh:mm".
constexpr unsigned kCrfDateFlags = TM_DATE_DMY_NAME | TM_TIME_HM;

// In the order in which a record file has them; each is looked for first
// after the one before.
const char* const kCrfKeywords[] = {
    "copyright = ", "file code = ",  "file version = ", "creation date = ", "user id = ", "name = ",
    "number = ",    "description = ", "detection = ",   "isotope = ",        "count date = ", "units = ",
    "units text = ", "num segs = ",  "seg act = ",      "End",
};
enum CrfKeyword : int {
  kCrfVersion = 2,
  kCrfName = 5,
  kCrfDescription = 7,
  kCrfDetection = 8,
  kCrfIsotope = 9,
  kCrfCountDate = 10,
  kCrfUnits = 11,
  kCrfUnitsText = 12,
  kCrfSegmentCount = 13,
  kCrfSegmentValue = 14,
  kCrfEnd = 15,
};
constexpr int kCrfKeywordCount = int(std::size(kCrfKeywords));

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Numbers as the files write them; what does not parse, or does not fit,
// counts as 0.
long crf_long(const char* text) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  return end == text || errno == ERANGE ? 0 : v;
}

float crf_float(const char* text) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  return end == text ? 0.0f : v;
}

int16_t crf_short(const char* text) {
  const long v = crf_long(text);
  return v < INT16_MIN || v > INT16_MAX ? int16_t(0) : int16_t(v);
}

int16_t crf_segment_count(long n) {
  if (n < 0) return 0;
  return int16_t(n > kCdaSegments ? kCdaSegments : n);
}

void crf_read_keywords(FILE* f, CalstripRecord* r) {
  char line[kCrfKeywordLine + 1];
  char rest[kCrfKeywordLine + 1];
  int hint = 0, value = 0;
  while (text_read_line(line, int(sizeof line), f)) {
    if (std::strlen(line) < kCrfShortestKeywordLine) continue;
    const int k = str_match_prefix_list(line, kCrfKeywords, kCrfKeywordCount, hint, rest);
    if (k < 0) continue;
    hint = k + 1;
    switch (k) {
      case kCrfVersion: r->file_version = crf_float(rest); break;
      case kCrfName: str_ncopy(r->name, rest, sizeof r->name); break;
      case kCrfDescription: str_ncopy(r->description, rest, sizeof r->description); break;
      case kCrfDetection: r->detection = crf_short(rest); break;
      case kCrfIsotope: r->isotope = crf_short(rest); break;
      case kCrfCountDate: r->count_date = int32_t(crf_long(rest)); break;
      case kCrfUnits: r->units = crf_short(rest); break;
      case kCrfUnitsText: str_ncopy(r->units_text, rest, sizeof r->units_text); break;
      case kCrfSegmentCount: r->segment_count = crf_segment_count(crf_long(rest)); break;
      case kCrfSegmentValue:
        if (value < r->segment_count) r->values[value++] = crf_float(rest);
        break;
      case kCrfEnd: return;
      default: break;
    }
  }
}

void crf_read_table(FILE* f, CalstripRecord* r) {
  char line[kCrfTableLine + 1];
  bool header = false;
  while (text_read_line(line, int(sizeof line), f)) {
    if (std::strlen(line) < kCrfShortestTableLine || line[0] == kCrfTableMark) continue;
    char* position = nullptr;
    if (!header) {
      header = true;
      const char* words[kCrfHeaderWords] = {};
      int n = 0;
      for (char* w = str_tokenize(line, " \t", &position); w && n < kCrfHeaderWords;
           w = str_tokenize(nullptr, " \t", &position))
        words[n++] = w;
      if (n > 0) str_ncopy(r->name, words[0], sizeof r->name);
      if (n > 1) r->isotope = int16_t(isotope_code(words[1]));
      if (n > 3) {
        const std::string when = std::string(words[2]) + " " + words[3];
        r->count_date = int32_t(tm_parse(when.c_str(), kCrfDateFlags));
      }
      if (n > 4) r->segment_count = crf_segment_count(crf_long(words[4]));
      continue;
    }
    const char* number = str_tokenize(line, " \t", &position);
    const char* value = number ? str_tokenize(nullptr, " \t", &position) : nullptr;
    if (!value) continue;
    const long segment = crf_long(number);
    if (segment >= 1 && segment <= kCdaSegments) r->values[segment - 1] = crf_float(value);
  }
}

}  // namespace

bool calstrip_record_path(const char* name, std::string* path) {
  if (!name) return false;
  const std::size_t n = std::strlen(name);
  // The name comes from a gel record, which any file may carry: it may
  // only name a file of the parameter directory itself.
  if (n == 0 || n > std::size_t(kCalRecordNameChars) || name[0] == '.' || std::strchr(name, '/') ||
      std::strchr(name, '\\'))
    return false;
  if (str_blank(name)) return false;
  if (path) *path = path_join(install_paths().install_prm_dir, std::string(name) + kCalRecordExtension);
  return true;
}

int calstrip_read_record_file(const char* path, CalstripRecord* record) {
  if (!path || !record) return -1;
  FilePtr f(std::fopen(path, "r"));
  if (!f) return -1;
  *record = CalstripRecord{};
  const int first = std::fgetc(f.get());
  if (first == EOF) return 0;
  if (first == kCrfTableMark) {
    // The mark is the first line's; the line itself is a comment.
    char skip[kCrfTableLine + 1];
    text_read_line(skip, int(sizeof skip), f.get());
    crf_read_table(f.get(), record);
  } else {
    std::ungetc(first, f.get());
    crf_read_keywords(f.get(), record);
  }
  return 0;
}
