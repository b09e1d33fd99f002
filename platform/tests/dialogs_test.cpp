/*
 * Checks the process-wide dialog provider behind plat::dialogs(): by default its answers come from
 * a script queue and its requests are recorded, and an installed object can take its place. Tests
 * queue answers first, then make the dialog calls, then read the answers, the records and the
 * number of answers left. Provider, queue and records outlive a single test, so the fixture resets
 * all three before and after each one.
 */
#include "platform/dialogs.h"

#include <gtest/gtest.h>

namespace {

class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Null puts the scripted dialogs back in place of whatever a test installed.
    plat::installDialogs(nullptr);
    plat::clearDialogScript();
    plat::clearDialogRecords();
  }
  void TearDown() override { SetUp(); }
};

// Builds an accepted answer: ok is set even when names is empty, as for a folder choice that has
// just a directory.
plat::DialogAnswer answer(const std::string& dir, std::vector<std::string> names, int index = 0) {
  plat::DialogAnswer a;
  a.ok = true;
  a.directory = dir;
  a.names = std::move(names);
  a.filterIndex = index;
  return a;
}

TEST_F(DialogsTest, WithoutScriptEveryDialogCancels) {
  EXPECT_FALSE(plat::dialogs().openFiles({}).ok);
  EXPECT_FALSE(plat::dialogs().saveFile({}).ok);
  EXPECT_FALSE(plat::dialogs().chooseFolder({}).ok);
  ASSERT_EQ(plat::dialogRecords().size(), 3u);
  EXPECT_EQ(plat::dialogRecords()[0].kind, plat::DialogKind::Open);
  EXPECT_EQ(plat::dialogRecords()[1].kind, plat::DialogKind::Save);
  EXPECT_EQ(plat::dialogRecords()[2].kind, plat::DialogKind::Folder);
}

TEST_F(DialogsTest, ScriptedAnswersAreTakenInOrderThenCancel) {
  plat::scriptDialogAnswer(answer("/a", {"one", "two"}, 2));
  // A cancel takes a place in the queue like an answer, so three are left before the first call.
  // Open, save and folder calls draw on the same queue: they get "/a", the cancel and "/b" in
  // turn.
  plat::scriptDialogCancel();
  plat::scriptDialogAnswer(answer("/b", {}));
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 3u);

  plat::DialogAnswer first = plat::dialogs().openFiles({});
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.directory, "/a");
  EXPECT_EQ(first.names, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(first.filterIndex, 2);
  EXPECT_FALSE(plat::dialogs().saveFile({}).ok);
  plat::DialogAnswer third = plat::dialogs().chooseFolder({});
  ASSERT_TRUE(third.ok);
  EXPECT_EQ(third.directory, "/b");
  EXPECT_EQ(plat::scriptedDialogAnswersLeft(), 0u);
  EXPECT_FALSE(plat::dialogs().openFiles({}).ok);
}

TEST_F(DialogsTest, RecordsWhatTheDialogWasAsked) {
  plat::OpenFileRequest req;
  req.title = "Open";
  req.filters = {{"Images", "*.tif;*.jpg"}, {"All files", "*"}};
  req.filterIndex = 1;
  req.initialDirectory = "/data";
  req.multiple = true;
  // The queue is empty here, so the dialog cancels, but its request is still recorded.
  plat::dialogs().openFiles(req);
  plat::FolderRequest folder{"Pick", "/tmp"};
  plat::dialogs().chooseFolder(folder);
  ASSERT_EQ(plat::dialogRecords().size(), 2u);
  const plat::OpenFileRequest& got = plat::dialogRecords()[0].open;
  EXPECT_EQ(got.title, "Open");
  ASSERT_EQ(got.filters.size(), 2u);
  EXPECT_EQ(got.filters[0].patterns, "*.tif;*.jpg");
  EXPECT_EQ(got.filterIndex, 1);
  EXPECT_EQ(got.initialDirectory, "/data");
  EXPECT_TRUE(got.multiple);
  EXPECT_EQ(plat::dialogRecords()[1].folder.initialDirectory, "/tmp");
  EXPECT_EQ(plat::dialogRecords()[1].folder.title, "Pick");
}

TEST_F(DialogsTest, InstalledDialogsReplaceTheScriptedOnes) {
  struct Always : plat::Dialogs {
    plat::DialogAnswer openFiles(const plat::OpenFileRequest&) override { return answer("/x", {"f"}); }
    // Echoing the requested name proves that the request reached the installed object.
    plat::DialogAnswer saveFile(const plat::SaveFileRequest& r) override {
      return answer("/x", {r.fileName});
    }
    plat::DialogAnswer chooseFolder(const plat::FolderRequest&) override { return {}; }
  };
  plat::installDialogs(std::make_unique<Always>());
  plat::SaveFileRequest save;
  save.fileName = "out.gel";
  EXPECT_EQ(plat::dialogs().saveFile(save).names, (std::vector<std::string>{"out.gel"}));
  // The installed object's call left no record, so the single record at the end comes from the
  // call made after the reset.
  EXPECT_TRUE(plat::dialogRecords().empty());
  plat::installDialogs(nullptr);
  EXPECT_FALSE(plat::dialogs().openFiles({}).ok);
  EXPECT_EQ(plat::dialogRecords().size(), 1u);
}

}  // namespace
