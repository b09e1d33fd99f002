// The kinds that later subsystems own, as they will fill in what the
// workset leaves open: an experiment that keys its members and holds its
// experiment object, a Gaussian spot kind with the hooks of the type table,
// and a link template with data of its own.
#include "workset/tests/fake_gel_spots.h"
#include "workset/tests/workset_fixture.h"

// The later subsystems' data, as far as these stand-ins need them.
class MatchSet {
 public:
  int members = 0;
};
class LinkTemplate {
 public:
  bool changed = false;
};

namespace {

using wstest::attached;
using wstest::WorksetTest;

// The match set lives inside the item, so the pointer mGetMatchSet hands out is good only as long
// as the experiment itself. The set is also the counter from which mAddMember takes its keys.
class FakeExperiment : public WsFileItem {
 public:
  FakeExperiment(const std::string& name) : WsFileItem(WS_KIND_EXPERIMENT, 1, name, 1, 1, 1, 0) {}
  MatchSet* mGetMatchSet() const override { return const_cast<MatchSet*>(&set); }
  // Attaches the item first and keys it second. The counter is raised before it is used, so the
  // first member gets key 1 and the third gets 3, and set.members equals the last key given.
  void mAddMember(Wsitem* item) {
    item->mAttachTo(this, false);
    item->mSetItemKey(++set.members);
  }
  MatchSet set;
};

class FakeGaussian : public WsFileItem {
 public:
  using WsFileItem::WsFileItem;
  GelSpots* mGetGelSpots() const override { return const_cast<GelSpots*>(&spots); }
  GelSpots spots;
};

Wsitem* gsp_new(int16_t subtype, const char* name, int16_t c, int16_t v, int16_t x) {
  return new FakeGaussian(WS_KIND_GAUSSIAN, subtype, name, c, v, x, WS_CREATE_NEW);
}
// Builds the item from a directory and a file name instead of a name and numbers. The test expects
// "gel v2.gsp" to come out as name "gel", version 2. Database state and storage kind are both set
// to file, since the item stands for a file on disk.
Wsitem* gsp_open(int16_t subtype, const char* directory, const char* file) {
  auto* item = new FakeGaussian(WS_KIND_GAUSSIAN, subtype, directory, file, 0);
  item->mSetDbState(WS_STORE_FILE);
  item->mSetStorageKind(WS_STORE_FILE);
  return item;
}
// A file whose extension does not match leaves the result as DetectResult builds it. Only the type
// is filled in, and the subtype the test later passes to the open hook is the default one.
DetectResult gsp_identify(const char*, const char* file) {
  DetectResult r;
  if (ws_type_extension_matches(WS_KIND_GAUSSIAN, 0, file)) r.type = WS_KIND_GAUSSIAN;
  return r;
}
// Points the item at the .gsp file beside an .mgs file: "gel.mgs" has 7 characters, the last 4 are
// cut and ".gsp" is added, giving "gel.gsp". A name without ".mgs" returns false before the item
// is touched.
bool gsp_redirect(WsFileItem* item, int16_t, const char* directory, const char* file) {
  std::string name = file;
  if (name.find(".mgs") == std::string::npos) return false;
  item->mSetDirectory(directory);
  item->mSetFileName(name.substr(0, name.size() - 4) + ".gsp");
  return true;
}

class FakeLinks : public WsFileItem {
 public:
  FakeLinks() : WsFileItem(WS_KIND_URL_TEMPLATE, 0, "links", 1, 1, 1, 0) {}
  LinkTemplate* mGetLinkTemplate() const override { return const_cast<LinkTemplate*>(&data); }
  // Either source of change is enough: the template's own flag, whatever the mask, or the item
  // flags the base class looks at.
  bool mHasChanges(uint32_t mask) const override { return data.changed || WsFileItem::mHasChanges(mask); }
  // Writes nothing. It counts the call and clears the template's flag, which is what lets the root
  // report no changes afterwards.
  void mSave() override {
    ++saves;
    data.changed = false;
  }
  LinkTemplate data;
  int saves = 0;
};

class NeighbourKinds : public WorksetTest {};

TEST_F(NeighbourKinds, AnExperimentKeysItsMembersInItsOwnOrder) {
  auto* exp = new FakeExperiment("Study");
  exp->mAttachToRoot(false);
  WsFileItem* loose = attached(WS_KIND_SCAN, "loose");
  std::vector<WsFileItem*> members;
  // The names are out of alphabetical order on purpose: a sort by name would give alpha, mid,
  // zeta, while the keys 1, 2, 3 keep zeta, alpha, mid.
  for (const char* name : {"zeta", "alpha", "mid"}) {
    members.push_back(new WsFileItem(WS_KIND_SCAN, 0, name, 1, 1, 1, 0));
    exp->mAddMember(members.back());
  }
  EXPECT_EQ(members[0]->mGetExperimentMatchSet(false), &exp->set);
  EXPECT_EQ(exp->set.members, 3);
  EXPECT_EQ(loose->mGetExperimentMatchSet(false), nullptr);
  WsItemList list;
  for (Wsitem* m : {static_cast<Wsitem*>(members[2]), static_cast<Wsitem*>(members[0]),
                    static_cast<Wsitem*>(loose), static_cast<Wsitem*>(members[1])})
    list.mAdd(m);
  list.mSortWorksetOrder();
  std::vector<std::string> names;
  list.mNamesTo(names);
  // Items outside experiments first (shorter keys), then members by index.
  EXPECT_EQ(names, (std::vector<std::string>{"loose (Scan)", "zeta (Scan)", "alpha (Scan)", "mid (Scan)"}));
  WsItemList collected;
  exp->mCollectExperimentMembers(collected);
  EXPECT_EQ(collected.mSize(), 3);
}

TEST_F(NeighbourKinds, AGaussianKindComesThroughItsHooks) {
  ws_type_set_new_hook(WS_KIND_GAUSSIAN, &gsp_new);
  ws_type_set_open_hook(WS_KIND_GAUSSIAN, &gsp_open);
  ws_type_set_identify_hook(WS_KIND_GAUSSIAN, &gsp_identify);
  ws_type_set_redirect_hook(WS_KIND_GAUSSIAN, &gsp_redirect);
  DetectResult found = ws_detect_file_type("/data", "gel v2.gsp");
  ASSERT_EQ(found.type, WS_KIND_GAUSSIAN);
  ASSERT_TRUE(ws_type_can_open(found.type));
  Wsitem* opened = ws_type_open_hook(found.type)(found.subtype, "/data", "gel v2.gsp");
  opened->mAttachToRoot(false);
  EXPECT_EQ(opened->mName(), "gel");
  EXPECT_EQ(opened->mVersion(), 2);
  EXPECT_EQ(opened->mGetParent()->mType(), WS_KIND_VERSION);
  // A search from the root must arrive at the very object the open hook made, so the address of
  // its spots is compared and not their content.
  EXPECT_EQ(ws_root_item()->mFindDescendant(WS_KIND_GAUSSIAN, 0)->mGetGelSpots(),
            &static_cast<FakeGaussian*>(opened)->spots);

  Wsitem* fresh = ws_type_new_hook(WS_KIND_GAUSSIAN)(0, "gel", 1, 0, 1);
  EXPECT_EQ(fresh->mVersion(), 1);  // the opened one is version 2
  fresh->mAttachToRoot(false);
  // Each item sits under a version node of its own, and both version nodes must share one parent,
  // so version 1 joins the gel already opened.
  EXPECT_EQ(fresh->mGetParent()->mParentNode(), opened->mGetParent()->mParentNode());

  FakeGaussian empty(WS_KIND_GAUSSIAN, 0, "", "", 0);
  EXPECT_TRUE(ws_type_redirect_hook(WS_KIND_GAUSSIAN)(&empty, 0, "/data", "gel.mgs"));
  EXPECT_EQ(empty.mGetFullPath(), "/data/gel.gsp");
}

TEST_F(NeighbourKinds, ALinkTemplateAnswersForItsOwnData) {
  auto* links = new FakeLinks;
  links->mAppendTo(ws_root_item());
  EXPECT_FALSE(ws_root_has_changes());
  // Sets only the template's flag and no item flag, so the root can learn of the change only
  // through the mHasChanges override.
  links->data.changed = true;
  EXPECT_TRUE(ws_root_has_changes());
  EXPECT_EQ(links->mStatusText(), "Modified");
  WsItemList templates;
  ws_root_item()->mCollectByType(templates, WS_KIND_URL_TEMPLATE, 0);
  ASSERT_EQ(templates.mSize(), 1);
  templates.mAt(0)->mSave();
  EXPECT_EQ(links->saves, 1);
  EXPECT_FALSE(ws_root_has_changes());
  EXPECT_NE(links->mGetLinkTemplate(), nullptr);
}

}  // namespace
