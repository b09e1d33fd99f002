// The cut run over a spot-cut table (see cut_run.h).
#include "excision/tools/cut_run.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "cutters/spot_cutter_base.h"
#include "database/database_adapter.h"
#include "detection/gel_spots.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cut_table.h"
#include "excision/spot_cut_table_file.h"
#include "excision/spot_cutter.h"
#include "experiment/match_set.h"
#include "foundation/date_time.h"
#include "foundation/exceptions.h"
#include "window/services/command_services.h"
#include "workset/services/database_records.h"
#include "workset/gel_images/gel_image.h"

namespace {

// The gel name of an item without gel spots, for sorting.
constexpr const char* kUnknownGelName = "unknown";

// A centre with either coordinate at zero or below counts as no position. Such an item stays in
// the list but is neither numbered nor taken for cutting.
bool has_position(const CExcisionRequest& request) {
  const CRealPoint centre = request.mGetCentre();
  return centre.m_x > 0 && centre.m_y > 0;
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for characters beyond ASCII.
std::string lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Gel names compare without regard to case, and a column with no name sorts under "unknown" among
// the others.
std::string gel_name(const CSpotCutTable& table, const CCutListItem& item) {
  const std::string name = table.mGetColumnName(item.m_column);
  return lower(name.empty() ? kUnknownGelName : name);
}

uint32_t now_seconds() { return uint32_t(tm_now()); }

}  // namespace

void CCutListItem::mResetCuts() {
  if (m_request) m_request->mSetAllStatus(EXCISION_PLANNED);
}

// The item and its request both hold the plate and well, so they are set together here to stay
// equal.
void CCutListItem::mSetWell(uint16_t plate, uint16_t well) {
  m_plateNumber = plate;
  m_wellNumber = well;
  if (m_request) {
    m_request->mSetPlateNumber(plate);
    m_request->mSetWellNumber(well);
  }
}

bool CCutListItem::mIsPlanned() const { return (m_status & kSctPlannedMask) != 0; }

// Handles two separate leftovers cell by cell: interrupted cells become Re-cuts, and Completed
// cells get their missing excised mark on the gel spots. Only the first makes the result true.
bool cut_run_recover_table(CSpotCutTable& table) {
  bool changed = false;
  for (uint32_t r = 0; r < table.mRowCount(); ++r)
    for (uint32_t c = 0; c < table.mColumnCount(); ++c) {
      CSpotCutCell& cell = table.mCell(r, c);
      if (cell.m_status & SCT_IN_PROGRESS) {
        // The well may hold material already: the spot goes back into it.
        cell.m_status = (cell.m_status & ~(kSctChoiceMask | kSctPerformedMask)) | SCT_RECUT;
        // Only the cut that was under way returns to planned. Cuts already finished keep their
        // status, so a later run does not repeat them.
        if (CExcisionRequest* request = cell.mGetRequest())
          for (CExcision& cut : request->mExcisions())
            if (cut.m_status == EXCISION_CUTTING) cut.m_status = EXCISION_PLANNED;
        changed = true;
      }
      GelSpots* spots = c < table.m_cols.size() ? table.m_cols[c].m_gelSpots : nullptr;
      // The pointers and the spot index are checked before the set array is read. A spot that
      // already has the bit is passed over, so its gel spots are not flagged as changed for
      // nothing.
      if ((cell.m_status & SCT_COMPLETED) && spots && spots->set && cell.m_memspot >= 0 &&
          cell.m_memspot < spots->totspots && !(spots->set[cell.m_memspot] & kMsetExcisedBit)) {
        spots->set[cell.m_memspot] |= kMsetExcisedBit;
        spots->mSetChanged(true, kGspNoRedraw);
      }
    }
  // Excised marks belong to the gel spots, not to the table, so setting them alone neither flags
  // the table as modified nor makes cut_run_open_table write the file.
  if (changed) table.mSetModified(true);
  return changed;
}

std::unique_ptr<CSpotCutTable> cut_run_open_table(CSpotCutTableIO& io, bool link) {
  std::unique_ptr<CSpotCutTable> table = io.mReadTable(link);
  if (table && cut_run_recover_table(*table)) io.mWriteTable(*table);
  return table;
}

CCutRun::CCutRun(CSpotCutTable& table, std::string table_path, CSpotCutterBase& cutter, CutRunHooks hooks)
    : m_table(table), m_path(std::move(table_path)), m_cutter(cutter), m_hooks(std::move(hooks)) {}

CCutRun::~CCutRun() = default;

void CCutRun::mAlert(int kind, const std::string& message, const std::string& detail) {
  if (m_hooks.alert)
    m_hooks.alert(kind, message, detail);
  else
    app_commands().mAlert(kind, message.c_str(), detail.empty() ? nullptr : detail.c_str(), nullptr);
}

// Text beyond 80 characters is dropped; shorter text passes unchanged.
void CCutRun::mShowStatus(const std::string& text) {
  if (m_hooks.status) m_hooks.status(text.substr(0, kCutRunStatusChars));
}

void CCutRun::mChanged(const CCutListItem& item) {
  if (m_hooks.item_changed) m_hooks.item_changed(item);
}

// Rebuilds the list from the table's cells, copying each cell's request so that the run changes
// its own copy until mWriteBack puts it back. The old items are destroyed here, so item pointers
// taken earlier, m.current among them, are no longer valid.
void CCutRun::mBuildItems() {
  m.items.clear();
  m.current = nullptr;
  for (uint32_t c = 0; c < m_table.mColumnCount(); ++c)
    for (uint32_t r = 0; r < m_table.mRowCount(); ++r) {
      const CSpotCutCell& cell = m_table.mCell(r, c);
      if (!(cell.m_status & kCutItemListedMask) || !cell.mGetRequest()) continue;
      auto item = std::make_unique<CCutListItem>();
      const CSpotCutSpotRow& row = m_table.m_rows[r];
      const CSpotCutGelColumn& column = m_table.m_cols[c];
      item->m_masterSpot = row.m_masterSpot;
      item->m_spotNumber = row.m_sspnum;
      item->m_gelSpots = column.m_gelSpots;
      // The gel's image record; a gel read without its image is placed and
      // aligned by its spots' record.
      item->m_gelRecord = column.m_gelImage ? column.m_gelImage->item
                          : column.m_gelSpots ? column.m_gelSpots->item
                                              : nullptr;
      item->m_memberSpot = cell.m_memspot;
      item->m_status = cell.m_status;
      item->m_quantity = cell.m_quantity;
      item->m_quality = cell.m_quality;
      item->m_cutDate = cell.m_cutClock;
      item->m_runSerial = cell.m_cutRunSerial;
      item->m_column = uint16_t(c);
      item->m_tableRow = int32_t(r);
      // A fresh plan of the cell's request, cuts already made kept as made.
      item->m_request = std::make_unique<CExcisionRequest>(*cell.mGetRequest());
      // This has to be a copy: the next line empties the request's own vector, and the old
      // statuses are still needed after the new plan is made.
      const std::vector<CExcision> made = item->m_request->mExcisions();
      item->m_request->mRemoveAllExcisions();
      item->m_request->mPlanCuts(m_table.m_multipleCuts, m_table.m_maxCutsPerSpot);
      std::vector<CExcision>& cuts = item->m_request->mExcisions();
      // Old and new cuts are matched by index alone, and only for a Re-cut. If the old cuts were
      // cut, cut, planned and the new plan has four, the first two stay cut and the run resumes at
      // the third.
      for (std::size_t i = 0; i < cuts.size() && i < made.size(); ++i)
        if (made[i].m_status == EXCISION_CUT && (item->m_status & SCT_RECUT)) cuts[i].m_status = EXCISION_CUT;
      // Comes after the request is in place, so that mSetWell passes the plate and well on to it
      // as well.
      item->mSetWell(cell.m_mtp_number, cell.m_well_number);
      m.items.push_back(std::move(item));
    }
  // Within one gel, items with plate 0 go last: plates 0, 3, 1 come out as 1, 3, 0. On the same
  // plate the smaller quantity goes first, and items equal in all keys have no fixed order.
  std::sort(m.items.begin(), m.items.end(), [this](const auto& a, const auto& b) {
    const std::string na = gel_name(m_table, *a), nb = gel_name(m_table, *b);
    if (na != nb) return na < nb;
    if ((a->m_plateNumber != 0) != (b->m_plateNumber != 0)) return a->m_plateNumber != 0;
    if (a->m_plateNumber != b->m_plateNumber) return a->m_plateNumber < b->m_plateNumber;
    return a->m_quantity < b->m_quantity;
  });
  // Row numbers are given after the sort, so that m_row equals the item's index in m.items.
  for (std::size_t i = 0; i < m.items.size(); ++i) m.items[i]->m_row = int32_t(i);
  mFindNextCut();
  mNumberCuts();
}

// Each plate is compared only with the one before it, so plates 1, 1, 2, 1 give 1, 2, 1. The list
// is sorted by gel first, which is how a plate can come up again. Numbers the table has no plate
// for are left out.
std::vector<CMicroTiterPlate> CCutRun::mPlateList() {
  std::vector<CMicroTiterPlate> plates;
  int last = -1;
  for (const auto& item : m.items) {
    if (!item->mIsPlanned() || item->m_plateNumber == last) continue;
    last = item->m_plateNumber;
    if (const CMicroTiterPlate* plate = m_table.mFindPlate(item->m_plateNumber)) plates.push_back(*plate);
  }
  return plates;
}

// The search starts at the top each time, so an item that becomes planned again during a run is
// taken before planned items further down. When nothing is found, m.current is left null, which
// mRunStep relies on.
bool CCutRun::mFindNextCut() {
  m.current = nullptr;
  for (const auto& item : m.items)
    if (item->mIsPlanned() && item->m_request && has_position(*item->m_request)) {
      m.current = item.get();
      return true;
    }
  return false;
}

// Serials count spots, not the single cuts within a spot, and start at 1. The run steps do not
// call this, so "Spot 3 of 10" keeps its meaning while spots are completed, until a tick renumbers
// the list.
void CCutRun::mNumberCuts() {
  int serial = 0;
  for (const auto& item : m.items)
    if (item->mIsPlanned() && item->m_request && has_position(*item->m_request))
      item->m_request->mSetSerial(++serial);
  m.total_cuts = serial;
}

void CCutRun::mTick(CCutListItem& item, bool ticked) {
  if (ticked) {
    if (item.m_status & SCT_CANCELLED) {
      item.mSetSelection(SCT_SELECTED);
    } else if (item.m_status & kSctPerformedMask) {
      // mSetSelection replaces only the selection bits, so the performed bits are cleared
      // separately first.
      item.m_status &= ~kSctPerformedMask;
      item.mSetSelection(SCT_RECUT);
      item.mResetCuts();
    }
  } else if (item.m_status & SCT_RECUT) {
    item.mSetState(SCT_COMPLETED);
  } else if (item.mIsPlanned() && m_hooks.confirm_cancel && m_hooks.confirm_cancel()) {
    item.mSetState(SCT_CANCELLED);
  }
  // Called even when the user declined the cancellation and nothing changed, which lets the
  // display put its tick back in line with the item.
  mChanged(item);
  mFindNextCut();
  mNumberCuts();
}

// Rounding to whole tenths avoids comparing floating-point values directly: 0.5 gives 5 and code
// 1, 0.48 also rounds to 5, and 0.3 gives 3 and code 2.
int CCutRun::mTipCode() const {
  return std::lround(m_table.m_tipRadiusMM * 10) == kCutTipHalfMmTenths ? kCutTipCodeHalfMm : kCutTipCodeOther;
}

bool CCutRun::mBeginRun() {
  if (m.running) {
    mAlert(ALERT_ALERT, kCutRunActiveText, "");
    return false;
  }
  // An uncalibrated real cutter would send every cut to the stage origin.
  if (!m_cutter.mIsRobotSimulated() && !m_cutter.mIsCalibrated()) {
    mAlert(ALERT_ALERT, kCutterNotCalibratedText, "");
    return false;
  }
  if (!mFindNextCut()) {
    mAlert(ALERT_ALERT, kCutRunAllDoneText, "");
    return false;
  }
  try {
    mNumberCuts();
    if (!m_cutter.mSkipsPlateList()) m_cutter.mSetPlateList(mPlateList());
    m.running = true;
    m.pause_requested = false;
    m.run_finished = false;
    m.spots_processed = 0;
    // The step is queued only once this check has returned. If it throws, the handlers report it
    // and the running flag set above is taken back below.
    m_cutter.mCheckVolumes(m_table.m_materialType, mTipCode());
    mQueueStep();
    return true;
  } catch (const CTLException& e) {
    mAlert(ALERT_ERROR, kCutRunBeginFailedText, e.text());
  } catch (...) {
    mAlert(ALERT_ERROR, kCutRunBeginFailedText, "Unknown error.");
  }
  m.running = false;
  m.step_queued = false;
  return false;
}

bool CCutRun::mIsAligned(const CCutListItem& item) { return !m_hooks.is_aligned || m_hooks.is_aligned(item); }

// Works in two stages: the hook maps the gel point to the cutter's camera image, then the cutter
// maps that pixel to its stage.
CRealPoint CCutRun::mToStage(const CCutListItem& item, const CRealPoint& gel_point) {
  const CRealPoint pixel = m_hooks.to_cutter_pixel ? m_hooks.to_cutter_pixel(item, gel_point) : gel_point;
  return m_cutter.mImageToStage(pixel);
}

// One remaining cut outside the gel area rejects the whole spot, so that a spot is not begun that
// cannot be completed. Cuts already made are not tested. The item must have a request, which
// mFindNextCut ensures.
bool CCutRun::mAllCutsOnStage(const CCutListItem& item) {
  for (const CExcision& cut : item.m_request->mExcisions())
    if (cut.m_status != EXCISION_CUT && !m_cutter.mIsInsideGelArea(mToStage(item, cut.m_point), nullptr))
      return false;
  return true;
}

// The loop in mRunStep depends on this state not counting as planned; otherwise mFindNextCut would
// return the same item again without end.
void CCutRun::mMakeOffStage(CCutListItem& item) {
  item.mSetState(SCT_OFF_STAGE);
  item.m_cutDate = now_seconds();
  mChanged(item);
}

void CCutRun::mMakeRecut(CCutListItem& item) {
  // This guard lets the error handlers in mRunCuts call the method at any point: a spot already
  // set to Completed, or already turned into a Re-cut, is left as it is.
  if (!(item.m_status & SCT_IN_PROGRESS)) return;
  item.m_status &= ~SCT_IN_PROGRESS;
  item.mSetSelection(SCT_RECUT);
  for (CExcision& cut : item.m_request->mExcisions())
    if (cut.m_status == EXCISION_CUTTING) cut.m_status = EXCISION_PLANNED;
  item.m_cutDate = now_seconds();
  mChanged(item);
}

void CCutRun::mWriteBack(const CCutListItem& item) {
  CSpotCutCell& cell = m_table.mCell(uint32_t(item.m_tableRow), item.m_column);
  cell.mSetPlateNumber(item.m_plateNumber);
  cell.mSetWellNumber(item.m_wellNumber);
  cell.m_cutClock = item.m_cutDate;
  cell.m_status = item.m_status;
  // The cuts made so far travel with the cell, so that a re-cut resumes.
  if (CExcisionRequest* request = cell.mGetRequest()) {
    *request = *item.m_request;
  }
  // Without a path the table is updated in memory only.
  if (m_path.empty()) return;
  CSpotCutTableIO(m_path).mWriteTable(m_table);
}

void CCutRun::mMarkExcised(const CCutListItem& item) {
  GelSpots* spots = item.m_gelSpots;
  if (!spots || !spots->set || item.m_memberSpot < 0 || item.m_memberSpot >= spots->totspots) return;
  spots->set[item.m_memberSpot] |= kMsetExcisedBit;
  spots->mSetChanged(true, kGspNoRedraw);
}

bool CCutRun::mIsPooled(const CCutListItem& item) const {
  const auto same_well = [&](const std::unique_ptr<CCutListItem>& other) {
    return other->m_plateNumber == item.m_plateNumber && other->m_wellNumber == item.m_wellNumber;
  };
  // The item itself is in the list and is counted too, so a well of its own gives 1 and a shared
  // well gives 2 or more.
  return std::count_if(m.items.begin(), m.items.end(), same_well) > 1;
}

// Does nothing unless a database and an experiment key are set. A failure here does not undo the
// cut: the spot stays Completed and the run is asked to pause.
void CCutRun::mWriteExcision(const CCutListItem& item) {
  const CutRunDatabase& db = m_database;
  if (!db.adapter || db.experiment_key.empty()) return;
  CMicroTiterPlate* plate = m_table.mFindPlate(item.m_plateNumber);
  if (!plate) return;
  try {
    // The key is stored on the table's plate, so the plate is created for its first completed spot
    // and reused for the following ones.
    if (plate->mGetPlateKey().empty()) {
      DBPlate record;
      record.name = plate->mGetName();
      record.plate_type = kCutRunDatabasePlateType;
      record.barcode = plate->mGetBarcode();
      record.rows = plate->mGetRowCount();
      record.columns = plate->mGetColumnCount();
      plate->mSetPlateKey(db.adapter->mCreatePlate(db.experiment_key, record));
    }
    const std::pair<std::string, std::string> keys =
        db.member_keys ? db.member_keys(item) : std::pair<std::string, std::string>();
    // Both keys are required. Missing ones are reported, but unlike a database failure they do not
    // pause the run.
    if (keys.first.empty() || keys.second.empty()) {
      mAlert(ALERT_ALERT, kCutRunNoGelRecordText, "");
      return;
    }
    if (!db.has_master) return;
    DBExcision excision;
    excision.gel_pk = keys.first;
    excision.image_pk = keys.second;
    excision.plate_pk = plate->mGetPlateKey();
    excision.spot_number = db.spot_text ? db.spot_text(item) : std::to_string(item.m_spotNumber);
    // The database receives row and column one higher than the plate returns them, so 0 is stored
    // as 1.
    excision.row = plate->mGetWellRow(item.m_wellNumber) + 1;
    excision.column = plate->mGetWellColumn(item.m_wellNumber) + 1;
    excision.pooled = mIsPooled(item);
    db.adapter->mCreateExcision(db.experiment_key, excision);
  } catch (const CTLException& e) {
    mAlert(ALERT_ALERT, kCutRunExcisionFailedText, e.text());
    // mRunCuts sees this flag right after it has written the spot back, and asks the user there
    // whether to go on.
    m.pause_requested = true;
  } catch (...) {
    mAlert(ALERT_ALERT, kCutRunExcisionFailedText, "");
    m.pause_requested = true;
  }
}

// Cuts the current item and writes it back at the start, at the end and on failure. Failures leave
// here as CTLCanceledException after being reported, so mRunStep ends the run without a second
// alert.
void CCutRun::mRunCuts() {
  CCutListItem* item = m.current;
  if (!item || !item->m_request) return;
  const CMicroTiterPlate* plate = m_table.mFindPlate(item->m_plateNumber);
  if (!plate) return;
  // Comes before the status changes, so a cutter that is not ready leaves the spot planned rather
  // than In progress.
  m_cutter.mCheckReady();
  char prefix[kCutRunWellPrefixChars + 1];
  std::snprintf(prefix, sizeof prefix, "Well %d, %s: ", int(item->m_plateNumber),
                plate->mGetWellName(item->m_wellNumber, 0).c_str());
  // The well is the spot's before material goes into it.
  item->mSetState(SCT_IN_PROGRESS);
  mChanged(*item);
  mWriteBack(*item);
  int made = 0;
  try {
    std::vector<CExcision>& cuts = item->m_request->mExcisions();
    const int n = int(cuts.size());
    for (int i = 0; i < n; ++i) {
      // Resumes a Re-cut: cuts made in an earlier run are passed over but still count in the "Cut
      // 3 of 4" text.
      if (cuts[std::size_t(i)].m_status == EXCISION_CUT) continue;
      char line[kCutRunStatusChars + 1];
      std::snprintf(line, sizeof line, "%s: Spot %d of %d, Cut %d of %d", prefix, item->m_request->mGetSerial(),
                    m.total_cuts, i + 1, n);
      mShowStatus(line);
      const CRealPoint stage = mToStage(*item, cuts[std::size_t(i)].m_point);
      if (m_cutter.mIsInsideGelArea(stage, nullptr)) {
        // The status is set around the cutter call. If the call throws, the cut is still marked as
        // cutting, and mMakeRecut turns exactly that one back to planned.
        cuts[std::size_t(i)].m_status = EXCISION_CUTTING;
        if (m_hooks.show_on_cutter) m_hooks.show_on_cutter(*item);
        CutRequest request;
        request.position = stage;
        request.material = m_table.m_materialType;
        request.tip = mTipCode();
        request.plate_type = plate->m_size;
        request.carrier_position = m_cutter.mGetPlateCarrierPosition(int(plate->mId()));
        request.fill_order = plate->m_sort;
        request.well = item->m_wellNumber;
        request.unused_flag = kCutListUnusedFlag;
        request.wash_first = i == 0;
        m_cutter.mCutAndDeposit(request);
        cuts[std::size_t(i)].m_status = EXCISION_CUT;
        if (m_hooks.show_on_cutter) m_hooks.show_on_cutter(*item);
        ++made;
      }
      // Events handled here can call mRequestPause, so a pause takes effect between two cuts and
      // not during one.
      if (m_hooks.poll_events) m_hooks.poll_events();
      if (m.pause_requested) break;
    }
    // Completion is judged by the statuses, not by how the loop ended. One cut from an earlier run
    // and two from this one complete a spot of three, and a pause requested during the last cut
    // still leaves it Completed.
    if (item->m_request->mCountExcisions(EXCISION_CUT) == item->m_request->mGetExcisionCount()) {
      mMarkExcised(*item);
      item->mSetState(SCT_COMPLETED);
      item->m_cutDate = now_seconds();
      mShowStatus(kCutRunCompletedText);
      mWriteExcision(*item);
    } else if (made > 0) {
      mMakeRecut(*item);
      mShowStatus(kCutRunPartialText);
    }
    mChanged(*item);
    mWriteBack(*item);
    ++m.spots_processed;
    if (m.pause_requested) {
      // The spot is already written back at this point, so stopping here loses nothing. Without
      // the hook the run simply resumes.
      if (m_hooks.ask_resume && !m_hooks.ask_resume()) throw CTLCanceledException();
      m.pause_requested = false;
    }
  } catch (const CTLCanceledException&) {
    mMakeRecut(*item);
    mWriteBack(*item);
    throw;
  } catch (const CTLIOException& e) {
    // The spot is saved as a Re-cut before the cutter's error handling starts, so its state is on
    // record whatever that handling does.
    mMakeRecut(*item);
    mWriteBack(*item);
    m_cutter.mHandleRunError(e.text());
    // A failure of this check is swallowed so that the cancellation below is still thrown and ends
    // the run in the usual way.
    try {
      m_cutter.mCheckVolumes(m_table.m_materialType, mTipCode());
    } catch (...) {
    }
    throw CTLCanceledException();
  } catch (const CTLException& e) {
    mMakeRecut(*item);
    mWriteBack(*item);
    mAlert(ALERT_ERROR, kCutRunCutErrorText, e.text());
    throw CTLCanceledException();
  }
}

int CCutRun::mRunStep() {
  // Cleared first, so the run goes on only if this step queues another one.
  m.step_queued = false;
  if (!m.running) return 0;
  try {
    if (m.pause_requested) throw CTLCanceledException();
    m_cutter.mCheckReady();
    // Skip the cuts that do not lie on the gel area.
    CCutListItem* taken = nullptr;
    // The loop ends in one of three ways: a spot is taken, the next spot's gel is not aligned, or
    // no planned spot is left. In the last two cases taken stays null, and m.current tells them
    // apart.
    while (mFindNextCut() && mIsAligned(*m.current)) {
      if (mAllCutsOnStage(*m.current)) {
        taken = m.current;
        break;
      }
      mMakeOffStage(*m.current);
    }
    if (!taken) {
      if (m.current) {
        // The gel is not aligned yet: nothing is cut, and the next step looks at the same item
        // again.
        mQueueStep();
      } else {
        cut_run_finish(true, false);
        m.run_finished = true;
      }
      return 0;
    }
    if (m_hooks.show_item) m_hooks.show_item(*taken);
    const CMicroTiterPlate* plate = m_table.mFindPlate(taken->m_plateNumber);
    if (!plate) throw CTLException("HA");
    // After the prompt the step ends and a new one is queued, so the plate is checked again before
    // any cut instead of being assumed loaded.
    if (!m_cutter.mIsPlateLoaded(int(plate->mId()))) {
      m_cutter.mPromptPlateLoad(*plate, nullptr);
      mQueueStep();
      return 0;
    }
    if (m_hooks.show_on_cutter) m_hooks.show_on_cutter(*taken);
    // Hydration is optional for the run: a CTLException from it is ignored and the cutting
    // continues.
    if (m_cutter.mIsHydrationDue()) {
      try {
        m_cutter.mHydrateIfDue();
      } catch (const CTLException&) {
      }
    }
    mRunCuts();
    if (m.pause_requested) throw CTLCanceledException();
    mQueueStep();
    return 0;
  } catch (const CTLCanceledException&) {
    // A stopped run counts as having made cuts only if at least one spot was processed to its end.
    // The plates are not reset, unlike after an error.
    cut_run_finish(m.spots_processed > 0, false);
    return 0;
  } catch (const CTLException& e) {
    mAlert(ALERT_ALERT, kCutRunStepErrorText, e.text());
  } catch (...) {
    mAlert(ALERT_ALERT, kCutRunStepErrorText, "Unknown error.");
  }
  cut_run_finish(false, true);
  return -1;
}

// An exception from the cutter's finish is swallowed so that the run's flags are still cleared.
// The items and the count of processed spots are kept.
void CCutRun::cut_run_finish(bool cuts_made, bool reset_plates) {
  try {
    m_cutter.mFinishRun(cuts_made, nullptr);
  } catch (...) {
  }
  if (reset_plates) m_cutter.mResetPlates();
  m.running = false;
  m.pause_requested = false;
  m.step_queued = false;
}
