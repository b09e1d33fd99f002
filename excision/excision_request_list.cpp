/*
 * Keeps the spots a user asked to have cut, together with the microtiter plates whose wells will
 * receive them. Each new request takes its tip and serial from the list as its owner, gets its
 * cuts planned, and is then held by the list. Plates are linked to requests by number, where 0
 * means that no well has been given, so giving out, freeing and removing must keep the plate's
 * wells and the request's numbers in step. mAssignPlates lets a chooser pick plates and then hands
 * wells to the requests without one. Requests with cuts already made or under way are kept by the
 * removing, releasing and renumbering methods.
 */
#include "excision/excision_request_list.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "excision/spot_cutter.h"
#include "foundation/exceptions.h"
#include "panels/alert_panel.h"
#include "window/graphics/text.h"
#include "window/services/command_services.h"
#include "window/windows/event_routing.h"
#include "window/windows/placement.h"

namespace {

constexpr const char* kPreconditionText = "HA";
// The list's own distances: the cut diameter, 2 x 10 x the tip in mm.
constexpr float kNearTipRadii = 2 * kExcisionUnitsPerMM;
// The well texts looked up are read up to this many characters.
constexpr std::size_t kWellTextLimit = 255;
// What a missing row letter or column number reads as: off every plate.
constexpr int kMissingRowOrColumn = 999;
constexpr const char* kNoWellText = "n.a.";
// The answers of a Yes/No question.
constexpr int kYes = 0, kNo = 1;

// A request without cuts counts as untouched (0 == 0), while a single cut in another status,
// moving included, is enough to make it touched.
bool untouched(const CExcisionRequest& q) { return q.mCountExcisions(EXCISION_PLANNED) == q.mGetExcisionCount(); }

}  // namespace

CExcisionRequestList::CExcisionRequestList(CSpotCutter* cutter, const CExcisionToolOptions& options)
    : m_cutter(cutter) {
  if (!cutter) throw CTLException(kPreconditionText);
  mApplyOptions(options);
}

CExcisionRequestList::~CExcisionRequestList() = default;

// ---- options ----

void CExcisionRequestList::mApplyOptions(const CExcisionToolOptions& options) {
  // Requests already in the list keep their tip and their cuts; the new settings act on what is
  // planned from here on.
  m_multipleCuts = options.mGetMultipleCuts();
  m_maxCuts = options.mGetMaxCuts();
  m_material = options.mGetMaterial();
  m_plateType = options.mGetSelectedPlateType();
  m_loadingOrder = options.mGetLoadingOrder();
  m_tipRadiusMM = options.mGetTipRadius();
}

void CExcisionRequestList::mSetMultipleCuts(bool multiple, int maxCuts) {
  m_multipleCuts = multiple;
  // A count of zero or less keeps the former maximum, so a caller can switch the pattern without
  // knowing it.
  if (maxCuts > 0) m_maxCuts = maxCuts;
  for (auto& q : m_requests) {
    if (!untouched(*q)) continue;
    // mPlanCuts leaves existing cuts in place, so without this clearing the old pattern would
    // stay.
    q->mRemoveAllExcisions();
    q->mPlanCuts(m_multipleCuts, m_maxCuts);
  }
}

// Hands the tip to untouched requests, because a spot already cut must keep the radius it was cut
// with. The cut points are not laid out again here; mSetMultipleCuts does that.
void CExcisionRequestList::mSetTipRadius(float radiusMM) {
  m_tipRadiusMM = radiusMM;
  for (auto& q : m_requests)
    if (untouched(*q)) q->mSetTipRadius(radiusMM);
}

// A radius of zero or less means that no tip is set, and the cutter's default stands in, so the
// distance limits built on it do not shrink to nothing.
float CExcisionRequestList::mEffectiveTipRadiusMM() const {
  return m_tipRadiusMM > 0 ? m_tipRadiusMM : CSpotCutter::sGetDefaultTipRadius();
}

// ---- adding ----

CExcisionRequest& CExcisionRequestList::mAppend(std::unique_ptr<CExcisionRequest> request) {
  request->mPlanCuts(m_multipleCuts, m_maxCuts);
  // The request lives on the heap, so the returned reference stays good while the vector grows or
  // is sorted, until the request is removed.
  m_requests.push_back(std::move(request));
  return *m_requests.back();
}

CExcisionRequest& CExcisionRequestList::mAddPointRequest(const CRealPoint& point) {
  return mAppend(std::make_unique<CExcisionRequest>(this, point));
}

CExcisionRequest& CExcisionRequestList::mAddBoxRequest(const CRealRect& box) {
  return mAppend(std::make_unique<CExcisionRequest>(this, box));
}

// ---- queries ----

int CExcisionRequestList::mCountCuts() const {
  int n = 0;
  for (const auto& q : m_requests) n += q->mGetExcisionCount();
  return n;
}

int CExcisionRequestList::mMaxCutsPerRequest() const {
  int n = 0;
  for (const auto& q : m_requests) n = std::max(n, q->mGetExcisionCount());
  return n;
}

// Counts requests, not cuts: one with three cuts of the status adds 1.
int CExcisionRequestList::mCountRequestsWithStatus(int32_t status) const {
  return int(std::count_if(m_requests.begin(), m_requests.end(),
                           [status](const auto& q) { return q->mCountExcisions(status) > 0; }));
}

int CExcisionRequestList::mCountRequestsInBox(const CRealRect& box) const {
  return int(std::count_if(m_requests.begin(), m_requests.end(),
                           [&box](const auto& q) { return q->mIsInsideRect(box); }));
}

bool CExcisionRequestList::mHasCutRequests() const {
  return std::any_of(m_requests.begin(), m_requests.end(), [](const auto& q) { return q->mHasTouchedCuts(); });
}

// An empty list answers false, so true also tells that there is something to cut.
bool CExcisionRequestList::mAllUncut() const { return !m_requests.empty() && !mHasCutRequests(); }

bool CExcisionRequestList::mHasUncutCuts() const { return mCountRequestsWithStatus(EXCISION_PLANNED) > 0; }

bool CExcisionRequestList::mIsNearRequest(const CRealPoint& point) const {
  const double limit = kNearTipRadii * mEffectiveTipRadiusMM();
  return std::any_of(m_requests.begin(), m_requests.end(),
                     [&](const auto& q) { return q->mDistanceTo(point) < limit; });
}

bool CExcisionRequestList::mHitTest(const CRealPoint& point, int32_t status) const {
  return std::any_of(m_requests.begin(), m_requests.end(),
                     [&](const auto& q) { return q->mHitTest(point, status); });
}

// ---- plates ----

CMicroTiterPlate& CExcisionRequestList::mAddPlate(const CMicroTiterPlate& plate) {
  m_plates.push_back(std::make_unique<CMicroTiterPlate>(plate));
  return *m_plates.back();
}

// An unknown number gives the count of plates, one past the last index, which mGetPlate turns into
// a null pointer.
int CExcisionRequestList::mPlateIndex(int plateNumber) const {
  for (std::size_t i = 0; i < m_plates.size(); ++i)
    if (m_plates[i]->mGetPlateNumber() == plateNumber) return int(i);
  return int(m_plates.size());
}

CMicroTiterPlate* CExcisionRequestList::mGetPlate(int plateNumber) const {
  const std::size_t i = std::size_t(mPlateIndex(plateNumber));
  return i < m_plates.size() ? m_plates[i].get() : nullptr;
}

std::string CExcisionRequestList::mGetPlateName(int plateNumber) const {
  const CMicroTiterPlate* p = mGetPlate(plateNumber);
  return p ? p->mGetName() : "";
}

std::string CExcisionRequestList::mGetPlateBarcode(int plateNumber) const {
  const CMicroTiterPlate* p = mGetPlate(plateNumber);
  return p ? p->mGetBarcode() : "";
}

std::string CExcisionRequestList::mGetWellName(int plateNumber, int well) const {
  const CMicroTiterPlate* p = plateNumber ? mGetPlate(plateNumber) : nullptr;
  return p ? p->mGetWellName(well, 0) : kNoWellText;
}

void CExcisionRequestList::mFreeWell(int plateNumber, int well) {
  if (CMicroTiterPlate* p = mGetPlate(plateNumber)) p->mFreeWell(well);
}

// Unlike mFreeWell, which ignores an unknown plate number, this throws, since there is no plate to
// ask for.
void CExcisionRequestList::mPromptPlateLoad(int plateNumber, Gvrwin* placement) {
  const CMicroTiterPlate* p = mGetPlate(plateNumber);
  if (!p) throw CTLException(kPreconditionText);
  m_cutter->mPromptPlateLoad(*p, placement);
}

void CExcisionRequestList::mReleaseUncutWells() {
  for (auto& q : m_requests) {
    if (q->mHasTouchedCuts() || !q->mGetPlateNumber()) continue;
    // The well must be freed before the numbers are cleared, as they are the sole link to it.
    // Number 0 then makes the request eligible for mAssignWells again.
    mFreeWell(q->mGetPlateNumber(), q->mGetWellNumber());
    q->mSetPlateNumber(0);
    q->mSetWellNumber(0);
  }
}

// Drops plates with every well free. Run after mReleaseUncutWells, it also catches plates that
// held nothing but uncut requests. Pointers from mGetPlate to a dropped plate become invalid.
void CExcisionRequestList::mRemoveUnusedPlates() {
  std::erase_if(m_plates, [](const auto& p) { return p->mCountFreeWells() == p->mGetWellCount(); });
}

void CExcisionRequestList::mAssignWells(const std::vector<int>& plateOrder) {
  // The position carries over from request to request, so plates fill up in the given order and a
  // full or unknown one is passed once and for all.
  std::size_t at = 0;
  for (auto& q : m_requests) {
    if (q->mGetPlateNumber()) continue;
    CMicroTiterPlate* plate = nullptr;
    for (; at < plateOrder.size(); ++at) {
      plate = mGetPlate(plateOrder[at]);
      if (plate && plate->mHasFreeWell()) break;
    }
    // Thrown when the plates run out; requests served earlier in the loop keep the wells they got.
    if (at >= plateOrder.size()) throw CTLException(kPreconditionText);
    q->mAssignPlate(*plate, plate->mTakeFreeWell(true));
  }
}

void CExcisionRequestList::mAssignPlates(const PlateChooser& choose) {
  if (m_plateType == MTP_TYPE_UNKNOWN) throw CTLException(kPreconditionText);
  // One well per request is needed however many cuts it has, because a request stores a single
  // well number.
  const int needed = int(std::count_if(m_requests.begin(), m_requests.end(), [](const auto& q) {
    return q->mCountExcisions(EXCISION_PLANNED) > 0;
  }));
  if (needed == 0) return;
  std::vector<CAmbrovaPlate> entries;
  for (const auto& plate : m_plates) {
    CAmbrovaPlate entry(*plate, 1);
    for (const auto& q : m_requests)
      if (q->mGetPlateNumber() == plate->mGetPlateNumber())
        entry.mAddWellLabel(q->mGetWellNumber(), q->mGetPositionText());
    entries.push_back(std::move(entry));
  }
  // The chooser gets each plate with its taken wells labelled by the position of their request. An
  // empty answer makes mAssignWells throw if a request still lacks a plate.
  const std::vector<CAmbrovaPlate> chosen = choose(std::move(entries), m_plateType, m_loadingOrder, needed);
  std::vector<int> order;
  for (const CAmbrovaPlate& entry : chosen) {
    const CMicroTiterPlate& plate = entry;
    // A plate already held is overwritten in place, so its index and pointers to it stay valid; an
    // unknown number is added as a new plate.
    if (CMicroTiterPlate* mine = mGetPlate(plate.mGetPlateNumber()))
      *mine = plate;
    else
      mAddPlate(plate);
    // The chooser's order is kept, and it decides which plate is filled first.
    if (entry.m_inUse && plate.mHasFreeWell()) order.push_back(plate.mGetPlateNumber());
  }
  mAssignWells(order);
}

// Requests without a plate have number 0 and come first. The stable sort keeps them, and others
// that compare equal, in their former order.
void CExcisionRequestList::mSortByWell() {
  std::stable_sort(m_requests.begin(), m_requests.end(), [](const auto& a, const auto& b) {
    if (a->mGetPlateNumber() != b->mGetPlateNumber()) return a->mGetPlateNumber() < b->mGetPlateNumber();
    return a->mGetWellNumber() < b->mGetWellNumber();
  });
}

// Reads texts such as "7,B03": plate 7, row 'B' - 'A' = 1, column 3 - 1 = 2. The well index
// follows from the list's own plate type and loading order, so a request filled under other
// settings may not be found.
CExcisionRequest* CExcisionRequestList::mFindByWellText(const std::string& whole) const {
  const std::string text = whole.substr(0, std::min(whole.size(), kWellTextLimit));
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) return nullptr;
  const long plate = std::strtol(text.substr(0, comma).c_str(), nullptr, 10);
  std::size_t i = comma + 1;
  while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i]))) ++i;
  const int row = i < text.size() ? std::toupper(static_cast<unsigned char>(text[i])) - 'A' : kMissingRowOrColumn;
  if (row >= mtp_type_row_count(m_plateType)) return nullptr;
  int column = kMissingRowOrColumn;
  // The digits must follow the row letter directly; otherwise the column stays at 999 and is
  // refused below. "B00" gives column -1, which is refused too.
  if (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1])))
    column = int(std::strtol(text.c_str() + i + 1, nullptr, 10)) - 1;
  if (column < 0 || column >= mtp_type_column_count(m_plateType)) return nullptr;
  const int well = mtp_well_index(m_plateType, m_loadingOrder, row, column);
  for (const auto& q : m_requests)
    if (q->mGetPlateNumber() == plate && q->mGetWellNumber() == well) return q.get();
  return nullptr;
}

// ---- editing with the pointer ----

void CExcisionRequestList::mRemove(std::size_t index) {
  const CExcisionRequest& q = *m_requests[index];
  // The well goes back to its plate before the request, which alone knows the numbers, is
  // destroyed.
  if (q.mGetPlateNumber()) mFreeWell(q.mGetPlateNumber(), q.mGetWellNumber());
  m_requests.erase(m_requests.begin() + std::ptrdiff_t(index));
}

void CExcisionRequestList::mRemoveNearest(const CRealPoint& point, Gvrwin* placement, bool messages) {
  const double limit = kNearTipRadii * mEffectiveTipRadiusMM();
  std::optional<std::size_t> nearest;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < m_requests.size(); ++i) {
    const double d = m_requests[i]->mDistanceTo(point);
    // The strict comparison lets the earlier request win a tie. Touched requests compete as well:
    // if the nearest is already cut, the user is told so and no farther one is removed in its
    // place.
    if (d < limit && d < best) {
      best = d;
      nearest = i;
    }
  }
  if (!nearest) {
    if (messages) app_commands().mAlert(ALERT_ALERT, kExcisionTooFarText, "", placement);
  } else if (m_requests[*nearest]->mHasTouchedCuts()) {
    if (messages) app_commands().mAlert(ALERT_ALERT, kExcisionAlreadyCutText, "", placement);
  } else {
    mRemove(*nearest);
  }
}

void CExcisionRequestList::mRemoveInBox(const CRealRect& box, Gvrwin* placement, bool messages) {
  bool removed = false;
  for (;;) {
    // Erasing invalidates iterators, so the search starts afresh after each removal until no uncut
    // request is left inside.
    const auto it = std::find_if(m_requests.begin(), m_requests.end(),
                                 [&](const auto& q) { return q->mIsInsideRect(box) && !q->mHasTouchedCuts(); });
    if (it == m_requests.end()) break;
    mRemove(std::size_t(it - m_requests.begin()));
    removed = true;
  }
  if (!messages) return;
  // The loop has removed what could go, so whatever is still inside has touched cuts.
  const bool cutInside = mCountRequestsInBox(box) > 0;
  const char* message = nullptr;
  if (!removed)
    message = cutInside ? kExcisionAlreadyCutText : kExcisionTooFarText;
  else if (cutInside)
    message = kExcisionSomeCutText;
  if (message) app_commands().mAlert(ALERT_ALERT, message, "", placement);
}

// A request reacts when all its cuts are planned or all are cut; a partly cut one matches neither
// test. Answering No to removal goes on to the next request under the pointer, while No to cutting
// again ends the search.
bool CExcisionRequestList::mOnRightClick(Gvrwin* window, const CRealPoint& point) {
  PlacementDesc at;
  at.mAtImagePoint(window, Crdloc{point.m_x, point.m_y});
  for (std::size_t i = 0; i < m_requests.size(); ++i) {
    CExcisionRequest& q = *m_requests[i];
    if (q.mHitTest(point, EXCISION_PLANNED) && alert_yes_no(kExcisionRemoveQuestion, "", kNo, &at) == kYes) {
      // This may destroy the request q refers to and shift the indexes, so the loop must be left
      // right after it.
      mRemoveNearest(point, window, true);
      if (window) skel_redraw_all(window);
      return true;
    }
    if (q.mHitTest(point, EXCISION_CUT)) {
      if (alert_yes_no(kExcisionRecutQuestion, "", kYes, &at) != kYes) return false;
      q.mSetAllStatus(EXCISION_RECUT);
      if (window) skel_redraw_all(window);
      return true;
    }
  }
  return false;
}

bool CExcisionRequestList::mDragRequestsAt(Gvrwin* window, vgc* g, const CRealPoint& point) {
  bool hit = false, moved = false;
  for (auto& q : m_requests) {
    if (!q->mHitTest(point, EXCISION_PLANNED)) continue;
    hit = true;
    // mDrag stands before the || so that it still runs for later requests once one has moved.
    moved = q->mDrag(window, g, point) || moved;
  }
  if (!hit) vgi_beep(g);
  return moved;
}

// Touched requests keep their serials. The counter is first raised to the highest of these, so the
// numbers then given to the others in list order do not collide with them.
void CExcisionRequestList::mRenumber() {
  m_serial = 0;
  for (const auto& q : m_requests)
    if (q->mHasTouchedCuts()) m_serial = std::max(m_serial, q->mGetSerial());
  for (auto& q : m_requests)
    if (!q->mHasTouchedCuts()) q->mSetSerial(mNextSerial());
}

void CExcisionRequestList::mDraw(vgc* g, int32_t labelKind) const {
  // At most one label flag is set; a kind that matches none draws the requests without labels.
  for (const auto& q : m_requests)
    q->mDraw(g, labelKind == EXCISION_LABEL_SERIAL, labelKind == EXCISION_LABEL_WELL,
             labelKind == EXCISION_LABEL_POSITION, labelKind == EXCISION_LABEL_SPOT, labelKind == EXCISION_LABEL_MR_PI,
             std::nullopt);
}

void CExcisionRequestList::mAddOverlays(CCompositeOverlay* root, vgc* g) const {
  for (const auto& q : m_requests) q->mAddOverlays(root, g, std::nullopt);
}
