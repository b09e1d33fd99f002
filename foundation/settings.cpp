#include "foundation/settings.h"

#include <cassert>
#include <cerrno>
#include <cstring>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string_view>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"

namespace {

// One piece of a line: at most SECTION_LINE_MAX bytes, up to and including its line
// feed, with whether it begins a line. The length is counted, not found by
// strlen, so that a NUL byte in a damaged file is one more byte and not the
// end of the piece. The continuation of an over-long line is never taken for
// a header or an entry.
struct piece_reader {
  FILE* file;
  char buffer[CSettingsSection::SECTION_LINE_MAX + 1];
  std::size_t length = 0;
  bool at_line_start = true;  // of the piece in the buffer
  bool next_at_line_start = true;

  bool next() {
    length = 0;
    int c = 0;
    while (length < static_cast<std::size_t>(CSettingsSection::SECTION_LINE_MAX) && (c = std::getc(file)) != EOF) {
      buffer[length++] = static_cast<char>(c);
      if (c == '\n') break;
    }
    buffer[length] = '\0';
    if (length == 0) return false;
    at_line_start = next_at_line_start;
    next_at_line_start = buffer[length - 1] == '\n';
    return true;
  }
  std::string_view text() const { return {buffer, length}; }
  bool ends_line() const { return next_at_line_start; }
  bool begins_section() const { return at_line_start && buffer[0] == '['; }
  bool is_header(const std::string& header) const {
    return begins_section() && text().substr(0, header.size()) == header;
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Entries whose key or value cannot stand in a plain "key = value" line are
// written as "key := value", with backslash escapes in both key and value:
// "\\" is a backslash, "\n" a line feed, "\r" a carriage return and "\xHH"
// the byte of that hexadecimal value (used for a NUL, for a blank or tab in
// the key, for a '[' that begins the key and for a blank or tab that begins
// the value). Plain lines hold no escapes, so a backslash in them (a Windows
// path) stands for itself, as it always has. Readers that know only the plain
// form skip the escaped lines, since their key is not followed by '='.
constexpr std::string_view kPlainSeparator = " = ";
constexpr std::string_view kEscapedSeparator = " := ";

bool is_line_break_or_nul(char c) { return c == '\n' || c == '\r' || c == '\0'; }

bool needs_escapes(const std::string& key, const std::string& value) {
  if (key.empty() || key[0] == '[') return true;
  for (char c : key)
    if (is_blank(c) || is_line_break_or_nul(c)) return true;
  if (!value.empty() && is_blank(value[0])) return true;
  for (char c : value)
    if (is_line_break_or_nul(c)) return true;
  return false;
}

void append_hex_escape(std::string* out, char c) {
  static const char kDigits[] = "0123456789abcdef";
  unsigned char byte = static_cast<unsigned char>(c);
  out->append("\\x");
  out->push_back(kDigits[byte >> 4]);
  out->push_back(kDigits[byte & 15]);
}

std::string escaped(const std::string& text, bool is_key) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\') out.append("\\\\");
    else if (c == '\n') out.append("\\n");
    else if (c == '\r') out.append("\\r");
    else if (c == '\0' || (is_key && is_blank(c)) || (i == 0 && (is_key ? c == '[' : is_blank(c))))
      append_hex_escape(&out, c);
    else out.push_back(c);
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An escape that is not one of ours is kept as it stands.
std::string unescaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 == text.size()) {
      out.push_back(c);
      continue;
    }
    char e = text[i + 1];
    if (e == '\\' || e == 'n' || e == 'r') {
      out.push_back(e == 'n' ? '\n' : e == 'r' ? '\r' : '\\');
      ++i;
    } else if (e == 'x' && i + 3 < text.size() && hex_value(text[i + 2]) >= 0 && hex_value(text[i + 3]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 2]) * 16 + hex_value(text[i + 3])));
      i += 3;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// "key = value" (plain) or "key := value" (escaped): the key is the first run
// of non-blanks, then '=' (or ":=") must follow.
bool parse_entry(std::string_view line, std::string* key, std::string* value) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);  // files written elsewhere with CR LF
  std::size_t p = 0;
  while (p < line.size() && is_blank(line[p])) ++p;
  std::size_t key_start = p;
  while (p < line.size() && !is_blank(line[p])) ++p;
  if (p == key_start) return false;
  std::string_view key_text = line.substr(key_start, p - key_start);
  while (p < line.size() && is_blank(line[p])) ++p;
  bool escapes = false;
  if (p < line.size() && line[p] == '=') {
    ++p;
  } else if (p + 1 < line.size() && line[p] == ':' && line[p + 1] == '=' && p > key_start + key_text.size()) {
    escapes = true;
    p += 2;
  } else {
    return false;
  }
  while (p < line.size() && is_blank(line[p])) ++p;
  std::string_view value_text = line.substr(p);
  if (escapes) {
    *key = unescaped(key_text);
    *value = unescaped(value_text);
  } else {
    key->assign(key_text);
    value->assign(value_text);
  }
  return true;
}

// A short write leaves the stream's error flag set, and the commit of the
// replacement reports it.
void write_text(FILE* out, std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), out);
}

std::string entry_line(const std::string& key, const std::string& value) {
  assert(!key.empty());  // refused when set: no line could hold it
  if (!needs_escapes(key, value)) return key + std::string(kPlainSeparator) + value + "\n";
  return escaped(key, true) + std::string(kEscapedSeparator) + escaped(value, false) + "\n";
}

// The temporary of a save: removed again unless the save got as far as
// putting it in place, whatever ends the save early.
struct replacement {
  file_replace_state state;
  bool finished = false;
  ~replacement() {
    if (!finished) file_replace_abort(&state);
  }
  int commit() {
    finished = true;
    return file_replace_commit(&state);
  }
};

template <typename T>
bool extract(const std::map<std::string, std::string>& map, const std::string& key, T* out) {
  auto it = map.find(key);
  if (it == map.end() || it->second.empty()) return false;
  std::istringstream stream(it->second);
  T value;
  if (!(stream >> value)) return false;
  *out = value;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- CSettingsFile

CSettingsFile::CSettingsFile(const std::string& p) : path(p) {}

CSettingsFile::~CSettingsFile() { mClose(); }

void CSettingsFile::mOpen() {
  mClose();
  std::string system_path = os_path(path.c_str());
  file = std::fopen(system_path.c_str(), "r+");
  if (!file) {
    // Creating must never truncate a file that exists but could not be
    // opened for some other reason.
    file = std::fopen(system_path.c_str(), "w+x");
    if (!file) throw CTLException("Unable to open '" + path + "' for writing.");
    created = true;
  }
}

void CSettingsFile::mClose() {
  if (file) std::fclose(file);
  file = nullptr;
  created = false;
}

// ---------------------------------------------------------------- CSettingsSection

CSettingsSection::CSettingsSection(const std::string& section, const std::string& path)
    : mPath(path), mFile(path), mSection(section) {}

bool CSettingsSection::mLoad() {
  mFile.mOpen();
  mIsFound = false;
  std::string header = "[" + mSection + "]";
  piece_reader reader{mFile.file, {}};
  while (reader.next()) {
    if (reader.is_header(header)) {
      mIsFound = true;
      break;
    }
  }
  if (mIsFound) {
    while (reader.next() && !reader.begins_section()) {
      std::string key, value;
      if (reader.at_line_start && parse_entry(reader.text(), &key, &value)) mMap[key] = value;
    }
  }
  mFile.mClose();
  return mIsFound;
}

void CSettingsSection::mSave() {
  mFile.mOpen();
  replacement temp;
  FILE* out = file_replace_open(&temp.state, mPath.c_str());
  if (!out) {
    mFile.mClose();
    throw CTLException("Unable to open '" + mPath + "' for writing.");
  }
  std::string header = "[" + mSection + "]";
  piece_reader reader{mFile.file, {}};
  bool found = false;
  bool last_ended_line = true;
  while (reader.next()) {
    if (reader.is_header(header)) {
      found = true;
      break;
    }
    write_text(out, reader.text());
    last_ended_line = reader.ends_line();
  }
  // A file whose last line has no line end still gets the section on a line of its own.
  if (!last_ended_line) write_text(out, "\n");
  write_text(out, header + "\n");
  for (const auto& [key, value] : mMap) write_text(out, entry_line(key, value));
  if (found) {
    // The rest of an over-long header line belongs to the header.
    bool in_header = !reader.ends_line();
    bool copying = false;
    while (reader.next()) {
      if (in_header) {
        in_header = !reader.ends_line();
        continue;
      }
      if (!copying && reader.begins_section()) copying = true;
      if (copying) write_text(out, reader.text());
    }
  }
  bool read_failed = std::ferror(mFile.file) != 0;
  mFile.mClose();
  if (read_failed) throw CTLException("Unable to read '" + mPath + "'.");
  if (temp.commit() != 0) throw CTLException("Unable to write '" + mPath + "'.");
  mIsFound = true;
}

void CSettingsSection::mGetString(const std::string& key, std::string& text) const {
  auto it = mMap.find(key);
  if (it != mMap.end()) text = it->second;
}

void CSettingsSection::mGetInt(const std::string& key, int& value, int fallback) const {
  if (!extract(mMap, key, &value)) value = fallback;
}

int CSettingsSection::mGetInt(const std::string& key, int fallback) const {
  int value = fallback;
  mGetInt(key, value, fallback);
  return value;
}

void CSettingsSection::mGetDouble(const std::string& key, double& value, double fallback) const {
  if (!extract(mMap, key, &value)) value = fallback;
}

double CSettingsSection::mGetDouble(const std::string& key, double fallback) const {
  double value = fallback;
  mGetDouble(key, value, fallback);
  return value;
}

bool CSettingsSection::mGetBool(const std::string& key, bool fallback) const {
  int value = 0;
  if (!extract(mMap, key, &value)) return fallback;
  return value != 0;
}

void CSettingsSection::mPut(const std::string& key, std::string text) {
  // Every other key can be written and read back (see entry_line).
  if (key.empty()) throw CTLException("Empty key in the settings section '" + mSection + "'.");
  mMap[key] = std::move(text);
}

void CSettingsSection::mSetString(const std::string& key, const std::string& text) { mPut(key, text); }

void CSettingsSection::mSetInt(const std::string& key, int value) { mPut(key, std::to_string(value)); }

void CSettingsSection::mSetDouble(const std::string& key, double value) {
  // Seventeen significant digits bring back the same double.
  std::ostringstream stream;
  stream << std::setprecision(std::numeric_limits<double>::max_digits10) << value;
  mPut(key, stream.str());
}

void CSettingsSection::mSetBool(const std::string& key, bool value) { mPut(key, value ? "1" : "0"); }
