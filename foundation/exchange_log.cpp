/*
 * Chooses the folders for logs and state, writes exchanged documents into new private files there,
 * and masks passwords in them. log_location turns a configured folder into a usable one, and
 * exchange_log_write puts a text into a file opened by exchange_file_create. Masking is a separate
 * step that the writer does not perform, so callers must mask a text before handing it over.
 */
#include "foundation/exchange_log.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/exceptions.h"
#include "foundation/file_strings.h"
#include "foundation/file_utils.h"
#include "foundation/xml_document.h"

const char* const kMaskedSecret = "********";

namespace {

// A variable that is set but empty counts as unset, so the fallbacks below apply to it as well.
std::string envText(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : "";
}

bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == ':' || c == '.';
}

}  // namespace

std::string user_log_directory() {
  std::string dir = envText("GELVARA_LOG_DIR");
  return dir.empty() ? user_state_directory() : dir;
}

std::string user_state_directory() {
  std::string state = envText("XDG_STATE_HOME");
  if (!state.empty()) return state + "/gelvara";
  std::string home = envText("HOME");
  return (home.empty() ? std::string("/tmp") : home) + "/.local/state/gelvara";
}

// Maps a configured folder to a real one: "C:\tmp\scans" becomes "scans" under the log directory,
// "/var/x" is kept, and an empty text gives the log directory itself.
std::string log_location(const std::string& directory) {
  std::string d = directory;
  for (char& c : d)
    if (c == '\\') c = '/';
  // The check of the seventh character keeps a name like "c:/tmpfiles" from being taken for the
  // old folder.
  bool oldTmp = d.size() >= 6 && strncasecmp(d.c_str(), "c:/tmp", 6) == 0 && (d.size() == 6 || d[6] == '/');
  if (oldTmp) {
    d.erase(0, 6);
    while (!d.empty() && d.front() == '/') d.erase(0, 1);
  } else if (!d.empty() && d.front() == '/') {
    return d;
  }
  std::string base = user_log_directory();
  return d.empty() ? base : base + "/" + d;
}

// Returns a null handle on failure instead of throwing a CTLException. path receives the last name
// tried, so it may be filled in even when no file was opened.
ExchangeFile exchange_file_create(const std::string& directory, const std::string& base,
                                  const std::string& extension, std::string* path) {
  try {
    if (!file_is_directory(directory.c_str())) {
      // Exchanged documents are the user's business alone, and so is every
      // folder made on the way to them (~/.local/state among them).
      dir_create_path_std(directory, true);
    }
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = file_versioned_name(directory, base, extension, false);
      if (path) *path = name;
      // Exclusive creation: two writers within one millisecond never share a file.
      int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        // Only a name already taken is worth another try; other errors would recur, so they end
        // the loop.
        if (errno == EEXIST) continue;
        break;
      }
      ExchangeFile f(::fdopen(fd, "w"), std::fclose);
      // Without a stream nothing owns the descriptor, so it is closed by hand.
      if (!f) ::close(fd);
      return f;
    }
  } catch (const CTLException&) {
  }
  return ExchangeFile(nullptr, std::fclose);
}

// Logging is best effort: if no file can be created the text is dropped without a report.
void exchange_log_write(const std::string& directory, const std::string& base, const std::string& text) {
  ExchangeFile f = exchange_file_create(directory, base, "txt", nullptr);
  if (f) std::fwrite(text.data(), 1, text.size(), f.get());
}

std::string mask_credentials(const std::string& text) {
  std::string out = text;
  // "Authorization: <scheme> <credentials>" up to the end of its line.
  for (std::size_t at = 0; (at = out.find("Authorization:", at)) != std::string::npos;) {
    // 14 is the length of "Authorization:". The scheme stays readable, so "Authorization: Basic
    // abc" becomes "Authorization: Basic ********".
    std::size_t start = at + 14;
    while (start < out.size() && out[start] == ' ') ++start;
    while (start < out.size() && out[start] != ' ' && out[start] != '\r' && out[start] != '\n') ++start;
    while (start < out.size() && out[start] == ' ') ++start;
    std::size_t end = out.find_first_of("\r\n", start);
    if (end == std::string::npos) end = out.size();
    if (end > start) out.replace(start, end - start, kMaskedSecret);
    at = start;
  }
  // password="...", password='...' and password=&quot;...&quot;, in any case.
  for (std::size_t at = 0; at + 8 <= out.size(); ++at) {
    if (strncasecmp(out.c_str() + at, "password", 8) != 0) continue;
    // A name that merely ends in the word, such as "old_password", is a different attribute and is
    // left alone.
    if (at > 0 && isNameChar(out[at - 1])) continue;
    std::size_t p = at + 8;
    while (p < out.size() && out[p] == ' ') ++p;
    if (p >= out.size() || out[p] != '=') continue;
    ++p;
    while (p < out.size() && out[p] == ' ') ++p;
    // A string rather than a character, because an escaped quote takes six. The same form must
    // close the value, so a plain quote inside an escaped pair does not end it.
    std::string quote;
    if (out.compare(p, 6, "&quot;") == 0) quote = "&quot;";
    else if (out.compare(p, 6, "&apos;") == 0) quote = "&apos;";
    else if (p < out.size() && (out[p] == '"' || out[p] == '\'')) quote = std::string(1, out[p]);
    if (quote.empty()) continue;
    std::size_t start = p + quote.size();
    std::size_t end = out.find(quote, start);
    // A value cut off before its closing quote is masked to the end of the text.
    if (end == std::string::npos) end = out.size();
    out.replace(start, end - start, kMaskedSecret);
    // Resumes inside the mask, which does not contain the searched word, so the value is not
    // matched again.
    at = start;
  }
  return out;
}

// Works on the nodes themselves rather than on a text; a null element is accepted and does
// nothing.
void mask_password_attributes(XMLDocNode* element) {
  if (!element) return;
  element->mForEachElement([](XMLDocNode& e) { e.mReplaceAttributeValues("password", kMaskedSecret); });
}
