// File names of file items: built from the name and numbers (version and
// exposure qualifiers, the extension, "Backup of " in front of backups), taken
// apart again when read (current qualifiers, and the older naming styles that
// are only read), and the paths made from them. File names and paths are the
// file system's bytes (UTF-8), names are texts of the program (cp1252, with
// escapes for what it lacks); the two turn into each other without loss.
// Declared in workset/file_item.h.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "foundation/file_utils.h"
#include "foundation/text_encoding.h"
#include "foundation/text_utils.h"
#include "workset/items/file_item.h"
#include "workset/items/workset_state.h"

namespace {

// Counts the bytes of the name alone; qualifiers, extension and backup prefix are added on top of
// it.
constexpr std::size_t kNameMax = 1023;
// The parser looks at no more than this many bytes, while m_fileName itself keeps its full length.
constexpr std::size_t kParseMax = 260;
// The eight-and-three names of old: six letters and two digits, or seven
// letters and a digit, before the extension.
constexpr std::size_t kShortNameLength = 12;
constexpr const char* kBackupPrefix = "Backup of ";
constexpr const char* kDataDirPrefix = "_";
constexpr const char* kDataDirSuffix = " Data";

// The cast is needed because bytes of UTF-8 above 127 are negative where char is signed, and
// std::isdigit is undefined for such values.
bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool is_white(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// An empty ending matches every text, so callers that loop over extensions must leave empty ones
// out first.
bool ends_with_nocase(const std::string& text, const char* ending) {
  std::size_t e = std::strlen(ending);
  return text.size() >= e && str_icmp(text.c_str() + (text.size() - e), ending) == 0;
}

// A qualifier of the current style: white space, the letter, one or two
// digits.
struct Qualifier {
  bool present = false;
  // An absent qualifier reads as 1, the number that mBuildFileName normally leaves out, so a name
  // without qualifiers keeps its meaning when built again.
  int number = 1;
  // Index of the white space before the letter, where the name can be cut.
  std::size_t separator = std::string::npos;
};

// Only the last occurrence of the letter, in either case, is tried. In "scan v2 x3" the letter v
// gives number 2 and separator 4; in "a v2 nav" the last v follows a letter, so no version is
// found although " v2" stands earlier.
Qualifier find_qualifier(const std::string& stem, char letter) {
  Qualifier q;
  std::size_t lower = stem.rfind(letter);
  std::size_t upper = stem.rfind(char(std::toupper(static_cast<unsigned char>(letter))));
  // npos is the largest value of its type, so std::max may only be used once both positions are
  // known to be real.
  std::size_t at = lower == std::string::npos ? upper
                   : upper == std::string::npos ? lower
                                                : std::max(lower, upper);
  if (at == std::string::npos || at == 0 || !is_white(stem[at - 1])) return q;
  std::size_t digits = 0;
  while (at + 1 + digits < stem.size() && is_digit(stem[at + 1 + digits])) ++digits;
  // The limit of two digits also keeps std::stoi within range and the result within int16_t.
  if (digits < 1 || digits > 2) return q;
  q.present = true;
  q.number = std::stoi(stem.substr(at + 1, digits));
  q.separator = at - 1;
  return q;
}

// The endings, before a three-letter extension, that mark the older names:
// "_v<d>x<d>", "s<d>x<d>", "_v<d>" and "s<d>".
bool has_older_ending(const std::string& file) {
  // The dot must stand exactly fourth from the end; shorter and longer extensions never count as
  // an older name.
  if (file.size() < 4 || file[file.size() - 4] != '.') return false;
  std::string s = file.substr(0, file.size() - 4);
  auto at = [&s](std::size_t back) { return s[s.size() - back]; };
  auto fits = [&](const char* pattern) {
    std::size_t n = std::strlen(pattern);
    if (s.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
      // The pattern runs from left to right while at() counts from the end: for "_vd", i = 0 reads
      // the third character from the end.
      char want = pattern[i], got = at(n - i);
      if (want == 'd' ? !is_digit(got) : got != want) return false;
    }
    return true;
  };
  return fits("_vdxd") || fits("sdxd") || fits("_vd") || fits("sd");
}

// Up to two tokens of the older names: digits led by s or v (or nothing)
// for the version, by c or x for the exposure.
int read_tokens(const std::string& text, std::size_t pos, int* version, int* exposure,
                bool* version_seen = nullptr) {
  // Reading stops at the first place without digits, and text behind the tokens is ignored. "v2x3"
  // sets version 2 and exposure 3; a number that is not found leaves its output as the caller set
  // it.
  int tokens = 0;
  while (tokens < 2 && pos < text.size()) {
    char lead = char(std::tolower(static_cast<unsigned char>(text[pos])));
    bool is_exposure = lead == 'c' || lead == 'x';
    bool lettered = is_exposure || lead == 's' || lead == 'v';
    std::size_t start = pos + (lettered ? 1 : 0);
    std::size_t end = start;
    while (end < text.size() && is_digit(text[end])) ++end;
    if (end == start) break;
    // Four digits at most are converted, which keeps std::stoi from overflowing and the number
    // within int16_t. The rest are still skipped through end, so "v12345" reads as 1234.
    int number = std::stoi(text.substr(start, std::min<std::size_t>(end - start, 4)));
    if (is_exposure) {
      *exposure = number;
    } else {
      *version = number;
      if (version_seen) *version_seen = true;
    }
    ++tokens;
    pos = end;
  }
  return tokens;
}

// Cuts at the last dot however long the ending is, unlike mParseFileName, which weighs the length
// first.
std::string without_extension(const std::string& file) {
  std::size_t dot = file.rfind('.');
  return dot == std::string::npos ? file : file.substr(0, dot);
}

}  // namespace

// The settings are shared by all items and act on names built afterwards; names already built are
// not touched here.
void ws_set_file_name_settings(bool version_always, bool exposure_always) {
  ws_state().version_always = version_always;
  ws_state().exposure_always = exposure_always;
}

bool WsFileItem::mVersionInFileName(bool force) const {
  // The mark is set when the file name read had the qualifier, so a file named with " v1" keeps it
  // although 1 is normally left out.
  if (m_versionMark) return true;
  return mHasTypeFlag(TF_VERSION) && (m_version != 1 || ws_state().version_always || force);
}

bool WsFileItem::mExposureInFileName(bool force) const {
  if (m_exposureMark) return true;
  return mHasTypeFlag(TF_EXPOSURE) && (m_exposure != 1 || ws_state().exposure_always || force);
}

// Follows the same rules as the file name without force: version 2 and exposure 3 give "v2 x3",
// and the text is empty when neither number would be shown.
std::string WsFileItem::mGetNumbersText() const {
  std::string text;
  if (mVersionInFileName(false)) text = "v" + std::to_string(m_version);
  if (mExposureInFileName(false)) {
    if (!text.empty()) text += " ";
    text += "x" + std::to_string(m_exposure);
  }
  return text;
}

void WsFileItem::mBuildFileName(bool force) {
  // The name is a text of the program, the file name the file system's:
  // the conversion gives back exactly the name the file had.
  std::string name = text_to_utf8(mName()).substr(0, kNameMax);
  // The qualifiers stand behind the name, each after a blank, because find_qualifier accepts a
  // letter only after white space.
  if (mChannelInFileName(force)) name += " c" + std::to_string(m_channel);
  if (mVersionInFileName(force)) name += " v" + std::to_string(m_version);
  if (mExposureInFileName(force)) name += " x" + std::to_string(m_exposure);
  bool original = (m_flags & WS_USE_ORIG) && m_origType != 0;
  int32_t type = original ? m_origType : m_type;
  int16_t subtype = original ? m_origSubtype : m_subtype;
  // The ranges are checked before the extension table is asked; a type or subtype outside them
  // gives a file name without extension.
  if (type >= 0 && type < WS_KIND_COUNT && subtype >= 0 && subtype < ws_type_subtype_count(type))
    if (const char* ext = ws_type_extension(type, subtype); ext && *ext) name += ext;
  if (m_flags & WS_BACKUP) name = kBackupPrefix + name;
  m_fileName = name;
}

// Works on a copy, so m_fileName stays as it was given. "scan v2 x3.abc" loses its extension, is
// cut at the smaller separator, 4, and yields the name "scan", version 2 and exposure 3.
void WsFileItem::mParseFileName() {
  std::string copy = m_fileName.substr(0, kParseMax);
  std::string stem = copy;
  std::size_t dot = copy.rfind('.');
  if (dot != std::string::npos) {
    std::size_t length = copy.size() - dot;
    // The length includes the dot, so two to four characters count as an extension. In "gel 1.5"
    // the ending has length 2 and stays in the name.
    if (length >= 3 && length <= 5) stem = copy.substr(0, dot);
  }
  Qualifier c = find_qualifier(stem, 'c');
  Qualifier v = find_qualifier(stem, 'v');
  Qualifier x = find_qualifier(stem, 'x');
  std::size_t end = stem.size();
  if (v.present) end = std::min(end, v.separator);
  if (x.present) end = std::min(end, x.separator);
  std::string name = stem.substr(0, end);
  while (!name.empty() && is_white(name.back())) name.pop_back();
  mAssignName(utf8_to_text(name));
  m_channel = int16_t(c.number);
  m_version = int16_t(v.number);
  m_exposure = int16_t(x.number);
  // The marks record what the file name really contained, apart from the numbers; mBuildFileName
  // relies on them to write a qualifier of 1 again.
  m_channelMark = c.present;
  m_versionMark = v.present;
  m_exposureMark = x.present;
  uint16_t tf = mTypeFlags();
  // The older styles are tried only when a qualifier that the type uses is missing, so a complete
  // current name is never read in the older way.
  bool missing = ((tf & TF_VERSION) && !v.present) || ((tf & TF_EXPOSURE) && !x.present);
  if (missing && copy.size() > 1 && has_older_ending(copy)) mParseOlderName(copy);
  mRebuildDisplayName();
}

// The first style that fits wins, so the order of the tests matters. Numbers not found stay 1, and
// the marks are left alone: an older number is not recorded as a current qualifier.
void WsFileItem::mParseOlderName(const std::string& file) {
  int version = 1, exposure = 1;
  std::string name;
  if (ws_is_experiment_name(file)) {
    name = file.substr(0, file.find('.'));
  } else if (!mHasTypeFlag(TF_VERSION)) {
    name = without_extension(file);
  } else {
    std::string stem = without_extension(file);
    std::size_t n = stem.size();
    std::size_t underscore = stem.rfind('_');
    // "gel-23" gives the name "gel", version 2 and exposure 3. This must come before the test for
    // a single digit after the hyphen.
    if (n >= 3 && stem[n - 3] == '-' && is_digit(stem[n - 2]) && is_digit(stem[n - 1])) {
      version = stem[n - 2] - '0';
      exposure = stem[n - 1] - '0';
      name = stem.substr(0, n - 3);
    } else if (n >= 2 && stem[n - 2] == '-' && is_digit(stem[n - 1])) {
      version = stem[n - 1] - '0';
      name = stem.substr(0, n - 2);
    } else if (underscore != std::string::npos) {
      // "scan_v2x3" is read from behind the underscore and leaves "scan"; if no token follows, the
      // underscore belongs to the name.
      if (read_tokens(stem, underscore + 1, &version, &exposure) > 0) name = stem.substr(0, underscore);
      else name = stem;
    } else if (file.size() == kShortNameLength && is_digit(file[6]) && is_digit(file[7])) {
      // The length counts dot and extension: "abcdef23.abc" gives "abcdef", version 2 and exposure
      // 3.
      name = file.substr(0, 6);
      version = file[6] - '0';
      exposure = file[7] - '0';
    } else if (file.size() == kShortNameLength && is_digit(file[7])) {
      name = file.substr(0, 7);
      version = file[7] - '0';
    } else if (stem.size() < file.size() && !stem.empty() && is_digit(stem[0])) {
      // A name of leading digits ends where the digits do: "12s3.abc" gives the name "12" and
      // version 3.
      std::size_t lead = 0;
      while (lead < stem.size() && is_digit(stem[lead])) ++lead;
      bool version_seen = false;
      read_tokens(stem, lead, &version, &exposure, &version_seen);
      if (version_seen) {
        name = stem.substr(0, lead);
      } else {
        name = stem;
        // read_tokens may have set the exposure already; without a version the whole stem is the
        // name, so both numbers go back to 1.
        version = exposure = 1;
      }
    } else {
      name = stem;
    }
  }
  mAssignName(utf8_to_text(name));
  m_version = int16_t(version);
  m_exposure = int16_t(exposure);
}

std::string WsFileItem::mGetFullPath() const {
  if (m_fileName.empty()) return {};
  if (m_directory.empty()) return m_fileName;
  return path_join(m_directory, m_fileName);
}

void WsFileItem::mCopyFullPath(char* buffer, std::size_t size) const {
  if (!buffer || !size) return;
  str_ncopy(buffer, mGetFullPath().c_str(), size);
}

// Name and directory fall back separately, so an original name can be joined with the current
// directory.
std::string WsFileItem::mGetSourcePath() const {
  const std::string& name = m_origFileName.empty() ? m_fileName : m_origFileName;
  if (name.empty()) return {};
  const std::string& dir = m_origDirectory.empty() ? m_directory : m_origDirectory;
  return dir.empty() ? name : path_join(dir, name);
}

// No size is passed, so the buffer must have room for PATH_BUFFER_SIZE characters.
void WsFileItem::mCopySourcePath(char* buffer) const {
  if (buffer) str_ncopy(buffer, mGetSourcePath().c_str(), PATH_BUFFER_SIZE);
}

// Name, numbers and marks follow from the new file name; nothing is renamed on disk.
void WsFileItem::mSetFileName(const std::string& name) {
  m_fileName = name;
  mParseFileName();
}

// The type found here supplies the extension in mBuildFileName while WS_USE_ORIG is set. The
// item's own name and numbers stay.
void WsFileItem::mSetOriginalFileName(const std::string& name) {
  m_origFileName = name;
  WsTypePair kind = ws_type_from_file_name(name);
  m_origType = kind.type;
  m_origSubtype = kind.subtype;
}

bool WsFileItem::mIsExperimentPart() const {
  if (m_type == WS_KIND_GAUSSIAN &&
      (m_subtype == WS_GAUSSIAN_EXPERIMENT ||
       ends_with_nocase(m_fileName, ws_type_extension(WS_KIND_GAUSSIAN, WS_GAUSSIAN_EXPERIMENT))))
    return true;
  if (m_type == WS_KIND_FILTERED &&
      (m_subtype == WS_FILTERED_EXPERIMENT ||
       ends_with_nocase(m_fileName, ws_type_extension(WS_KIND_FILTERED, WS_FILTERED_EXPERIMENT))))
    return true;
  if (m_directory.empty()) return false;
  // Trailing separators would leave the last part of the path empty. One character is kept, so a
  // root stays a root.
  std::string dir = m_directory;
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::string parent, last;
  path_split_std(dir, parent, last);
  // The experiment's data directory is "_<experiment name> Data" beside
  // the experiment file; names compare exactly.
  std::size_t pre = std::strlen(kDataDirPrefix), post = std::strlen(kDataDirSuffix);
  // Prefix and suffix take 6 characters, so a longer name leaves at least one for the experiment
  // and keeps the subtraction below from wrapping. "_gel Data" gives "gel".
  if (last.size() <= 6 || last.compare(0, pre, kDataDirPrefix) != 0 ||
      last.compare(last.size() - post, post, kDataDirSuffix) != 0)
    return false;
  std::string experiment = last.substr(pre, last.size() - pre - post);
  std::string beside = path_join(parent, experiment);
  return file_exists(beside.c_str()) ||
         file_exists((beside + ws_type_extension(WS_KIND_EXPERIMENT, 0)).c_str());
}

// Types are tried in rising order and the first with a fitting extension wins; names of up to four
// characters are generic files without a search.
WsTypePair ws_type_from_file_name(const std::string& name) {
  if (name.empty()) return {WS_KIND_NONE, 0};
  if (name.size() <= 4) return {WS_KIND_GENERIC_FILE, 0};
  for (int32_t type = 1; type < WS_KIND_COUNT; ++type) {
    bool first_matches = false;
    for (int16_t sub = 0; sub < ws_type_subtype_count(type); ++sub) {
      const char* ext = ws_type_extension(type, sub);
      // The extension must be shorter than the name, so that something stands in front of it.
      if (!ext || !*ext || std::strlen(ext) >= name.size() || !ends_with_nocase(name, ext)) continue;
      if (sub > 0) return {type, sub};
      // Subtype 0 is held back until the others of the type have been tried, so a more special
      // subtype wins when both endings fit.
      first_matches = true;
    }
    if (first_matches) return {type, 0};
  }
  return {WS_KIND_GENERIC_FILE, 0};
}

bool ws_is_experiment_name(const std::string& name) {
  // The bare form needs an m in front, no dot, and seven to nine characters in all; the forms with
  // an extension need at least one character before it.
  if (!name.empty() && (name[0] == 'm' || name[0] == 'M') && name.find('.') == std::string::npos &&
      name.size() >= 7 && name.size() <= 9)
    return true;
  if (name.size() > 3 && ends_with_nocase(name, ".ms")) return true;
  return name.size() > 4 && ends_with_nocase(name, ".hms");
}
