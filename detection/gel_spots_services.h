// What the gel spots ask of the subsystems above detection: the experiment
// that holds a gel (match lists, SSP numbers, Mr and pI calibration), the
// overlays that keep spot outlines, and the program's alerts and windows.
// Each is an interface with a harmless default (no experiment, no
// overlays); the later subsystem installs its own at start-up. Each slot
// holds one object; null restores the default, the caller keeps ownership.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class GelSpots;
class MatchSet;
class SspIndex;
class Wsitem;

// The standard spot numbers (SSP) of a master's gel spots: the grid over
// the gel and which serials of each grid cell are taken. The experiment's
// numbering makes it; the gel spots own it, and its table of taken serials
// is only a cache of their `sspnum` column. The operations act on the owner.
class SSPManager {
 public:
  explicit SSPManager(GelSpots* owner) : m_owner(owner) {}
  virtual ~SSPManager() = default;
  SSPManager(const SSPManager&) = delete;
  SSPManager& operator=(const SSPManager&) = delete;
  GelSpots* mOwner() const { return m_owner; }
  // A copy with the same taken serials working on the owner given (the
  // gel spots a header is copied to); null when memory is short.
  virtual std::unique_ptr<SSPManager> mClone(GelSpots* owner) const = 0;
  // The grid from the spot distribution; every serial free again.
  virtual void mComputeGrid() = 0;
  // The grid when one is missing, then the spots' numbers marked taken.
  virtual void mInit() = 0;
  // A new grid, then the spots' numbers marked taken.
  virtual void mRebuild() = 0;
  // The grid cell (0..99) of a position.
  virtual int mCellOf(float x, float y) const = 0;
  // Numbers spot i: its new number, 0 when it had one, -2 when no cell from
  // its own upwards has a free serial (or there is no such spot).
  virtual int32_t mAssignNumber(int spot) = 0;
  virtual void mReleaseNumber(int32_t number) = 0;
  // Renumbers the spots without a number or with one an earlier spot holds;
  // the count renumbered.
  virtual int CheckSspAssignments() = 0;
  // A map of the owner's present numbers.
  std::unique_ptr<SspIndex> mMakeSspIndex() const;

 private:
  GelSpots* m_owner;
};

// What the experiment's numbering gives the gel spots: the SSP manager of a
// master and the Mr and pI of its spots from the standards. It registers
// them at start-up, so that the experiment's services below need not repeat
// them; without them there is no numbering and nothing is calculated.
struct GspNumberingHooks {
  std::unique_ptr<SSPManager> (*make_ssp_manager)(GelSpots* gs) = nullptr;
  int (*calculate_mr_pi)(GelSpots* gs) = nullptr;
};
void gsp_set_numbering_hooks(const GspNumberingHooks& hooks);
const GspNumberingHooks& gsp_numbering_hooks();

class GspExperimentServices {
 public:
  virtual ~GspExperimentServices() = default;
  // The experiment of a workset item, or null.
  virtual MatchSet* mExperimentOfItem(Wsitem* item);
  // Grows the experiment's match lists to hold count spots a gel; false
  // when it cannot.
  virtual bool mReserveMatchLists(MatchSet* /*experiment*/, int /*count*/) { return true; }
  // Whether the gel spots are the master gel spots of their experiment.
  virtual bool mIsMasterGelSpots(MatchSet* /*experiment*/, const GelSpots* /*gs*/) { return false; }
  // Recomputes the Mr and pI of the spots from the marker spots; its result.
  // The default asks the numbering hooks.
  virtual int mRecomputeMrPI(GelSpots* gs);
  // A new SSP manager for the gel spots, or null; the default asks the
  // numbering hooks.
  virtual std::unique_ptr<SSPManager> mMakeSspManager(GelSpots* gs);
  // Rebuilds dsn_cell_count from the DSN numbers; the default is the gel
  // spots' own mRebuildDsnCounters.
  virtual void mRebuildDsnCellCounts(GelSpots* gs);
};

class GspOverlayServices {
 public:
  virtual ~GspOverlayServices() = default;
  // Deletes the volume overlays that carry spot i's lasso; refresh_all
  // redraws every window of the gel image.
  virtual void mDeleteLassoOverlays(GelSpots* /*gs*/, int /*spot*/, bool /*refresh_all*/) {}
};

GspExperimentServices& gsp_experiment_services();
void gsp_set_experiment_services(GspExperimentServices* services);
GspOverlayServices& gsp_overlay_services();
void gsp_set_overlay_services(GspOverlayServices* services);
