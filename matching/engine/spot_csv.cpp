/*
 * Turns CSV text into spot lists for the matcher, and the matcher's result back into text. The
 * file reader passes the whole contents to the text parser, which locates the three needed columns
 * in the header and then takes one spot per non-blank line. The first bad line ends the parse with
 * a message. The writing side lists the matcher's pairs or explains from the spot counts why there
 * are none.
 */
#include "matching/engine/spot_csv.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

std::string scsv_trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t' || s[a] == '\r' || s[a] == '"')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t' || s[b - 1] == '\r' || s[b - 1] == '"')) --b;
  return s.substr(a, b - a);
}

// std::getline yields no last field when the line ends in a comma, so it is added by hand: "1,2,"
// gives "1", "2" and an empty field. Quotes do not protect a comma; they are merely trimmed off.
std::vector<std::string> scsv_fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, ',')) out.push_back(scsv_trim(field));
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

bool scsv_number(const std::string& text, float& value) {
  // On an empty text strtod leaves end at the terminator, so the test below would take it for the
  // number 0.
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || !std::isfinite(v)) return false;
  value = static_cast<float>(v);
  // A value such as 1e39 is finite as a double but lies beyond the float range.
  return std::isfinite(value);
}

}  // namespace

bool vessa_parse_spot_csv(const std::string& text, const std::string& source, std::vector<VessaSpotPoint>& spots,
                          std::string& error) {
  spots.clear();
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line)) {
    error = source + ": no header line";
    return false;
  }
  const std::vector<std::string> header = scsv_fields(line);
  const char* names[3] = {"x", "y", "height"};
  size_t column[3];
  for (int k = 0; k < 3; ++k) {
    // The header size stands for "not found". A repeated name takes its last column, since the
    // search does not stop at a hit.
    column[k] = header.size();
    for (size_t i = 0; i < header.size(); ++i)
      if (header[i] == names[k]) column[k] = i;
    if (column[k] == header.size()) {
      error = source + ": the header has no column \"" + names[k] + "\"";
      return false;
    }
  }
  int lineNumber = 1;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (scsv_trim(line).empty()) continue;
    const std::vector<std::string> fields = scsv_fields(line);
    float v[3];
    for (int k = 0; k < 3; ++k) {
      if (column[k] >= fields.size() || !scsv_number(fields[column[k]], v[k])) {
        error = source + ", line " + std::to_string(lineNumber) + ": column \"" + names[k] + "\" holds no number";
        return false;
      }
    }
    VessaSpotPoint s;
    s.x = v[0];
    s.y = v[1];
    s.height = v[2];
    s.id = static_cast<int32_t>(spots.size());
    // Wraps within 0 to 32767: spot 32768 gets number 0 again, while its id goes on counting.
    s.number = static_cast<int16_t>(spots.size() & 0x7fff);
    spots.push_back(s);
  }
  return true;
}

bool vessa_read_spot_csv(const std::string& path, std::vector<VessaSpotPoint>& spots, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return vessa_parse_spot_csv(text.str(), path, spots, error);
}

std::string vessa_pairs_csv(const VessaMatcher& matcher) {
  std::string out = "master,member\n";
  for (int32_t i = 0; i < matcher.mGetMatchCount(); ++i)
    out += std::to_string(matcher.mGetMatchMasterId(i)) + "," + std::to_string(matcher.mGetMatchMemberId(i)) + "\n";
  return out;
}

// Both lists can be too short; the two reasons are then joined by a semicolon.
std::string vessa_no_pairs_reason(const VessaMatcher& matcher, const std::string& masterName,
                                  const std::string& memberName) {
  if (matcher.mGetMatchCount() > 0) return {};
  auto spots = [](int32_t n) { return std::to_string(n) + (n == 1 ? " spot" : " spots"); };
  std::string why;
  if (matcher.masterCount < kVessaMinMasterSpots)
    why = masterName + " has " + spots(matcher.masterCount) + "; matching needs at least " +
          std::to_string(kVessaMinMasterSpots) + " master spots";
  if (matcher.memberCount < kVessaMinMemberSpots)
    why += (why.empty() ? "" : "; ") + memberName + " has " + spots(matcher.memberCount) +
           "; matching needs at least " + std::to_string(kVessaMinMemberSpots) + " member spots";
  if (why.empty()) why = "no pattern of the spots of " + masterName + " was found among those of " + memberName;
  return "no pairs: " + why;
}
