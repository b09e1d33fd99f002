// Help topics and web pages, opened with the desktop's opener. The help is
// a folder of HTML pages in the installation's bin directory, one page a
// topic number ("<topic>.html") and "index.html" for the contents; topics
// open in the user's browser through the opener (xdg-open unless the
// preference "help viewer", the environment's GELVARA_OPENER or the program
// names another), started with an argument vector and never through a shell.
#pragma once
#include <string>

namespace plat {
class Window;
}

// The program that opens pages and files ("xdg-open"): the program's choice,
// else the preference's, else the environment's, else the default.
constexpr const char* SHELL_DEFAULT_OPENER = "xdg-open";
constexpr const char* SHELL_VIEWER_SETTING = "help viewer";
std::string shell_opener();
// Empty: the environment's or the default again.
void shell_set_opener(const std::string& program);
// Starts the opener on the target and does not wait for what it opens.
// True when it started and did not fail at once (an opener that finds no
// browser ends with a status saying so); otherwise false with the reason.
bool shell_open_with_opener(const std::string& target, std::string* error);

namespace CHelp {

class CHelpEngine {
 public:
  CHelpEngine();
  virtual ~CHelpEngine();
  CHelpEngine(const CHelpEngine&) = delete;
  CHelpEngine& operator=(const CHelpEngine&) = delete;

  // Opens the topic's page: 1 when the opener started; 0 when the page is
  // missing (an information alert names the topic) or the opener failed.
  int mShowTopic(int topic);
  // Opens the contents page: 1 or 0 as above.
  int mShowContents();

  // The help folder (empty when the bin directory or the product name was
  // unknown at creation) and the main window of the requests.
  const std::string& mHelpPath() const { return help_path_; }
  plat::Window* mWindow() const { return window_; }
  // The page of a topic.
  std::string mTopicPage(int topic) const;

 private:
  int open_page(const std::string& page, const std::string& what);

  std::string help_path_;
  plat::Window* window_ = nullptr;
};

}  // namespace CHelp

// Created on first use (null when it cannot be made); released at shutdown.
CHelp::CHelpEngine* help_engine_get();
void help_engine_release();

// The folder of the help pages below the bin directory.
constexpr const char* HELP_FOLDER = "help";
constexpr const char* HELP_CONTENTS_PAGE = "index.html";
