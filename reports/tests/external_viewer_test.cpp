// Handing files and addresses to other programs, with a fake desktop: an
// xdg-mime that knows one association, a desktop entry whose command and
// the xdg-open in its place record the words they were started with.
#include "reports/external_viewer.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>

#include "foundation/exceptions.h"
#include "platform/dialogs.h"
#include "testing/file_text.h"
#include "testing/temp_dir.h"

namespace {

// Sets environment variables for one test and restores them after.
class ScopedEnv {
 public:
  // Puts the saved variables back. One that was not set before is unset again rather than set to
  // an empty string, because a program that reads the environment can tell the two apart.
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_)
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
  }
  void set(const std::string& name, const std::string& value) {
    // Just the first change of a name saves its value. A second save would store the test's own
    // value, and the destructor would then restore that one.
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      // The text is copied before setenv runs, since the pointer from getenv may not outlive a
      // change of that variable.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    ::setenv(name.c_str(), value.c_str(), 1);
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// Fixture that narrows the environment to a temporary folder of fake programs. Its env member is
// declared after dir and so is destroyed first: the variables have their old values back before
// the folder object goes.
class Viewer : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"bin", "data/applications", "share/mime", "tmp", "run"})
      std::filesystem::create_directories(dir.path(d));
    // Each start appends its words, bracketed, as one line in one write:
    // the starts run side by side, so a line written in two parts could
    // take another start's words between them.
    const std::string recorder = "#!/bin/sh\nline=$(printf '[%s]' \"$@\")\nprintf '%s\\n' \"$line\" >> '" +
                                 dir.path("args") + "'\n";
    // The application and the opener share one recorder and one args file, so a recorded line
    // shows the words of a start but not which of the two programs was started.
    script("bin/record", recorder);
    script("bin/xdg-open", recorder);
    // For another type the script prints nothing and still exits with 0, which is how a missing
    // association looks. A missing tool is made separately, by removing the script with without().
    script("bin/xdg-mime",
           "#!/bin/sh\n[ \"$1 $2\" = 'query default' ] || exit 1\n"
           "case \"$3\" in text/plain) echo fake-viewer.desktop ;; esac\n");
    // The second group has an Exec line of its own, so a reader that ignores group headers and
    // takes the last Exec would try to start "wrong" and fail the launch tests.
    write_file_text(dir.path("data/applications/fake-viewer.desktop"),
                    "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + dir.path("bin/record") +
                        " --view %f\n[Desktop Action New]\nExec=wrong\n");
    write_file_text(dir.path("share/mime/globs2"), "# comment\n50:application/x-gelfake:*.gelfake\n");
    // Only the fakes: the desktop's own tools must not run here.
    env.set("PATH", dir.path("bin"));
    // The variable and PATH lead to the same file, so removing bin/xdg-open takes the opener away
    // by either route.
    env.set("GELVARA_OPENER", dir.path("bin/xdg-open"));
    env.set("XDG_DATA_HOME", dir.path("data"));
    env.set("XDG_DATA_DIRS", dir.path("share"));
    env.set("TMPDIR", dir.path("tmp"));
    ::chmod(dir.path("run").c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", dir.path("run"));
  }
  // Waits before the members are destroyed: a recorder still running would append to a file in the
  // temporary folder.
  void TearDown() override { viewer_wait_children(); }

  void script(const std::string& name, const std::string& text) {
    write_file_text(dir.path(name), text);
    ::chmod(dir.path(name).c_str(), 0755);
  }
  // The words of every start so far, one line each, sorted: the programs
  // run side by side. The opener runs detached: its lines are waited for.
  std::vector<std::string> starts(size_t expected = 0) {
    // This covers the started children but not the detached opener, hence the polling below. With
    // expected left at 0 the first reading is returned at once.
    viewer_wait_children();
    std::vector<std::string> lines;
    // At most 500 rounds of 10 000 microseconds, about 5 seconds. When they run out, the lines
    // found so far are returned, so the caller's comparison fails instead of hanging.
    for (int tries = 0; tries < kPolls; ++tries) {
      lines.clear();
      // No args file means that nothing has been recorded yet and reads as no lines.
      std::stringstream in(path_exists(dir.path("args")) ? read_file_text(dir.path("args")) : "");
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      if (lines.size() >= expected) break;
      ::usleep(kPollMicroseconds);
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  static constexpr int kPolls = 500;
  static constexpr useconds_t kPollMicroseconds = 10000;
  void without(const char* program) { std::filesystem::remove(dir.path(std::string("bin/") + program)); }

  TempDir dir{"viewer"};
  ScopedEnv env;
};

// The extension is taken with or without its dot and in either case. "gelfake" is known just from
// the globs2 line that SetUp wrote, and an unknown or empty extension gives an empty type.
TEST_F(Viewer, MimeTypesComeFromTheTableElseTheDesktopDatabase) {
  EXPECT_EQ(viewer_mime_type("txt"), "text/plain");
  EXPECT_EQ(viewer_mime_type(".TIF"), "image/tiff");
  EXPECT_EQ(viewer_mime_type("gelfake"), "application/x-gelfake");
  EXPECT_EQ(viewer_mime_type("nothing"), "");
  EXPECT_EQ(viewer_mime_type(""), "");
}

TEST_F(Viewer, ExecLinesBecomeWordsWithTheFileAsOne) {
  // The path has blanks, quotes and a semicolon, so a second split or unquoting after the file is
  // put in would show up as extra or changed words.
  const std::string file = "/data/my gels/a \"b\";c.txt";
  struct Case {
    const char* exec;
    std::vector<std::string> words;
  };
  // A command without a file code gets the file as its last word, and "100%%" counts as such a
  // command. %i and %c vanish, a code inside a word is replaced in place, and an unclosed quote or
  // a blank line gives no words at all.
  const Case cases[] = {
      {"viewer %f", {"viewer", file}},
      {"viewer", {"viewer", file}},
      {"\"/opt/my app/run\" --x %U", {"/opt/my app/run", "--x", file}},
      {"v %i %c --file=%u", {"v", "--file=" + file}},
      {"v 100%%", {"v", "100%", file}},
      {"\"esc \\\"q\\\"\" %F", {"esc \"q\"", file}},
      {"v \"unclosed", {}},
      {"  ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(viewer_exec_words(c.exec, file), c.words) << c.exec;
}

TEST_F(Viewer, AddExtensionOnlyWhereTheNameHasNone) {
  struct Case {
    const char* extension;
    const char* name;
    const char* result;
  };
  // A bare "txt" is a name without an extension and becomes "txt.txt". The comparison keeps case,
  // so "TXT" is still added to "notes.txt".
  for (const Case& c : {Case{".txt", "notes.txt", "notes.txt"}, Case{"txt", "notes", "notes.txt"},
                        Case{"txt", "txt", "txt.txt"}, Case{"txt", "notestxt", "notestxt.txt"},
                        Case{"TXT", "notes.txt", "notes.txt.TXT"}})
    EXPECT_EQ(ExternalViewer(c.extension).mAddExtension(c.name), c.result) << c.extension << " " << c.name;
}

TEST_F(Viewer, TheAssociatedApplicationGetsThePathAsOneWord) {
  const std::string folder = dir.path("spot files");
  std::filesystem::create_directories(folder);
  const std::string name = "it's a \"gel\"; rm -rf x $(id).txt";
  write_file_text(folder + "/" + name, "text");
  ExternalViewer v(".txt");
  ASSERT_TRUE(v.mCanLaunch()) << v.mErrorText();
  EXPECT_EQ(v.mMimeType(), "text/plain");
  EXPECT_EQ(v.mApplicationPath(), dir.path("data/applications/fake-viewer.desktop"));
  ASSERT_TRUE(v.mOpen(folder.c_str(), name.c_str())) << v.mErrorText();
  // The recorder brackets each argument, so a path split at its blanks would appear as several
  // brackets and a path run through a shell would have lost its $(id).
  EXPECT_EQ(starts(), std::vector<std::string>{"[--view][" + folder + "/" + name + "]"});
  // Nothing was made in the shared temporary folder.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path("tmp")));
}

TEST_F(Viewer, WithoutAnAssociationNothingLaunches) {
  struct Case {
    const char* extension;
    bool mime_tool;
    const char* error;
  };
  // The case without xdg-mime stands last because the removal lasts for the rest of the loop.
  for (const Case& c : {Case{"gelfake", true, "No application is associated with file extension 'gelfake'."},
                        Case{".zzz", true, "No application is associated with file extension 'zzz'."},
                        Case{"txt", false, "Couldn't find application."}}) {
    if (!c.mime_tool) without("xdg-mime");
    ExternalViewer v(c.extension);
    EXPECT_FALSE(v.mCanLaunch());
    EXPECT_EQ(v.mErrorText(), c.error);
    EXPECT_FALSE(v.mOpen(dir.root().c_str(), "a.txt"));
  }
  EXPECT_TRUE(starts().empty());
  // An entry whose command cannot start.
  write_file_text(dir.path("data/applications/fake-viewer.desktop"), "[Desktop Entry]\nExec=/nonexistent/app %f\n");
  // Brings the tool back, now answering for every type. The association is found this time and the
  // start itself fails, which has its own error text.
  script("bin/xdg-mime", "#!/bin/sh\necho fake-viewer.desktop\n");
  ExternalViewer v("txt");
  EXPECT_FALSE(v.mOpen(dir.root().c_str(), "a.txt"));
  EXPECT_EQ(v.mErrorText(), "Unable to launch the application\nassociated with file extension txt");
}

TEST_F(Viewer, BrowserOpensOnlyWebAndExistingFileAddresses) {
  const std::string page = dir.path("page one.html");
  write_file_text(page, "<p>");
  // The address keeps %20 while the file on disk has a blank: the check for existence has to
  // decode the escape, and the opener still gets the address as it was given.
  const std::string page_url = "file://" + dir.path("page%20one.html");
  struct Accepted {
    std::string address, opened;
  };
  for (const Accepted& a : {Accepted{"www.example.org/a", "http://www.example.org/a"},
                            Accepted{"localhost:8080/x", "http://localhost:8080/x"},
                            Accepted{"https://example.org/?q=1;rm", "https://example.org/?q=1;rm"},
                            Accepted{"HTTP://example.org", "HTTP://example.org"},
                            Accepted{page_url, page_url}}) {
    std::string error;
    EXPECT_TRUE(openInBrowser(a.address, &error)) << a.address << ": " << error;
  }
  // Sorted by byte value: capital H comes before f and h, and "http:" before "https:" because a
  // colon is less than s.
  EXPECT_EQ(starts(5), (std::vector<std::string>{"[HTTP://example.org]", "[" + page_url + "]",
                                                "[http://localhost:8080/x]", "[http://www.example.org/a]",
                                                "[https://example.org/?q=1;rm]"}));
  for (const std::string& refused :
       {std::string("mailto:someone@example.org"), std::string("javascript:alert(1)"), std::string("ftp://x/y"),
        std::string("file:///nonexistent/page.html"), "file://" + dir.path("tmp"), std::string("file://host/etc/hosts"),
        std::string("http://a b"), std::string("http://a\nb"), std::string("http:relative"), std::string(""),
        "file://" + dir.path("bad%zzescape")}) {
    std::string error;
    EXPECT_FALSE(openInBrowser(refused, &error)) << refused;
    EXPECT_FALSE(error.empty()) << refused;
  }
  ::usleep(kPollMicroseconds * 10);
  // A refused address that was started after all would run detached, so it gets a tenth of a
  // second to leave a line before the count.
  EXPECT_EQ(starts().size(), 5u) << "nothing refused was started";
  without("xdg-open");
  std::string error;
  EXPECT_FALSE(openInBrowser("example.org", &error));
  EXPECT_EQ(error, "Unable to launch internet browser");
}

TEST_F(Viewer, DocumentsAndProgramsOpenWithTheirArgumentAsOneWord) {
  // The quotes around the argument are taken off and its blanks kept. With an empty argument, as
  // in the third call, the document itself goes to the opener.
  shell_open_document(dir.path("bin/record"), "\"/exports/set 1; x.xml\"");
  shell_open_document(dir.path("bin/record"), "/exports/plain.xml");
  shell_open_document(dir.path("report.pdf"), "");
  EXPECT_EQ(starts(3), (std::vector<std::string>{"[/exports/plain.xml]", "[/exports/set 1; x.xml]",
                                                "[" + dir.path("report.pdf") + "]"}));
  // Without an opener this call throws, whereas openInBrowser returns false and fills its error
  // text.
  without("xdg-open");
  try {
    shell_open_document(dir.path("report.pdf"), "");
    ADD_FAILURE() << "no opener";
  } catch (const CTLException& e) {
    EXPECT_EQ(std::string(e.text()), "Unable to launch " + dir.path("report.pdf"));
  }
  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = "/usr/bin";
  answer.names = {"gedit"};
  plat::scriptDialogAnswer(answer);
  std::string chosen;
  EXPECT_TRUE(choose_application(&chosen));
  EXPECT_EQ(chosen, "/usr/bin/gedit");
  plat::scriptDialogCancel();
  EXPECT_FALSE(choose_application(&chosen));
}

TEST_F(Viewer, PrivateFolderIsTheUsersOwnAndGoesWithItsFiles) {
  std::string made;
  {
    PrivateFolder folder("export");
    ASSERT_TRUE(folder.mOk()) << folder.mError();
    made = folder.mPath();
    // rfind with position 0 tests for a prefix, since the end of the folder's name is not fixed.
    EXPECT_EQ(made.rfind(dir.path("run/export-"), 0), 0u) << made;
    struct stat st {};
    ASSERT_EQ(::stat(made.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A name with a slash or ".." gives an empty path, so a file cannot be placed outside the
    // folder.
    EXPECT_EQ(folder.mFile("a/b"), "");
    EXPECT_EQ(folder.mFile(".."), "");
    ASSERT_TRUE(write_file_text(folder.mFile("set.xml"), "<x/>"));
  }
  EXPECT_FALSE(path_exists(made));
  // A runtime folder others may enter is not used.
  ::chmod(dir.path("run").c_str(), 0755);
  // Mode 0755 lets others into the runtime folder, so the new folder is made under TMPDIR instead.
  PrivateFolder fallback("export");
  ASSERT_TRUE(fallback.mOk());
  EXPECT_EQ(fallback.mPath().rfind(dir.path("tmp/export-"), 0), 0u) << fallback.mPath();
  // Kept for the program it was made for.
  std::string kept;
  {
    PrivateFolder folder("keep");
    kept = folder.mPath();
    folder.mRelease();
  }
  EXPECT_TRUE(path_exists(kept));
  std::filesystem::remove_all(kept);
}

}  // namespace
