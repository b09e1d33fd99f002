// The planning shared by the analysis-set excision tool and wizard: for one
// experiment, the spots of a chosen analysis set become a spot-cut table
// (a row per spot, a column per member gel) whose cut requests follow the
// gel choice and the cut options; the planned cuts get wells of the run's
// plates, the run gets its number, and the table is kept as the set's
// ".cut" file and handed to the cut list tool.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/micro_titer_plate.h"

class AnalysisSet;
class CExcisionToolOptions;
class CSpotCutTable;
class CSpotCutter;
class GelSpots;
class Gvrwin;
class MatchSet;
class SpotQuanSource;
class SpotQuanTable;
class Wsitem;

// The texts of the utilities.
constexpr const char* kExcisionNoSpotsText = "There are no spots in this set.";
constexpr const char* kExcisionOptionsNotSavedText = "Unable to save options.";
constexpr const char* kExcisionUnknownErrorText = "Unknown error.";
constexpr const char* kExcisionProceedFailedText = "Unable to proceed with the cut run.";
constexpr const char* kExcisionWrongMaterialText =
    "The cut run was created for a material type\nthat is not valid for this cutter.";
constexpr const char* kExcisionWrongMaterialDetail = "You must change the cutting head or create a new cut run.";
// printf format: wells needed, wells available.
constexpr const char* kExcisionTooFewWellsFormat = "Not enough free wells: %d needed, %d available.";
// Opens the cut list tool on the set's table (the set name as the text).
constexpr int32_t kExcisionCutListCommand = 1590;
// Said with the set's name when no cut list tool answers 1590.
constexpr const char* kExcisionCutListMissingText =
    "The cut run is planned and kept in the set's cut table, but the cut list tool that runs it is not part of this "
    "build of the program.";
// A request's box reaches this many spot widths either side of the centre.
constexpr float kExcisionRequestWidths = 1.5f;

// The empty holder the excision tools' types hang from.
class AnalysisSetExcisionToolTypes {
 public:
  virtual ~AnalysisSetExcisionToolTypes() = default;
};

class AnalysisSetExcisionUtils : public virtual AnalysisSetExcisionToolTypes {
 public:
  // The experiment, its item and its master's gel spots are required
  // (CTLException "HA" otherwise). The cutter comes from the preferences;
  // one neither simulated nor calibrated is refused with the cutters' "not
  // calibrated" text. A cutter that restricts the materials restricts the
  // options' materials to its own.
  explicit AnalysisSetExcisionUtils(MatchSet* experiment);
  // The same with a cutter already made (taken over).
  AnalysisSetExcisionUtils(MatchSet* experiment, std::unique_ptr<CSpotCutter> cutter);
  ~AnalysisSetExcisionUtils() override;
  AnalysisSetExcisionUtils(const AnalysisSetExcisionUtils&) = delete;
  AnalysisSetExcisionUtils& operator=(const AnalysisSetExcisionUtils&) = delete;

  // ---- the set and its table ----
  // Another set drops the table.
  void mChooseSet(AnalysisSet* set);
  AnalysisSet* mGetSet() const { return m_set; }
  // The chosen set's table: from its ".cut" file when it has one (the
  // spots cut before keep their rows and performed cells), else a row per
  // set spot with the planned requests made. A set name that is no plain
  // file name is refused with its message before anything changes; an
  // empty set says so and leaves no table. True when a table was built.
  bool mBuildTable(const std::string& setName, Gvrwin* placement = nullptr);
  void mDropTable();
  CSpotCutTable* mGetTable() const { return m_table.get(); }

  // ---- requests ----
  // Every cell not cut yet loses its request and well; each planned one
  // gets a request of 1.5 spot widths either side.
  void mRemakeRequests();
  // The same for one column, the wells left as they are.
  void mRemakeColumnRequests(uint32_t column);
  // A new box request for the cell from its gel spot's centre and widths,
  // kx and ky widths either side.
  void mMakeRequest(uint32_t column, uint32_t row, float kx, float ky);

  // ---- gel choice and options ----
  // One flag per column: the column's gel is chosen or not.
  void mApplyGelList(const std::vector<bool>& chosen);
  void mAutoSelectGels();
  void mApplyCutOptions();
  // "Unable to save options." with the reason when they cannot be saved.
  bool mSaveOptions(Gvrwin* placement = nullptr);
  CExcisionToolOptions& mOptions() { return *m_options; }
  const CExcisionToolOptions& mOptions() const { return *m_options; }

  // ---- wells and the run ----
  // The planned cuts not made yet get wells of the run's plates: the
  // first gel's cuts first, smallest quantities first; a pooled table
  // gives each spot one well for all its gels. Too few free wells throw
  // CTLException "Not enough free wells: ...".
  void mAssignWells(const std::string& setName);
  // The planned cells without a run number take the next run's.
  void mAssignRunNumbers();
  // A new run: the options into the table, wells and run number, the
  // table written to the set's file and the options saved; a failure is
  // shown and leaves the table, its file and the options as they were.
  // Resuming checks that the cutter takes the table's material. Then the
  // cut list tool is asked for (when the master is in a window). True
  // when the run goes on.
  bool mProceed(bool newRun, Gvrwin* placement = nullptr);

  // ---- counts of member m (column m - 1) ----
  int mCountSelected(int member) const;
  int mCountValidSpots(int member) const;
  bool mIsColumnActive(int member) const;
  int mCountActiveColumns() const;
  int mColumnCount() const;

  MatchSet* mGetExperiment() const { return m_experiment; }
  Wsitem* mGetItem() const { return m_item; }
  CSpotCutter* mGetCutter() const { return m_cutter.get(); }
  bool mIsSimulated() const { return m_simulated; }
  // Whether the last well assignment stopped for want of wells (the
  // plates page is where the user adds one).
  bool mRanOutOfWells() const { return m_ranOutOfWells; }

 protected:
  // The plates of the run, chosen with the cut-run plates panel; the
  // table's plate list holds them afterwards.
  virtual std::vector<CMicroTiterPlate> mPreparePlates(const std::string& setName);
  // Called when a proceed ran out of wells: a tool or wizard turns to its
  // plates.
  virtual void mShowPlates() {}

 private:
  void mInit(std::unique_ptr<CSpotCutter> cutter);
  // The columns' gel ids, gel spots and images of the members, all active.
  void mLinkColumns();
  void mFillRow(uint32_t row, int32_t masterSpot, SpotQuanSource& source, SpotQuanTable& quantities);
  void mRemakeCell(uint32_t row, uint32_t column, bool freeWell);
  void mTakeCutOptions();
  void mFreePendingWells();
  void mRunProceed(const std::string& setName);

  MatchSet* m_experiment = nullptr;  // not owned
  Wsitem* m_item = nullptr;          // the experiment's item
  GelSpots* m_masterSpots = nullptr;
  std::unique_ptr<CSpotCutter> m_cutter;
  bool m_simulated = false;
  AnalysisSet* m_set = nullptr;  // not owned
  std::unique_ptr<CSpotCutTable> m_table;
  std::unique_ptr<CExcisionToolOptions> m_options;
  bool m_ranOutOfWells = false;
};

// The maximum cuts a table takes: 1..11.
int excision_clamp_max_cuts(int cuts);

// An experiment whose excisions may not be planned or cut: its item signed,
// or a file item that cannot be modified (read-only, or held by the
// laboratory database without being checked out).
bool excision_experiment_locked(const MatchSet& experiment);
