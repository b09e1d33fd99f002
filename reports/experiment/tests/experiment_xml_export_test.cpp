// The XML export as a user drives it: its settings file written and read
// back (xmllint checks what is written), damaged files and values out of
// range; the panel headless sending the document to a folder, the
// clipboard and an application (a script that writes down its arguments);
// Cancel in the progress panel, a declined replace and a read-only folder,
// each keeping the old file and recording nothing.
#include "reports/experiment/experiment_xml_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "experiment/match_set.h"
#include "foundation/xml_document.h"
#include "platform/dialogs.h"
#include "platform/system.h"
#include "platform/text_encoding.h"
#include "panels/progress_panel.h"
#include "quantities/tests/quantity_experiment.h"
#include "reports/event_log.h"
#include "reports/experiment/experiment_export_install.h"
#include "reports/experiment/experiment_xml_settings.h"
#include "reports/external_viewer.h"
#include "shell/context_check.h"
#include "shell/install_paths.h"
#include "shell/text_inputs.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/scratch_mount.h"
#include "testing/window_service_fakes.h"
#include "window/commands/app_flags.h"
#include "window/services/app_services.h"
#include "window/services/command_services.h"

namespace {

// xmllint --noout on a file: its exit status, -1 when it is not installed.
int xmllint(const std::string& path) {
  // A missing xmllint gives -1 before a shell is started, so callers can let a machine without it
  // pass. The single quotes further down keep a path with a blank, such as "liver cells.xml", one
  // argument.
  if (::access("/usr/bin/xmllint", X_OK) != 0) return -1;
  const std::string command = "/usr/bin/xmllint --noout '" + path + "' 2>/dev/null";
  const int rc = std::system(command.c_str());
  // std::system returns a wait status, not an exit code, so it has to be unpacked; 255 stands for
  // a run that a signal ended.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : 255;
}

// Keeps passwords in memory under "host|user", so a test can look up exactly what was stored. With
// answers false both storing and looking up fail, as with a keeper that refuses, while mForget
// still erases.
struct FakeKeeper : XmlExportPasswordKeeper {
  std::map<std::string, std::string> kept;
  bool answers = true;
  bool mStore(const std::string& host, const std::string& user, const std::string& password) override {
    if (!answers) return false;
    kept[host + "|" + user] = password;
    return true;
  }
  bool mLookup(const std::string& host, const std::string& user, std::string* password) override {
    auto it = kept.find(host + "|" + user);
    if (!answers || it == kept.end()) return false;
    *password = it->second;
    return true;
  }
  void mForget(const std::string& host, const std::string& user) override { kept.erase(host + "|" + user); }
};

// Keeps only the message of each event, which lets the tests check that an export is recorded once
// and a cancelled or failed one not at all.
struct LogCount : EventLogSink {
  std::vector<std::string> records;
  void mWrite(const std::string&, int, const std::string& message) override { records.push_back(message); }
};

// Answers the command's questions about the workset from one pointer. While set is null there is
// no experiment and every answer is 0, null or false; experiment() fills it in.
struct Context : ContextWorksetServices, ExperimentContextServices {
  MatchSet* set = nullptr;
  int mCountItems(int32_t type, int16_t) override { return set && type == CTX_KIND_EXPERIMENT ? 1 : 0; }
  MatchSet* mMsetOfRequest(CommandRecord*, bool) override { return set; }
  bool mHasMaster(MatchSet* m) override { return m && m->m_master; }
  int mTreeLevel(MatchSet* m) override { return m ? m->m_treelevel : 0; }
};

// An experiment item whose name holds a blank, as users name them.
class NamedExperimentItem : public WsFileItem {
 public:
  // The file name "liver cells.ms" is where the tests' expected "liver cells.xml" comes from.
  explicit NamedExperimentItem(const std::string& dir) : WsFileItem(WS_KIND_EXPERIMENT, 1, "liver cells", 1, 1, 1, 0) {
    mSetDirectory(dir);
    mSetFileName("liver cells.ms");
  }
};

void write_file(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  // An ASSERT needs a function that returns void, and a failure here leaves only this helper: the
  // calling test runs on.
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Every stored field, compared as the file keeps them.
std::string describe(const ExperimentXmlSettings& s) {
  // The settings text leaves the password out, so it is added here; otherwise two settings that
  // differ only in their password would compare equal.
  return xml_export_settings_text(s) + "passwd=" + s.passwd;
}

// Runs the export command and its panel against fakes. SetUp installs pointers to members of this
// fixture in program-wide places, and TearDown has to take each of them out again before the
// members are destroyed.
class XmlExportTest : public qtest::QuantityExperimentTest {
 protected:
  void SetUp() override {
    QuantityExperimentTest::SetUp();
    saved_prm_ = install_paths().user_prm_dir;
    // Settings are read and written in a scratch folder from here on, so a test neither sees nor
    // changes the user's own file; the old value is put back in TearDown.
    install_paths().user_prm_dir = prm_.root();
    xml_export_set_password_keeper(&keeper_);
    experiment_xml_export_reset();
    ctx_set_workset_services(&context_);
    ctx_set_experiment_services(&context_);
    app_set_commands(&commands_);
    eventlog_set_sink(&log_);
    app_flags_set(APP_CFR_MODE);
    plat::clearDialogScript();
  }
  void TearDown() override {
    // A test that failed half way can leave its panel open. It goes first, while the services and
    // the settings folder it was opened with are still in place.
    if (CExportXMLMatchSet* p = CExportXMLMatchSet::mOpenPanel()) delete p;
    // A started application may still be using files in the scratch folders, which disappear with
    // the fixture's members.
    viewer_wait_children();
    experiment_xml_export_reset();
    plat::clearDialogScript();
    app_flags_clear(APP_CFR_MODE);
    eventlog_set_sink(nullptr);
    app_set_commands(nullptr);
    ctx_reset();
    xml_export_set_password_keeper(nullptr);
    install_paths().user_prm_dir = saved_prm_;
    // The item is a member of this fixture and not the set's own, so the set lets go of it before
    // the base class clears up.
    if (set_) set_->m_item = nullptr;
    QuantityExperimentTest::TearDown();
  }

  std::string settings_path() const { return prm_.path(kXmlExportSettingsFile); }

  MatchSet& experiment() {
    // Both links are needed: the item gives the experiment its name and folder, and the context is
    // how the command finds the set.
    MatchSet& set = make(2, 12);
    set.m_item = &item_;
    context_.set = &set;
    return set;
  }
  // Opens the panel through the command, as the menu would, and returns null when none came up. It
  // returns a value, so it can only EXPECT; callers check the pointer with an ASSERT of their own.
  CExportXMLMatchSet* open() {
    CommandRecord record{};
    record.code = kCmdExportXml;
    EXPECT_EQ(cmd_export_xml(&record), 0);
    CExportXMLMatchSet* p = CExportXMLMatchSet::mOpenPanel();
    if (p) settle();
    return p;
  }
  // The event as the toolkit hands it; whether the panel is still open.
  static bool click(CExportXMLMatchSet* p, int32_t ident) {
    // Handling the event may close the panel, so afterwards p is only compared as an address and
    // not followed. Once this returns false, the caller must not use p again.
    ptest::deliver(p->mGetRecord(), CE_ACTION, ident);
    return CExportXMLMatchSet::mOpenPanel() == p;
  }
  static void type(CExportXMLMatchSet* p, int32_t ident, const char* text) {
    // Showing the text only fills the field; the commit event that follows is what makes the panel
    // take the value over.
    shell_input_show(p, ident, text);
    ptest::deliver(p->mGetRecord(), CE_TEXT_COMMIT, ident);
  }
  // A folder for the document, typed into the panel.
  static void to_folder(CExportXMLMatchSet* p, const std::string& folder) {
    // XML_TO_FOLDER serves both as the stored destination and as the ident of the control that
    // selects it, which is why it can be clicked here.
    click(p, XML_TO_FOLDER);
    type(p, XMLX_ID_FOLDER_PATH, folder.c_str());
  }

  TempDir prm_{"xml-export-prm"};
  // Has to be declared before item_, whose initializer reads this folder's path; members are built
  // in the order of their declaration.
  TempDir out_{"xml-export-out"};
  std::string saved_prm_;
  FakeKeeper keeper_;
  Context context_;
  wtest::FakeCommands commands_;
  LogCount log_;
  NamedExperimentItem item_{out_.root()};
};

// ---- the settings file ----

TEST_F(XmlExportTest, SettingsAreWrittenAndReadBackWithThePasswordOutOfTheFile) {
  ExperimentXmlSettings s;
  ExperimentXmlOptions& o = s.options;
  o.whichSpots = XML_SPOTS_ANALYZED;
  o.memberSpots = false;
  o.masterFiltered = o.memberGauss = o.memberRaw = true;
  o.saturMethod = XML_SATURATED_EXCLUDE;
  o.unmatMethod = XML_UNMATCHED_ESTIMATE;
  o.annotations = false, o.excisions = false;
  o.jpeg = false, o.tiff = true;
  o.jpegQuality = 77, o.tiffDepth = 16, o.tiffDpi = 300;
  s.exportTo = XML_TO_APPLICATION;
  // The ampersand, the angle brackets and the blanks here and below make the round trip depend on
  // correct escaping.
  s.filePath = "/data/exports & <more>";
  s.host = "ftp.example.org", s.port = 2121, s.folder = "in", s.user = "ann";
  s.passwd = "s3cret<&>";
  s.appPath = "/usr/bin/xml viewer";
  ASSERT_TRUE(xml_export_save_settings(settings_path(), s));
  // Exit status 1 fails the check; -1, for no xmllint on this machine, passes.
  EXPECT_NE(xmllint(settings_path()), 1) << "xmllint refuses " << settings_path();
  const std::string text = read_file_text(settings_path());
  // The search stops before the "<&>" of the password, so an escaped copy of it in the file would
  // be found as well.
  EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
  EXPECT_EQ(text.find("passwd"), std::string::npos) << text;
  // JPEG is off and TIFF on, so one kind of image is enough for exportImages to be "yes".
  EXPECT_NE(text.find("exportImages=\"yes\""), std::string::npos) << text;
  EXPECT_EQ(keeper_.kept["ftp.example.org|ann"], "s3cret<&>");

  ExperimentXmlSettings back;
  xml_export_load_settings(settings_path(), &back);
  // The password takes part in this comparison, and since the file does not hold it, it must have
  // come back from the keeper.
  EXPECT_EQ(describe(back), describe(s));

  // Without a keeper that answers the password is simply not kept.
  keeper_.kept.clear();
  keeper_.answers = false;
  ExperimentXmlSettings lost;
  xml_export_load_settings(settings_path(), &lost);
  EXPECT_EQ(lost.passwd, "");
  // A refused lookup costs the password only; the other fields are still read from the file.
  EXPECT_EQ(lost.host, "ftp.example.org");
}

TEST_F(XmlExportTest, APasswordInTheClearIsReadOnceAndLeftOutWhenWrittenAgain) {
  write_file(settings_path(),
             "<?xml version=\"1.0\"?><settings><destination export_to=\"ftp\">"
             "<ftp host=\"h\" port=\"21\" folder=\"\" user=\"u\" passwd=\"plain\"/></destination></settings>");
  ExperimentXmlSettings s;
  xml_export_load_settings(settings_path(), &s);
  // The keeper is still empty at this point, so the value can only come from the file's passwd
  // attribute.
  EXPECT_EQ(s.passwd, "plain");
  EXPECT_EQ(s.exportTo, XML_TO_FTP);
  // Saving moves the password: it leaves the file and turns up in the keeper under "h|u".
  ASSERT_TRUE(xml_export_save_settings(settings_path(), s));
  EXPECT_EQ(read_file_text(settings_path()).find("plain"), std::string::npos);
  EXPECT_EQ(keeper_.kept["h|u"], "plain");
}

TEST_F(XmlExportTest, DamagedFilesGiveTheDefaultsAndValuesAreBroughtInRange) {
  const ExperimentXmlSettings defaults;
  // In order: an empty file, plain text, XML that breaks off inside a tag, and well-formed XML
  // with the wrong root. The last two carry a quality of 7, which must not slip into the result.
  for (const char* text : {"", "not xml at all", "<?xml version=\"1.0\"?><settings><image jpeg_quality=\"7\"",
                           "<?xml version=\"1.0\"?><other><image jpeg_quality=\"7\"/></other>"}) {
    SCOPED_TRACE(text);
    write_file(settings_path(), text);
    ExperimentXmlSettings s;
    xml_export_load_settings(settings_path(), &s);
    EXPECT_EQ(describe(s), describe(defaults));
  }
  // One element of the file; what it makes of one field.
  const struct {
    const char* element;
    std::function<bool(const ExperimentXmlSettings&)> holds;
  } cases[] = {
      {"<spots exportMemberSpots=\"yes\"/>", [](auto& s) { return s.options.whichSpots == XML_SPOTS_ALL; }},
      {"<spots whichSpots=\"master\"/>", [](auto& s) { return !s.options.memberSpots; }},
      {"<image jpeg_quality=\"0\"/>", [](auto& s) { return s.options.jpegQuality == 1; }},
      {"<image jpeg_quality=\"250\"/>", [](auto& s) { return s.options.jpegQuality == 100; }},
      {"<image tiff_depth=\"12\"/>", [](auto& s) { return s.options.tiffDepth == 16; }},
      {"<image tiff_dpi=\"20\"/>", [](auto& s) { return s.options.tiffDpi == 50; }},
      {"<image tiff_dpi=\"2000\"/>", [](auto& s) { return s.options.tiffDpi == 600; }},
      {"<destination export_to=\"FILE\"/>", [](auto& s) { return s.exportTo == XML_TO_FOLDER; }},
      {"<destination export_to=\"clipboard\"/>", [](auto& s) { return s.exportTo == XML_TO_CLIPBOARD; }},
      {"<group satur_method=\"Estimate\"/>", [](auto& s) { return s.options.saturMethod == XML_SATURATED_EXCLUDE; }},
      {"<destination><file_path>  /a/b  </file_path></destination>", [](auto& s) { return s.filePath == "/a/b"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    // The element sits in an otherwise complete document, so the result hangs on that one element
    // and not on damage around it.
    write_file(settings_path(), std::string("<?xml version=\"1.0\"?><settings>") + c.element + "</settings>");
    ExperimentXmlSettings s;
    s.exportTo = XML_TO_FOLDER;
    xml_export_load_settings(settings_path(), &s);
    EXPECT_TRUE(c.holds(s));
  }
}

// ---- the panel ----

TEST_F(XmlExportTest, TheCommandRefusesUnmatchedMembers) {
  MatchSet& set = experiment();
  // A third member that was never matched.
  auto member = std::make_unique<MatchSetMember>(&set);
  // The member gets a gel but no matches, which is what the command has to refuse.
  member->m_gsp = gel(12, qtest::member_id(3));
  set.mAppendMember(std::move(member));
  CommandRecord record{};
  record.code = kCmdExportXml;
  EXPECT_EQ(cmd_export_xml(&record), -1);
  EXPECT_EQ(CExportXMLMatchSet::mOpenPanel(), nullptr);
  // A message may arrive by the alert panel or by the command services; the sum asks for exactly
  // one, whichever way it took.
  EXPECT_EQ(alert_answers::shown().size() + commands_.alerts.size(), 1u);
}

TEST_F(XmlExportTest, AFolderGetsTheDocumentAndTheExportIsRecorded) {
  experiment();
  // Two levels are missing, so the parent folder has to be created too.
  const std::string folder = out_.path("new/deeper");
  CExportXMLMatchSet* p = open();
  ASSERT_NE(p, nullptr);
  to_folder(p, folder);
  alert_answers::answer_next(alert_answers::YES);  // create the folder
  // The answer is queued before this click because the question is asked while the click is being
  // handled. A finished export closes the panel, so p is not used after this.
  EXPECT_FALSE(click(p, XMLX_ID_DONE));
  settle();
  const std::string path = folder + "/liver cells.xml";
  ASSERT_TRUE(std::filesystem::exists(path)) << path;
  EXPECT_EQ(xmllint(path) > 0, false) << "xmllint refuses " << path;
  XMLDocument d;
  ASSERT_TRUE(d.mReadFile(path));
  EXPECT_EQ(log_.records.size(), 1u);
  // The choices are kept for the next time.
  ExperimentXmlSettings kept;
  xml_export_load_settings(settings_path(), &kept);
  EXPECT_EQ(kept.filePath, folder);
  EXPECT_EQ(kept.exportTo, XML_TO_FOLDER);
  // The text after << is evaluated only when the check fails, so alerts[0] is read only if there
  // is one.
  EXPECT_TRUE(commands_.alerts.empty()) << commands_.alerts[0].message;
}

TEST_F(XmlExportTest, WithoutAFolderSaveAsAsksAndNoToANewFolderKeepsThePanel) {
  experiment();
  CExportXMLMatchSet* p = open();
  ASSERT_NE(p, nullptr);
  to_folder(p, out_.path("not yet"));
  alert_answers::answer_next(alert_answers::NO);
  // Declining leaves the panel open, so the same p can be used for the second attempt.
  EXPECT_TRUE(click(p, XMLX_ID_DONE));
  EXPECT_FALSE(std::filesystem::exists(out_.path("not yet")));
  EXPECT_TRUE(log_.records.empty());

  // A path of blanks counts as no folder, and Done then asks with the file dialog. The scripted
  // answer supplies both folder and name, so the document becomes "chosen.xml" and not the
  // experiment's name.
  to_folder(p, "  ");
  plat::DialogAnswer a;
  a.ok = true;
  a.directory = out_.root();
  a.names = {"chosen.xml"};
  plat::scriptDialogAnswer(a);
  EXPECT_FALSE(click(p, XMLX_ID_DONE));
  XMLDocument d;
  EXPECT_TRUE(d.mReadFile(out_.path("chosen.xml")));
  EXPECT_EQ(log_.records.size(), 1u);
}

TEST_F(XmlExportTest, TheClipboardTakesTheDocumentAndNoImages) {
  MatchSet& set = experiment();
  set.m_description = "\xE9tude";  // the program's text: Windows-1252
  // A known old text, so that a clipboard left untouched cannot pass for an exported document.
  plat::setClipboardText("before");
  CExportXMLMatchSet* p = open();
  ASSERT_NE(p, nullptr);
  // JPEG files are on, as they are at first: the clipboard takes none.
  EXPECT_TRUE(p->mSettings().options.jpeg);
  click(p, XML_TO_CLIPBOARD);
  EXPECT_FALSE(p->mIsEnabled(XMLX_ID_JPEG));
  EXPECT_FALSE(p->mIsEnabled(XMLX_ID_TIFF));
  EXPECT_FALSE(click(p, XMLX_ID_DONE));
  const std::string text = plat::clipboardText();
  EXPECT_EQ(text.rfind("<?xml", 0), 0u) << text.substr(0, 80);
  // What the desktop gets: the program's text as UTF-8.
  XMLDocument d;
  // The parser is given UTF-8, so the clipboard's Windows-1252 text is converted first.
  EXPECT_TRUE(d.mParseText(text_to_utf8(text)));
  // The clipboard's text is the program's, not its UTF-8 bytes read as such.
  EXPECT_NE(text.find("\"\xE9tude\""), std::string::npos);
  // The accented letter is the single byte E9 in Windows-1252 and C3 A9 in UTF-8, so a C3 here
  // would mean the text was encoded before it reached the clipboard.
  EXPECT_EQ(text.find("\xC3"), std::string::npos);
  EXPECT_EQ(log_.records.size(), 1u);
}

TEST_F(XmlExportTest, TheApplicationGetsTheFileFromAPrivateFolderAsOneArgument) {
  experiment();
  const std::string script = out_.path("viewer.sh"), seen = out_.path("seen.txt");
  // The script writes the number of its arguments on one line and the first argument on the next.
  write_file(script, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + seen + "'\n");
  ::chmod(script.c_str(), 0755);
  CExportXMLMatchSet* p = open();
  ASSERT_NE(p, nullptr);
  click(p, XML_TO_APPLICATION);
  plat::DialogAnswer a;
  a.ok = true;
  a.directory = out_.root();
  a.names = {"viewer.sh"};
  plat::scriptDialogAnswer(a);
  click(p, XMLX_ID_APPLICATION_BROWSE);
  // Browsing must update the stored setting as well as the field on the panel.
  EXPECT_EQ(p->mSettings().appPath, script);
  EXPECT_STREQ(pnl_find(p->mGetRecord(), XMLX_ID_APPLICATION_PATH)->text, script.c_str());
  EXPECT_FALSE(click(p, XMLX_ID_DONE));
  // The application runs as a process of its own; without this wait its output could be read
  // before it is written.
  viewer_wait_children();
  const std::string got = read_file_text(seen);
  // The output is "1\n", the path and "\n". The first newline is at index 1, so the path starts at
  // 2 and is size - 3 long, which drops the closing newline.
  const std::string file = got.substr(got.find('\n') + 1, got.size() - got.find('\n') - 2);
  // A count of 1 shows that the blank in "liver cells.xml" did not split the path in two.
  EXPECT_EQ(got.substr(0, 2), "1\n") << got;
  EXPECT_EQ(std::filesystem::path(file).filename(), "liver cells.xml") << got;
  ASSERT_TRUE(std::filesystem::exists(file)) << file;
  struct stat st {};
  ASSERT_EQ(::stat(std::filesystem::path(file).parent_path().c_str(), &st), 0);
  // The mask 0077 picks the bits for group and others: 0700 leaves 0, while 0755 would leave 055.
  EXPECT_EQ(st.st_mode & 0077, 0u) << "the folder is open to others";
  XMLDocument d;
  EXPECT_TRUE(d.mReadFile(file));
}

TEST_F(XmlExportTest, CancelDuringTheRunKeepsTheOldFileAndThePanel) {
  experiment();
  const std::string path = out_.path("liver cells.xml");
  write_file(path, "old");
  CExportXMLMatchSet* p = open();
  ASSERT_NE(p, nullptr);
  to_folder(p, out_.root());
  alert_answers::answer_next(alert_answers::YES);  // replace
  bool pressed = false;
  // Set up before Done is clicked, because the export runs inside that click. The first function
  // waits until the top panel has a button labelled "Cancel", and the second then presses it.
  atest::when(
      [] {
        pnl* t = atest::top_panel();
        pel* b = t ? pnl_find(t, PROGRESS_ID_FIRST_BUTTON) : nullptr;
        return b && b->text && std::string(b->text) == "Cancel";
      },
      [&pressed] {
        EXPECT_STREQ(pnl_find(atest::top_panel(), PROGRESS_ID_MESSAGE)->text, "Exporting...");
        plat::headless::click(atest::middle_of(PROGRESS_ID_FIRST_BUTTON));
        pressed = true;
      });
  EXPECT_TRUE(click(p, XMLX_ID_DONE));
  // Without this check the test could pass without Cancel ever having been pressed.
  EXPECT_TRUE(pressed);
  EXPECT_EQ(read_file_text(path), "old");
  EXPECT_TRUE(log_.records.empty());
  // The old file is the only entry, so the cancelled run left no temporary file beside it.
  EXPECT_EQ(std::vector<std::string>{"liver cells.xml"}, qtest::entry_names(out_.root()));

  // No to the replace question: the same.
  alert_answers::answer_next(alert_answers::NO);
  EXPECT_TRUE(click(p, XMLX_ID_DONE));
  EXPECT_EQ(read_file_text(path), "old");
  EXPECT_TRUE(log_.records.empty());
}

TEST_F(XmlExportTest, AReadOnlyFolderIsNamedAndKeepsNoPartialFile) {
  experiment();
  const std::string folder = out_.path("ro");
  std::filesystem::create_directories(folder);
  // A read-only mount refuses writes even to root, whom a folder's permission bits would not stop.
  // Where mounting is not possible, the test is skipped.
  ScratchMount mount(folder, 64);
  if (!mount.mounted()) GTEST_SKIP() << mount.why();
  ASSERT_TRUE(mount.makeReadOnly());
  CExportXMLMatchSet* p = open();
  ASSERT_NE(p, nullptr);
  to_folder(p, folder);
  EXPECT_TRUE(click(p, XMLX_ID_DONE));
  ASSERT_EQ(commands_.alerts.size(), 1u);
  // The alert has to name the folder, so that the user can tell which place could not be written.
  EXPECT_NE(commands_.alerts[0].message.find(folder), std::string::npos) << commands_.alerts[0].message;
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_TRUE(log_.records.empty());
}

TEST_F(XmlExportTest, TypedValuesAreHeldToTheirLimits) {
  experiment();
  CExportXMLMatchSet* p = open();
  ASSERT_NE(p, nullptr);
  // No member image: the highest resolution stays at its start.
  EXPECT_EQ(p->mHighestResolution(), kXmlHighestDpiStart);
  // Each limit is passed once on either side and one value lies within: quality runs from 1 to
  // 100, dpi from 50 to 600. The cases share one panel, so each commit has to replace the value
  // before it.
  const struct {
    int32_t ident;
    const char* text;
    int expected;
  } cases[] = {
      {XMLX_ID_QUALITY, "0", 1}, {XMLX_ID_QUALITY, "101", 100}, {XMLX_ID_QUALITY, "64", 64},
      {XMLX_ID_DPI, "10", 50},   {XMLX_ID_DPI, "9000", 600},   {XMLX_ID_DPI, "240", 240},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    type(p, c.ident, c.text);
    const ExperimentXmlOptions& o = p->mSettings().options;
    EXPECT_EQ(c.ident == XMLX_ID_QUALITY ? o.jpegQuality : o.tiffDpi, c.expected);
  }
  // The control is a toggle: the first click adds the members' spots, the second goes back to the
  // master's alone.
  click(p, XMLX_ID_MEMBER_SPOTS);
  EXPECT_EQ(p->mSettings().options.whichSpots, XML_SPOTS_ALL);
  click(p, XMLX_ID_MEMBER_SPOTS);
  EXPECT_EQ(p->mSettings().options.whichSpots, XML_SPOTS_MASTER);
  EXPECT_FALSE(click(p, XMLX_ID_CANCEL));
}

// The program's start-up entry of the exports registers the command.
TEST(XmlExportStartUp, TheExportsEntryRegistersTheCommand) {
  experiment_export_install_services();
  int count = 0;
  const SkelCommandHandler* rows = skel_added_command_handlers(&count);
  // Stays null when no row has the command's code, and the comparison below then fails.
  int (*handler)(CommandRecord*) = nullptr;
  for (int i = 0; i < count; ++i)
    if (rows[i].code == kCmdExportXml) handler = rows[i].handler;
  EXPECT_EQ(handler, &cmd_export_xml);
  // Clears the services that were installed, so that later tests in this process start without
  // them.
  app_services_reset();
}

TEST(XmlExportImages, TheHighestResolutionIsTheSmallerDirection) {
  // Dpi is pixels / cm * 2.54, taken for each direction. In the second row the width gives 1000 /
  // 5 * 2.54 = 508 and the height 4000 / 10 * 2.54 = 1016, so 508 counts. In the third, 3000 and
  // 1000 give 1000. A width of 0 cm cannot be divided by, and 72 is the answer.
  const struct {
    uint32_t width, height;
    float width_cm, height_cm;
    int dpi;
  } cases[] = {
      {1000, 2000, 5, 10, 508},  // 1000 pixels over 5 cm: 508 dpi, both ways
      {1000, 4000, 5, 10, 508},
      {3000, 1000, 2.54f, 2.54f, 1000},
      {1000, 1000, 0, 10, 72},  // an unknown extent
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dpi);
    CImageSize counts;
    counts.m_width = c.width, counts.m_height = c.height;
    CRealSize size;
    size.m_width = c.width_cm, size.m_height = c.height_cm;
    // The result is a fraction in general and is cut to whole dpi before it is compared.
    EXPECT_EQ(int(std::floor(xml_export_image_dpi(counts, size))), c.dpi);
  }
}

}  // namespace
