#include "foundation/settings.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"

namespace {

// One piece of a line as fgets gives it, with whether it begins a line: the
// continuation of an over-long line is never taken for a header or an entry.
struct piece_reader {
  FILE* file;
  char buffer[CSettingsSection::LINE_MAX + 1];
  bool at_line_start = true;  // of the piece in the buffer
  bool next_at_line_start = true;

  bool next() {
    if (!std::fgets(buffer, sizeof buffer, file)) return false;
    at_line_start = next_at_line_start;
    std::size_t n = std::strlen(buffer);
    next_at_line_start = n > 0 && buffer[n - 1] == '\n';
    return true;
  }
  bool ends_line() const { return next_at_line_start; }
  bool begins_section() const { return at_line_start && buffer[0] == '['; }
  bool is_header(const std::string& header) const {
    return begins_section() && std::strncmp(buffer, header.c_str(), header.size()) == 0;
  }
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// "key = value": the key is the first run of non-blanks, then '=' must follow.
bool parse_entry(const char* line, std::string* key, std::string* value) {
  const char* p = line;
  while (is_blank(*p)) ++p;
  const char* key_start = p;
  while (*p && !is_blank(*p) && *p != '\n' && *p != '\r') ++p;
  if (p == key_start) return false;
  key->assign(key_start, static_cast<std::size_t>(p - key_start));
  while (is_blank(*p)) ++p;
  if (*p != '=') return false;
  ++p;
  while (is_blank(*p)) ++p;
  std::size_t n = std::strlen(p);
  if (n > 0 && p[n - 1] == '\n') --n;
  if (n > 0 && p[n - 1] == '\r') --n;  // files written elsewhere with CR LF
  value->assign(p, n);
  return true;
}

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
      if (reader.at_line_start && parse_entry(reader.buffer, &key, &value)) mMap[key] = value;
    }
  }
  mFile.mClose();
  return mIsFound;
}

void CSettingsSection::mSave() {
  mFile.mOpen();
  file_replace_state state;
  FILE* out = file_replace_open(&state, mPath.c_str());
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
    std::fputs(reader.buffer, out);
    last_ended_line = reader.ends_line();
  }
  // A file whose last line has no line end still gets the section on a line of its own.
  if (!last_ended_line) std::fputc('\n', out);
  std::fprintf(out, "%s\n", header.c_str());
  for (const auto& [key, value] : mMap) std::fprintf(out, "%s = %s\n", key.c_str(), value.c_str());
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
      if (copying) std::fputs(reader.buffer, out);
    }
  }
  bool read_failed = std::ferror(mFile.file) != 0;
  mFile.mClose();
  if (read_failed) {
    file_replace_abort(&state);
    throw CTLException("Unable to read '" + mPath + "'.");
  }
  if (file_replace_commit(&state) != 0) throw CTLException("Unable to write '" + mPath + "'.");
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

void CSettingsSection::mSetString(const std::string& key, const std::string& text) { mMap[key] = text; }

void CSettingsSection::mSetInt(const std::string& key, int value) { mMap[key] = std::to_string(value); }

void CSettingsSection::mSetDouble(const std::string& key, double value) {
  std::ostringstream stream;
  stream << value;
  mMap[key] = stream.str();
}

void CSettingsSection::mSetBool(const std::string& key, bool value) { mMap[key] = value ? "1" : "0"; }
