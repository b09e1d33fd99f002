/*
 * Builds and keeps the tree of workset items: their creation, identity, place, flags, searches,
 * saving and deletion. An item owns its children through m_children and points back at its parent.
 * Items reached from the root also stand in the name index and, for groups, the candidate set of
 * ws_state(); joining, leaving, renaming and destruction must keep these in step with the tree.
 * Attaching an image finds or makes its gel and version nodes, and ws_remove_empty_groups deletes
 * such nodes once they are empty. Many methods are the answers of a plain item: they do nothing or
 * pass the call to the children.
 */
#include "workset/items/wsitem.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "window/commands/app_flags.h"
#include "window/services/security_services.h"
#include "window/services/shell_services.h"
#include "window/windows/window_group.h"
#include "workset/items/file_item.h"
#include "workset/services/audit_services.h"
#include "workset/services/database_services.h"
#include "workset/items/tree_walk.h"
#include "workset/items/workset_state.h"

namespace {

constexpr int kMaxVersion = 999;
constexpr std::size_t kDisplayNameCut = 63;
constexpr const char* kVersionGroupKindText = "Scanset";
// The status words of item lists.
constexpr const char* kStatusTemp = "Temp";
constexpr const char* kStatusNew = "New";
constexpr const char* kStatusBackup = "Backup";
constexpr const char* kStatusSigned = "Signed";
constexpr const char* kStatusLocked = "Locked";
constexpr const char* kStatusModified = "Modified";
constexpr const char* kStatusNonCfr = "<Non-CFR>";

// The type is checked before its subtype count is asked for, so a type outside the table causes no
// table access; kind_name and mTypeExtension then give empty text.
bool in_table(int32_t type, int32_t subtype) {
  return type >= 0 && type < WS_KIND_COUNT && subtype >= 0 && subtype < ws_type_subtype_count(type);
}

const char* kind_name(int32_t type, int32_t subtype) {
  return in_table(type, subtype) ? ws_type_name(type, subtype) : "";
}

bool is_image_kind(int32_t type) {
  return type == WS_KIND_SCAN || type == WS_KIND_FILTERED || type == WS_KIND_GAUSSIAN;
}

// A query number of zero or less matches every value: (0, 7) matches, (2, 7) does not.
bool numbers_match(int query, int value) { return query <= 0 || query == value; }

}  // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

Wsitem::Wsitem(int32_t type, int16_t subtype, const std::string& name, int channel, int version,
               int exposure, uint32_t create_flags)
    : m_type(type),
      m_subtype(subtype),
      m_origType(type),
      m_origSubtype(subtype),
      m_channel(int16_t(channel)),
      m_version(int16_t(version)),
      m_exposure(int16_t(exposure)),
      m_name(name) {
  m_identity = ws_state().next_identity++;
  // A version of zero or less asks for a free one, counting up from 1. The directory is still
  // empty while this constructor runs, so matching items in all directories are counted as taken.
  if (version <= 0) mSetVersion(1, true, true);
  mApplyCreateFlags(create_flags);
  mFinishConstruction();
}

Wsitem::Wsitem(int32_t type, int16_t subtype, const Wsitem* model, uint32_t create_flags)
    : m_type(type), m_subtype(subtype), m_origType(type), m_origSubtype(subtype) {
  m_identity = ws_state().next_identity++;
  mTakeIdentityOf(model);
  mApplyCreateFlags(create_flags);
  mFinishConstruction();
}

Wsitem::Wsitem(const Wsitem* item, uint32_t create_flags) {
  m_identity = ws_state().next_identity++;
  if (item) {
    m_type = item->m_type;
    m_subtype = item->m_subtype;
    m_origType = item->m_origType;
    m_origSubtype = item->m_origSubtype;
  }
  mTakeIdentityOf(item);
  // Create flags with nothing set in the low byte are passed over as a whole.
  if (create_flags & 0xff) mApplyCreateFlags(create_flags);
  mFinishConstruction();
}

// The model's version is taken first and then replaced. mSetVersion moves up from the wanted
// number to the first one that no matching item holds: with 2 and 3 in the tree, asking for 2
// gives 4.
Wsitem::Wsitem(const Wsitem* model, int version, uint32_t create_flags)
    : Wsitem(model ? model->m_type : 0, model ? model->m_subtype : 0, model, create_flags) {
  mSetVersion(version, true, true);
  mSetItemKey(-1);
}

// Flags, key, children and parent are not taken from the model. A null model leaves the item as it
// was initialised.
void Wsitem::mTakeIdentityOf(const Wsitem* model) {
  if (!model) return;
  mAssignName(model->m_name);
  m_channel = model->m_channel;
  m_version = model->m_version;
  m_exposure = model->m_exposure;
  m_dbState = model->m_dbState;
  m_storageKind = model->m_storageKind;
}

// The order matters: the subfile step takes away the WS_UNTITLED that the step before may have
// set, so a new subfile is unsaved but not untitled.
void Wsitem::mApplyCreateFlags(uint32_t create_flags) {
  if (create_flags & WS_CREATE_NEW) {
    m_flags |= WS_UNSAVED;
    if (!(create_flags & WS_CREATE_TITLED)) m_flags |= WS_UNTITLED;
  }
  if (create_flags & WS_CREATE_SUBFILE) {
    m_flags &= ~WS_UNTITLED;
    m_flags |= WS_SUBFILE;
  }
  if (create_flags & WS_CREATE_TEMPORARY) m_flags |= WS_TEMPORARY;
}

void Wsitem::mFinishConstruction() {
  mRebuildDisplayName();
  mSetItemKey(-1);
}

// Setting m_dying first makes a second call do nothing, so the busy count goes up once for an
// item, matching the single ws_leave_busy in the destructor. Claimants are told while the children
// still exist.
void Wsitem::mBeginDestruction() {
  if (m_dying) return;
  m_dying = true;
  // Balanced by ~Wsitem, so that groups whose last hold goes while the
  // claimants are told wait until the whole subtree is gone.
  ws_enter_busy();
  mNotifyClaims(WS_EVENT_DESTROYED, false);
  if (!m_children.empty()) mDeleteChildren();
}

Wsitem::~Wsitem() {
  mBeginDestruction();
  // An item deleted while still in the tree takes itself out. mDetach releases the parent's
  // pointer, without which the parent would delete the item a second time.
  if (m_parent && m_parent != this) mDetach();
  // This catches the root, which has no other parent and so has not been taken out of the index by
  // mDetach.
  if (m_indexed) mUnindexSubtree();
  // An entry left in the set would be read as a live group by the next search for empty ones.
  ws_state().group_candidates.erase(this);
  if (ws_state().root == this) ws_state().root = nullptr;
  // This comes last because the outermost call may delete waiting groups and run postponed
  // functions. By then the item is out of the tree, the index and the candidates.
  ws_leave_busy();
}

Wsitem* ws_root_item() {
  WorksetState& s = ws_state();
  if (!s.root) {
    // The version must be given as 1 here: with zero the constructor would call mSetVersion, which
    // asks for the root again before s.root is set, without end. The root then becomes its own
    // parent, which upward walks over m_parent must take as their end.
    auto* root = new Wsitem(WS_KIND_ROOT, 0, "Workset Root Item", 1, 1, 1, 0);
    root->m_parent = root;
    s.root = root;
    root->mIndexSubtree();
  }
  return s.root;
}

void ws_destroy_root() {
  WorksetState& s = ws_state();
  Wsitem* root = s.root;
  if (!root) return;
  // The destructor clears s.root after the children are gone, so claimants told during the
  // deletion still find the old root and do not cause a new one to be made.
  delete root;
  s.root = nullptr;
}

// The root is refused here; ws_destroy_root ends it. Other items are detached first, so that
// claimants who hear of the destruction find the item already out of the tree.
void ws_delete_item(Wsitem* item) {
  if (!item || item == ws_state().root) return;
  if (item->mParentNode()) item->mDetach();
  delete item;
}

// ---------------------------------------------------------------------------
// Identity

uint16_t Wsitem::mTypeFlags() const { return ws_type_flags(m_type, m_subtype); }

// The test is not symmetric: subtype 0 in other stands for any subtype, while 0 in this item does
// not. Channel, version and exposure count only for kinds that number by them, or when either side
// forces the comparison.
bool Wsitem::mIsSameItem(const Wsitem* other) const {
  if (!other) return false;
  if (m_type != other->m_type) return false;
  if (other->m_subtype != 0 && other->m_subtype != m_subtype) return false;
  if (m_name != other->m_name) return false;
  if (mGetDirectory() != other->mGetDirectory()) return false;
  uint16_t tf = mTypeFlags();
  if (((tf & TF_CHANNEL) || mForceChannelCompare() || other->mForceChannelCompare()) &&
      m_channel != other->m_channel)
    return false;
  if (((tf & TF_VERSION) || mForceVersionCompare() || other->mForceVersionCompare()) &&
      m_version != other->m_version)
    return false;
  if (((tf & TF_EXPOSURE) || mForceExposureCompare() || other->mForceExposureCompare()) &&
      m_exposure != other->m_exposure)
    return false;
  return true;
}

void Wsitem::mSetType(int32_t type) {
  m_type = type;
  mRebuildDisplayName();
  // The key contains type and subtype, so it is made again, with the member index it had.
  mSetItemKey(m_memberIndex);
}

void Wsitem::mSetSubtype(int16_t subtype) {
  m_subtype = subtype;
  mRebuildDisplayName();
  mSetItemKey(m_memberIndex);
}

// Of a document's children only the subfiles take the new name, and the call goes on below them in
// the same way. Channel, exposure and version, by contrast, go to every child of a document.
void Wsitem::mSetName(const std::string& name) {
  mAssignName(name);
  mRebuildDisplayName();
  if (!mHasTypeFlag(TF_DOCUMENT)) return;
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    Wsitem* c = m_children[i].get();
    if (c && (c->m_flags & WS_SUBFILE)) c->mSetName(name);
  }
}

void Wsitem::mSetChannel(int channel) {
  m_channel = int16_t(channel);
  mRebuildDisplayName();
  if (!mHasTypeFlag(TF_DOCUMENT)) return;
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mSetChannel(channel);
}

void Wsitem::mSetExposure(int exposure) {
  m_exposure = int16_t(exposure);
  mRebuildDisplayName();
  if (!mHasTypeFlag(TF_DOCUMENT)) return;
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mSetExposure(exposure);
}

void Wsitem::mSetVersion(int version, bool make_unique, bool propagate) {
  int v = version;
  // A version of 1 or more without make_unique is set as it is, even if another item holds it.
  // Otherwise the number rises until no other item matches. Asked for 0 with a present version of
  // 3, and 3 and 4 held by others, the item gets 5.
  if (v < 1 || make_unique) {
    if (v < 1) v = m_version >= 1 ? m_version : 1;
    // The version is what tells the documents apart here, so it takes part
    // in the comparison even for kinds that do not number by version.
    WsQuery q;
    q.type = m_type;
    q.directory = mGetDirectory();
    q.name = m_name;
    q.channel = m_channel;
    q.exposure = m_exposure;
    // Without this the item would find itself in the tree and count its own version as taken.
    q.exclude = this;
    q.force_version = true;
    q.version = v;
    const Wsitem* root = ws_root_item();
    while (root->mFindByQuery(q)) {
      // The exception leaves m_version and the children untouched, as they are set only after the
      // loop.
      if (++v > kMaxVersion) throw CTLWorksetException("Versions exhausted", WS_ERR_GENERAL);
      q.version = v;
    }
  }
  m_version = int16_t(v);
  mRebuildDisplayName();
  if (!propagate || !mHasTypeFlag(TF_DOCUMENT)) return;
  // The children take the number found for the document without a search of their own; a search
  // could give each a different one.
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mSetVersion(v, false, propagate);
}

std::string Wsitem::mGetNumbersText() const { return {}; }
uint64_t Wsitem::mGetImageId() const { return 0; }
void Wsitem::mSetImageId(uint64_t) {}

void Wsitem::mCopyIdentity(const Wsitem* other) {
  if (!other) return;
  mAssignName(other->m_name);
  m_channel = other->m_channel;
  m_version = other->m_version;
  m_exposure = other->m_exposure;
  mRebuildDisplayName();
  if (!(m_flags & WS_TEMPORARY)) mMarkLightChange();
  // Of the flags only WS_UNTITLED follows the other item, set or cleared; the rest describe this
  // item's own state and stay.
  m_flags = (m_flags & ~WS_UNTITLED) | (other->m_flags & WS_UNTITLED);
}

void Wsitem::mPassIdentityDown() {}

void Wsitem::mCloneChildrenOf(const Wsitem* other) {
  if (!other) return;
  for (std::size_t i = 0; i < other->m_children.size(); ++i) {
    const Wsitem* c = other->m_children[i].get();
    if (!c) continue;
    // A kind may answer null to be left out. Otherwise release() passes the clone on to mAppendTo,
    // which makes this item its owner.
    std::unique_ptr<Wsitem> clone(const_cast<Wsitem*>(c)->mClone(3, m_version));
    if (clone) clone.release()->mAppendTo(this);
  }
}

void Wsitem::mCopyDatabaseIdentity(const Wsitem* other, bool) {
  if (other) mCopyFlags(other, WS_IS_MIRROR);
}

// Carries the identity of this image to its version node, the gel node and the sibling images.
// Without save only the items in memory change; with it each sibling is also read, marked unsaved
// and saved, and audit notes its old and new file names. Images not directly under a version node
// stop after passing their identity down.
void Wsitem::mRenameGel(bool save, bool audit) {
  if (!is_image_kind(m_type)) return;
  mPassIdentityDown();
  Wsitem* node = m_parent;
  if (!node || node->m_type != WS_KIND_VERSION) return;
  node->mCopyIdentity(this);
  // This must follow mCopyIdentity: regrouping compares the node's name with the gel's and does
  // nothing while they are equal.
  node->mRegroupVersion();
  // The siblings are reached through a list: saving them may change the tree.
  WsItemList siblings;
  for (std::size_t i = 0; i < node->m_children.size(); ++i) {
    Wsitem* c = node->m_children[i].get();
    if (c && c != this) siblings.mAdd(c);
  }
  for (int i = 0; i < siblings.mSize(); ++i) {
    Wsitem* c = siblings.mAt(i);
    if (!c) continue;
    // Taken before the identity is copied, since the file name may change with it and the audit
    // entry needs the old one.
    std::string old_name = c->mGetFileName();
    c->mCopyIdentity(this);
    c->mPassIdentityDown();
    if (!save) continue;
    c->mReadIntoMemory();
    if (!c->mIsUnsaved()) c->mGetUniqueId(true, true);
    c->mMarkUnsaved(true);
    if (audit)
      c->mAuditCommand(WS_CMD_SAVE_AS, WS_AUDIT_CATEGORY_B,
                       {"Old file name: " + old_name, "New file name: " + c->mGetFileName()});
    c->mSave();
  }
}

// The number 1 is the ordinary case and is not shown; the same holds for version and exposure
// below.
bool Wsitem::mShowsChannel() const { return mHasTypeFlag(TF_CHANNEL) && m_channel > 1; }
bool Wsitem::mShowsVersion() const { return mHasTypeFlag(TF_VERSION) && m_version > 1; }
bool Wsitem::mShowsExposure() const { return mHasTypeFlag(TF_EXPOSURE) && m_exposure > 1; }
void Wsitem::mBuildFileName(bool) {}

namespace {
// The child whose description a version node shows.
const Wsitem* first_image_child(const Wsitem* node) {
  // The kind decides before the position: with a Gaussian image first and a scan second, the scan
  // is chosen. Only direct children count, whereas first_image_below searches the whole subtree.
  for (int32_t kind : {WS_KIND_SCAN, WS_KIND_FILTERED, WS_KIND_GAUSSIAN})
    for (int i = 0; i < node->mChildCount(); ++i)
      if (const Wsitem* c = node->mChildAt(i); c && c->mType() == kind) return c;
  return nullptr;
}
}  // namespace

std::string Wsitem::mGetDescription() const {
  if (m_type != WS_KIND_VERSION) return {};
  const Wsitem* c = first_image_child(this);
  return c ? c->mGetDescription() : std::string();
}

bool Wsitem::mHasDescription() const {
  if (m_type != WS_KIND_VERSION) return false;
  const Wsitem* c = first_image_child(this);
  return c && c->mHasDescription();
}

void Wsitem::mSetDescription(const std::string&) {}
void Wsitem::mSetDescriptionFrom(const Wsitem*) {}
int Wsitem::mGetAuditCategoryA() const { return WS_AUDIT_CATEGORY_A; }
void Wsitem::mSetAuditCategoryA(int) {}
int Wsitem::mGetAuditCategoryB() const { return WS_AUDIT_CATEGORY_B; }
void Wsitem::mSetAuditCategoryB(int) {}

// Inside an experiment the key extends the experiment's key: index 5, type 3 and subtype 1 add
// "-0005-03.01". Elsewhere it starts with the identity number, so identity 26 gives
// "0000001a-03.01". The experiment's key is copied as text, so a later change of it reaches this
// key only when the method runs again.
void Wsitem::mSetItemKey(int member_index) {
  m_memberIndex = member_index;
  char buffer[64];
  const Wsitem* exp = mGetExperimentItem(false);
  if (exp && exp != ws_state().root) {
    std::snprintf(buffer, sizeof buffer, "-%04d-%02d.%02d", member_index, m_type, m_subtype);
    m_key = exp->m_key + buffer;
  } else {
    std::snprintf(buffer, sizeof buffer, "%08x-%02d.%02d", m_identity, m_type, m_subtype);
    m_key = buffer;
  }
}

// ---------------------------------------------------------------------------
// The data of other kinds: none here.

void Wsitem::mReservedHook29() {}
void* Wsitem::mGetReservedData30() const { return nullptr; }
COverlay* Wsitem::mGetOverlays() const { return nullptr; }
LinkTemplate* Wsitem::mGetLinkTemplate() const { return nullptr; }
CalstripData* Wsitem::mGetCalstripData() const { return nullptr; }
void* Wsitem::mGetReservedData34() const { return nullptr; }
void* Wsitem::mGetReservedData35() const { return nullptr; }
GelImage* Wsitem::mGetGelImage() const { return nullptr; }
GelSpots* Wsitem::mGetGelSpots() const { return nullptr; }
MatchSet* Wsitem::mGetMatchSet() const { return nullptr; }
Description1D* Wsitem::mGet1DDescription() const { return nullptr; }
ScanImage* Wsitem::mGetScanImage() const { return nullptr; }

// Children of the root get null, so walks built on this method end below the root. Code that must
// reach the root uses m_parent and has to stop where an item is its own parent.
Wsitem* Wsitem::mGetParent() const {
  if (!m_parent || m_parent == this || m_parent == ws_state().root) return nullptr;
  return m_parent;
}

void Wsitem::mSetReservedData42(void*) {}
void Wsitem::mSetOverlays(COverlay*) {}
void Wsitem::mSetLinkTemplate(LinkTemplate*) {}
void Wsitem::mSetCalstripData(CalstripData*) {}
void Wsitem::mSetReservedData46(void*) {}
void Wsitem::mSetReservedData47(void*) {}
void Wsitem::mSetGelImage(GelImage*) {}
void Wsitem::mSetGelSpots(GelSpots*) {}
void Wsitem::mSetMatchSet(MatchSet*) {}
void Wsitem::mSet1DDescription(Description1D*) {}
void Wsitem::mSetScanImage(ScanImage*) {}

void Wsitem::mImageIdChanged(uint64_t old_id, uint64_t new_id) {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mImageIdChanged(old_id, new_id);
}

void Wsitem::mResetStatistics() {}
void Wsitem::mInstallContextMenus(Gvrwin*) {}
void Wsitem::mLoadData() {}
void Wsitem::mNoteText(const char*) {}
uint64_t Wsitem::mGetUniqueId(bool, bool) { return 0; }
void Wsitem::mExperimentViewHook(Gvrwin*) {}

// A single child that refuses is enough to refuse for all; an item without children agrees.
bool Wsitem::mMayOverwrite(const char* path) {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get(); c && !c->mMayOverwrite(path)) return false;
  return true;
}

void Wsitem::mClearData() {}

Gvrwin* Wsitem::mOpenWindow() {
  if (Gvrwin* w = mFindWindow(true)) return w;
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    Wsitem* c = m_children[i].get();
    if (c && c->mHasTypeFlag(TF_FILE))
      if (Gvrwin* w = c->mOpenWindow()) return w;
  }
  return nullptr;
}

// Without a version the search for a free number starts one above this item's. The clone has
// neither parent nor children, and the caller owns it until it is appended somewhere. This plain
// form makes no use of the first argument.
Wsitem* Wsitem::mClone(int, int version) {
  auto* clone = new Wsitem(this, version > 0 ? version : m_version + 1, WS_CREATE_NEW);
  return clone;
}

void Wsitem::mDeleteFile() {}
void Wsitem::mRedisplay() {}
Crdbox Wsitem::mGetRegion() const { return Crdbox{}; }
void Wsitem::mRunTypeHooks() {}
bool Wsitem::mHasSeveralViews() const { return false; }
bool Wsitem::mReservedFlag72() const { return false; }
void Wsitem::mOpenFromStorage() {}
void Wsitem::mReservedHook74() {}
void Wsitem::mRedraw() { mExposeWatchingWindows(); }

void Wsitem::mWriteMoveLine(FILE* log) const {
  if (!log) return;
  if (mHasTypeFlag(TF_FILE))
    std::fprintf(log, "  : %-30s: %s  ", mGetDirectory().c_str(), mDisplayName().c_str());
  for (const auto& c : m_children)
    if (c) c->mWriteMoveLine(log);
}

void Wsitem::mImageChanged() {}
void Wsitem::mChooseTarget(const char*) {}
Wsitem* Wsitem::mReload() { return nullptr; }

// ---------------------------------------------------------------------------
// Saving

void Wsitem::mSave() {
  // The kind may come from an item above. When none is set all the way up, nothing is saved and no
  // error is raised.
  uint32_t kind = mStorageKind();
  if (kind == WS_STORE_FILE) mSaveToFile();
  else if (kind == WS_STORE_DATABASE) mSaveToDatabase();
}

void Wsitem::mSaveToFile() {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mSaveToFile();
}

void Wsitem::mSaveToDatabase() {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mSaveToDatabase();
}

void Wsitem::mSaveAs(const char* title) {
  if (m_type != WS_KIND_VERSION) return;
  if (mStorageKind() == WS_STORE_DATABASE) mSaveVersionGroup2(title);
  else mSaveVersionGroup(title);
}

void Wsitem::mSaveAsNewVersion(bool audit) {
  if (m_type != WS_KIND_VERSION) return;
  if (mStorageKind() == WS_STORE_DATABASE) mSaveFirstOfVersion2(audit);
  else mSaveFirstOfVersion(audit);
}

namespace {
Wsitem* first_image_below(const Wsitem* node) {
  for (int32_t kind : {WS_KIND_SCAN, WS_KIND_FILTERED, WS_KIND_GAUSSIAN})
    if (Wsitem* item = node->mFindDescendant(kind, 0)) return item;
  return nullptr;
}
}  // namespace

// Only the first image below goes through mSaveAs. mRenameGel then gives its identity to the
// siblings and saves them too, so it has to come second, when the image has the name it was saved
// under. A node without images does nothing.
void Wsitem::mSaveVersionGroup(const char* title) {
  if (Wsitem* first = first_image_below(this)) {
    first->mSaveAs(title);
    first->mRenameGel(true, true);
  }
}
void Wsitem::mSaveVersionGroup2(const char* title) { mSaveVersionGroup(title); }

void Wsitem::mSaveFirstOfVersion(bool audit) {
  if (Wsitem* first = first_image_below(this)) {
    first->mSaveAsNewVersion(audit);
    first->mRenameGel(true, true);
  }
}
void Wsitem::mSaveFirstOfVersion2(bool audit) { mSaveFirstOfVersion(audit); }

std::string Wsitem::mSaveTiffCopy(bool) { return {}; }
void Wsitem::mSetSaveOption(int) {}

void Wsitem::mReadIntoMemory() {
  // Documents read themselves; grouping nodes pass the call on.
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mReadIntoMemory();
}

// ---------------------------------------------------------------------------
// Above and around

Wsitem* Wsitem::mGetExperimentItem(bool outermost) const {
  // The walk starts above the item, so an experiment is not its own answer. With experiment A
  // holding experiment B holding this item, outermost gives A and otherwise the result is B.
  Wsitem* found = nullptr;
  for (Wsitem* p = mGetParent(); p; p = p->mGetParent()) {
    if (p->m_type != WS_KIND_EXPERIMENT) continue;
    found = p;
    if (!outermost) break;
  }
  return found;
}

// The outermost experiment comes first, then the item itself if it is an experiment or a version
// node, then the nearest version node above. An item with none of these gets null.
Wsitem* Wsitem::mGetTopItem() const {
  if (Wsitem* exp = mGetExperimentItem(true)) return exp;
  if (m_type == WS_KIND_EXPERIMENT || m_type == WS_KIND_VERSION) return const_cast<Wsitem*>(this);
  for (Wsitem* p = mGetParent(); p; p = p->mGetParent())
    if (p->m_type == WS_KIND_VERSION) return p;
  return nullptr;
}

MatchSet* Wsitem::mGetExperimentMatchSet(bool outermost) const {
  Wsitem* exp = mGetExperimentItem(outermost);
  return exp ? exp->mGetMatchSet() : nullptr;
}

Wsitem* Wsitem::mGetScanAbove() const {
  for (Wsitem* p = mGetParent(); p; p = p->mGetParent())
    if (p->m_type == WS_KIND_SCAN) return p;
  return nullptr;
}

// A version node inside an experiment is not top level, but an experiment always is, even when it
// lies inside another.
bool Wsitem::mIsTopLevel() const {
  if (m_type == WS_KIND_VERSION) return mGetExperimentItem(false) == nullptr;
  return m_type == WS_KIND_EXPERIMENT;
}

bool ws_item_in_experiment(const Wsitem* item) { return item && item->mGetExperimentItem(false); }

// A temporary item is left out itself, but its children are still asked. mCollectWithAttr with
// WS_TEMPORARY differs: it passes over the whole subtree.
void Wsitem::mCollectFiles(WsItemList& list, bool recurse, int spare) {
  if (mHasTypeFlag(TF_FILE) && !(m_flags & WS_TEMPORARY)) list.mAdd(this);
  if (!recurse) return;
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mCollectFiles(list, recurse, spare);
}

int Wsitem::mCountViews() { return 0; }
int Wsitem::mAddView() { return 0; }
int Wsitem::mDropView(int) { return 0; }
int Wsitem::mSharedViewNumber(int) const { return 0; }

// ---------------------------------------------------------------------------
// Files: a plain item has none.

std::string Wsitem::mGetDirectory() const { return {}; }
void Wsitem::mSetDirectory(const std::string&) {}
std::string Wsitem::mGetFileName() const { return {}; }
void Wsitem::mSetFileName(const std::string&) {}
std::string Wsitem::mGetFullPath() const { return {}; }
void Wsitem::mCopyFullPath(char* buffer, std::size_t size) const {
  if (buffer && size) buffer[0] = 0;
}
std::string Wsitem::mGetOriginalDirectory() const { return {}; }
void Wsitem::mSetOriginalDirectory(const std::string&) {}
std::string Wsitem::mGetOriginalFileName() const { return {}; }
void Wsitem::mSetOriginalFileName(const std::string&) {}
void Wsitem::mCopySourcePath(char* buffer) const {
  if (buffer) buffer[0] = 0;
}
std::string Wsitem::mGetSourcePath() const { return {}; }

void Wsitem::mSetDirectoryTree(const std::string& directory) {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mSetDirectoryTree(directory);
}

void Wsitem::mReservedHook109() {}
void Wsitem::mConvertFormat() {}

bool Wsitem::mIsInDirectory(const char* directory) const {
  return directory && mGetDirectory() == directory;
}

namespace {
// A path as paths compare: one separator, no trailing one.
std::string path_key(std::string p) {
  // The loop below turns "/a/b//" into "/a/b" but leaves a lone "/" as it is, since an empty text
  // would no longer mean the top directory.
  p = os_path(p.c_str());
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}
}  // namespace

bool Wsitem::mIsInDirectoryPath(const char* path) const {
  return path && path_key(mGetDirectory()) == path_key(path);
}

bool Wsitem::mHasFileName(const char* name) const { return name && mGetFileName() == name; }
bool Wsitem::mHasFileNameString(const std::string& name) const { return mGetFileName() == name; }

// ---------------------------------------------------------------------------
// Storage

void Wsitem::mSetStorageKind(uint32_t kind) {
  m_storageKind = kind;
  ws_walk(this, false, [kind](Wsitem* item) {
    if (item->mHasTypeFlag(TF_DOCUMENT) && !(item->mGetFlagWord() & WS_TEMPORARY)) {
      // This item's own kind was set above, so a document that inherits it already answers kind
      // and goes on inheriting. Only a document whose kind comes out different, from itself or
      // from an item in between, is given the new one.
      uint32_t now = item->mStorageKind();
      if (now != WS_STORE_UNSET && now != kind) item->m_storageKind = kind;
    }
    return WsWalk::Continue;
  });
}

uint32_t Wsitem::mStorageKind() const {
  if (m_storageKind != WS_STORE_UNSET) return m_storageKind;
  const Wsitem* p = mGetParent();
  return p ? p->mStorageKind() : WS_STORE_UNSET;
}

bool Wsitem::mIsStorageKind(uint32_t kind) const { return mStorageKind() == kind; }

uint32_t Wsitem::mGetDbState() const {
  // The nearest state above wins, starting with the item itself; 0 means that none is set up to
  // the root.
  for (const Wsitem* i = this; i; i = i->mGetParent())
    if (i->m_dbState) return i->m_dbState;
  return 0;
}

std::string Wsitem::mGetChecksumText() { return {}; }

// Empty fields of a query match anything: type or subtype 0, an empty directory or name, numbers
// of zero or less. A number counts only if the kind uses it or the item forces it, so a query for
// version 5 matches a kind that does not number by version unless force_version is set.
bool Wsitem::mMatchesQuery(const WsQuery& q) const {
  if (q.exclude == this) return false;
  if (q.type != 0) {
    bool original = (m_flags & WS_USE_ORIG) && m_origType != 0;
    int32_t type = original ? m_origType : m_type;
    int16_t subtype = original ? m_origSubtype : m_subtype;
    if (q.type != type || (q.subtype != 0 && q.subtype != subtype)) return false;
  }
  if (!q.directory.empty() && q.directory != mGetDirectory()) return false;
  if (!q.name.empty() && q.name != m_name) return false;
  uint16_t tf = mTypeFlags();
  if (((tf & TF_CHANNEL) || mForceChannelCompare()) && !numbers_match(q.channel, m_channel))
    return false;
  if (((tf & TF_VERSION) || q.force_version || mForceVersionCompare()) &&
      !numbers_match(q.version, m_version))
    return false;
  if (((tf & TF_EXPOSURE) || mForceExposureCompare()) && !numbers_match(q.exposure, m_exposure))
    return false;
  return true;
}

// Looser than mIsSameItem: if the other item has no directory, that field becomes empty in the
// query and matches every directory, where mIsSameItem wants the two to be equal.
bool Wsitem::mMatchesItem(const Wsitem* other) const {
  if (!other) return false;
  WsQuery q;
  q.type = other->m_type;
  q.subtype = other->m_subtype;
  q.directory = other->mGetDirectory();
  q.name = other->m_name;
  q.channel = other->m_channel;
  q.version = other->m_version;
  q.exposure = other->m_exposure;
  return mMatchesQuery(q);
}

bool Wsitem::mIsWritableTree() const {
  bool writable = true;
  ws_walk(const_cast<Wsitem*>(this), true, [&writable](Wsitem* item) {
    // A read-only document stored as a file does not count against the tree; one in the database,
    // or with no storage kind set, does.
    if ((item->mGetFlagWord() & WS_READONLY) && item->mHasTypeFlag(TF_DOCUMENT) &&
        !item->mIsStorageKind(WS_STORE_FILE)) {
      writable = false;
      return WsWalk::Stop;
    }
    return WsWalk::Continue;
  });
  return writable;
}

// ---------------------------------------------------------------------------
// Changes and state

bool Wsitem::mHasChanges(uint32_t mask) const {
  // A temporary item answers false for its whole subtree, whatever its children have changed.
  if (m_flags & WS_TEMPORARY) return false;
  if (m_flags & mask) return true;
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    const Wsitem* c = m_children[i].get();
    if (c && !(c->m_flags & WS_TEMPORARY) && c->mHasChanges(mask)) return true;
  }
  return false;
}

void Wsitem::mMarkChanged(bool pass_up) {
  m_flags |= WS_MOD_HDR;
  mNotifyClaims(WS_EVENT_CHANGED, pass_up);
}

void Wsitem::mMarkLightChange() {
  m_flags |= WS_MOD_LIGHT;
  mNotifyClaims(WS_EVENT_CHANGED, true);
}

bool Wsitem::mTakeDisplayState(const ImgState* state, Gvrwin* window, bool mark) {
  // With no scan, or with several, it is not clear which one should take the state. The count
  // includes this item, and if it is the scan itself the test below answers false, which keeps the
  // call from coming back here without end.
  if (mCountByType(WS_KIND_SCAN, 0) != 1) return false;
  Wsitem* scan = m_type == WS_KIND_SCAN ? this : mFindDescendant(WS_KIND_SCAN, 0);
  return scan && scan != this && scan->mTakeDisplayState(state, window, mark);
}

void Wsitem::mMarkMirror() {
  mMarkUnsaved(false);
  m_flags |= WS_IS_MIRROR;
}

void Wsitem::mMarkCheckedIn() {
  m_flags |= WS_READONLY;
  m_flags &= ~(WS_CHECKED_OUT | WS_CHK_IN_REQ);
}

void Wsitem::mMarkUntitled() {
  m_flags |= WS_UNSAVED | WS_UNTITLED;
  m_flags &= ~WS_UNSAVED_CLEARS;
}

void Wsitem::mMarkUnsaved(bool no_collision_check) {
  m_flags |= WS_UNSAVED;
  if (no_collision_check) m_flags |= WS_NO_COLL_CHK;
  m_flags &= ~WS_UNSAVED_CLEARS;
}

void Wsitem::mMarkTemporary() {
  m_flags |= WS_TEMPORARY;
  m_flags &= ~(WS_UNSAVED_PAIR | WS_NO_COLL_CHK | WS_FORMAT_BITS | WS_MODIFICATION_BITS);
}

// The state comes down from above: the flag on any item up to, but not including, the root is
// enough. Regulated and mirror state work the same way, while mIsCheckedOut looks down into the
// subtree.
bool Wsitem::mIsBackup() const {
  for (const Wsitem* i = this; i; i = i->mGetParent())
    if (i->mHasTypeFlag(TF_BACKUP) || (i->m_flags & WS_BACKUP)) return true;
  return false;
}

bool Wsitem::mIsRegulated() const {
  for (const Wsitem* i = this; i; i = i->mGetParent())
    if (i->m_flags & WS_CFR) return true;
  return false;
}

bool Wsitem::mIsCheckedOut() const {
  if (m_flags & WS_CHECKED_OUT) return true;
  return ws_find(this, false, [](const Wsitem* i) {
           return i->mHasTypeFlag(TF_DOCUMENT) && (i->mGetFlagWord() & WS_CHECKED_OUT);
         }) != nullptr;
}

bool Wsitem::mIsMirror() const {
  for (const Wsitem* i = this; i; i = i->mGetParent())
    if (i->m_flags & WS_IS_MIRROR) return true;
  return false;
}

// A database item can be changed only while this very item carries WS_CHECKED_OUT; the flag on a
// child is not enough. Any other item can be changed only while nobody is logged in to the
// database.
bool Wsitem::mIsModifiable() const {
  if (mGetDbState() == WS_STORE_DATABASE) return (m_flags & WS_CHECKED_OUT) != 0;
  return !ws_database_services().mLoggedIn();
}

bool Wsitem::mIsModified() const { return mHasFlags(WS_MODIFICATION_BITS, true); }
bool Wsitem::mIsUnsaved() const { return mHasFlags(WS_UNSAVED_PAIR, true); }

// The user's rights do not depend on the item, so they are tested once here and the files below
// are asked with check_rights off. One read-only file below makes the whole item read-only.
bool Wsitem::mIsReadOnly(bool check_rights) const {
  if (m_flags & WS_READONLY) return true;
  if (check_rights && app_flags_test(APP_CFR_MODE) &&
      !cfr_user_has_level(ws_audit_services().mChangeRightsLevel(),
                          ws_audit_services().mUseLocalGroups()))
    return true;
  return ws_find(this, false, [](const Wsitem* i) {
           return i->mHasTypeFlag(TF_FILE) && i->mIsReadOnly(false);
         }) != nullptr;
}

// Only a gel node looks at its files; every other kind goes by its own flag. A gel without files
// answers true, as no titled file is found.
bool Wsitem::mIsAllUntitled() const {
  if (m_type != WS_KIND_GEL) return (m_flags & WS_UNTITLED) != 0;
  return ws_find(this, false, [](const Wsitem* i) {
           return i->mHasTypeFlag(TF_FILE) && !(i->mGetFlagWord() & WS_UNTITLED);
         }) == nullptr;
}

bool Wsitem::mIsHiddenImage() const {
  if (m_flags & WS_TEMPORARY) return true;
  if (m_type == WS_KIND_SCAN && (m_subtype == WS_SCAN_STEP_TABLET || m_subtype == WS_SCAN_BACKGROUND))
    return !app_flags_test(WS_APP_DEVELOPMENT_MODE);
  return false;
}

// A document answers for itself alone, a grouping node for all documents below it. A group without
// documents counts as titled, and in mIsSaved as saved.
bool Wsitem::mIsTitled() const {
  if (mHasTypeFlag(TF_DOCUMENT)) return !(m_flags & WS_UNTITLED);
  return ws_find(this, false, [](const Wsitem* i) {
           return i->mHasTypeFlag(TF_DOCUMENT) && (i->mGetFlagWord() & WS_UNTITLED);
         }) == nullptr;
}

bool Wsitem::mIsSaved() const {
  if (mHasTypeFlag(TF_DOCUMENT)) return !(m_flags & WS_UNSAVED);
  return ws_find(this, false, [](const Wsitem* i) {
           return i->mHasTypeFlag(TF_DOCUMENT) && (i->mGetFlagWord() & WS_UNSAVED);
         }) == nullptr;
}

bool Wsitem::mIsUntitledTree() const { return mHasFlags(WS_UNTITLED, true); }
bool Wsitem::mCameFromFile() const { return mGetDbState() == WS_STORE_FILE; }

// ---------------------------------------------------------------------------
// Permissions and the audit trail: file items keep them.

void Wsitem::mCheckPermissions() {}
void Wsitem::mCheckFolderPermissions(bool) {}
bool Wsitem::mIsExperimentPart() const { return false; }
void Wsitem::mAuditText(const char*) {}
void Wsitem::mAuditTextDetails(const char*, const WsAuditDetails&) {}
void Wsitem::mAuditCommand(int32_t, int, const WsAuditDetails&) {}
void Wsitem::mAuditEntry(const char*, int, const WsAuditDetails&) {}
AuditTrail* Wsitem::mGetAuditTrail() const { return nullptr; }
void Wsitem::mLoadAuditTrail() {}
void Wsitem::mFreeAuditTrail() {}

void Wsitem::mCheckInAll() {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get(); c && c->mIsCheckedOut()) c->mCheckInAll();
}

// The answer rests on WS_UNSAVED_PAIR alone: no bit of it may be set on the item, nor on its
// document children, asked in the same way. A child that is not a document is passed over together
// with all that lies below it.
bool Wsitem::mIsDatabaseItem() const {
  if (m_flags & WS_UNSAVED_PAIR) return false;
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    const Wsitem* c = m_children[i].get();
    if (c && c->mHasTypeFlag(TF_DOCUMENT) && !c->mIsDatabaseItem()) return false;
  }
  return true;
}

std::string Wsitem::mGetDbRef1() const { return {}; }
void Wsitem::mSetDbRef1(const std::string& text) {
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mSetDbRef1(text);
}
std::string Wsitem::mGetDbRef2() const { return {}; }
void Wsitem::mSetDbRef2(const std::string&) {}
std::string Wsitem::mGetDbRef3() const { return {}; }
void Wsitem::mSetDbRef3(const std::string&) {}
std::string Wsitem::mGetDbRefPair() const { return {}; }
void Wsitem::mGetDbRefPairBoth(std::string* first, std::string* second) const {
  if (first) first->clear();
  if (second) second->clear();
}
void Wsitem::mSetDbRefPair(const std::string&, const std::string&) {}
std::string Wsitem::mGetDbRef5() const { return {}; }
void Wsitem::mSetDbRef5(const std::string&) {}
std::string Wsitem::mGetDbRef6() const { return {}; }
void Wsitem::mSetDbRef6(const std::string&) {}
std::string Wsitem::mGetDbRef7() const { return {}; }
void Wsitem::mSetDbRef7(const std::string&) {}

// ---------------------------------------------------------------------------
// Names

void Wsitem::mRebuildDisplayName() { mRebuildDisplayNameWith(kind_name(m_type, m_subtype)); }

// The name is cut before the numbers and the kind are added, so these stay readable after a long
// name. The name "liver" with numbers "v2" and kind "Scan" gives "liver v2 (Scan)" for a kind that
// numbers by version, else "liver (Scan)". Without a kind text the cut name stands alone.
void Wsitem::mRebuildDisplayNameWith(const char* kind_text) {
  std::string cut = m_name.substr(0, kDisplayNameCut);
  if (!kind_text || !*kind_text) {
    m_displayName = cut;
    return;
  }
  std::string numbers = mGetNumbersText();
  m_displayName = cut;
  if (!numbers.empty() && mHasTypeFlag(TF_VERSION)) m_displayName += " " + numbers;
  m_displayName += std::string(" (") + kind_text + ")";
}

bool Wsitem::mForceChannelCompare() const { return false; }
bool Wsitem::mForceVersionCompare() const { return false; }
bool Wsitem::mForceExposureCompare() const { return false; }
bool Wsitem::mChannelInFileName(bool) const { return false; }
bool Wsitem::mVersionInFileName(bool) const { return false; }
bool Wsitem::mExposureInFileName(bool) const { return false; }

// ---------------------------------------------------------------------------
// Windows, backups and the open file: file items have them.

void Wsitem::mAssignToWindow(Gvrwin*, int) {}
void Wsitem::mWriteBackup() {}
void Wsitem::mBackupOriginal() {}
void Wsitem::mRetireOriginal() {}
std::string Wsitem::mGetBackupDirectory() const { return {}; }
bool Wsitem::mHasNameChanged() { return false; }
void Wsitem::mParseFileName() {}
void Wsitem::mApplyRegulatedMode() {}
bool Wsitem::mIsRegulatedFile() const { return false; }
void Wsitem::mWriteData(SFB_Handle*, int32_t, int32_t) {}
void Wsitem::mAfterSave() {}
void Wsitem::mRemoveServerImage() {}
void Wsitem::mOpenForWriting(const char*, int, int) {}
void Wsitem::mOpenForReading(int) {}
void Wsitem::mSetFileStatus(int) {}
void Wsitem::mReleaseFileHandle() {}
void Wsitem::mReleaseWriteHandle() {}
void Wsitem::mReportFileError(const CTLException&) {}
void Wsitem::mReportFileErrorCode(int) {}
SFB_Handle* Wsitem::mFileHandle() { return nullptr; }

void Wsitem::mAfterWrite() {
  // The bits are cleared before the claimants are told, so that one who asks the item for changes
  // during the notice finds none of its own.
  m_flags &= ~WS_MODIFICATION_BITS;
  mNotifyClaims(WS_EVENT_WRITTEN, false);
  mExposeWatchingWindows();
}

// ---------------------------------------------------------------------------
// Tree operations

void Wsitem::mAssignName(const std::string& name) {
  if (!m_indexed) {
    m_name = name;
    return;
  }
  // The index finds entries by name. Changing m_name alone would leave the entry under the old
  // name, where mUnindexSubtree would not find it, and it would outlive the item. Both calls go
  // through the whole subtree, not just this item.
  mUnindexSubtree();
  m_name = name;
  mIndexSubtree();
}

void Wsitem::mIndexSubtree() {
  auto& names = ws_state().names;
  ws_walk(this, true, [&names](Wsitem* i) {
    // The test keeps an item from getting a second entry, of which only one would be removed
    // later. The children of an item already indexed are still visited.
    if (!i->m_indexed) {
      names.emplace(i->m_name, i);
      i->m_indexed = true;
      i->mNoteGroupMayBeEmpty();
    }
    return WsWalk::Continue;
  });
}

// Noting a group that is not empty does no harm: the next search counts its children and drops it
// again. Groups outside the indexed tree are not noted.
void Wsitem::mNoteGroupMayBeEmpty() {
  if (m_indexed && (m_type == WS_KIND_VERSION || m_type == WS_KIND_GEL))
    ws_state().group_candidates.insert(this);
}

void Wsitem::mUnindexSubtree() {
  auto& names = ws_state().names;
  ws_walk(this, true, [&names](Wsitem* i) {
    if (!i->m_indexed) return WsWalk::Continue;
    ws_state().group_candidates.erase(i);
    auto [first, last] = names.equal_range(i->m_name);
    // Several items can share a name, so the entry is picked by its pointer. The loop must end at
    // the erase, which makes the iterator invalid.
    for (auto it = first; it != last; ++it) {
      if (it->second != i) continue;
      names.erase(it);
      break;
    }
    i->m_indexed = false;
    return WsWalk::Continue;
  });
}

namespace {

// Where an item lies in the tree: its child index at every level from the
// root down. A depth-first walk meets items in the order of these paths.
std::vector<std::size_t> wsitem_tree_path(const Wsitem* item) {
  // The indexes are collected from the item upward and turned round at the end: the third child of
  // the root's first child pushes 2, then 0, and gives {0, 2}. The root itself has an empty path.
  std::vector<std::size_t> path;
  for (const Wsitem* i = item; i->mParentNode() && i->mParentNode() != i; i = i->mParentNode()) {
    const Wsitem* parent = i->mParentNode();
    for (int k = 0; k < parent->mChildCount(); ++k) {
      if (parent->mChildAt(k) != i) continue;
      path.push_back(std::size_t(k));
      break;
    }
  }
  return {path.rbegin(), path.rend()};
}

}  // namespace

template <class P>
Wsitem* Wsitem::mFirstNamedInTree(const std::string& name, P&& pred) {
  // The index keeps no tree order, so with several matches the paths decide: {0, 1, 5} comes
  // before {0, 2}. The result is then the item a walk from the root would meet first. Paths are
  // worked out only from the second match on.
  auto [first, last] = ws_state().names.equal_range(name);
  Wsitem* found = nullptr;
  std::vector<std::size_t> found_path;
  for (auto it = first; it != last; ++it) {
    Wsitem* i = it->second;
    if (!pred(static_cast<const Wsitem*>(i))) continue;
    if (!found) {
      found = i;
      continue;
    }
    // Rare: several items of one name match. The walk would meet the one
    // whose path comes first (an item comes before the items below it).
    if (found_path.empty()) found_path = wsitem_tree_path(found);
    std::vector<std::size_t> path = wsitem_tree_path(i);
    if (path < found_path) {
      found = i;
      found_path = std::move(path);
    }
  }
  return found;
}

template <class P>
Wsitem* Wsitem::mFindNamedChild(Wsitem* parent, P&& pred) const {
  // Outside the indexed tree the name index knows nothing of these children, so they are looked
  // through one by one. In both cases the name searched for is this item's own, not the parent's.
  if (!parent->m_indexed) {
    for (std::size_t i = 0; i < parent->m_children.size(); ++i) {
      Wsitem* c = parent->m_children[i].get();
      if (c && c->m_name == m_name && pred(static_cast<const Wsitem*>(c))) return c;
    }
    return nullptr;
  }
  return mFirstNamedInTree(m_name, [parent, &pred](const Wsitem* c) {
    // The root is its own parent and would pass for its own child without the second test.
    return c->m_parent == parent && c != parent && pred(c);
  });
}

// Null comes back both for an index out of range and for a slot that mDeleteChildren has emptied,
// so callers must test every child they get.
Wsitem* Wsitem::mChildAt(int index) const {
  if (index < 0 || index >= mChildCount()) return nullptr;
  return m_children[std::size_t(index)].get();
}

// Claimants of the root hear only of documents that come or go; grouping nodes cause no notice. A
// root being destroyed sends its own notice and is left out here.
void Wsitem::mNotifyRootChanged() const {
  Wsitem* root = ws_state().root;
  if (root && !root->m_dying && mHasTypeFlag(TF_DOCUMENT)) root->mNotifyClaims(WS_EVENT_CHANGED, false);
}

// The parent becomes the owner and will delete the item, which must therefore have been made with
// new. With a null parent or the item itself nothing happens, and the ownership stays where it
// was.
void Wsitem::mAppendTo(Wsitem* parent) {
  if (!parent || parent == this) return;
  // An equal m_parent is not enough to stop: the item must really stand in the parent's list, else
  // it is put there below.
  if (m_parent == parent) {
    for (const auto& c : parent->m_children)
      if (c.get() == this) return;
  }
  // An item has one owner: it leaves its old parent before it joins another.
  if (m_parent && m_parent != this) mDetach();
  m_parent = parent;
  parent->m_children.emplace_back(this);
  // Done once the item hangs in the tree, for the whole subtree it brings along. Under a parent
  // that is not indexed, this waits until that parent joins the tree.
  if (parent->m_indexed) mIndexSubtree();
  mNotifyRootChanged();
}

void Wsitem::mDetach() {
  if (this == ws_state().root || !m_parent || m_parent == this) return;
  auto& siblings = m_parent->m_children;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() != this) continue;
    // The caller owns the item from now on.
    (void)it->release();
    siblings.erase(it);
    break;
  }
  // The whole subtree leaves the index, as searches from the root must not meet items it no longer
  // reaches. The old parent is noted as perhaps empty before the pointer to it is cleared.
  if (m_indexed) mUnindexSubtree();
  if (m_parent) m_parent->mNoteGroupMayBeEmpty();
  m_parent = nullptr;
  mNotifyRootChanged();
}

// Finds the place that suits the item's kind. A TF_DIRECT kind goes straight under parent. An
// image goes under a version node: below the root the chain becomes gel, version, image, in an
// experiment or gel just version, image. A version node given as parent is taken as it is, with no
// comparison of name or number.
void Wsitem::mAttachTo(Wsitem* parent, bool detach_first) {
  uint16_t tf = mTypeFlags();
  if (!(tf & (TF_DOCUMENT | TF_DIRECT))) return;
  if (!parent) return;
  // Without detach_first an item that already has a parent stays where it is.
  if (detach_first) mDetach();
  else if (m_parent) return;
  if (tf & TF_DIRECT) {
    mAppendTo(parent);
    return;
  }
  if (is_image_kind(m_type)) {
    switch (parent->m_type) {
      case WS_KIND_EXPERIMENT: mAppendTo(mFindVersionNode(parent)); break;
      case WS_KIND_VERSION: mAppendTo(parent); break;
      case WS_KIND_GEL: mAppendTo(mFindVersionNode(parent)); break;
      default: mAppendTo(mFindVersionNode(mFindGelNode(parent))); break;
    }
    return;
  }
  // Any other pairing attaches nothing. If the item was detached above it then has no parent, and
  // the caller is left as its owner.
  if (parent->m_type == WS_KIND_EXPERIMENT && m_type == WS_KIND_EXPERIMENT) mAppendTo(parent);
}

void Wsitem::mAttachToRoot(bool detach_first) { mAttachTo(ws_root_item(), detach_first); }

// The item joins the same parent but at the end of its children, not directly beside item. One
// that already is a sibling moves to the end.
void Wsitem::mMoveNextTo(Wsitem* item) {
  if (!item) return;
  Wsitem* parent = item->m_parent;
  if (!parent || parent == this) return;
  if (m_parent) mDetach();
  mAppendTo(parent);
}

void Wsitem::mDeleteChildren() {
  // Callbacks run by the deletions may add or remove children: the bounds
  // are read again on every step.
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    // The slot is emptied before the deletion, so a callback that looks through the children finds
    // null there and not an item half destroyed.
    std::unique_ptr<Wsitem> child = std::move(m_children[i]);
    if (!child) continue;
    if (child->m_indexed) child->mUnindexSubtree();
    mNoteGroupMayBeEmpty();
    // With no parent set the destructor skips mDetach, and the root's claimants get no separate
    // change notice for each child.
    child->m_parent = nullptr;
    child.reset();
  }
  m_children.clear();
}

Wsitem* Wsitem::mFindGelNode(Wsitem* parent) {
  if (!parent) return nullptr;
  if (Wsitem* c = mFindNamedChild(parent, [](const Wsitem* c) { return c->m_type == WS_KIND_GEL; }))
    return c;
  // The node takes this item as its model and so gets its name, by which the next image of the
  // same gel will find it. Version nodes are made likewise, but the version must match as well.
  auto* gel = new Wsitem(WS_KIND_GEL, 0, this, 0);
  gel->mAppendTo(parent);
  return gel;
}

Wsitem* Wsitem::mFindVersionNode(Wsitem* parent) {
  if (!parent) return nullptr;
  if (Wsitem* c = mFindNamedChild(parent, [this](const Wsitem* c) {
        return c->m_type == WS_KIND_VERSION && c->m_version == m_version;
      }))
    return c;
  auto* node = new Wsitem(WS_KIND_VERSION, 0, this, 0);
  node->mAppendTo(parent);
  return node;
}

void Wsitem::mTakeVersionFreeUnder(Wsitem* parent) {
  if (!parent) return;
  // Only version nodes of this name directly under parent count as taken, unlike the search over
  // the whole tree in mSetVersion. With versions 1 and 2 there, an item of version 1 becomes 3.
  int v = m_version >= 1 ? m_version : 1;
  while (mFindNamedChild(parent, [&v](const Wsitem* c) { return c->m_type == WS_KIND_VERSION && c->m_version == v; }))
    if (++v > kMaxVersion) throw CTLWorksetException("Versions exhausted", WS_ERR_GENERAL);
  if (v != m_version) mSetVersion(v, false, true);
}

// Keeps a gel node and its versions under one name after this version node was renamed. If it is
// the gel's only version, the gel takes the new name. Otherwise the other versions move to a new
// gel node with the old name, and this one keeps the present gel, which is then renamed.
void Wsitem::mRegroupVersion() {
  Wsitem* gel = m_parent;
  if (!gel || gel == this || gel->m_type != WS_KIND_GEL || gel->m_name == m_name) return;
  if (gel->mCountChildren() == 1) {
    gel->mCopyIdentity(this);
    return;
  }
  Wsitem* above = gel->m_parent;
  if (!above) return;
  // Made before the gel takes the new identity, so that the new node carries the old name.
  auto* kept = new Wsitem(WS_KIND_GEL, 0, gel, 0);
  kept->mAppendTo(above);
  for (std::size_t i = 0; i < gel->m_children.size();) {
    Wsitem* c = gel->m_children[i].get();
    if (!c || c == this) {
      ++i;
      continue;
    }
    c->mAppendTo(kept);  // leaves gel, so the same index holds the next child
  }
  gel->mCopyIdentity(this);
}

namespace {

bool wsitem_is_below(const Wsitem* item, const Wsitem* top) {
  for (const Wsitem* i = item; i; i = i->mParentNode() == i ? nullptr : i->mParentNode())
    if (i == top) return true;
  return false;
}

// The empty groups of a kind under top, in the order of a walk from the root.
// Inside the tree only the groups that may have been emptied are looked at;
// those found full leave the candidates until they lose a child again.
std::vector<Wsitem*> wsitem_empty_groups(Wsitem* top, int32_t kind,
                                         bool (*deletable)(const Wsitem*, const Wsitem*)) {
  std::vector<Wsitem*> empty;
  // The candidates hold indexed items only, so a subtree outside the workset has to be walked in
  // full.
  if (!top->mIsInWorkset()) {
    ws_walk(top, true, [&](Wsitem* i) {
      if (i->mIsKind(kind, 0) && deletable(i, top)) empty.push_back(i);
      return WsWalk::Continue;
    });
    return empty;
  }
  auto& candidates = ws_state().group_candidates;
  for (auto it = candidates.begin(); it != candidates.end();) {
    Wsitem* group = *it;
    // These stay in the set, since a search for the other kind or under another top may still want
    // them.
    if (!group->mIsKind(kind, 0) || group->mIsDying() || !wsitem_is_below(group, top)) {
      ++it;
      continue;
    }
    if (group->mCountChildren() != 0) {
      it = candidates.erase(it);
      continue;
    }
    if (deletable(group, top)) empty.push_back(group);
    ++it;
  }
  // The set has no order of its own. Sorting by path, which the pair compares first, makes the
  // order of deletion the same from run to run.
  if (empty.size() > 1) {
    std::vector<std::pair<std::vector<std::size_t>, Wsitem*>> ordered;
    for (Wsitem* group : empty) ordered.push_back({wsitem_tree_path(group), group});
    std::sort(ordered.begin(), ordered.end());
    for (std::size_t i = 0; i < ordered.size(); ++i) empty[i] = ordered[i].second;
  }
  return empty;
}

}  // namespace

void ws_remove_empty_groups(Wsitem* top) {
  if (!top) top = ws_root_item();
  auto deletable = [](const Wsitem* n, const Wsitem* top_item) {
    return n != top_item && !(n->mGetFlagWord() & WS_NO_DELETE) && n->mCountChildren() == 0;
  };
  // Versions go first, because a gel node may become empty only when its last version node is
  // deleted.
  for (int32_t kind : {WS_KIND_VERSION, WS_KIND_GEL}) {
    // A deletion tells the claimants, who may empty other groups: the search
    // is repeated until it finds none.
    for (bool deleted = true; deleted;) {
      deleted = false;
      WsItemList empty;
      for (Wsitem* group : wsitem_empty_groups(top, kind, deletable)) empty.mAdd(group);
      while (Wsitem* n = empty.mTakeFirst()) {
        // Tested again just before the deletion: claimants told of an earlier one may have given
        // this group a child or set WS_NO_DELETE on it.
        if (!deletable(n, top)) continue;
        ws_delete_item(n);
        deleted = true;
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Searches

Wsitem* Wsitem::mFindAncestor(int32_t type, int16_t subtype) const {
  // Unlike the walks over mGetParent this one includes the root, and it ends there because the
  // root is its own parent.
  for (Wsitem* p = m_parent; p && p != this; p = (p->m_parent == p ? nullptr : p->m_parent))
    if (p->mIsKind(type, subtype)) return p;
  return nullptr;
}

Wsitem* Wsitem::mFindDescendant(int32_t type, int16_t subtype) const {
  return ws_find(this, false, [=](const Wsitem* i) { return i->mIsKind(type, subtype); });
}

Wsitem* Wsitem::mFindFirstWithAttr(uint16_t mask, uint32_t skip_flags) const {
  Wsitem* found = nullptr;
  ws_walk(const_cast<Wsitem*>(this), false, [&](Wsitem* i) {
    // An item with one of these flags hides its whole subtree from the search, even where items
    // below have the attribute and not the flag.
    if (i->mGetFlagWord() & skip_flags) return WsWalk::Prune;
    if (i->mHasTypeFlag(mask)) {
      found = i;
      return WsWalk::Stop;
    }
    return WsWalk::Continue;
  });
  return found;
}

Wsitem* Wsitem::mFindByImageId(uint64_t id, int32_t type, const Wsitem* exclude) const {
  return ws_find(this, true, [=](const Wsitem* i) {
    if (i == exclude || i->mGetImageId() != id) return false;
    // Type 0 asks for any document with this id; grouping nodes are then passed over.
    return type ? i->mType() == type : i->mHasTypeFlag(TF_DOCUMENT);
  });
}

Wsitem* Wsitem::mFindByImageIdInList(uint64_t id, const WsTypePair* list, int count,
                                     const Wsitem* exclude) const {
  if (!list) return nullptr;
  return ws_find(this, true, [=](const Wsitem* i) {
    if (i == exclude || i->mGetImageId() != id) return false;
    for (int k = 0; k < count; ++k)
      if (i->mIsKind(list[k].type, list[k].subtype)) return true;
    return false;
  });
}

Wsitem* Wsitem::mFindByGelImage(const GelImage* data) const {
  if (!data) return nullptr;
  return ws_find(this, false, [=](const Wsitem* i) { return i->mGetGelImage() == data; });
}

Wsitem* Wsitem::mFindByData(const ScanImage* data) const {
  if (!data) return nullptr;
  return ws_find(this, false, [=](const Wsitem* i) { return i->mGetScanImage() == data; });
}

Wsitem* Wsitem::mFindByQuery(const WsQuery& query) const {
  // From the root a named query needs only the items of that name.
  if (!query.name.empty() && this == ws_state().root && m_indexed)
    return mFirstNamedInTree(query.name, [&query](const Wsitem* i) { return i->mMatchesQuery(query); });
  // The walk includes this item and gives the first match in tree order, as the search by name
  // above does, so the two ways agree.
  return ws_find(this, true, [&query](const Wsitem* i) { return i->mMatchesQuery(query); });
}

Wsitem* Wsitem::mFindByFileName(const std::string& file_name, const Wsitem* exclude) const {
  return ws_find(this, false, [&](const Wsitem* i) {
    return i != exclude && i->mHasTypeFlag(TF_DOCUMENT) && i->mGetFileName() == file_name;
  });
}

Wsitem* Wsitem::mFindByDbRef2(const std::string& text, const Wsitem* exclude) const {
  return ws_find(this, true, [&](const Wsitem* i) {
    return i != exclude && i->mHasTypeFlag(TF_DOCUMENT) && i->mGetDbRef2() == text;
  });
}

Wsitem* Wsitem::mFindByDbRefs(int32_t type, int16_t subtype, const std::string& ref7,
                              const std::string& ref5, const Wsitem* exclude) const {
  return ws_find(this, true, [&](const Wsitem* i) {
    return i != exclude && i->mHasTypeFlag(TF_DOCUMENT) && i->mIsKind(type, subtype) &&
           i->mGetDbRef7() == ref7 && i->mGetDbRef5() == ref5;
  });
}

Wsitem* Wsitem::mFindRelated(int32_t type, int16_t subtype, uint32_t skip_flags) const {
  // Looks among the siblings only. Name, channel, version and exposure must all be equal, even for
  // kinds that do not number by them.
  const Wsitem* parent = m_parent;
  if (!parent || parent == this) return nullptr;
  for (std::size_t i = 0; i < parent->m_children.size(); ++i) {
    Wsitem* c = parent->m_children[i].get();
    if (!c || c == this || !c->mIsKind(type, subtype) || (c->m_flags & skip_flags)) continue;
    if (c->m_name == m_name && c->m_channel == m_channel && c->m_version == m_version &&
        c->m_exposure == m_exposure)
      return c;
  }
  return nullptr;
}

Wsitem* ws_alternate_image(const Wsitem* item) {
  if (!item) return nullptr;
  // A show_gel_scans setting left empty counts as on, so without any settings the scan is tried
  // first and the filtered image second. show_gel_images matters only when scans are switched off,
  // and turns the order round; with both off there is no alternate image.
  bool scans = gvr_config_flag("show_gel_scans") || app_shell().mConfigString("show_gel_scans").empty();
  bool images = gvr_config_flag("show_gel_images");
  int32_t first, second;
  if (scans) {
    first = WS_KIND_SCAN;
    second = WS_KIND_FILTERED;
  } else if (images) {
    first = WS_KIND_FILTERED;
    second = WS_KIND_SCAN;
  } else {
    return nullptr;
  }
  if (Wsitem* r = item->mFindRelated(first, 0, WS_TEMPORARY)) return r;
  return item->mFindRelated(second, 0, WS_TEMPORARY);
}

int Wsitem::mCountByType(int32_t type, int16_t subtype) const {
  int n = 0;
  ws_walk(const_cast<Wsitem*>(this), true, [&](Wsitem* i) {
    if (i->mIsKind(type, subtype)) ++n;
    return WsWalk::Continue;
  });
  return n;
}

int Wsitem::mCountWithAttr(uint16_t mask, uint32_t skip_flags) const {
  int n = 0;
  ws_walk(const_cast<Wsitem*>(this), true, [&](Wsitem* i) {
    if (i->mGetFlagWord() & skip_flags) return WsWalk::Prune;
    if (i->mHasTypeFlag(mask)) ++n;
    return WsWalk::Continue;
  });
  return n;
}

// Slots emptied by mDeleteChildren are not counted. Whether a group is empty must be asked here
// and not from the size of the vector.
int Wsitem::mCountChildren() const {
  int n = 0;
  for (const auto& c : m_children)
    if (c) ++n;
  return n;
}

// ---------------------------------------------------------------------------
// Collections

void Wsitem::mCollectWithAttr(WsItemList& list, uint16_t mask, uint32_t skip_flags) {
  ws_walk(this, true, [&](Wsitem* i) {
    if (i->mGetFlagWord() & skip_flags) return WsWalk::Prune;
    if (i->mHasTypeFlag(mask)) list.mAdd(i);
    return WsWalk::Continue;
  });
}

void Wsitem::mCollectByType(WsItemList& list, int32_t type, int16_t subtype) {
  ws_walk(this, true, [&](Wsitem* i) {
    if (i->mIsKind(type, subtype)) list.mAdd(i);
    return WsWalk::Continue;
  });
}

void Wsitem::mCollectDocuments(WsItemList& list) { mCollectWithAttr(list, TF_FILE, WS_TEMPORARY); }

// A nested experiment is added as one item without its members, and a version node is replaced by
// the files below it. Other grouping nodes directly in the experiment are passed over.
void Wsitem::mCollectExperimentMembers(WsItemList& list) {
  if (m_type != WS_KIND_EXPERIMENT) return;
  for (std::size_t i = 0; i < m_children.size(); ++i) {
    Wsitem* c = m_children[i].get();
    if (!c) continue;
    switch (c->m_type) {
      case WS_KIND_EXPERIMENT:
      case WS_KIND_SCAN:
      case WS_KIND_FILTERED:
      case WS_KIND_GAUSSIAN: list.mAdd(c); break;
      case WS_KIND_VERSION: c->mCollectFiles(list, true, 0); break;
      default: break;
    }
  }
}

void Wsitem::mCollectShown(WsItemList& list) {
  ws_walk(this, true, [&](Wsitem* i) {
    if (i->mHasTypeFlag(TF_FILE) && i->mFindWindow(false)) list.mAdd(i);
    return WsWalk::Continue;
  });
}

// ---------------------------------------------------------------------------
// Text

const std::string& Wsitem::mDisplayName() const {
  // The name of a version node is worked out at each call, as documents come and go below it: one
  // document gives its own name, several give the node's name with kVersionGroupKindText, none
  // leaves the last text. The result refers to m_displayName, which a later call may change, so
  // copy it to keep it.
  if (m_type != WS_KIND_VERSION) return m_displayName;
  const Wsitem* only = nullptr;
  int documents = 0;
  ws_walk(const_cast<Wsitem*>(this), false, [&](Wsitem* i) {
    if (i->mHasTypeFlag(TF_DOCUMENT) && !(i->mGetFlagWord() & WS_TEMPORARY)) {
      only = i;
      ++documents;
    }
    return WsWalk::Continue;
  });
  if (documents == 1) {
    m_displayName = only->mDisplayName();
  } else if (documents > 1) {
    const_cast<Wsitem*>(this)->mRebuildDisplayNameWith(kVersionGroupKindText);
  }
  return m_displayName;
}

std::string Wsitem::mDisplayNameWithDescription() const {
  std::string text = mDisplayName();
  if (mHasDescription()) text += " " + mGetDescription();
  return text;
}

const char* Wsitem::mTypeName() const { return kind_name(m_type, m_subtype); }

const char* Wsitem::mTypeExtension() const {
  const char* ext = in_table(m_type, m_subtype) ? ws_type_extension(m_type, m_subtype) : nullptr;
  return ext ? ext : "";
}

// The first state that applies wins: hidden, new, then backup, signed or locked. Only the last
// three, or none of them, can be followed by the modified word, as in "Backup, Modified"; a new
// item stays "New" whatever has changed in it.
std::string Wsitem::mStatusText() const {
  if (!mHasTypeFlag(TF_OPENABLE | TF_FILE | TF_TEMPLATE)) return {};
  std::string text;
  if (mIsHiddenImage()) {
    text = kStatusTemp;
  } else if (m_flags & WS_UNSAVED_PAIR) {
    text = kStatusNew;
  } else {
    auto* file = dynamic_cast<const WsFileItem*>(this);
    if (mIsBackup()) text = kStatusBackup;
    else if (m_flags & WS_CFR_SIGNED) text = kStatusSigned;
    else if (file && file->mCannotBeModified()) text = kStatusLocked;
    if (mHasChanges(WS_NEEDS_SAVING)) {
      if (!text.empty()) text += ", ";
      text += kStatusModified;
    }
  }
  // Added without a separator and also to an empty text, so a changed item can read
  // "Modified<Non-CFR>".
  if (app_flags_test(APP_CFR_MODE) && !mIsRegulatedFile()) text += kStatusNonCfr;
  return text;
}

// The format must take exactly one string argument. The result is the length the full text needs,
// so a value of size or more means that the text in the buffer was cut.
int Wsitem::mFormatDisplayName(char* buffer, std::size_t size, const char* format) const {
  if (!buffer || !size || !format) return 0;
  return std::snprintf(buffer, size, format, mDisplayName().c_str());
}

// Shorter keys come first, which puts an experiment before its members, whose keys extend its own.
// Among keys of equal length the padded numbers sort by value: "-0002" comes before "-0010". Names
// decide when either key is empty.
bool ws_item_key_less(const Wsitem* a, const Wsitem* b) {
  const std::string& ka = a->mGetItemKey();
  const std::string& kb = b->mGetItemKey();
  if (!ka.empty() && !kb.empty()) {
    if (ka.size() != kb.size()) return ka.size() < kb.size();
    return ka < kb;
  }
  return a->mName() < b->mName();
}

// The names follow the order of the table and not of the bits; WS_TEMPORARY with WS_UNSAVED gives
// "TEMPORARY|UNSAVED". Bits the table does not know are left out, and a word without known bits
// gives empty text.
std::string ws_flag_names(uint32_t word) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {
      {WS_TEMPORARY, "TEMPORARY"},   {WS_READONLY, "READONLY"},     {WS_SUBFILE, "SUBFILE"},
      {WS_IN_MEM, "IN_MEM"},         {WS_NO_DELETE, "NO_DELETE"},   {WS_NO_UPD_DSP, "NO_UPD_DSP"},
      {WS_USE_ORIG, "USE_ORIG"},     {WS_USES_SFB, "USES_SFB"},     {WS_UNSAVED, "UNSAVED"},
      {WS_UNTITLED, "UNTITLED"},     {WS_NO_COLL_CHK, "NO_COLL_CHK"}, {WS_DATA_FMT, "DATA_FMT"},
      {WS_NAME_FMT, "NAME_FMT"},     {WS_SUB_FMT, "SUB_FMT"},       {WS_MOD_HDR, "MOD_HDR"},
      {WS_MOD_DATA, "MOD_DATA"},     {WS_SUB_MOD, "SUB_MOD"},       {WS_MOD_LIGHT, "MOD_LIGHT"},
      {WS_BACKUP, "BACKUP"},         {WS_AUTO_BACKUP, "AUTO_BACKUP"}, {WS_CFR, "CFR"},
      {WS_CFR_SIGNED, "CFR_SIGNED"}, {WS_IS_MIRROR, "IS_MIRROR"},   {WS_CHECKED_OUT, "CHECKED_OUT"},
      {WS_CHK_IN_REQ, "CHK_IN_REQ"}, {WS_UPLOAD_NEEDED, "UPLOAD_NEEDED"},
  };
  std::string out;
  for (const auto& n : kNames) {
    if (!(word & n.bit)) continue;
    if (!out.empty()) out += "|";
    out += n.name;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Flags

void Wsitem::mClearFlags(uint32_t mask, bool recurse) {
  m_flags &= ~mask;
  if (!recurse) return;
  for (std::size_t i = 0; i < m_children.size(); ++i)
    if (Wsitem* c = m_children[i].get()) c->mClearFlags(mask, true);
}

// One bit of the mask is enough, on the item or, with recurse, on any item below it.
bool Wsitem::mHasFlags(uint32_t mask, bool recurse) const {
  if (m_flags & mask) return true;
  if (!recurse) return false;
  return ws_find(this, false, [mask](const Wsitem* i) { return (i->mGetFlagWord() & mask) != 0; });
}

// Bits in the mask are taken over both set and cleared, the others stay: flags 0x5 and other 0x2
// with mask 0x3 give 0x6.
void Wsitem::mCopyFlags(const Wsitem* other, uint32_t mask) {
  if (other) m_flags = (m_flags & ~mask) | (other->m_flags & mask);
}

void Wsitem::mSetFlagsInTree(uint32_t mask, uint16_t kind_mask) {
  ws_walk(this, true, [=](Wsitem* i) {
    if (i->mHasTypeFlag(kind_mask)) i->mSetFlags(mask);
    return WsWalk::Continue;
  });
}

// ---------------------------------------------------------------------------
// Audit trails

void Wsitem::mCollectAuditTrails(std::vector<AuditTrail*>& trails) {
  ws_walk(this, true, [&](Wsitem* i) {
    if (i->mHasTypeFlag(TF_FILE))
      if (AuditTrail* t = i->mGetAuditTrail()) trails.push_back(t);
    return WsWalk::Continue;
  });
}

void Wsitem::mMergedAuditTrail(AuditTrail* out, int filter) {
  std::vector<AuditTrail*> trails;
  mCollectAuditTrails(trails);
  ws_audit_services().mMerge(trails, out, filter);
}

void Wsitem::mSignDocuments(const char* signer, const char* comment) {
  WsItemList documents;
  // A version node has its files signed, temporary ones left out; every other item is signed
  // itself and nothing below it.
  if (m_type == WS_KIND_VERSION) mCollectFiles(documents, true, 0);
  else documents.mAdd(this);
  for (int i = 0; i < documents.mSize(); ++i) {
    Wsitem* d = documents.mAt(i);
    if (!d) continue;
    // The trail may not be in memory yet. A document that still has none after loading is passed
    // over without a message.
    if (!d->mGetAuditTrail()) d->mLoadAuditTrail();
    if (AuditTrail* t = d->mGetAuditTrail()) ws_audit_services().mSign(t, signer, comment);
  }
}

// WS_CFR_SIGNED is enough unless skip_flag asks for the trail itself. A trail must have entries
// and a signed latest version, and one not loaded counts as unsigned. For a version node a single
// signed document is enough.
bool Wsitem::mIsSigned(bool skip_flag) const {
  if (!skip_flag && (m_flags & WS_CFR_SIGNED)) return true;
  auto signed_trail = [](const Wsitem* i) {
    AuditTrail* t = i->mGetAuditTrail();
    return t && ws_audit_services().mHasEntries(t) && ws_audit_services().mLatestVersionSigned(t);
  };
  switch (m_type) {
    case WS_KIND_EXPERIMENT:
    case WS_KIND_SCAN:
    case WS_KIND_FILTERED:
    case WS_KIND_GAUSSIAN: return signed_trail(this);
    case WS_KIND_VERSION:
      return ws_find(this, false, [&](const Wsitem* i) {
               return i->mHasTypeFlag(TF_DOCUMENT) && !(i->mGetFlagWord() & WS_TEMPORARY) &&
                      signed_trail(i);
             }) != nullptr;
    default: return false;
  }
}

// ---------------------------------------------------------------------------
// The workset as a whole

uint32_t ws_default_storage_kind() {
  WsDatabaseServices& db = ws_database_services();
  // Both are needed: a server that is enabled but has no one logged in still gives file storage.
  return db.mServerEnabled() && db.mLoggedIn() ? WS_STORE_DATABASE : WS_STORE_FILE;
}

bool ws_root_has_changes() { return ws_root_item()->mHasChanges(WS_NEEDS_SAVING); }

bool ws_clear_all_changes() {
  Wsitem* root = ws_root_item();
  root->mClearFlags(WS_SAVE_CLEARS, true);
  // True does not mean success: it says that some item still has one of the flags after the
  // clearing.
  return root->mHasChanges(WS_SAVE_CLEARS);
}

bool ws_any_checked_out() {
  return ws_find(ws_root_item(), true, [](const Wsitem* i) {
           return i->mHasTypeFlag(TF_FILE) && i->mIsCheckedOut();
         }) != nullptr;
}

// Several kinds share an answer, so the kind cannot be told from the bit: scans and scripts both
// give 16, and every kind without a case of its own gives 1.
int ws_type_bit(int32_t type) {
  switch (type) {
    case WS_KIND_NONE: return 0;
    case WS_KIND_VERSION: return 2;
    case WS_KIND_CHANNEL: return 4;
    case WS_KIND_SCAN:
    case WS_KIND_SCRIPT: return 16;
    case WS_KIND_DESCRIPTION_1D:
    case WS_KIND_CALSTRIP_DATA: return 64;
    case WS_KIND_URL_TEMPLATE: return 32;
    default: return 1;
  }
}

// Only the codes listed have answers of their own. All others, positive ones included, give 1, and
// 0 alone gives no bit.
int ws_selector_bit(int32_t code) {
  switch (code) {
    case 0: return 0;
    case -5: return 2;
    case -4: return 64;
    case -3: return 4;
    default: return 1;
  }
}

// Only the low 16 bits count: 0x10002 is small, since its low half is 2, while 4 is not.
bool ws_is_small_code(uint32_t word) { return (word & 0xffff) <= 3; }
