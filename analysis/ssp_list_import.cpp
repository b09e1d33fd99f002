// The import of an arbitrary set from a text file of SSP numbers, one a
// line.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/operand_sets.h"
#include "detection/gel_spots.h"
#include "detection/gel_spots_numbers.h"
#include "experiment/match_set.h"
#include "foundation/file_utils.h"
#include "foundation/text_files.h"
#include "panels/alert_panel.h"
#include "window/dialogs/file_dialogs.h"

namespace {

inline constexpr const char* kImportTitle = "Select file to import";
inline constexpr const char* kOpenFailedText = "Unable to open import file.";
inline constexpr const char* kImportFailedText = "Unable to import this file.";
inline constexpr const char* kInvalidEntriesText = "Invailid SSP entries found:\n";
inline constexpr const char* kMoreEntriesText = "...\n";
// Invalid lines the failure lists before "...".
constexpr std::size_t kListedInvalidLines = 12;
// The short forms: up to three digits are widened, four and five are read
// as typed numbers, more are never a number.
constexpr int kSspWidenedDigits = 3;
constexpr int kSspMostDigits = 5;

// The cast matters for bytes above 127: where char is signed they would be negative, which
// std::isdigit does not accept.
bool isDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The line without its line end.
std::string lineText(const std::string& line) {
  // At most one '\n' and then one '\r' come off, so "1203\r\n" and "1203" give the same text, also
  // for a last line without a line end.
  std::size_t end = line.size();
  if (end && line[end - 1] == '\n') --end;
  if (end && line[end - 1] == '\r') --end;
  return line.substr(0, end);
}

}  // namespace

// Measures only the first run of digits, but hands the whole text to ssp_parse. The number typed
// in full wins; the widening is tried only when that parse fails and the run has one to three
// digits. No digits or six and more give kSspUnreadable without a parse.
int32_t aset_ssp_of_line(const std::string& line) {
  const std::string text = lineText(line);
  const auto first = std::find_if(text.begin(), text.end(), isDigit);
  const auto last = std::find_if_not(first, text.end(), isDigit);
  const int digits = int(last - first);
  if (digits == 0 || digits > kSspMostDigits) return kSspUnreadable;
  const int32_t typed = ssp_parse(text.c_str());
  if (typed != kSspUnreadable || digits > kSspWidenedDigits) return typed;
  int32_t value = 0;
  // At most three digits get here, so the value stays within 999: "042" becomes 42 before
  // ssp_expand.
  for (auto c = first; c != last; ++c) value = value * 10 + (*c - '0');
  return ssp_expand(value);
}

// Three results must be told apart: opened false for an unreadable file, a refusal text for one
// that opened but was not accepted, otherwise spots and invalidLines. Without an index every
// non-empty line counts as invalid.
SspListRead aset_read_ssp_list(const std::string& path, const SspIndex* index) {
  SspListRead read;
  const TextFileRead file = text_file_read(path);
  if (file.status == TextFileRead::kUnreadable) return read;
  read.opened = true;
  if (file.status != TextFileRead::kRead) {
    read.refusal = text_file_problem(file);
    return read;
  }
  const std::string& bytes = file.text;
  // One flag for each master spot index, grown on demand. Duplicates collapse and the result is
  // ascending: lines that find spots 7, 2 and 7 leave eight flags and the spots 2, 7.
  std::vector<bool> marked;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t newline = bytes.find('\n', at);
    const std::size_t end = newline == std::string::npos ? bytes.size() : newline + 1;
    const std::string line = bytes.substr(at, end - at);
    at = end;
    // Empty lines (either line end) are no entries.
    const std::string text = lineText(line);
    // A line of blanks is not empty and ends up among the invalid ones.
    if (text.empty() || line.front() == '\r') continue;
    if (text.size() > kSspListLineChars) {
      // The text is cut but its line end is put back, because the failure message relies on it to
      // separate the entries.
      read.invalidLines.push_back(text.substr(0, kSspListLineChars) + line.substr(text.size()));
      continue;
    }
    const int32_t ssp = aset_ssp_of_line(line);
    const int spot = ssp_is_number(ssp) && index ? index->mFind(ssp) : -1;
    if (spot < 0) {
      read.invalidLines.push_back(line);
      continue;
    }
    if (std::size_t(spot) >= marked.size()) marked.resize(std::size_t(spot) + 1, false);
    marked[std::size_t(spot)] = true;
  }
  for (std::size_t i = 0; i < marked.size(); ++i)
    if (marked[i]) read.spots.push_back(int32_t(i));
  return read;
}

// A set without master spots is turned away before the dialog opens, and a cancelled dialog
// returns false without a message. Only the first chosen file is imported.
bool ArbitraryAnalysisSet::mImportSspList(const PlacementDesc* placement) {
  MatchSet* mset = mGetMatchSet();
  if (!mset || !mset->mGetGelSpots(0)) return false;
  FileFilterList filters;
  std::unique_ptr<OpenRequestList> chosen(skel_open_file_dialog(kImportTitle, &filters, OFD_MUST_EXIST));
  if (!chosen || chosen->status || chosen->requests.empty()) return false;
  const OpenRequest& request = chosen->requests.front();
  const std::string path =
      path_join(request.directory.empty() ? chosen->directory : request.directory, request.file_name);
  return mImportSspFile(path, request.file_name, placement);
}

// All checks come before the first change, so one invalid line refuses the whole file and leaves
// the set's spots as they were.
bool ArbitraryAnalysisSet::mImportSspFile(const std::string& path, const std::string& chosenName,
                                          const PlacementDesc* placement) {
  MatchSet* mset = mGetMatchSet();
  GelSpots* master = mset ? mset->mGetGelSpots(0) : nullptr;
  if (!master) return false;
  const std::unique_ptr<SspIndex> index = master->mMakeSspIndex();
  const SspListRead read = aset_read_ssp_list(path, index.get());
  if (!read.opened) {
    alert_message(kOpenFailedText, path.c_str(), placement);
    return false;
  }
  if (!read.refusal.empty()) {
    alert_message(kImportFailedText, read.refusal.c_str(), placement);
    return false;
  }
  if (!read.invalidLines.empty()) {
    std::string detail = kInvalidEntriesText;
    for (std::size_t i = 0; i < read.invalidLines.size() && i < kListedInvalidLines; ++i)
      detail += "- " + read.invalidLines[i];
    // With 13 invalid lines, 12 are listed and "..." stands for the last.
    if (read.invalidLines.size() > kListedInvalidLines) detail += kMoreEntriesText;
    alert_message(kImportFailedText, detail.c_str(), placement);
    return false;
  }
  mEnsureSpotList();
  // The import replaces the set's spots; a file with only empty lines leaves none and still
  // returns true.
  mClearSpots();
  for (int32_t spot : read.spots) mAddSpot(spot);
  char text[64];
  std::snprintf(text, sizeof text, "Imported %d spot%s", int(read.spots.size()), read.spots.size() == 1 ? "" : "s");
  alert_info(text, nullptr, placement);
  // A description the set already has is kept.
  if (mGetDescription().empty()) mSetDescription("Imported '" + chosenName + "'");
  return true;
}
