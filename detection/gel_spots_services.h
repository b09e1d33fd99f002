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
class Wsitem;

// The SSP numbering tables of a higher-level gel; the experiment makes it.
class SSPManager {
 public:
  virtual ~SSPManager() = default;
  virtual std::unique_ptr<SSPManager> mClone() const = 0;
  virtual void mBuildTables(GelSpots* /*gs*/) {}
  // Number of SSP numbers corrected.
  virtual int mCorrectSspNumbers(GelSpots* /*gs*/) { return 0; }
};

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
  virtual int mRecomputeMrPI(GelSpots* /*gs*/) { return 0; }
  // A new SSP manager for the gel spots, or null.
  virtual std::unique_ptr<SSPManager> mMakeSspManager(GelSpots* /*gs*/) { return nullptr; }
  // Rebuilds dsn_cell_count from the DSN numbers.
  virtual void mRebuildDsnCellCounts(GelSpots* /*gs*/) {}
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
