// The missing-file locator: the stored name in the folders' order, then
// any file of the kind with the stored id, and only then the user, whose
// Skip and Remove count where they were offered and whose chosen file must
// be of the kind. Its question on the toolkit's alert.
#include "workset/items/missing_file_locator.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "panels/alert_panel.h"
#include "panels/panel_base.h"
#include "panels/scroll_bars.h"
#include "platform/dialogs.h"
#include "testing/alert_steps.h"
#include "testing/panel_fixture.h"
#include "testing/scripted_locator.h"
#include "workset/items/item_types.h"
#include "workset/tests/workset_fixture.h"

namespace {

// Gel spots files of the test: text files "id N" that this identify hook
// reads (the real kinds live above the workset).
DetectResult text_id(const char* directory, const char* file_name) {
  DetectResult r;
  const std::string text = wstest::read_file(std::string(directory) + "/" + file_name);
  if (text.rfind("id ", 0) != 0) return r;
  r.type = WS_KIND_GAUSSIAN;
  r.image_id = std::strtoull(text.c_str() + 3, nullptr, 10);
  return r;
}

using Scripted = ScriptedLocator;

class Locator : public wstest::WorksetTest {
 protected:
  void SetUp() override {
    WorksetTest::SetUp();
    ws_type_set_identify_hook(WS_KIND_GAUSSIAN, &text_id);
    locator_set_prompts(&prompts);
  }
  void TearDown() override {
    locator_set_prompts(nullptr);
    WorksetTest::TearDown();
  }
  std::string gel(const std::string& name, uint64_t id) { return dir.write(name, "id " + std::to_string(id)); }

  Scripted prompts;
  wstest::Scratch dir;
};

TEST_F(Locator, TheStoredNameComesFirstThenTheId) {
  const std::string a = dir.mkdir("a"), b = dir.mkdir("b");
  gel("a/gel01.gsp", 7);
  gel("b/gel01.gsp", 42);
  gel("a/gel01 again.gsp", 42);
  gel("a/zz.txt", 42);
  MissingFileLocator locator;
  locator.mAddSearchFolder(a);
  locator.mAddSearchFolder("");
  locator.mAddSearchFolder(b);
  locator.mAddSearchFolder(a);
  EXPECT_EQ(locator.mSearchFolders(), (std::vector<std::string>{a, b}));
  // The name with the id, in the folders' order.
  EXPECT_EQ(locator.mLocateImage(WS_KIND_GAUSSIAN, 42, "/gone/gel01.gsp", false, nullptr), b + "/gel01.gsp");
  // By name only, the first folder's.
  EXPECT_EQ(locator.mLocateImageByName(WS_KIND_GAUSSIAN, "/gone/gel01.gsp", false, nullptr), a + "/gel01.gsp");
  // A renamed file of the kind carries the id; a file of another kind does not count.
  EXPECT_EQ(locator.mLocateImage(WS_KIND_GAUSSIAN, 42, "/gone/renamed.gsp", false, nullptr), a + "/gel01 again.gsp");
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_FALSE(locator.mSkipChosen());
  EXPECT_FALSE(locator.mRemoveChosen());
}

TEST_F(Locator, TheUsersAnswerCountsWhereItWasOffered) {
  struct Case {
    const char* name;
    bool skip, remove;
    int answer;
    bool skipped, removed;
  };
  const Case cases[] = {
      {"skip offered", true, false, LOCATOR_SKIP, true, false},
      {"remove offered", true, true, LOCATOR_REMOVE, false, true},
      {"skip not offered", false, true, LOCATOR_SKIP, false, false},
      {"cancel", true, true, LOCATOR_CANCEL, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prompts = Scripted{};
    prompts.answers = {c.answer};
    MissingFileLocator locator;
    locator.mAddSearchFolder(dir.root());
    locator.mAllowSkip(c.skip);
    locator.mAllowRemove(c.remove);
    locator.mSetWarning("Loading another file unmatches it.\n\n");
    EXPECT_EQ(locator.mLocateImage(WS_KIND_GAUSSIAN, 9, "/gone/gel05.gsp", false, nullptr), "");
    ASSERT_EQ(prompts.asked.size(), 1u);
    EXPECT_EQ(prompts.asked[0].message, "Unable to find the file 'gel05.gsp'.");
    EXPECT_EQ(prompts.asked[0].detail, "Loading another file unmatches it.\n\nIt was looked for in:\n" + dir.root());
    EXPECT_EQ(prompts.asked[0].allow_skip, c.skip);
    EXPECT_EQ(prompts.asked[0].allow_remove, c.remove);
    EXPECT_EQ(locator.mSkipChosen(), c.skipped);
    EXPECT_EQ(locator.mRemoveChosen(), c.removed);
  }
}

TEST_F(Locator, AChosenFileOfAnotherKindIsRefusedAndTheUserAskedAgain) {
  const std::string notes = dir.write("notes.txt", "run 7");
  const std::string other = gel("elsewhere/gel05 b.gsp", 1234);
  prompts.answers = {LOCATOR_LOCATE, LOCATOR_LOCATE};
  prompts.files = {notes, other};
  MissingFileLocator locator;
  locator.mAddSearchFolder(dir.root());
  // Another id is the user's choice: the caller says what that costs.
  EXPECT_EQ(locator.mLocateImage(WS_KIND_GAUSSIAN, 9, "/gone/gel05.gsp", true, nullptr), other);
  EXPECT_EQ(prompts.asked.size(), 2u);
  EXPECT_EQ(prompts.asked[0].message, "Unable to find the Master file 'gel05.gsp'.");
  EXPECT_EQ(prompts.refused, (std::vector<std::string>{"'notes.txt' is not a Gaussian file."}));
  EXPECT_EQ(locator_file_id(WS_KIND_GAUSSIAN, other), 1234u);
  EXPECT_EQ(locator_file_id(WS_KIND_GAUSSIAN, notes), 0u);
}

// The default prompts on the toolkit's alert and the open dialog.
class LocatorPanel : public PanelTest {
 protected:
  void SetUp() override {
    PanelTest::SetUp();
    scrollbar_install_hooks();
    alert_install_hooks();
    plat::clearDialogScript();
    plat::clearDialogRecords();
  }
  void TearDown() override {
    plat::clearDialogScript();
    toolkit_dialog_hooks() = ToolkitDialogHooks{};
    PanelTest::TearDown();
  }
};

TEST_F(LocatorPanel, TheQuestionIsAnAlertWithTheOfferedButtons) {
  LocatorPrompts prompts;
  LocatorQuestion q;
  q.message = "Unable to find the file 'gel05.gsp'.";
  q.detail = "It was looked for in:\n/lab";
  q.allow_skip = true;
  q.allow_remove = true;
  atest::Shown shown;
  atest::note_then(&shown, [] { plat::headless::click(atest::middle_of(ALERT_ID_FIRST_BUTTON + 2)); });
  EXPECT_EQ(prompts.mAsk(q), LOCATOR_REMOVE);
  EXPECT_EQ(shown.message, q.message);
  EXPECT_EQ(shown.detail, q.detail);
  EXPECT_EQ(shown.buttons, (std::vector<std::string>{"Locate...", "Skip", "Remove", "Cancel"}));
  plat::headless::runUntilIdle();

  q.allow_skip = false;
  atest::Shown plain;
  atest::note_then(&plain, [] { plat::headless::key(plat::vk::Escape); });
  EXPECT_EQ(prompts.mAsk(q), LOCATOR_CANCEL);
  EXPECT_EQ(plain.buttons, (std::vector<std::string>{"Locate...", "Remove", "Cancel"}));
  plat::headless::runUntilIdle();

  plat::DialogAnswer answer;
  answer.ok = true;
  answer.directory = "/lab/usb";
  answer.names = {"gel05.gsp"};
  plat::scriptDialogAnswer(answer);
  EXPECT_EQ(prompts.mChooseFile("Locate gel05.gsp", "/lab", WS_KIND_GAUSSIAN), "/lab/usb/gel05.gsp");
  ASSERT_EQ(plat::dialogRecords().size(), 1u);
  const plat::OpenFileRequest& request = plat::dialogRecords()[0].open;
  EXPECT_EQ(request.title, "Locate gel05.gsp");
  EXPECT_EQ(request.initialDirectory, "/lab");
  ASSERT_FALSE(request.filters.empty());
  EXPECT_EQ(request.filters[0].patterns, "*.gsp");
}

// What a process that nobody answers was asked.
struct UnansweredNotes {
  std::vector<std::string> messages, details;
};
UnansweredNotes& unanswered_notes() {
  static UnansweredNotes notes;
  return notes;
}
void note_unanswered(const char* message, const char* detail) {
  unanswered_notes().messages.push_back(message ? message : "");
  unanswered_notes().details.push_back(detail ? detail : "");
}

// Before, the prompt waited on a screen nobody could answer: its failed run
// answered "Locate...", the file dialog gave nothing, and it asked again
// for ever.
TEST_F(LocatorPanel, WhereNobodyCanAnswerTheFileIsNotFoundAtOnceAndNamed) {
  unanswered_notes() = {};
  panel_set_unanswered_note(&note_unanswered);
  MissingFileLocator locator;
  locator.mAddSearchFolder("/lab/gels");
  EXPECT_EQ(locator.mLocateImage(WS_KIND_GAUSSIAN, 42, "/gone/gel05.gsp", false, nullptr), "");
  panel_set_unanswered_note(nullptr);
  EXPECT_FALSE(locator.mSkipChosen());
  EXPECT_FALSE(locator.mRemoveChosen());
  ASSERT_EQ(unanswered_notes().messages, std::vector<std::string>{"Unable to find the file 'gel05.gsp'."});
  EXPECT_NE(unanswered_notes().details[0].find("/lab/gels"), std::string::npos) << unanswered_notes().details[0];
  // Nor was a file dialog opened.
  EXPECT_TRUE(plat::dialogRecords().empty());
}

}  // namespace
