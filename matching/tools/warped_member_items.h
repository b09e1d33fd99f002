// Warped companions of an experiment's members, for the viewers that show
// members in the master's geometry (the image stack, the multichannel
// viewer): a warped scan, a warped filtered image and warped gel spots,
// siblings of the member's own items in the workset. They are temporary
// items, warped when first shown and warped again whenever the member's
// spots or matches changed after the warp; the warped gel spots'
// last_edit_clock is the stamp of the warp. When the preference "save
// warped images" is on they are written beside the member's own files under
// their warped kinds' names, never over the member's files.
#pragma once
#include <cstdint>
#include <string>

class MatchSet;
class Wsitem;
struct PlacementDesc;

// The companion subtype of each unwarped kind.
constexpr int16_t kWarpedScanSubtype = 8;      // of a scan (kind 6), ".wgsc"
constexpr int16_t kWarpedFilteredSubtype = 3;  // of a filtered image (kind 7), ".wgim"
constexpr int16_t kWarpedSpotsSubtype = 4;     // of gel spots (kind 8), ".wgsp"

// The companion subtype of an item's kind; 0 for kinds without companions.
int16_t warped_companion_subtype(int32_t type);
// Whether the item is a warped companion (by kind and subtype).
bool warped_is_companion(const Wsitem* item);
// The companion of an unwarped item: the sibling of the same gel numbers,
// of its kind and the companion subtype; null when none.
Wsitem* warped_companion_of(const Wsitem* unwarped);
// Where a companion of the unwarped item is written and read: the
// unwarped item's folder, under the name the workset gives the companion's
// kind. Empty when the unwarped item has no folder.
std::string warped_companion_path(const Wsitem* unwarped);

class WarpedMemberItems {
 public:
  void mSetExperiment(MatchSet* experiment) { m_experiment = experiment; }
  MatchSet* mExperiment() const { return m_experiment; }

  // mEnsureWarpedItems for members 1 to the member count.
  void mEnsureAllWarpedItems();
  // Creates each missing companion of the member's gel spots, filtered
  // image and scan (a data-less clone, marked temporary).
  void mEnsureWarpedItems(int member);
  // For a companion being shown: warps its member when it holds no warp
  // yet, and again when the member's gel spots or its master match list
  // changed after the warp. Other items, and members without a master
  // match list, are left alone.
  void mRefreshWarpedItem(Wsitem* shown, const PlacementDesc* placement);
  // Warps the member into its companions; false when a companion is
  // missing, the member has no master match list, or the warp fails.
  bool mWarpMemberItems(int member, const PlacementDesc* placement);
  // Deletes every member's companions, then the experiment's empty gel and
  // version nodes.
  void mRemoveWarpedItems();

  // The companion of the member's item of the kind (scan, filtered image,
  // gel spots); null when the member has no such item or no companion.
  Wsitem* mCompanion(int member, int32_t type) const;
  // The warp stamp the member's companions would need to be up to date:
  // the later of the member gel spots' and its master list's last change.
  uint32_t mCurrentStamp(int member) const;

 private:
  Wsitem* mUnwarped(int member, int32_t type) const;
  // The companions take copies of the unwarped items' data; with
  // keepImages, image companions that hold pixels keep them (the warp
  // writes every pixel).
  void mResetCompanions(int member, bool keepImages);
  // Reads the companions from the files a save wrote; false when one is
  // missing or unreadable.
  bool mReadCompanions(int member);
  void mSaveCompanions(int member);

  MatchSet* m_experiment = nullptr;
};
