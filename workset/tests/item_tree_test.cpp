// The tree of workset items: where documents are placed, their versions,
// keys, names, flags and status texts, the searches and the hierarchy dump.
#include <algorithm>

#include "foundation/exceptions.h"
#include "workset/tests/workset_fixture.h"

namespace {

using wstest::attached;
using wstest::document;
using wstest::WorksetTest;

// Builds small trees of workset items below the one root that ws_root_item hands out, then reads
// back parents, names, versions, flags and search results. A test gets a placed document from
// attached, or a loose one from document, which it then attaches, holds in a unique_ptr or
// compares. An attached document lands below a version node, which sits in a gel or, inside an
// experiment, directly in the experiment. The root, the application flags and the naming settings
// are shared between items, so the counts hold only when a test starts from an empty root and
// default settings.
class ItemTree : public WorksetTest {};

// Two parent calls differ at the top of the tree: mParentNode gives the node above, or the root
// itself for the root, while mGetParent gives null for the root and for an item directly below it.
// A loop climbing with mParentNode must stop at the root, since a null test would never end it.
TEST_F(ItemTree, TheRootIsItsOwnParentAndNobodysParent) {
  Wsitem* root = ws_root_item();
  EXPECT_EQ(root, ws_root_item());
  EXPECT_EQ(root->mType(), WS_KIND_ROOT);
  EXPECT_EQ(root->mName(), "Workset Root Item");
  EXPECT_EQ(root->mParentNode(), root);
  EXPECT_EQ(root->mGetParent(), nullptr);
  EXPECT_EQ(root->mGetFlagWord(), 0u);
  auto* exp = new Wsitem(WS_KIND_EXPERIMENT, 0, "Study", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  EXPECT_EQ(exp->mParentNode(), root);
  EXPECT_EQ(exp->mGetParent(), nullptr);
  root->mDetach();  // never detached
  EXPECT_EQ(root->mParentNode(), root);
}

// File names are case-sensitive here, so "A" and "a" are two gels: images
// of one name and version share their gel and version nodes, "a" has its own.
TEST_F(ItemTree, ImagesOfOneNameShareTheirGelAndVersionNodes) {
  Wsitem* root = ws_root_item();
  // One attach builds the whole chain of root, gel "A", version 1 and image. Both grouping nodes
  // take the image's name and start with an empty flag word.
  WsFileItem* filtered = attached(WS_KIND_FILTERED, "A", 1);
  Wsitem* version = filtered->mParentNode();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->mType(), WS_KIND_VERSION);
  EXPECT_EQ(version->mName(), "A");
  EXPECT_EQ(version->mVersion(), 1);
  EXPECT_EQ(version->mGetFlagWord(), 0u);
  Wsitem* gel = version->mParentNode();
  EXPECT_EQ(gel->mType(), WS_KIND_GEL);
  EXPECT_EQ(gel->mName(), "A");
  EXPECT_EQ(gel->mParentNode(), root);

  WsFileItem* scan = attached(WS_KIND_SCAN, "A", 1);
  EXPECT_EQ(scan->mParentNode(), version);
  WsFileItem* lower = attached(WS_KIND_FILTERED, "a", 1);
  EXPECT_NE(lower->mParentNode(), version);
  EXPECT_NE(lower->mParentNode()->mParentNode(), gel);
  WsFileItem* second = attached(WS_KIND_GAUSSIAN, "A", 2);
  EXPECT_NE(second->mParentNode(), version);
  EXPECT_EQ(second->mParentNode()->mParentNode(), gel);
  // The gels are "A" and "a"; the version nodes are "A" 1, "A" 2 and "a" 1. The scan added no
  // node, because its name and version matched an existing one.
  EXPECT_EQ(root->mCountByType(WS_KIND_GEL, 0), 2);
  EXPECT_EQ(root->mCountByType(WS_KIND_VERSION, 0), 3);
  EXPECT_EQ(version->mCountChildren(), 2);
}

// Inside an experiment no gel node is made: the chain is experiment, version node, image. The
// version node is therefore not top-level, and the top item of the image is the experiment.
TEST_F(ItemTree, ExperimentsGoStraightUnderTheirParentAndHoldVersionNodes) {
  auto* exp = new Wsitem(WS_KIND_EXPERIMENT, 0, "Study", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  WsFileItem* image = document(WS_KIND_FILTERED, "gel 7");
  image->mAttachTo(exp, false);
  Wsitem* node = image->mParentNode();
  EXPECT_EQ(node->mType(), WS_KIND_VERSION);
  EXPECT_EQ(node->mParentNode(), exp);
  EXPECT_EQ(image->mGetExperimentItem(false), exp);
  EXPECT_EQ(image->mGetTopItem(), exp);
  EXPECT_TRUE(ws_item_in_experiment(image));
  EXPECT_FALSE(node->mIsTopLevel());
  auto* inner = new Wsitem(WS_KIND_EXPERIMENT, 1, "Inner", 1, 1, 1, 0);
  inner->mAttachTo(exp, false);
  EXPECT_EQ(inner->mParentNode(), exp);
  auto* member = document(WS_KIND_SCAN, "m");
  member->mAttachTo(inner, false);
  // The argument chooses between nested experiments: false stops at the nearest one above the
  // item, here inner, and true goes on to the outermost, here exp.
  EXPECT_EQ(member->mGetExperimentItem(false), inner);
  EXPECT_EQ(member->mGetExperimentItem(true), exp);
}

// An overlay passed to mAttachToRoot stays without a parent and the root stays empty, so the test
// still owns the object and has to delete it.
TEST_F(ItemTree, DataItemsAreNotPlacedByAttaching) {
  auto* overlay = new Wsitem(WS_KIND_OVERLAY, 0, "A", 1, 1, 1, 0);
  overlay->mAttachToRoot(false);
  EXPECT_EQ(overlay->mParentNode(), nullptr);
  EXPECT_EQ(ws_root_item()->mCountChildren(), 0);
  delete overlay;
}

// An item has one parent at a time. Appending it again to the same parent adds no second entry,
// and appending it to another parent takes it out of the first. mAppendTo puts the item directly
// below the given node, without grouping nodes in between.
TEST_F(ItemTree, AnItemJoiningAnotherParentLeavesTheOldOne) {
  auto* a = new Wsitem(WS_KIND_EXPERIMENT, 0, "a", 1, 1, 1, 0);
  auto* b = new Wsitem(WS_KIND_EXPERIMENT, 0, "b", 1, 1, 1, 0);
  a->mAttachToRoot(false);
  b->mAttachToRoot(false);
  auto* child = new Wsitem(WS_KIND_GEL, 0, "g", 1, 1, 1, 0);
  child->mAppendTo(a);
  child->mAppendTo(a);
  EXPECT_EQ(a->mCountChildren(), 1);
  child->mAppendTo(b);
  EXPECT_EQ(a->mCountChildren(), 0);
  EXPECT_EQ(b->mChildAt(0), child);
  // Moving next to a makes the child a sibling of a, not its child, so its parent becomes the root
  // that holds a.
  child->mMoveNextTo(a);
  EXPECT_EQ(child->mParentNode(), ws_root_item());
}

// With a single version, the rename reuses the existing nodes: the pointers taken before it stay
// valid and show "B", and the gel count stays at one.
TEST_F(ItemTree, RenamingTheOnlyVersionOfAGelRenamesTheGel) {
  WsFileItem* image = attached(WS_KIND_FILTERED, "A");
  Wsitem* version = image->mParentNode();
  Wsitem* gel = version->mParentNode();
  image->mSetName("B");
  image->mRenameGel(false, false);
  EXPECT_EQ(version->mName(), "B");
  EXPECT_EQ(gel->mName(), "B");
  EXPECT_EQ(ws_root_item()->mCountByType(WS_KIND_GEL, 0), 1);
}

// When a gel holds several versions, a rename splits it. The old gel node goes along with the
// renamed version, and the untouched version 2 ends up below another gel node named "A". A gel
// pointer taken before the rename therefore leads to the new name.
TEST_F(ItemTree, RenamingOneOfTwoVersionsLeavesTheOtherUnderTheOldName) {
  WsFileItem* first = attached(WS_KIND_FILTERED, "A", 1);
  WsFileItem* scan = attached(WS_KIND_SCAN, "A", 1);
  WsFileItem* other = attached(WS_KIND_FILTERED, "A", 2);
  Wsitem* old_gel = first->mParentNode()->mParentNode();
  first->mSetName("B");
  first->mRenameGel(false, false);
  Wsitem* renamed_gel = first->mParentNode()->mParentNode();
  Wsitem* kept_gel = other->mParentNode()->mParentNode();
  EXPECT_EQ(renamed_gel, old_gel);
  EXPECT_EQ(renamed_gel->mName(), "B");
  EXPECT_NE(kept_gel, renamed_gel);
  EXPECT_EQ(kept_gel->mName(), "A");
  EXPECT_EQ(kept_gel->mParentNode(), ws_root_item());
  // The sibling of the renamed image follows the new name.
  EXPECT_EQ(scan->mName(), "B");
  // The file name follows the item's name, so the sibling scan changes from "A.scn" to "B.scn"
  // although only the filtered image was given a new name.
  EXPECT_EQ(scan->mGetFileName(), "B.scn");
  EXPECT_EQ(scan->mParentNode(), first->mParentNode());
}

// Version 0 asks the constructor to choose. Versions 1 and 2 of "gel" are in the tree, so the next
// filtered image gets 3. The chosen items are not attached and belong to their unique_ptr.
TEST_F(ItemTree, ANewItemTakesTheFirstFreeVersion) {
  attached(WS_KIND_FILTERED, "gel", 1);
  attached(WS_KIND_FILTERED, "gel", 2);
  std::unique_ptr<WsFileItem> next(document(WS_KIND_FILTERED, "gel", 0));
  EXPECT_EQ(next->mVersion(), 3);
  // Other names, kinds and channels do not count.
  std::unique_ptr<WsFileItem> other(document(WS_KIND_FILTERED, "Gel", 0));
  EXPECT_EQ(other->mVersion(), 1);
  std::unique_ptr<WsFileItem> scan(document(WS_KIND_SCAN, "gel", 0));
  EXPECT_EQ(scan->mVersion(), 1);
}

TEST_F(ItemTree, AKindThatDoesNotNumberByVersionStillGetsAFreeVersion) {
  auto* notes = new WsFileItem(WS_KIND_GENERIC_FILE, 1, "notes", 1, 1, 1, 0);
  notes->mAppendTo(ws_root_item());
  // The version is the fifth constructor argument. It is 0 here, and with version 1 of "notes"
  // already below the root the new item gets 2, even though this kind leaves the version out of
  // its display name.
  std::unique_ptr<WsFileItem> again(new WsFileItem(WS_KIND_GENERIC_FILE, 1, "notes", 1, 0, 1, 0));
  EXPECT_EQ(again->mVersion(), 2);
}

TEST_F(ItemTree, VersionsRunOutAfter999) {
  // Every version from 1 to 999 has to be taken, because a single gap would give the next item a
  // number and no exception.
  for (int v = 1; v <= 999; ++v) attached(WS_KIND_FILTERED, "gel", v);
  try {
    std::unique_ptr<WsFileItem> item(document(WS_KIND_FILTERED, "gel", 0));
    // Reached only if the constructor returns normally. FAIL records the failure and leaves the
    // test, so the checks on the exception below don't run.
    FAIL() << "a thousandth version was made";
  } catch (const CTLWorksetException& e) {
    EXPECT_STREQ(e.text(), "Versions exhausted");
    EXPECT_EQ(e.code, WS_ERR_GENERAL);
  }
  // An item asked for a free version keeps its own when none is left.
  std::unique_ptr<WsFileItem> fifth(document(WS_KIND_FILTERED, "gel", 5));
  // The call throws before the version is replaced, so a caller that catches the exception still
  // has a usable item with version 5.
  EXPECT_THROW(fifth->mSetVersion(1, true, true), CTLWorksetException);
  EXPECT_EQ(fifth->mVersion(), 5);
}

TEST_F(ItemTree, KeysFollowTheIdentityNumberOrTheExperiment) {
  WsFileItem* a = attached(WS_KIND_FILTERED, "gel");
  std::string key = a->mGetItemKey();
  // The length is asserted first because substr(8) throws on a text shorter than eight characters.
  // The key has eight leading characters, then the kind and subtype in two digits each: kind 7,
  // subtype 0 gives "-07.00".
  ASSERT_EQ(key.size(), 14u);
  EXPECT_EQ(key.substr(8), "-07.00");
  a->mSetName("renamed");
  // Setting the key again with -1 after a rename gives the same text, so the name plays no part in
  // it. That is also why b, another item named "gel", has a different key.
  a->mSetItemKey(-1);
  EXPECT_EQ(a->mGetItemKey(), key);
  WsFileItem* b = attached(WS_KIND_FILTERED, "gel");
  EXPECT_NE(b->mGetItemKey(), key);

  auto* exp = new Wsitem(WS_KIND_EXPERIMENT, 0, "Study", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  WsFileItem* member = document(WS_KIND_GAUSSIAN, "m", 1, 2);
  member->mAttachTo(exp, false);
  member->mSetItemKey(12);
  // A member's key is built on its experiment's key: the number 12 padded to four digits, then
  // kind 8 and subtype 2, which makes "-0012-08.02".
  EXPECT_EQ(member->mGetItemKey(), exp->mGetItemKey() + "-0012-08.02");
  // Shorter keys come first; keys of one length in text order.
  EXPECT_TRUE(ws_item_key_less(a, member));
  EXPECT_FALSE(ws_item_key_less(member, a));
  // Both keys have 14 characters, so text order decides, and the item made first sorts first.
  EXPECT_TRUE(ws_item_key_less(a, b));
}

// A display name is the name, then " v" and the version, " x" and the exposure, and the kind's
// name in brackets. Version 1 is shown only when the setting asks for it, and exposure 1 is left
// out. A text file shows no version even at 4, and a name of 70 characters is cut to 63 before the
// kind is added.
TEST_F(ItemTree, DisplayNames) {
  struct Case {
    int32_t type;
    int16_t subtype;
    std::string name;
    int version, exposure;
    bool always;
    std::string shown;
  } cases[] = {
      {WS_KIND_FILTERED, 0, "gel", 2, 1, false, "gel v2 (Filtered)"},
      {WS_KIND_FILTERED, 0, "gel", 1, 1, false, "gel (Filtered)"},
      {WS_KIND_FILTERED, 0, "gel", 1, 1, true, "gel v1 (Filtered)"},
      {WS_KIND_SCAN, 2, "raw", 3, 1, false, "raw v3 (Raw 2-D Image)"},
      {WS_KIND_NONE, 0, "n", 2, 3, false, "n v2 x3 (No Type)"},
      {WS_KIND_NONE, 0, "n", 1, 3, false, "n x3 (No Type)"},
      {WS_KIND_GENERIC_FILE, 1, "notes", 4, 1, false, "notes (Text File)"},
      {WS_KIND_FILTERED, 0, std::string(70, 'n'), 1, 1, false, std::string(63, 'n') + " (Filtered)"},
  };
  for (const Case& c : cases) {
    // The setting is global and not part of the item, so it is given anew for each row.
    ws_set_file_name_settings(c.always, c.always);
    // The fifth and sixth arguments are the version and the exposure.
    WsFileItem item(c.type, c.subtype, c.name, 1, c.version, c.exposure, 0);
    EXPECT_EQ(item.mDisplayName(), c.shown) << c.name << " v" << c.version;
  }
  // Turned off again whatever the last row used, so that the names below and those in later tests
  // don't show version 1.
  ws_set_file_name_settings(false, false);
  Wsitem gel(WS_KIND_GEL, 0, "gel", 1, 1, 1, 0);
  EXPECT_EQ(gel.mDisplayName(), "gel (Gel)");
  EXPECT_EQ(ws_root_item()->mDisplayName(), "Workset Root Item (Root)");
}

// A version node takes its display name from the documents below it. One document lends its own
// name and kind, two make it a "Scanset", and a temporary document doesn't count, so a node
// holding nothing else is shown as a plain "Version".
TEST_F(ItemTree, AVersionNodeIsNamedAfterItsDocuments) {
  WsFileItem* scan = attached(WS_KIND_SCAN, "gel", 2);
  Wsitem* node = scan->mParentNode();
  EXPECT_EQ(node->mDisplayName(), "gel v2 (Scan)");
  attached(WS_KIND_FILTERED, "gel", 2);
  EXPECT_EQ(node->mDisplayName(), "gel (Scanset)");
  WsFileItem* scratch = attached(WS_KIND_GAUSSIAN, "gel", 3, 0, WS_CREATE_TEMPORARY);
  EXPECT_EQ(scratch->mParentNode()->mDisplayName(), "gel (Version)");
}

// Names come out in the order of the bits, not in the order in which the flags were combined, and
// are joined by a bar. The bits 0x800 and 0x8000 have no name and add neither text nor separator.
TEST_F(ItemTree, FlagNamesInBitOrder) {
  struct Case {
    uint32_t word;
    std::string names;
  } cases[] = {
      {WS_CFR | WS_TEMPORARY | WS_UNSAVED, "TEMPORARY|UNSAVED|CFR"},
      {0, ""},
      {0x800 | 0x8000, ""},
      {WS_UPLOAD_NEEDED | WS_NO_COLL_CHK, "NO_COLL_CHK|UPLOAD_NEEDED"},
      {WS_MOD_HDR | WS_MOD_DATA | WS_SUB_MOD | WS_MOD_LIGHT, "MOD_HDR|MOD_DATA|SUB_MOD|MOD_LIGHT"},
  };
  for (const Case& c : cases) EXPECT_EQ(ws_flag_names(c.word), c.names) << std::hex << c.word;
  // The mask sets the low 28 bits. Without the two unnamed ones, 26 names remain. The total length
  // is compared, so a newly named bit in this range has to be added to the text here.
  EXPECT_EQ(ws_flag_names(0xfffffff).size(),
            std::string("TEMPORARY|READONLY|SUBFILE|IN_MEM|NO_DELETE|NO_UPD_DSP|USE_ORIG|USES_SFB|"
                        "UNSAVED|UNTITLED|NO_COLL_CHK|DATA_FMT|NAME_FMT|SUB_FMT|MOD_HDR|MOD_DATA|"
                        "SUB_MOD|MOD_LIGHT|BACKUP|AUTO_BACKUP|CFR|CFR_SIGNED|IS_MIRROR|CHECKED_OUT|"
                        "CHK_IN_REQ|UPLOAD_NEEDED")
                .size());
}

// The status is chosen by precedence. A temporary item is "Temp" even when unsaved, and an unsaved
// or untitled one is "New" even when changed. "Backup" and "Locked" are joined to "Modified" with
// a comma. A light change gives no text, and an unsaved step tablet is "Temp" except in
// development mode.
TEST_F(ItemTree, StatusTexts) {
  struct Case {
    const char* what;
    int32_t type;
    int16_t subtype;
    uint32_t flags;
    uint32_t app;
    std::string text;
  } cases[] = {
      {"untitled and changed", WS_KIND_FILTERED, 0, WS_UNTITLED | WS_MOD_DATA, 0, "New"},
      {"unsaved", WS_KIND_FILTERED, 0, WS_UNSAVED, 0, "New"},
      {"backup and changed", WS_KIND_FILTERED, 0, WS_BACKUP | WS_MOD_DATA, 0, "Backup, Modified"},
      {"changed", WS_KIND_FILTERED, 0, WS_MOD_DATA, 0, "Modified"},
      {"a light change", WS_KIND_FILTERED, 0, WS_MOD_LIGHT, 0, ""},
      {"plain", WS_KIND_FILTERED, 0, 0, 0, ""},
      {"signed", WS_KIND_FILTERED, 0, WS_CFR_SIGNED, 0, "Signed"},
      {"read-only", WS_KIND_FILTERED, 0, WS_READONLY | WS_MOD_HDR, 0, "Locked, Modified"},
      // Backup scans are neither openable nor files of their own.
      {"a backup kind", WS_KIND_SCAN, 7, WS_MOD_DATA, 0, ""},
      {"temporary", WS_KIND_FILTERED, 0, WS_TEMPORARY | WS_UNSAVED, 0, "Temp"},
      {"step tablet", WS_KIND_SCAN, WS_SCAN_STEP_TABLET, WS_UNSAVED, 0, "Temp"},
      {"step tablet, developing", WS_KIND_SCAN, WS_SCAN_STEP_TABLET, WS_UNSAVED, WS_APP_DEVELOPMENT_MODE, "New"},
      {"template", WS_KIND_STANDARDS_TEMPLATE, 0, WS_MOD_DATA, 0, "Modified"},
      {"not a file kind", WS_KIND_OVERLAY, 0, WS_MOD_DATA, 0, ""},
      {"regulated file", WS_KIND_FILTERED, 0, WS_UNSAVED, APP_CFR_MODE, "New"},
      // Nobody has logged on, so nobody may change anything.
      {"foreign file in regulated mode", WS_KIND_TIFF_IMAGE, 0, 0, APP_CFR_MODE, "Locked<Non-CFR>"},
  };
  for (const Case& c : cases) {
    // The application flags are global, so they're emptied first; otherwise the development or
    // regulated mode of one row would carry over into the next.
    app_flags_clear(0xffffffffu);
    app_flags_set(c.app);
    WsFileItem item(c.type, c.subtype, "gel", 1, 1, 1, 0);
    item.mSetFlagWord(c.flags);
    EXPECT_EQ(item.mStatusText(), c.text) << c.what;
  }
  // A user with the rights the regulated mode asks may change documents.
  wtest::FakeSecurity security;
  security.level = LRS_USER;
  app_set_security(&security);
  app_flags_set(APP_CFR_MODE);
  WsFileItem foreign(WS_KIND_TIFF_IMAGE, 0, "gel", 1, 1, 1, 0);
  EXPECT_EQ(foreign.mStatusText(), "<Non-CFR>");
  // The same item gives another text once the level drops, so the status is worked out at each
  // call from the current rights and not stored in the item.
  security.level = LRS_GUEST;
  EXPECT_EQ(foreign.mStatusText(), "Locked<Non-CFR>");
  // The security object is a local variable, so it has to be withdrawn before the test ends or the
  // application would be left with a dangling pointer.
  app_set_security(nullptr);
}

TEST_F(ItemTree, NamesAndDirectoriesCompareExactly) {
  WsFileItem* upper = attached(WS_KIND_FILTERED, "A");
  upper->mSetDirectory("/data/Gels");
  WsFileItem same(WS_KIND_FILTERED, 0, "A", 1, 1, 1, 0);
  same.mSetDirectory("/data/Gels");
  WsFileItem lower(WS_KIND_FILTERED, 0, "a", 1, 1, 1, 0);
  lower.mSetDirectory("/data/Gels");
  WsFileItem elsewhere(WS_KIND_FILTERED, 0, "A", 1, 1, 1, 0);
  elsewhere.mSetDirectory("/data/gels");
  // Differs from upper in its version alone, 2 instead of 1, which is enough to make it another
  // item.
  WsFileItem later(WS_KIND_FILTERED, 0, "A", 1, 2, 1, 0);
  later.mSetDirectory("/data/Gels");
  EXPECT_TRUE(upper->mIsSameItem(&same));
  EXPECT_FALSE(upper->mIsSameItem(&lower));
  EXPECT_FALSE(upper->mIsSameItem(&elsewhere));
  EXPECT_FALSE(upper->mIsSameItem(&later));
  EXPECT_TRUE(upper->mMatchesItem(&same));
  EXPECT_FALSE(upper->mMatchesItem(&lower));

  WsQuery q;
  q.type = WS_KIND_FILTERED;
  q.name = "a";
  EXPECT_EQ(ws_root_item()->mFindByQuery(q), nullptr);
  q.name = "A";
  EXPECT_EQ(ws_root_item()->mFindByQuery(q), upper);
  // The excluded item is passed over in the search. As no other filtered image is named "A",
  // nothing is found.
  q.exclude = upper;
  EXPECT_EQ(ws_root_item()->mFindByQuery(q), nullptr);
  EXPECT_EQ(ws_root_item()->mFindByFileName("A.gim", nullptr), upper);
  EXPECT_EQ(ws_root_item()->mFindByFileName("a.gim", nullptr), nullptr);
  EXPECT_TRUE(upper->mIsInDirectory("/data/Gels"));
  EXPECT_FALSE(upper->mIsInDirectory("/data/gels"));
  // The path form accepts a trailing slash, but upper and lower case still have to agree.
  EXPECT_TRUE(upper->mIsInDirectoryPath("/data/Gels/"));
  EXPECT_FALSE(upper->mIsInDirectoryPath("/data/gels"));
  EXPECT_TRUE(upper->mHasFileName("A.gim"));
  EXPECT_FALSE(upper->mHasFileName("A.GIM"));
}

// A server document is found by its key alone: an unrelated item of the
// same file name is not it, and the excluded item is skipped.
TEST_F(ItemTree, ServerDocumentsAreFoundByKeyNotByFileName) {
  WsFileItem* local = attached(WS_KIND_SCAN, "gel1");
  WsFileItem* fetched = attached(WS_KIND_SCAN, "gel1");
  fetched->mSetServerDocumentKey("D7");
  // "D70" begins with "D7" and its item was attached first, so a search comparing only the
  // beginning of the key would return local instead of fetched.
  local->mSetServerDocumentKey("D70");
  Wsitem* root = ws_root_item();
  // Both scans have the same file name, so this search stops at the first one attached even though
  // the name was taken from the other.
  EXPECT_EQ(root->mFindByFileName(fetched->mGetFileName(), nullptr), local);
  EXPECT_EQ(root->mFindByServerDocumentKey("D7", nullptr), fetched);
  EXPECT_EQ(root->mFindByServerDocumentKey("D7", fetched), nullptr);
  EXPECT_EQ(root->mFindByServerDocumentKey("d7", nullptr), nullptr);
  // The search includes the item it starts from, so a document finds itself by its own key.
  EXPECT_EQ(fetched->mFindByServerDocumentKey("D7", nullptr), fetched);
}

TEST_F(ItemTree, RelatedAndAlternateImagesOfAGel) {
  WsFileItem* scan = attached(WS_KIND_SCAN, "g");
  WsFileItem* filtered = attached(WS_KIND_FILTERED, "g");
  WsFileItem* gaussian = attached(WS_KIND_GAUSSIAN, "g");
  EXPECT_EQ(filtered->mFindRelated(WS_KIND_SCAN, 0, WS_TEMPORARY), scan);
  // An item is not related to itself: the only filtered image of this gel is the one asking, so
  // nothing is found.
  EXPECT_EQ(filtered->mFindRelated(WS_KIND_FILTERED, 0, 0), nullptr);
  struct Case {
    const char* scans;
    const char* images;
    bool temporary_scan;
    WsFileItem* expected;
  } cases[] = {
      {nullptr, nullptr, false, scan},  // scans are shown unless the user says otherwise
      {"1", "1", false, scan},
      {"no", "yes", false, filtered},
      {"no", nullptr, false, nullptr},
      {nullptr, nullptr, true, filtered},
  };
  for (const Case& c : cases) {
    // A null in the table means that the preference is not set, which differs from "no". With both
    // unset, a temporary scan gives way to the filtered image, while "no" for scans with images
    // unset gives nothing. The preferences are therefore emptied before each row.
    shell.prefs.clear();
    if (c.scans) shell.prefs["show_gel_scans"] = c.scans;
    if (c.images) shell.prefs["show_gel_images"] = c.images;
    // mSetFlagWord replaces the whole word, so a row without a temporary scan also clears the mark
    // left by an earlier row.
    scan->mSetFlagWord(c.temporary_scan ? WS_TEMPORARY : 0);
    EXPECT_EQ(ws_alternate_image(gaussian), c.expected)
        << (c.scans ? c.scans : "-") << " " << (c.images ? c.images : "-");
  }
}

TEST_F(ItemTree, CountsAndCollectionsLeaveOutWhatIsSkipped) {
  attached(WS_KIND_SCAN, "g");
  WsFileItem* temp = attached(WS_KIND_FILTERED, "g", 1, 0, WS_CREATE_TEMPORARY);
  attached(WS_KIND_GAUSSIAN, "h");
  auto* overlay = new Wsitem(WS_KIND_OVERLAY, 0, "g", 1, 1, 1, 0);
  overlay->mAppendTo(temp);
  Wsitem* root = ws_root_item();
  EXPECT_EQ(root->mCountWithAttr(TF_FILE, 0), 3);
  // The second argument names flags whose items are skipped. Of the three files the temporary one
  // drops out, leaving two.
  EXPECT_EQ(root->mCountWithAttr(TF_FILE, WS_TEMPORARY), 2);
  EXPECT_EQ(root->mCountWithAttr(TF_VERSION, WS_TEMPORARY), 4);  // version nodes and documents
  // Two version nodes, three documents and the overlay make six. Skipping temporary items loses
  // the filtered image and the overlay below it, which gives the four above.
  EXPECT_EQ(root->mCountWithAttr(TF_VERSION, 0), 6);
  EXPECT_EQ(root->mCountByType(WS_KIND_OVERLAY, 0), 1);
  WsItemList documents;
  root->mCollectDocuments(documents);
  std::vector<std::string> names;
  documents.mNamesTo(names);
  EXPECT_EQ(names, (std::vector<std::string>{"g (Scan)", "h (Gaussian)"}));
  EXPECT_EQ(root->mFindFirstWithAttr(TF_FILE, 0)->mType(), WS_KIND_SCAN);
  EXPECT_EQ(root->mFindDescendant(WS_KIND_OVERLAY, 0), overlay);
  EXPECT_EQ(overlay->mFindAncestor(WS_KIND_GEL, 0)->mName(), "g");
}

// Setting the storage kind of an experiment replaces the one a member was given itself, while a
// member without its own reads the value through its parents. The temporary member keeps what it
// had.
TEST_F(ItemTree, StorageKindsPassDownToDocumentsThatHaveOne) {
  auto* exp = new WsFileItem(WS_KIND_EXPERIMENT, 0, "Study", 1, 1, 1, 0);
  exp->mAttachToRoot(false);
  WsFileItem* own = document(WS_KIND_SCAN, "own");
  own->mAttachTo(exp, false);
  own->mSetStorageKind(WS_STORE_FILE);
  WsFileItem* inherits = document(WS_KIND_SCAN, "inherits");
  inherits->mAttachTo(exp, false);
  WsFileItem* scratch = document(WS_KIND_SCAN, "scratch", 1, 0, WS_CREATE_TEMPORARY);
  scratch->mAttachTo(exp, false);
  // The qualified call picks the Wsitem version of the method, which gives the temporary document
  // a kind of its own for the later check.
  scratch->Wsitem::mSetStorageKind(WS_STORE_FILE);
  exp->mSetStorageKind(WS_STORE_FILE);
  exp->mSetStorageKind(WS_STORE_DATABASE);
  EXPECT_EQ(own->mStorageKind(), WS_STORE_DATABASE);
  EXPECT_EQ(inherits->mStorageKind(), WS_STORE_DATABASE);  // through its parents
  EXPECT_EQ(scratch->mStorageKind(), WS_STORE_FILE);
  exp->mSetDbState(WS_STORE_FILE);
  EXPECT_TRUE(own->mCameFromFile());
}

TEST_F(ItemTree, ChangesOfTheWholeWorkset) {
  WsFileItem* a = attached(WS_KIND_SCAN, "a");
  WsFileItem* temp = attached(WS_KIND_SCAN, "t", 1, 0, WS_CREATE_TEMPORARY | WS_CREATE_NEW);
  EXPECT_FALSE(ws_root_has_changes());
  temp->mSetFlags(WS_MOD_DATA);
  EXPECT_FALSE(ws_root_has_changes());  // scratch items never count
  a->mSetFlags(WS_MOD_LIGHT);
  EXPECT_FALSE(ws_root_has_changes());
  // mSetFlags adds to the word. WS_SUB_MOD counts as a change of the workset, while the light
  // change set before it does not.
  a->mSetFlags(WS_SUB_MOD | WS_CHECKED_OUT);
  EXPECT_TRUE(ws_root_has_changes());
  EXPECT_TRUE(ws_any_checked_out());
  EXPECT_FALSE(ws_clear_all_changes());
  // Clearing takes away the change flags, the light one included, but leaves the checkout in
  // place.
  EXPECT_EQ(a->mGetFlagWord(), WS_CHECKED_OUT);
  a->mMarkUnsaved(true);
  EXPECT_EQ(a->mGetFlagWord(), WS_CHECKED_OUT | WS_UNSAVED | WS_NO_COLL_CHK);
  a->mSetFlags(WS_READONLY | WS_BACKUP | WS_CFR_SIGNED);
  a->Wsitem::mMarkUntitled();
  // Marking the item untitled drops the read-only, backup and signed flags set just before and
  // keeps the checkout and the unsaved state.
  EXPECT_EQ(a->mGetFlagWord(), WS_CHECKED_OUT | WS_UNSAVED | WS_UNTITLED | WS_NO_COLL_CHK);
  a->mMarkTemporary();
  EXPECT_EQ(a->mGetFlagWord(), WS_CHECKED_OUT | WS_TEMPORARY);
  a->mMarkCheckedIn();
  // Checking in removes the checkout and locks the item, while the temporary mark stays.
  EXPECT_EQ(a->mGetFlagWord(), WS_TEMPORARY | WS_READONLY);
}

TEST_F(ItemTree, EmptyGroupsAreRemovedUnlessKept) {
  WsFileItem* a = attached(WS_KIND_SCAN, "a");
  WsFileItem* b = attached(WS_KIND_SCAN, "b");
  Wsitem* kept = b->mParentNode();
  kept->mSetFlags(WS_NO_DELETE);
  ws_delete_item(a);
  ws_delete_item(b);
  Wsitem* root = ws_root_item();
  // Deleting the documents leaves their version nodes behind; emptying a group doesn't remove it.
  EXPECT_EQ(root->mCountByType(WS_KIND_VERSION, 0), 2);
  ws_remove_empty_groups(nullptr);
  // The group of "a" goes together with its gel. The version node of "b" is kept by WS_NO_DELETE,
  // and because its gel still holds that node, the gel stays too.
  EXPECT_EQ(root->mCountByType(WS_KIND_VERSION, 0), 1);
  EXPECT_EQ(root->mCountByType(WS_KIND_GEL, 0), 1);
  EXPECT_EQ(root->mFindDescendant(WS_KIND_GEL, 0)->mName(), "b");
}

// Several codes may share a type bit: 6 and 30 both give 16, 9 and 10 both give 64. Negative codes
// all give type bit 1 here and are told apart by the selector bit, for example 2 for -5 and 64 for
// -4. Code 0 has neither bit.
TEST_F(ItemTree, TypeBitsAndSelectorBits) {
  struct Case {
    int32_t code;
    int type_bit, selector_bit;
  } cases[] = {{0, 0, 0}, {4, 2, 1}, {5, 4, 1}, {6, 16, 1}, {30, 16, 1}, {9, 64, 1},
               {10, 64, 1}, {29, 32, 1}, {7, 1, 1}, {-5, 1, 2}, {-4, 1, 64}, {-3, 1, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(ws_type_bit(c.code), c.type_bit) << c.code;
    EXPECT_EQ(ws_selector_bit(c.code), c.selector_bit) << c.code;
  }
  EXPECT_TRUE(ws_is_small_code(0x50003));
  EXPECT_FALSE(ws_is_small_code(4));
}

}  // namespace
