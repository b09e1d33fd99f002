// The category editor as a user drives it on the headless screen: the
// names it refuses with their alerts, the read-only name of a user's
// category, the SwissProt and the empty link of "URL arg", Cancel leaving
// the category and the link file alone, an extension typed with dots and
// the alert when no application opens it, and the folder of the folder
// dialog kept with "/" (a "\" read as one).
#include "annotations/category_panel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "annotations/link_templates.h"
#include "annotations/spot_annotations.h"
#include "annotations/tests/annotation_fixture.h"
#include "platform/dialogs.h"
#include "testing/file_text.h"
#include "testing/panel_run.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "window/panels/panel_desc.h"
#include "window/panels/panel_elements.h"

namespace {

class CategoryPanel : public AnnotationTest {
 protected:
  void SetUp() override {
    AnnotationTest::SetUp();
    store().mAddCategory("Plain", 0);
    store().mAddCategory("Accession(Ambrova)", 0);
  }
  void TearDown() override {
    // A category lives in its store's heap: it goes first.
    made_.reset();
    plat::clearDialogScript();
    AnnotationTest::TearDown();
  }

  // Opens the editor on the category and lets steps act on it as the user
  // would, closing it with Done or Cancel; the editor's result: 0 after
  // Done, -2 after Cancel, 1 when it was left open.
  int edit(CSpotAnnotCategory& c, const std::function<void(CSpotAnnotCategPanel&, pnl*)>& steps) {
    CSpotAnnotCategPanel panel(experiment_, &c, "Edit");
    panel.mShowDefault();
    settle();
    steps(panel, panel.mGetRecord());
    if (open(panel.mGetRecord())) return 1;
    return panel.mModalResult();
  }
  static bool open(const pnl* p) { return p && p->window; }
  // A category being made, as "Create category" makes it.
  CSpotAnnotCategory& fresh() {
    made_ = std::make_unique<CSpotAnnotCategory>(&store(), "", ANNOT_CREATING);
    return *made_;
  }
  static void type(pnl* p, int32_t ident, const char* text) {
    pnl_find(p, ident)->mSetText(text);
    ptest::deliver(p, CE_TEXT_COMMIT, ident);
  }
  static void press(pnl* p, int32_t ident) { ptest::deliver(p, CE_ACTION, ident); }
  static std::string shown(pnl* p, int32_t ident) {
    pel* e = pnl_find(p, ident);
    return e && e->text ? e->text : "";
  }
  // The alerts since the last look.
  std::vector<std::string> alerts() {
    std::vector<std::string> out = messages_.texts;
    messages_.texts.clear();
    return out;
  }

  std::unique_ptr<CSpotAnnotCategory> made_;
};

TEST_F(CategoryPanel, RefusedNamesLeaveThePanelOpenWithTheirAlert) {
  const struct Case {
    const char* category;  // null: a new one
    const char* typed;
    const char* alert;
  } cases[] = {
      {nullptr, "  ", kAcpNoName},
      {nullptr, "Spots(AMBROVA)", kAcpAmbrovaName},
      {nullptr, "plain", "This name is in use.\nplain"},
      // The store finds the category itself under the other case.
      {"Accession(Ambrova)", "ACCESSION(Ambrova)", "This name is in use.\nACCESSION(Ambrova)"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    CSpotAnnotCategory& c = k.category ? *store().mFindCategory(k.category) : fresh();
    const std::string before = c.m_text.name;
    bool stayed = false;
    EXPECT_EQ(edit(c,
                   [&](CSpotAnnotCategPanel&, pnl* p) {
                     type(p, ACP_NAME, k.typed);
                     press(p, ACP_DONE);
                     stayed = open(p);
                     press(p, ACP_CANCEL);
                   }),
              -2);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(alerts(), std::vector<std::string>{k.alert});
    EXPECT_EQ(c.m_text.name, before);
  }
  // A downloaded category may lose its marker; a user's category keeps its
  // name, shown read-only.
  CSpotAnnotCategory& downloaded = *store().mFindCategory("Accession(Ambrova)");
  EXPECT_EQ(edit(downloaded,
                 [](CSpotAnnotCategPanel&, pnl* p) {
                   type(p, ACP_NAME, "Accession");
                   press(p, ACP_DONE);
                 }),
            0);
  EXPECT_STREQ(downloaded.m_text.name, "Accession");
  EXPECT_TRUE(downloaded.mHasFlags(ANNOT_CHANGED));
  CSpotAnnotCategory& plain = *store().mFindCategory("Plain");
  int kind = 0;
  EXPECT_EQ(edit(plain,
                 [&](CSpotAnnotCategPanel&, pnl* p) {
                   kind = pnl_find(p, ACP_NAME)->kind;
                   press(p, ACP_DONE);
                 }),
            0);
  EXPECT_EQ(kind, PEL_TEXT_FIELD) << "shown, not an input";
  EXPECT_STREQ(plain.m_text.name, "Plain");
  EXPECT_TRUE(alerts().empty());
}

// "URL arg" proposes the SwissProt link for a category named swissprot, an
// empty one for any other; Cancel stores nothing, Done stores the link.
TEST_F(CategoryPanel, UrlArgProposesALinkThatOnlyDoneStores) {
  const struct Case {
    const char* name;
    const char* desc;
    const char* linkName;
    std::string url;
  } cases[] = {
      {"SwissProt", "SwissProt key", "SwissProt", std::string("http://") + kSwissProtHost + kSwissProtPath + "?%s"},
      {"Genes", "", "", "http://"},
  };
  const std::string links = links_.path(kLinkFileName);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    for (const int32_t end : {ACP_CANCEL, ACP_DONE}) {
      CSpotAnnotCategory& c = fresh();
      std::optional<std::string> before;
      EXPECT_EQ(edit(c,
                     [&](CSpotAnnotCategPanel& panel, pnl* p) {
                       before = path_exists(links) ? std::optional(read_file_text(links)) : std::nullopt;
                       type(p, ACP_NAME, k.name);
                       press(p, ACP_URL);
                       EXPECT_EQ(panel.mKind(), ANNOT_KIND_OPEN_URL);
                       EXPECT_EQ(shown(p, ACP_DESC), k.desc);
                       EXPECT_EQ(shown(p, ACP_LINK_FIRST + LINK_NAME), k.linkName);
                       EXPECT_EQ(shown(p, ACP_LINK_FIRST + LINK_URL), k.url);
                       press(p, end);
                     }),
                end == ACP_DONE ? 0 : -2);
      const AnnotLinkTemplate stored(k.name);
      if (end == ACP_CANCEL) {
        EXPECT_EQ(path_exists(links) ? std::optional(read_file_text(links)) : std::nullopt, before);
        EXPECT_STREQ(c.m_text.name, "");
        EXPECT_EQ(c.m_type, ANNOT_KIND_TEXT);
        EXPECT_STREQ(stored.linkurl, "") << "no template of the name";
      } else {
        EXPECT_STREQ(c.m_text.name, k.name);
        EXPECT_STREQ(c.m_text.desc, k.desc);
        EXPECT_EQ(c.m_type, ANNOT_KIND_OPEN_URL);
        EXPECT_EQ(stored.linkurl, k.url);
      }
    }
  }
  EXPECT_TRUE(alerts().empty());
}

// ".tif" loses its dot; the alert says when no application opens the
// files, and stays away when the desktop names one.
TEST_F(CategoryPanel, AnExtensionLosesItsDotsAndWarnsWithoutAnApplication) {
  TempDir desktop("desktop");
  const std::string bin = desktop.mkdir("bin");
  desktop.mkdir("data");
  desktop.mkdir("data/applications");
  ScopedEnv path("PATH", bin);
  ScopedEnv data("XDG_DATA_HOME", desktop.path("data"));
  ScopedEnv dataDirs("XDG_DATA_DIRS", desktop.path("data"));
  for (const bool associated : {false, true}) {
    SCOPED_TRACE(associated ? "with an application" : "without an application");
    if (associated) {
      const std::string mime = desktop.write("bin/xdg-mime", "#!/bin/sh\necho images.desktop\n");
      ::chmod(mime.c_str(), 0755);
      desktop.write("data/applications/images.desktop", "[Desktop Entry]\nType=Application\nExec=/bin/true %f\n");
    }
    CSpotAnnotCategory& c = fresh();
    std::string ext;
    EXPECT_EQ(edit(c,
                   [&](CSpotAnnotCategPanel&, pnl* p) {
                     type(p, ACP_NAME, "Images");
                     press(p, ACP_FILE);
                     type(p, ACP_EXT, "..tif");
                     ext = shown(p, ACP_EXT);
                     press(p, ACP_DONE);
                   }),
              0);
    EXPECT_EQ(ext, "tif");
    const std::string warning = std::string(kAcpNoViewer) + "\nCouldn't find application.";
    EXPECT_EQ(alerts(), associated ? std::vector<std::string>{} : std::vector<std::string>{warning});
    EXPECT_STREQ(c.m_text.opfile_ext, "tif");
    EXPECT_EQ(c.m_type, ANNOT_KIND_OPEN_FILE);
  }
}

TEST_F(CategoryPanel, TheBrowsedFolderKeepsItsSlashes) {
  TempDir files("category_files");
  const std::string folder = files.mkdir("gel images");
  std::string backslashed = folder;
  for (char& ch : backslashed)
    if (ch == '/') ch = '\\';
  CSpotAnnotCategory& c = fresh();
  std::vector<std::string> seen;
  EXPECT_EQ(edit(c,
                 [&](CSpotAnnotCategPanel& panel, pnl* p) {
                   type(p, ACP_NAME, "Images");
                   press(p, ACP_FILE);
                   for (const std::string& answer : {folder, backslashed}) {
                     plat::scriptDialogAnswer({true, answer, {}, 0});
                     press(p, ACP_BROWSE);
                     seen.push_back(panel.mTexts().opfile_path);
                   }
                   // A cancelled dialog leaves the folder.
                   plat::scriptDialogCancel();
                   press(p, ACP_BROWSE);
                   seen.push_back(shown(p, ACP_FOLDER));
                   press(p, ACP_DONE);
                 }),
            0);
  EXPECT_EQ(seen, (std::vector<std::string>{folder, folder, folder}));
  EXPECT_EQ(c.m_text.opfile_path, folder);
}

}  // namespace
