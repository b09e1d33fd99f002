// Handing files and addresses to other programs: the application the
// desktop associates with a file extension (its MIME type asked of
// xdg-mime, its desktop entry read for the command), the plain launch of a
// document with an argument, the chooser of an application file, web
// addresses opened in the browser, and the private folder that files made
// for another program are written into.
//
// Programs are started with posix_spawn and their arguments as separate
// words: no shell ever sees a file name.
#pragma once
#include <string>
#include <vector>

class ExternalViewer {
 public:
  // The extension with or without its leading dot.
  explicit ExternalViewer(const char* extension);
  ~ExternalViewer() = default;
  ExternalViewer(const ExternalViewer&) = delete;
  ExternalViewer& operator=(const ExternalViewer&) = delete;

  // True when an application is associated with the extension.
  bool mCanLaunch();
  // Starts the associated application on directory/file_name; false with
  // the error text set when there is none or it could not start.
  bool mOpen(const char* directory, const char* file_name);
  // The name itself when it already ends with the extension, else the name,
  // "." and the extension.
  std::string mAddExtension(const char* file_name) const;

  // The look-up: the MIME type of the extension, the desktop entry
  // xdg-mime names for it, and the command of that entry.
  bool mFindApplication();
  bool mLaunch(const char* directory, const char* file_name);

  const std::string& mErrorText() const { return m_error; }
  const std::string& mExtension() const { return m_extension; }
  const std::string& mMimeType() const { return m_mime; }
  // The desktop entry found (its file), empty before a look-up.
  const std::string& mApplicationPath() const { return m_application; }

 private:
  std::string m_extension;  // without the leading dot, at most 31 characters
  std::string m_error;
  std::string m_mime;
  std::string m_application;
  std::string m_exec;  // the entry's Exec line, its field codes kept
};

// The MIME type of a file extension (with or without its dot): a small
// table of the types the program writes, else the desktop's shared MIME
// database (globs2 in the XDG data folders); empty when neither knows it.
std::string viewer_mime_type(const std::string& extension);
// The words of a desktop entry's Exec line with the file put in place of
// its field code (%f, %F, %u, %U; appended when there is none) as one word;
// the other field codes dropped. Empty for a line that cannot be read.
std::vector<std::string> viewer_exec_words(const std::string& exec, const std::string& file);

// Starts a program with its arguments (no shell); false with the reason.
// Programs that end are collected at the next start.
bool viewer_spawn(const std::vector<std::string>& argv, std::string* error);
// Waits for every program started (tests, and the end of the run).
void viewer_wait_children();

// Opens a document with the desktop's opener (shell_open_with_opener:
// xdg-open unless another is named) and the arguments;
// throws CTLException "Unable to launch " and the document when it cannot
// start. A document that is a program is started itself with the arguments
// as one word.
void shell_open_document(const std::string& document, const std::string& arguments);
// The file chooser titled "Select application"; false when cancelled.
bool choose_application(std::string* path);
// Opens an http, https or file address in the browser. An address without
// a scheme gets "http://" in front. A file address must name an existing
// regular file; anything else is refused with the error text.
bool openInBrowser(const std::string& address, std::string* error);

// A folder only this user can enter, made under $XDG_RUNTIME_DIR (else the
// temporary folder) with a fresh name, and removed with what it holds when
// the object goes. Files handed to another program are written here, never
// under a fixed name that someone else could make first.
class PrivateFolder {
 public:
  explicit PrivateFolder(const char* tag = "gelvara");
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  // Empty when it could not be made (mError says why).
  const std::string& mPath() const { return m_path; }
  const std::string& mError() const { return m_error; }
  bool mOk() const { return !m_path.empty(); }
  // The path of a name inside the folder (a name with a slash is refused:
  // empty).
  std::string mFile(const std::string& name) const;
  // Keeps the folder when the object goes (the program it was made for
  // still reads it).
  void mRelease() { m_keep = true; }

 private:
  std::string m_path;
  std::string m_error;
  bool m_keep = false;
};
