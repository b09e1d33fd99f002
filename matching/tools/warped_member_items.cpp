#include "matching/tools/warped_member_items.h"

#include <algorithm>
#include <memory>
#include <new>

#include "detection/gel_spots.h"
#include "detection/gsp_item.h"
#include "experiment/match_set.h"
#include "foundation/debug_log.h"
#include "foundation/exceptions.h"
#include "foundation/file_utils.h"
#include "matching/spot_match_list.h"
#include "matching/tools/member_warper.h"
#include "shell/preferences.h"
#include "workset/items/image_file_item.h"
#include "workset/items/item_flags.h"
#include "workset/items/item_types.h"
#include "workset/items/wsitem.h"

namespace {

static_assert(kWarpedSpotsSubtype == GSP_SUB_WARPED);

// A companion is a clone without data; its data are a clone's with data.
constexpr int kWarpedCloneBare = 0;
constexpr int kWarpedCloneWithData = 2;
// What a save of the companions sets: everything a write looks at, and no
// check against an open item of the name (the companion's own name).
constexpr uint32_t kWarpedSaveFlags = WS_SAVE_CLEARS | WS_NO_COLL_CHK;  // 0xf7700

// The kinds in the order their companions are read and listed.
constexpr int32_t kWarpedKinds[] = {WS_KIND_GAUSSIAN, WS_KIND_FILTERED, WS_KIND_SCAN};

// A scan's clone takes its subtype where the other kinds take a version.
Wsitem* clone_of(Wsitem* item, int mode, int16_t subtype) {
  return item->mType() == WS_KIND_SCAN ? item->mClone(mode, subtype) : item->mClone(mode, item->mVersion());
}

bool holds_data(const Wsitem* item) {
  if (!item) return false;
  switch (item->mType()) {
    case WS_KIND_SCAN: return item->mGetScanImage() != nullptr;
    case WS_KIND_FILTERED: return item->mGetGelImage() != nullptr;
    case WS_KIND_GAUSSIAN: return item->mGetGelSpots() != nullptr;
    default: return false;
  }
}

// Moves the data of from (an item of the same kind, not in the tree) into
// to, in place of to's own.
void move_data(Wsitem* from, Wsitem* to) {
  auto* target = dynamic_cast<WsImageFileItem*>(to);
  if (!target || !from) throw CTLException("A warped item cannot take the data of its gel.");
  switch (to->mType()) {
    case WS_KIND_SCAN: {
      ScanImage* data = from->mGetScanImage();
      if (!data) throw CTLException("The scan of a warped item cannot be copied.");
      from->mSetScanImage(nullptr);
      target->mFreeImageData();
      to->mSetScanImage(data);
      break;
    }
    case WS_KIND_FILTERED: {
      GelImage* data = from->mGetGelImage();
      if (!data) throw CTLException("The filtered image of a warped item cannot be copied.");
      from->mSetGelImage(nullptr);
      target->mFreeImageData();
      to->mSetGelImage(data);
      break;
    }
    case WS_KIND_GAUSSIAN: {
      GelSpots* data = from->mGetGelSpots();
      if (!data) throw CTLException("The gel spots of a warped item cannot be copied.");
      from->mSetGelSpots(nullptr);
      target->mFreeImageData();
      to->mSetGelSpots(data);
      break;
    }
    default:
      throw CTLException("A warped item cannot take the data of its gel.");
  }
}

// The gel numbers of the unwarped item make a companion a related item of
// its gel (a clone may count as the next version).
void take_gel_numbers(Wsitem* companion, const Wsitem* unwarped) {
  companion->mSetChannel(unwarped->mChannel());
  companion->mSetExposure(unwarped->mExposure());
  companion->mSetVersion(unwarped->mVersion(), false, false);
}

// The name the workset gives an item of the companion's kind: the
// unwarped item's name and numbers with the warped kind's extension.
std::string companion_file_name(const Wsitem* unwarped) {
  const int16_t subtype = warped_companion_subtype(unwarped->mType());
  std::unique_ptr<Wsitem> named(clone_of(const_cast<Wsitem*>(unwarped), kWarpedCloneBare, subtype));
  if (!named) return {};
  named->mSetSubtype(subtype);
  take_gel_numbers(named.get(), unwarped);
  named->mBuildFileName(false);
  return named->mGetFileName();
}

// The unwarped gel spots of the companion's gel: a sibling of the same gel
// numbers that is gel spots but not warped.
Wsitem* unwarped_spots_of(const Wsitem* companion) {
  const Wsitem* parent = companion ? companion->mGetParent() : nullptr;
  if (!parent) return nullptr;
  for (int i = 0; i < parent->mChildCount(); ++i) {
    Wsitem* c = parent->mChildAt(i);
    if (!c || c == companion || c->mType() != WS_KIND_GAUSSIAN || c->mSubtype() == kWarpedSpotsSubtype) continue;
    if (c->mName() == companion->mName() && c->mChannel() == companion->mChannel() &&
        c->mVersion() == companion->mVersion() && c->mExposure() == companion->mExposure())
      return c;
  }
  return nullptr;
}

}  // namespace

int16_t warped_companion_subtype(int32_t type) {
  switch (type) {
    case WS_KIND_SCAN: return kWarpedScanSubtype;
    case WS_KIND_FILTERED: return kWarpedFilteredSubtype;
    case WS_KIND_GAUSSIAN: return kWarpedSpotsSubtype;
    default: return 0;
  }
}

bool warped_is_companion(const Wsitem* item) {
  if (!item) return false;
  const int16_t subtype = warped_companion_subtype(item->mType());
  return subtype != 0 && item->mSubtype() == subtype;
}

Wsitem* warped_companion_of(const Wsitem* unwarped) {
  if (!unwarped || warped_is_companion(unwarped)) return nullptr;
  const int16_t subtype = warped_companion_subtype(unwarped->mType());
  return subtype ? unwarped->mFindRelated(unwarped->mType(), subtype, 0) : nullptr;
}

std::string warped_companion_path(const Wsitem* unwarped) {
  if (!unwarped || unwarped->mGetDirectory().empty()) return {};
  const std::string name = companion_file_name(unwarped);
  return name.empty() ? std::string() : path_join(unwarped->mGetDirectory(), name);
}

Wsitem* WarpedMemberItems::mUnwarped(int member, int32_t type) const {
  if (!m_experiment || member < 1) return nullptr;
  switch (type) {
    case WS_KIND_SCAN: return m_experiment->mGetMemberScanItem(member);
    case WS_KIND_FILTERED: return m_experiment->mGetMemberGimItem(member);
    case WS_KIND_GAUSSIAN: return m_experiment->mGetMemberGspItem(member);
    default: return nullptr;
  }
}

Wsitem* WarpedMemberItems::mCompanion(int member, int32_t type) const {
  return warped_companion_of(mUnwarped(member, type));
}

uint32_t WarpedMemberItems::mCurrentStamp(int member) const {
  const GelSpots* spots = m_experiment ? m_experiment->mGetMemberGelSpots(member) : nullptr;
  const SpotMatchList* list = m_experiment ? m_experiment->mGetMasterMatchList(member) : nullptr;
  return std::max(spots ? spots->last_edit_clock : 0u, list ? list->m_last_edit_clock : 0u);
}

void WarpedMemberItems::mEnsureAllWarpedItems() {
  if (!m_experiment) return;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m) mEnsureWarpedItems(m);
}

void WarpedMemberItems::mEnsureWarpedItems(int member) {
  for (int32_t type : kWarpedKinds) {
    Wsitem* unwarped = mUnwarped(member, type);
    Wsitem* parent = unwarped ? unwarped->mGetParent() : nullptr;
    // A companion is found as the unwarped item's sibling: without a place
    // in the tree there is none to make.
    if (!parent || warped_companion_of(unwarped)) continue;
    const int16_t subtype = warped_companion_subtype(type);
    std::unique_ptr<Wsitem> companion;
    try {
      companion.reset(clone_of(unwarped, kWarpedCloneBare, subtype));
    } catch (const CTLException& e) {
      dbg_printf("warped items: no companion of '%s': %s\n", unwarped->mDisplayName().c_str(), e.text());
      continue;
    } catch (const std::bad_alloc&) {
      dbg_printf("warped items: no companion of '%s': no memory\n", unwarped->mDisplayName().c_str());
      continue;
    }
    if (!companion) continue;
    companion->mSetSubtype(subtype);
    take_gel_numbers(companion.get(), unwarped);
    companion->mMarkTemporary();
    companion.release()->mAppendTo(parent);
  }
}

void WarpedMemberItems::mResetCompanions(int member, bool keepImages) {
  for (int32_t type : kWarpedKinds) {
    Wsitem* unwarped = mUnwarped(member, type);
    Wsitem* companion = warped_companion_of(unwarped);
    if (!companion || !holds_data(unwarped)) continue;
    if (type != WS_KIND_GAUSSIAN && keepImages && holds_data(companion)) continue;
    std::unique_ptr<Wsitem> copy(clone_of(unwarped, kWarpedCloneWithData, companion->mSubtype()));
    move_data(copy.get(), companion);
    if (type == WS_KIND_GAUSSIAN)
      if (GelSpots* warped = companion->mGetGelSpots())
        warped->last_edit_clock = unwarped->mGetGelSpots()->last_edit_clock;
  }
}

bool WarpedMemberItems::mWarpMemberItems(int member, const PlacementDesc* placement) {
  if (!m_experiment) return false;
  Wsitem* spots = mCompanion(member, WS_KIND_GAUSSIAN);
  if (!spots) return false;
  Wsitem* image = mCompanion(member, WS_KIND_FILTERED);
  Wsitem* scan = mCompanion(member, WS_KIND_SCAN);
  if ((mUnwarped(member, WS_KIND_FILTERED) && !image) || (mUnwarped(member, WS_KIND_SCAN) && !scan)) return false;
  if (!m_experiment->mGetMasterMatchList(member)) return false;
  try {
    // Image companions without pixels take the member's: the warp writes
    // into pixels of the member's size.
    mResetCompanions(member, true);
  } catch (const CTLException& e) {
    dbg_printf("warped items: member %d not reset: %s\n", member, e.text());
    return false;
  } catch (const std::bad_alloc&) {
    dbg_printf("warped items: member %d not reset: no memory\n", member);
    return false;
  }
  if (!spots->mGetGelSpots()) return false;
  MemberWarper warper(m_experiment);
  if (!warper.mWarpMember(member, placement, spots, image, scan)) return false;
  spots->mGetGelSpots()->last_edit_clock = mCurrentStamp(member);
  if (user_preferences().gel.save_warped_images) mSaveCompanions(member);
  return true;
}

void WarpedMemberItems::mSaveCompanions(int member) {
  for (int32_t type : {WS_KIND_SCAN, WS_KIND_FILTERED, WS_KIND_GAUSSIAN}) {
    Wsitem* unwarped = mUnwarped(member, type);
    Wsitem* companion = warped_companion_of(unwarped);
    if (!companion || !holds_data(companion)) continue;
    // Beside the member's file under the warped kind's name: a companion
    // cloned from the member carries the member's own file name, and a
    // write without the collision check would replace the member's file.
    const std::string path = warped_companion_path(unwarped);
    if (path.empty() || path == unwarped->mGetFullPath()) {
      dbg_printf("warped items: '%s' not saved: no file of its own\n", companion->mDisplayName().c_str());
      continue;
    }
    // A member kept in the laboratory database has no folder to write into.
    if (unwarped->mStorageKind() == WS_STORE_DATABASE) continue;
    companion->mSetDirectory(unwarped->mGetDirectory());
    companion->mSetFileName(companion_file_name(unwarped));
    companion->mSetStorageKind(WS_STORE_FILE);
    companion->mClearFlags(WS_TEMPORARY, false);
    companion->mSetFlags(kWarpedSaveFlags);
    try {
      companion->mSave();
    } catch (const CTLException& e) {
      // The companion is rebuilt from its stamp whenever it is shown; a
      // copy that could not be written costs only the next warp.
      dbg_printf("warped items: '%s' not saved: %s\n", path.c_str(), e.text());
    }
    companion->mMarkTemporary();
  }
}

bool WarpedMemberItems::mReadCompanions(int member) {
  for (int32_t type : kWarpedKinds) {
    Wsitem* unwarped = mUnwarped(member, type);
    if (!unwarped) continue;
    Wsitem* companion = warped_companion_of(unwarped);
    if (!companion) return false;
    const std::string path = warped_companion_path(unwarped);
    if (path.empty() || !file_exists(path.c_str())) return false;
    const ws_open_hook open = ws_type_open_hook(type);
    if (!open) return false;
    const std::string name = companion_file_name(unwarped);
    try {
      std::unique_ptr<Wsitem> read(open(companion->mSubtype(), unwarped->mGetDirectory().c_str(), name.c_str()));
      if (!read) return false;
      read->mLoadData();
      move_data(read.get(), companion);
    } catch (const CTLException& e) {
      dbg_printf("warped items: '%s' not read: %s\n", path.c_str(), e.text());
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    companion->mSetDirectory(unwarped->mGetDirectory());
    companion->mSetFileName(name);
  }
  return true;
}

void WarpedMemberItems::mRefreshWarpedItem(Wsitem* shown, const PlacementDesc* placement) {
  if (!m_experiment || !warped_is_companion(shown)) return;
  const int member = m_experiment->mFindMemberByItem(unwarped_spots_of(shown));
  if (member < 1 || !m_experiment->mGetMasterMatchList(member)) return;
  try {
    if (holds_data(shown) || mReadCompanions(member)) {
      Wsitem* spots = mCompanion(member, WS_KIND_GAUSSIAN);
      const GelSpots* warped = spots ? spots->mGetGelSpots() : nullptr;
      if (warped && warped->last_edit_clock >= mCurrentStamp(member)) return;
    } else {
      mResetCompanions(member, false);
    }
  } catch (const CTLException& e) {
    dbg_printf("warped items: member %d not reset: %s\n", member, e.text());
    return;
  } catch (const std::bad_alloc&) {
    dbg_printf("warped items: member %d not reset: no memory\n", member);
    return;
  }
  mWarpMemberItems(member, placement);
}

void WarpedMemberItems::mRemoveWarpedItems() {
  if (!m_experiment) return;
  for (int m = 1; m <= m_experiment->mUsedMemberCount(); ++m)
    for (int32_t type : kWarpedKinds) ws_delete_item(mCompanion(m, type));
  ws_remove_empty_groups(m_experiment->m_item);
}
