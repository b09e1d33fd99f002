/*
 * Opens files and addresses with the desktop's programs and makes private temporary folders.
 * ExternalViewer goes from a file extension to a MIME type, from there to a desktop entry and its
 * Exec line, and splits that line into words which are started directly, without a shell. The
 * lookup must have succeeded before mLaunch, which uses only the stored Exec line. Programs
 * started through viewer_spawn share one list of process ids, which later starts clear of finished
 * ones and viewer_wait_children waits for. Documents and web addresses go to the desktop's opener,
 * except for a document that is itself a program.
 */
#include "reports/external_viewer.h"

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "platform/dialogs.h"
#include "shell/help_engine.h"

extern char** environ;

namespace {

// What the launcher keeps between uses: the programs it started and has not
// collected yet.
struct ViewerState {
  std::vector<pid_t> children;
  void reset() { *this = ViewerState(); }
};
ViewerState& state() {
  static ViewerState s;
  return s;
}

constexpr size_t kExtensionChars = 31;
constexpr size_t kMaxQueryOutput = 4096;
constexpr const char* kMimeTool = "xdg-mime";

// The types the program itself writes, so that they need no database.
struct MimeRow {
  // Written without the dot and compared without regard to case.
  const char* extension;
  const char* type;
};
constexpr MimeRow kMimeTypes[] = {
    {"txt", "text/plain"},        {"csv", "text/csv"},
    {"xml", "application/xml"},   {"htm", "text/html"},
    {"html", "text/html"},        {"pdf", "application/pdf"},
    {"ps", "application/postscript"}, {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},       {"tif", "image/tiff"},
    {"tiff", "image/tiff"},       {"png", "image/png"},
    {"xls", "application/vnd.ms-excel"}, {"doc", "application/msword"},
};

// Removes one dot at most: ".txt" becomes "txt", "..txt" becomes ".txt".
std::string strip_dot(const std::string& extension) {
  return !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
}

// A variable that is set but empty counts as unset.
std::string env_or(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

// The XDG data folders, the user's first.
std::vector<std::string> data_dirs() {
  // The order decides which entry wins, because both searches over these folders stop at the first
  // match.
  std::vector<std::string> dirs;
  const char* home_data = std::getenv("XDG_DATA_HOME");
  if (home_data && *home_data)
    dirs.push_back(home_data);
  else if (const char* home = std::getenv("HOME"); home && *home)
    dirs.push_back(std::string(home) + "/.local/share");
  // An empty part, as in "/a::/b", is skipped; it would otherwise turn into a path starting at the
  // root folder.
  std::stringstream list(env_or("XDG_DATA_DIRS", "/usr/local/share:/usr/share"));
  for (std::string dir; std::getline(list, dir, ':');)
    if (!dir.empty()) dirs.push_back(dir);
  return dirs;
}

void collect_children() {
  auto& children = state().children;
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](pid_t pid) {
                                  int status = 0;
                                  // waitpid answers 0 only while the child still runs. A process
                                  // id means it has just been collected and -1 that there is
                                  // nothing to wait for; both take the entry off the list.
                                  return waitpid(pid, &status, WNOHANG) != 0;
                                }),
                 children.end());
}

// Releases the actions on every way out of query_program. Copying is deleted because two
// destructors would then destroy the same actions.
struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// Closes the descriptor at the end of the scope, or earlier through close(), which sets -1 so that
// the destructor does not close the number again.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The result points into the strings of words, so these must stay alive and unchanged until the
// program is started. The null pointer at the end marks the end of the arguments for the spawn
// call.
std::vector<char*> argv_of(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// Runs a program to its end and answers what it wrote (its first line);
// false when it could not start or failed.
bool query_program(std::vector<std::string> words, std::string* output) {
  int pipe_fds[2];
  // Close-on-exec keeps the two original ends out of the started program. The copy that dup2 makes
  // on its standard output does not carry the flag and stays open.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return false;
  Fd read_end{pipe_fds[0]}, write_end{pipe_fds[1]};
  SpawnActions a;
  posix_spawn_file_actions_adddup2(&a.actions, write_end.fd, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&a.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv = argv_of(words);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &a.actions, nullptr, argv.data(), environ) != 0) return false;
  // As long as this process held a write end, the read loop below would never see the end of the
  // output.
  write_end.close();
  std::string text;
  char buffer[512];
  for (;;) {
    ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Output beyond the limit is still read but dropped, so that the program does not block on a
    // full pipe. The check precedes the append, so the text can pass the limit by less than one
    // buffer.
    if (text.size() < kMaxQueryOutput) text.append(buffer, size_t(n));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Ending by a signal counts as failure too. Some systems report a program that could not be
  // executed here, as exit status 127, rather than from the spawn call.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // Without a line break find gives npos and the whole text stays. An empty answer is still a
  // success; the caller has to tell the two apart.
  text = text.substr(0, text.find('\n'));
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  *output = text;
  return true;
}

// The Exec line of a desktop entry's main group, or empty.
std::string desktop_exec(const std::string& path) {
  std::ifstream in(path);
  // Further groups of a desktop entry can have Exec lines of their own, so lines count only while
  // the main group is open.
  bool main_group = false;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] == '[') {
      main_group = line.rfind("[Desktop Entry]", 0) == 0;
      continue;
    }
    if (main_group && line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return {};
}

// An id of the form vendor-name.desktop may lie in a sub-folder vendor/.
std::string find_desktop_entry(const std::string& id) {
  // The id has to be a plain file name, since it is appended to the applications folders as it
  // stands.
  if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') return {};
  for (const std::string& dir : data_dirs()) {
    std::string name = id;
    // Each round turns the first remaining dash into a slash: "foo-bar-view.desktop", then
    // "foo/bar-view.desktop", then "foo/bar/view.desktop". When no dash is left, the next data
    // folder is tried.
    for (;;) {
      std::string path = dir + "/applications/" + name;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
      size_t dash = name.find('-');
      if (dash == std::string::npos) break;
      name[dash] = '/';
    }
  }
  return {};
}

// The execute permission alone is not enough, because on a folder it means that the folder may be
// entered.
bool is_program(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The %XX escapes of a file address decoded; false for a broken escape.
bool percent_decode(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out->push_back(text[i]);
      continue;
    }
    // Two hex digits must follow: in "%4" the index 0 + 2 reaches the size 2 and the escape is
    // broken. In "a%20b" the digits "20" give a blank and the loop goes on at "b". After a failure
    // the output holds what was decoded so far.
    if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
      return false;
    out->push_back(char(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
    i += 2;
  }
  return true;
}

bool starts_with_nocase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

// A scheme in front of the address ("mailto:"), as opposed to a host with a
// port ("localhost:8080") or a plain host name.
bool has_scheme(const std::string& address, std::string* scheme) {
  size_t colon = address.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(address[i]);
    // A dot is not accepted, so a dotted host name before a colon is not taken for a scheme.
    if (!(std::isalnum(c) || c == '+' || c == '-') || (i == 0 && !std::isalpha(c))) return false;
  }
  // A digit after the colon is read as a port, which makes "localhost:8080" a host.
  if (colon + 1 < address.size() && std::isdigit(static_cast<unsigned char>(address[colon + 1]))) return false;
  *scheme = address.substr(0, colon);
  return true;
}

}  // namespace

// ---- programs ----

bool viewer_spawn(const std::vector<std::string>& words, std::string* error) {
  // Collecting here, at each start, keeps finished programs from piling up as zombies.
  collect_children();
  if (words.empty() || words[0].empty()) {
    if (error) *error = "No program to start.";
    return false;
  }
  // The spawn call wants writable strings, so it gets a copy and the caller's words stay constant.
  std::vector<std::string> copy = words;
  std::vector<char*> argv = argv_of(copy);
  pid_t pid = 0;
  // The error number is the return value, not errno, which is why the message is made from rc. A
  // name without a slash is searched for in PATH.
  const int rc = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (rc != 0) {
    if (error) *error = "The program '" + words[0] + "' could not be started: " + std::strerror(rc);
    return false;
  }
  state().children.push_back(pid);
  return true;
}

// Blocks until the started programs have ended, so a viewer the user leaves open holds up the
// caller. An interrupted wait is repeated.
void viewer_wait_children() {
  for (pid_t pid : state().children) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  // The collected ids must be forgotten, because the system may give them to other processes.
  state().reset();
}

std::string viewer_mime_type(const std::string& extension) {
  const std::string ext = strip_dot(extension);
  if (ext.empty()) return {};
  for (const MimeRow& row : kMimeTypes)
    if (strcasecmp(row.extension, ext.c_str()) == 0) return row.type;
  const std::string glob = "*." + ext;
  for (const std::string& dir : data_dirs()) {
    // A missing file leaves the stream failed, the loop below does not run and the next folder is
    // tried.
    std::ifstream in(dir + "/mime/globs2");
    // weight:type:glob[:flags]; the file lists the heaviest first.
    for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      // In "50:image/gif:*.gif" a is 2 and b is 12: the type is the 9 characters from position 3
      // and the pattern starts at 13.
      size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      size_t c = line.find(':', b + 1);
      std::string pattern = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
      // With the cs flag the case has to match: "*.C" with cs fits the extension "C" but not "c".
      const bool case_sensitive = c != std::string::npos && line.find("cs", c) != std::string::npos;
      const bool same = case_sensitive ? pattern == glob : strcasecmp(pattern.c_str(), glob.c_str()) == 0;
      if (same) return line.substr(a + 1, b - a - 1);
    }
  }
  return {};
}

// Splits first and puts the file in afterwards, so blanks in its name do not break it up: "view
// --new %f" with "/tmp/a b.pdf" gives three words. The result is empty for a line without words or
// with an unclosed quote.
std::vector<std::string> viewer_exec_words(const std::string& exec, const std::string& file) {
  std::vector<std::string> words;
  bool file_placed = false;
  size_t i = 0;
  const size_t n = exec.size();
  while (i < n) {
    while (i < n && (exec[i] == ' ' || exec[i] == '\t')) ++i;
    if (i >= n) break;
    std::string word;
    if (exec[i] == '"') {
      // Quoted: backslash escapes, no field codes.
      ++i;
      bool closed = false;
      while (i < n) {
        if (exec[i] == '\\' && i + 1 < n) {
          word.push_back(exec[i + 1]);
          i += 2;
        } else if (exec[i] == '"') {
          closed = true;
          ++i;
          break;
        } else {
          word.push_back(exec[i++]);
        }
      }
      if (!closed) return {};
      words.push_back(word);
      continue;
    }
    bool dropped = false;
    while (i < n && exec[i] != ' ' && exec[i] != '\t') {
      // A percent sign at the very end has no code after it and is kept as a plain character.
      if (exec[i] == '%' && i + 1 < n) {
        const char code = exec[i + 1];
        i += 2;
        if (code == '%')
          word.push_back('%');
        else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
          word += file;
          file_placed = true;
        } else {
          dropped = true;  // %i, %c, %k and the deprecated codes
        }
        continue;
      }
      word.push_back(exec[i++]);
    }
    // A word that consisted only of dropped codes vanishes, while "--icon=%i" leaves "--icon=". A
    // lone %f with an empty file name keeps its empty word, which the trial run in
    // mFindApplication relies on.
    if (!word.empty() || !dropped) words.push_back(word);
  }
  if (words.empty()) return {};
  // An Exec line without a file code gets the file as its last word.
  if (!file_placed) words.push_back(file);
  return words;
}

// ---- the viewer ----

ExternalViewer::ExternalViewer(const char* extension) {
  m_extension = strip_dot(extension ? extension : "");
  if (m_extension.size() > kExtensionChars) m_extension.resize(kExtensionChars);
}

std::string ExternalViewer::mAddExtension(const char* file_name) const {
  const std::string name = file_name ? file_name : "";
  // With extension "pdf", "report.pdf" stays as it is, while "pdf" becomes "pdf.pdf" and "a.PDF"
  // becomes "a.PDF.pdf", since the comparison respects case.
  const std::string suffix = "." + m_extension;
  // The extension is the name's only when a dot stands before it.
  if (!m_extension.empty() && suffix.size() < name.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    return name;
  return name + suffix;
}

bool ExternalViewer::mFindApplication() {
  // Old results go first: mCanLaunch takes any stored Exec line as usable, so a failed search must
  // not leave an earlier one behind.
  m_error.clear();
  m_application.clear();
  m_exec.clear();
  const std::string unassociated = "No application is associated with file extension '" + m_extension + "'.";
  m_mime = viewer_mime_type(m_extension);
  if (m_mime.empty()) {
    m_error = unassociated;
    return false;
  }
  std::string id;
  if (!query_program({kMimeTool, "query", "default", m_mime}, &id)) {
    m_error = "Couldn't find application.";
    return false;
  }
  // The tool ran without error but named no default program, which is reported differently from a
  // failed query.
  if (id.empty()) {
    m_error = unassociated;
    return false;
  }
  m_application = find_desktop_entry(id);
  const std::string exec = m_application.empty() ? std::string() : desktop_exec(m_application);
  // A trial run with an empty file name checks that the line can be split. Its words are thrown
  // away; mLaunch splits the line again with the real path.
  if (exec.empty() || viewer_exec_words(exec, "").empty()) {
    m_application.clear();
    m_error = "Couldn't find application.";
    return false;
  }
  m_exec = exec;
  return true;
}

// A successful search is kept and not repeated; after a failed one each call searches again.
bool ExternalViewer::mCanLaunch() { return !m_exec.empty() || mFindApplication(); }

bool ExternalViewer::mLaunch(const char* directory, const char* file_name) {
  const std::string dir = directory ? directory : "";
  const std::string name = file_name ? file_name : "";
  const std::string path = dir.empty() ? name : path_join(dir, name);
  // No search happens here. Without a stored Exec line the words stay empty and the launch fails
  // with the message below.
  std::vector<std::string> words = m_exec.empty() ? std::vector<std::string>() : viewer_exec_words(m_exec, path);
  std::string reason;
  if (words.empty() || !viewer_spawn(words, &reason)) {
    m_error = "Unable to launch the application\nassociated with file extension " + m_extension;
    return false;
  }
  // True means that the program was started, not that it could open the file.
  return true;
}

bool ExternalViewer::mOpen(const char* directory, const char* file_name) {
  if (!mCanLaunch()) return false;
  return mLaunch(directory, file_name);
}

// ---- documents, applications and the browser ----

void shell_open_document(const std::string& document, const std::string& arguments) {
  // The argument is one word; quotes around it belong to the old command
  // line, not to the file name.
  std::string argument = arguments;
  // The size check keeps a single quote character from serving as both opening and closing quote.
  if (argument.size() >= 2 && argument.front() == '"' && argument.back() == '"')
    argument = argument.substr(1, argument.size() - 2);
  std::vector<std::string> words;
  // An executable file is started itself, with the argument if there is one. Otherwise words stays
  // empty, which selects the opener below.
  if (is_program(document)) {
    words.push_back(document);
    if (!argument.empty()) words.push_back(argument);
  }
  std::string reason;
  // The desktop's opener takes the document alone.
  const bool started = document.empty()        ? false
                       : words.empty()         ? shell_open_with_opener(document, &reason)
                                               : viewer_spawn(words, &reason);
  // Failure is thrown here, not returned, and an empty document ends here as well.
  if (!started) throw CTLException("Unable to launch " + document);
}

bool choose_application(std::string* path) {
  plat::OpenFileRequest request;
  request.title = "Select application";
  request.mustExist = true;
  plat::DialogAnswer answer = plat::dialogs().openFiles(request);
  // Only the first chosen name is used, and a cancelled dialog leaves the caller's path untouched.
  if (!answer.ok || answer.names.empty() || answer.names[0].empty()) return false;
  if (path) *path = answer.directory.empty() ? answer.names[0] : path_join(answer.directory, answer.names[0]);
  return true;
}

bool openInBrowser(const std::string& address, std::string* error) {
  auto refuse = [&](const std::string& text) {
    if (error) *error = text;
    return false;
  };
  if (address.empty()) return refuse("No address to open.");
  // The unsigned type matters: as negative chars, the bytes of non-ASCII letters would pass for
  // control characters.
  for (unsigned char c : address)
    if (c < 0x20 || c == 0x7f || c == ' ')
      return refuse("The address '" + address + "' holds blanks or control characters and is not opened.");
  std::string url = address;
  std::string scheme;
  if (!has_scheme(address, &scheme)) {
    url = "http://" + address;
  } else if (strcasecmp(scheme.c_str(), "http") == 0 || strcasecmp(scheme.c_str(), "https") == 0) {
    if (address.compare(scheme.size(), 3, "://") != 0)
      return refuse("The address '" + address + "' is not a web address.");
  } else if (strcasecmp(scheme.c_str(), "file") == 0) {
    // file:///path or file://localhost/path: a file of this machine.
    std::string rest = address.substr(scheme.size() + 1);
    // Both forms keep the slash that starts the path: "//localhost/a" and "///a" each become "/a".
    if (starts_with_nocase(rest, "//localhost/"))
      rest = rest.substr(std::strlen("//localhost"));
    else if (rest.rfind("///", 0) == 0)
      rest = rest.substr(2);
    else
      return refuse("The address '" + address + "' does not name a file of this computer.");
    std::string path;
    // Query and fragment are cut off before decoding, so an escaped "%23" stays in the file name
    // as "#". Without either, npos keeps the whole text.
    const size_t end = rest.find_first_of("?#");
    // A decoded null character would end the path early for stat, which would then check a
    // different file.
    if (!percent_decode(rest.substr(0, end), &path) || path.find('\0') != std::string::npos)
      return refuse("The address '" + address + "' is not a valid file address.");
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return refuse("The file " + path + " of the address '" + address + "' is not an existing file.");
  } else {
    return refuse("The address '" + address + "' is not opened: only http, https and file addresses are.");
  }
  std::string reason;
  // The opener gets the address in its escaped form; the decoded path served only for the file
  // check.
  if (!shell_open_with_opener(url, &reason)) return refuse("Unable to launch internet browser");
  return true;
}

// ---- the private folder ----

PrivateFolder::PrivateFolder(const char* tag) {
  std::string base = env_or("XDG_RUNTIME_DIR", "");
  struct stat st {};
  // The runtime folder only when it is this user's own, as it should be.
  if (base.empty() || ::stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() ||
      (st.st_mode & 077) != 0)
    base = env_or("TMPDIR", "/tmp");
  // A tag with a slash would move the folder elsewhere, so the default name replaces it.
  std::string name = tag && *tag && !std::strchr(tag, '/') ? tag : "gelvara";
  std::string pattern = base + "/" + name + "-XXXXXX";
  // mkdtemp writes the chosen name over the X characters in place, so it needs a writable buffer
  // ending in a null character. It creates the folder with access for its owner alone.
  std::vector<char> text(pattern.begin(), pattern.end());
  text.push_back('\0');
  if (!::mkdtemp(text.data())) {
    // The path stays empty on failure, which mFile and the destructor take to mean that there is
    // no folder.
    m_error = "The private folder " + pattern + " could not be made: " + std::strerror(errno);
    return;
  }
  m_path = text.data();
}

PrivateFolder::~PrivateFolder() {
  if (m_path.empty() || m_keep) return;
  // With an error code the removal reports failures instead of throwing them; an exception leaving
  // a destructor would end the program.
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

std::string PrivateFolder::mFile(const std::string& name) const {
  // Only a plain name is accepted, so the result lies directly in the folder. Callers have to
  // check for the empty answer.
  if (m_path.empty() || name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return {};
  return m_path + "/" + name;
}
