// The cut run: the cuts of a spot-cut table taken one spot at a time, each
// spot's planned cuts cut out of its gel by the spot cutter and deposited
// into the spot's well, the table file written back as the run goes. The
// cut list tool shows the items and drives the run through its queued
// steps (command 1591); the mapping from a gel's image to the cutter's
// camera image comes from the gel placement, handed in as a function.
//
// A spot's cell is written In progress with its plate and well before its
// first cut, so that after a crash the file knows the well holds material;
// a table opened again turns such a cell into a Re-cut with its well kept
// (cut_run_recover_table), and marks the member spots of its Completed
// cells excised. A cutter failure inside a spot ends the run with the spot
// written back as a Re-cut; "Go" resumes once the cutter is back.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "excision/excision_request.h"
#include "foundation/coordinates.h"

class CMicroTiterPlate;
class CSpotCutTable;
class CSpotCutTableIO;
class DatabaseAdapter;
class CSpotCutterBase;
class GelSpots;
class Wsitem;

// Status bits an item's operations replace.
constexpr uint32_t kCutItemStateMask = 0x7F1;
constexpr uint32_t kCutItemSelectionMask = 0x1F0;
// The cells that become cut list items.
constexpr uint32_t kCutItemListedMask = 0x730;
// Tip codes the cutter takes: 0.5 mm tips and the others.
constexpr int kCutTipCodeHalfMm = 1, kCutTipCodeOther = 2;
constexpr int kCutTipHalfMmTenths = 5;
// The cutters' unused argument of a cut from the cut list.
constexpr int kCutListUnusedFlag = 1;
// Texts of the run.
constexpr const char* kCutRunActiveText = "Cut run is active already.";
constexpr const char* kCutRunAllDoneText = "All these cuts have been performed.";
constexpr const char* kCutRunBeginFailedText = "Unable to begin cut run.";
constexpr const char* kCutRunStepErrorText = "Run error - stopping.";
constexpr const char* kCutRunCutErrorText = "Error during excision run.";
constexpr const char* kCutRunPausedText = "Cut run is paused.";
constexpr const char* kCutRunPausedDetail = "Do you want to resume or stop the run?";
constexpr const char* kCutRunCompletedText = "Completed";
constexpr const char* kCutRunPartialText = "Partially Completed.";
constexpr const char* kCutRunExcisionFailedText = "Unable to write excision.";
constexpr const char* kCutRunNoGelRecordText = "The associated gel/image record can not be found.";
constexpr const char* kCutCancelQueryText = "Cancel this cut?";
constexpr const char* kCutCancelQueryDetail = "It has not yet been performed.";
constexpr int kCutRunStatusChars = 80;
// The laboratory database's code of a microtiter plate.
constexpr int kCutRunDatabasePlateType = 1;
constexpr int kCutRunWellPrefixChars = 31;

// One cut of the list: a cell of the table with a planned or recorded cut.
class CCutListItem {
 public:
  int32_t m_row = 0;
  int32_t m_masterSpot = -1;
  int32_t m_spotNumber = 0;
  GelSpots* m_gelSpots = nullptr;
  Wsitem* m_gelRecord = nullptr;
  int32_t m_memberSpot = -1;
  uint32_t m_status = 0;
  float m_quantity = 0;
  int32_t m_quality = 0;
  uint16_t m_plateNumber = 0;
  uint16_t m_wellNumber = 0;
  uint32_t m_cutDate = 0;
  int32_t m_runSerial = 0;
  std::unique_ptr<CExcisionRequest> m_request;
  uint16_t m_column = 0;
  int32_t m_tableRow = 0;

  // Replace the state bits (0x7F1) or the selection bits (0x1F0).
  void mSetState(uint32_t bits) { m_status = (m_status & ~kCutItemStateMask) | bits; }
  void mSetSelection(uint32_t bits) { m_status = (m_status & ~kCutItemSelectionMask) | bits; }
  // Every cut of the request to be cut again.
  void mResetCuts();
  void mSetWell(uint16_t plate, uint16_t well);
  bool mIsPlanned() const;
};

// What the run asks of the tool that shows it. Unset functions do nothing
// (alert), answer Resume (ask_resume) or map a gel point to itself.
struct CutRunHooks {
  // A gel image point (0.1 mm units) of the item's gel to the cutter camera
  // image; whether the item's gel is aligned on the stage.
  std::function<CRealPoint(const CCutListItem&, const CRealPoint&)> to_cutter_pixel;
  std::function<bool(const CCutListItem&)> is_aligned;
  std::function<void(int kind, const std::string& message, const std::string& detail)> alert;
  std::function<void(const std::string&)> status;
  // The pause alert: true for "Resume".
  std::function<bool()> ask_resume;
  // One turn of the event loop after each cut (the "Pause" button).
  std::function<void()> poll_events;
  // "Cancel this cut?": true for Yes (unset: No).
  std::function<bool()> confirm_cancel;
  // An item's row changed (status, well, date).
  std::function<void(const CCutListItem&)> item_changed;
  // The item taken for the next cuts, before its plate is asked for (the
  // member's image shows it), and again once its plate is on the cutter,
  // before the first cut and as each cut starts and ends (the cutter's
  // image shows it, its cuts by their status).
  std::function<void(const CCutListItem&)> show_item;
  std::function<void(const CCutListItem&)> show_on_cutter;
};

// The laboratory database a stored experiment's run records each completed
// spot in: its plate created there first when it has no key yet, then the
// excision.
struct CutRunDatabase {
  DatabaseAdapter* adapter = nullptr;  // not owned
  std::string experiment_key;
  bool has_master = true;
  // The gel and image keys of the member an item's gel belongs to.
  std::function<std::pair<std::string, std::string>(const CCutListItem&)> member_keys;
  // The master spot's text of an item (unset: its spot number).
  std::function<std::string(const CCutListItem&)> spot_text;
};

// Turns the cells a crash left In progress into Re-cuts with their wells
// kept and marks the member spots of Completed cells excised on their
// linked gel spots; true when a cell changed.
bool cut_run_recover_table(CSpotCutTable& table);
// Reads a table file for a run (linked to its experiment when asked),
// recovers it and writes a recovered table back at once, so that the file
// too gives the wells of interrupted spots to them.
std::unique_ptr<CSpotCutTable> cut_run_open_table(CSpotCutTableIO& io, bool link);

// The run over one table; the table, its file and the cutter stay the
// caller's.
class CCutRun {
 public:
  CCutRun(CSpotCutTable& table, std::string table_path, CSpotCutterBase& cutter, CutRunHooks hooks);
  ~CCutRun();
  CCutRun(const CCutRun&) = delete;
  CCutRun& operator=(const CCutRun&) = delete;

  // The items of the table's listed cells that have a request, sorted by
  // gel name, plate (plates first) and quantity; the next cut found and
  // the cuts numbered.
  void mBuildItems();
  // The plates of the planned items in order, consecutive repeats dropped.
  std::vector<CMicroTiterPlate> mPlateList();
  bool mFindNextCut();
  void mNumberCuts();

  // The user ticks an item in (a cut to make: a cancelled one selected
  // again, a made one to be cut again with all its cuts) or out (a re-cut
  // back to Completed, a planned one cancelled when the user agrees);
  // then the next cut is found and the cuts renumbered. The table takes
  // the item's status when the run next processes it.
  void mTick(CCutListItem& item, bool ticked);
  // "Go": refuses an uncalibrated real cutter, a run that is active and a
  // list without a planned cut; true when a step was queued.
  bool mBeginRun();
  // One step (command 1591): one spot, or one plate to load; 0, or -1 after
  // an error.
  int mRunStep();
  void mRunCuts();
  void mRequestPause() { m.pause_requested = true; }
  // The run goes on after the user placed and aligned the next gels: the
  // pause forgotten and the next step queued.
  void mContinue() {
    m.running = true;
    m.pause_requested = false;
    mQueueStep();
  }
  // The database of a stored experiment (none by default).
  void mSetDatabase(CutRunDatabase database) { m_database = std::move(database); }
  // Ends the run: the cutter finishes (washing when cuts were made), the
  // plates reset when asked.
  void cut_run_finish(bool cuts_made, bool reset_plates);

  bool mIsRunning() const { return m.running; }
  bool mIsStepQueued() const { return m.step_queued; }
  bool mIsFinished() const { return m.run_finished; }
  bool mIsPauseRequested() const { return m.pause_requested; }
  int mSpotsProcessed() const { return m.spots_processed; }
  int mTotalCuts() const { return m.total_cuts; }
  CCutListItem* mCurrentItem() const { return m.current; }
  const std::vector<std::unique_ptr<CCutListItem>>& mItems() const { return m.items; }

 private:
  void mQueueStep() { m.step_queued = true; }
  void mAlert(int kind, const std::string& message, const std::string& detail);
  void mShowStatus(const std::string& text);
  void mChanged(const CCutListItem& item);
  CRealPoint mToStage(const CCutListItem& item, const CRealPoint& gel_point);
  bool mIsAligned(const CCutListItem& item);
  bool mAllCutsOnStage(const CCutListItem& item);
  void mMakeOffStage(CCutListItem& item);
  void mMakeRecut(CCutListItem& item);
  void mWriteBack(const CCutListItem& item);
  void mMarkExcised(const CCutListItem& item);
  // Whether another item of the run shares the item's plate and well.
  bool mIsPooled(const CCutListItem& item) const;
  void mWriteExcision(const CCutListItem& item);
  int mTipCode() const;

  CSpotCutTable& m_table;
  std::string m_path;
  CSpotCutterBase& m_cutter;
  CutRunHooks m_hooks;
  CutRunDatabase m_database;

  // The run's state; cleared with the run.
  struct State {
    std::vector<std::unique_ptr<CCutListItem>> items;
    CCutListItem* current = nullptr;
    bool running = false;
    bool pause_requested = false;
    bool step_queued = false;
    bool run_finished = false;
    int spots_processed = 0;
    int total_cuts = 0;
  } m;
};
