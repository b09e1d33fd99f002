/*
 * Plans where to cut a spot out of a gel and keeps the resulting request: a point or a box, its
 * cuts with their status, and the plate and well they go to. Constructors settle the point or box
 * and the tip radius; mPlanCuts then appends the cuts, one at the centre or a line or staggered
 * lattice of them. The status of the cuts steers how they are drawn and whether the request can be
 * dragged. mToRecord and sFromRecord carry a request to and from its stored form, with the checks
 * made on the way in.
 */
#include "excision/excision_request.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <utility>

#include "detection/lasso.h"
#include "excision/excision_tool_options.h"
#include "excision/micro_titer_plate.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "overlays/shape_overlays.h"
#include "overlays/text_overlay.h"
#include "window/graphics/text.h"
#include "window/images/interactive_drawing.h"
#include "window/graphics/vgc.h"

namespace {

// Field numbers of the stored records.
enum : uint16_t { kCutPoint = 1, kCutStatus = 2 };
enum : uint16_t { kVecItems = 1, kVecCount = 2, kVecCapacity = 3 };
enum : uint16_t {
  kReqPointDefined = 1,
  kReqPoint = 2,
  kReqRectDefined = 3,
  kReqRect = 4,
  kReqPlateType = 5,
  kReqPlateNumber = 6,
  kReqWellNumber = 7,
  kReqTipRadius = 8,
  kReqExcisions = 9,
  kReqDragStart = 10,
  kReqDragInProgress = 11,
  kReqWellSort = 12,
  kReqSerial = 13,
  kReqSpotNumber = 14,
  kReqSpotMr = 15,
  kReqSpotPI = 16,
};
constexpr uint16_t kRealPointType = 110;
constexpr uint16_t kRealRectType = 114;

constexpr const char* kPreconditionText = "HA";
// A box request's label starts this fraction of the cut radius below the
// box; a point request's this far above the centre, or below it when the
// text is taller than the cut.
constexpr double kBoxLabelGap = 0.1;
constexpr double kPointLabelAbove = 0.3;
constexpr double kPointLabelBelow = 1.1;
// The well label overlay: pixels per character and its height.
constexpr int32_t kLabelCharPixels = 7;
constexpr int32_t kLabelHeightPixels = 12;
constexpr uint32_t kLabelOverlayWhite = 0xFFFFFF;
// Saturation of the fitted counts: far above any count a plan takes.
constexpr int kFitCountLimit = 1 << 16;

// The integer nearest to v, a half going to the even neighbour, saturated
// to [-kFitCountLimit, kFitCountLimit]; not a number gives 0.
int nint(double v) {
  // Tested first because comparisons with not-a-number are false, so it would pass both limits and
  // reach the cast to int.
  if (std::isnan(v)) return 0;
  double r = std::nearbyint(v);
  if (r > kFitCountLimit) return kFitCountLimit;
  if (r < -kFitCountLimit) return -kFitCountLimit;
  return int(r);
}

// Offsets from the centre, in units of the cut radius, of the i-th of n
// cuts on a line: even n -1, +1, -3, +3 ...; odd n 0, +2, -2, +4, -4 ...
int line_offset(int i, int n) {
  // Neighbouring offsets differ by 2 radii, so the cuts just touch. An even number puts the centre
  // between two cuts, an odd number puts a cut on it.
  if (n % 2 == 0) {
    int k = 2 * (i / 2) + 1;
    return i % 2 == 0 ? -k : k;
  }
  if (i == 0) return 0;
  int k = 2 * ((i + 1) / 2);
  return i % 2 == 1 ? k : -k;
}

// The places of a staggered lattice of `lines` lines and `places` places.
int lattice_count(int lines, int places) {
  int half = lines / 2;
  if (lines % 2) return (half + 1) * (places - 1) + half * places;
  return (2 * places - 1) * half;
}

bool within_limit(float v) { return std::isfinite(v) && std::fabs(v) <= kExcisionCoordinateLimit; }

void check_point(const CRealPoint& p) {
  if (!within_limit(p.m_x) || !within_limit(p.m_y))
    throw CTLException("The cut request holds a position outside the stage.");
}

CRealPoint box_centre(const CRealRect& box) {
  return CRealPoint((box.m_left + box.m_right) / 2, (box.m_top + box.m_bottom) / 2);
}

const std::string kNoText;

}  // namespace

// ---- records ----

Record CExcision::sRecordType(uint16_t typeNumber, uint16_t version) {
  static Field fields[] = {
      sf_field(kCutPoint, kRealPointType, offsetof(ExcisionStored, m_point), "m_point"),
      sf_field(kCutStatus, SF_enum, offsetof(ExcisionStored, m_status), "m_status", 1, nullptr, kExcisionEnumBytes),
  };
  return sf_record(typeNumber, "CExcision", sizeof(ExcisionStored), fields,
                   uint16_t(sizeof fields / sizeof fields[0]), version);
}

Record CExcision::sArrayRecordType(uint16_t typeNumber, uint16_t version, uint16_t excisionType) {
  static Field fields[] = {
      sf_pointer_field(kVecItems, offsetof(ExcisionVecStored, m_items), "m_items", 0, kVecCount, 0, 0, kVecCapacity),
      sf_field(kVecCount, SF_ulong, offsetof(ExcisionVecStored, m_count), "m_count"),
      sf_field(kVecCapacity, SF_ulong, offsetof(ExcisionVecStored, m_capacity), "m_capacity"),
  };
  // The element type's number is known only at run time. The table is static and shared between
  // calls, so the number is written in again at each call.
  fields[0].pointer_type = excisionType;
  return sf_record(typeNumber, "CExcisionVec", sizeof(ExcisionVecStored), fields,
                   uint16_t(sizeof fields / sizeof fields[0]), version);
}

Record CExcisionRequest::sRecordType(uint16_t typeNumber, uint16_t version, uint16_t excisionArrayType) {
  using S = ExcisionRequestStored;
  static Field fields[] = {
      sf_field(kReqPointDefined, SF_ubyte, offsetof(S, m_point_defined), "m_point_defined"),
      sf_field(kReqPoint, kRealPointType, offsetof(S, m_point), "m_point"),
      sf_field(kReqRectDefined, SF_ubyte, offsetof(S, m_rect_defined), "m_rect_defined"),
      sf_field(kReqRect, kRealRectType, offsetof(S, m_rect), "m_rect"),
      sf_field(kReqPlateType, SF_enum, offsetof(S, m_plateType), "m_plateType", 1, nullptr, kExcisionEnumBytes),
      sf_field(kReqWellSort, SF_enum, offsetof(S, m_wellSort), "m_wellSort", 1, nullptr, kExcisionEnumBytes),
      sf_field(kReqPlateNumber, SF_ushort, offsetof(S, m_plate_number), "m_plate_number"),
      sf_field(kReqWellNumber, SF_ushort, offsetof(S, m_well_number), "m_well_number"),
      sf_field(kReqTipRadius, SF_float, offsetof(S, m_tipRadiusMM), "m_tipRadiusMM"),
      sf_field(kReqExcisions, 0, offsetof(S, m_excisions), "m_excisions"),
      sf_field(kReqDragStart, kRealPointType, offsetof(S, m_drag_start), "m_drag_start"),
      sf_field(kReqDragInProgress, SF_ubyte, offsetof(S, m_drag_in_progress), "m_drag_in_progress"),
      sf_field(kReqSerial, SF_slong, offsetof(S, m_requestSerial), "m_requestSerial"),
      sf_field(kReqSpotNumber, SF_string, offsetof(S, m_spotNumber), "m_spotNumber"),
      sf_field(kReqSpotMr, SF_float, offsetof(S, m_spotMr), "m_spotMr"),
      sf_field(kReqSpotPI, SF_float, offsetof(S, m_spotpI), "m_spotpI"),
  };
  for (Field& f : fields)
    if (f.ID == kReqExcisions) f.type = excisionArrayType;
  return sf_record(typeNumber, "CExcisionRequest", sizeof(S), fields, uint16_t(sizeof fields / sizeof fields[0]),
                   version);
}

// The record borrows from the request: its cut array and spot number point into m_excisions and
// m_spotNumber. Use it only while the request lives and is not changed.
ExcisionRequestStored CExcisionRequest::mToRecord() const {
  // Equal sizes keep the array steps right when the cuts are read through the stored type below;
  // the order of the members is not tested here.
  static_assert(sizeof(ExcisionStored) == sizeof(CExcision));
  ExcisionRequestStored r{};
  r.m_point_defined = m_point_defined;
  r.m_point = m_point;
  r.m_rect_defined = m_rect_defined;
  r.m_rect = m_rect;
  r.m_plateType = m_plateType;
  r.m_wellSort = m_wellSort;
  r.m_plate_number = m_plate_number;
  r.m_well_number = m_well_number;
  r.m_tipRadiusMM = m_tipRadiusMM;
  // CExcision has the stored layout: the cut array is written from here.
  r.m_excisions.m_items =
      m_excisions.empty() ? nullptr : reinterpret_cast<ExcisionStored*>(const_cast<CExcision*>(m_excisions.data()));
  r.m_excisions.m_count = uint32_t(m_excisions.size());
  r.m_excisions.m_capacity = uint32_t(m_excisions.size());
  r.m_drag_start = m_drag_start;
  r.m_drag_in_progress = m_drag_in_progress;
  r.m_requestSerial = m_requestSerial;
  r.m_spotNumber = m_spotNumber ? const_cast<char*>(m_spotNumber->c_str()) : nullptr;
  r.m_spotMr = m_spotMr;
  r.m_spotpI = m_spotpI;
  return r;
}

// Checks positions, radius and cut count before taking them over, and throws at the first
// impossible value. Points are checked even when their flag is off, since they are copied
// regardless. No owner is set here, so the plate type and well order are those of the record.
CExcisionRequest CExcisionRequest::sFromRecord(const ExcisionRequestStored& r) {
  check_point(r.m_point);
  check_point(r.m_drag_start);
  check_point(CRealPoint(r.m_rect.m_left, r.m_rect.m_top));
  check_point(CRealPoint(r.m_rect.m_right, r.m_rect.m_bottom));
  // The radius is tested in the units of the coordinates, after conversion from millimetres. Zero
  // passes; mPlanMultipleCuts then falls back to one cut.
  if (!within_limit(r.m_tipRadiusMM * kExcisionUnitsPerMM) || r.m_tipRadiusMM < 0)
    throw CTLException("The cut request holds an impossible tip radius.");
  // A request is a point or a box: one holding both would be planned at its
  // point, wherever that lies beside the box.
  if (r.m_point_defined && r.m_rect_defined) throw CTLException("The cut request is both a point and a box.");
  const ExcisionVecStored& v = r.m_excisions;
  // The count is tested before the loop reads a single item: against the largest plan, the stated
  // capacity and a missing array. A count of 0 may come with a null array.
  if (v.m_count > uint32_t(CExcisionToolOptions::kMaxCuts) || v.m_count > v.m_capacity ||
      (v.m_count && !v.m_items))
    throw CTLException("The cut request holds more cuts than it can.");
  CExcisionRequest q;
  for (uint32_t i = 0; i < v.m_count; ++i) {
    check_point(v.m_items[i].m_point);
    q.m_excisions.emplace_back(v.m_items[i].m_point, v.m_items[i].m_status);
  }
  q.m_point_defined = r.m_point_defined != 0;
  q.m_point = r.m_point;
  q.m_rect_defined = r.m_rect_defined != 0;
  q.m_rect = r.m_rect;
  q.m_plateType = r.m_plateType;
  q.m_wellSort = r.m_wellSort;
  q.m_plate_number = r.m_plate_number;
  q.m_well_number = r.m_well_number;
  q.m_tipRadiusMM = r.m_tipRadiusMM;
  q.m_drag_start = r.m_drag_start;
  q.m_drag_in_progress = r.m_drag_in_progress != 0;
  q.m_requestSerial = r.m_requestSerial;
  if (r.m_spotNumber) q.m_spotNumber = std::string(r.m_spotNumber);
  q.m_spotMr = r.m_spotMr;
  q.m_spotpI = r.m_spotpI;
  return q;
}

// ---- construction ----

void CExcisionRequest::mTakeFromOwner(CExcisionRequestOwner* owner) {
  if (!owner) throw CTLException(kPreconditionText);
  m_owner = owner;
  m_tipRadiusMM = owner->mGetTipRadiusMM();
  m_requestSerial = owner->mNextSerial();
}

CExcisionRequest::CExcisionRequest(const CRealPoint& point, float tipRadiusMM)
    : m_point_defined(true), m_point(point), m_tipRadiusMM(tipRadiusMM) {}

CExcisionRequest::CExcisionRequest(CExcisionRequestOwner* owner, const CRealPoint& point) {
  mTakeFromOwner(owner);
  m_point_defined = true;
  m_point = point;
}

// A box smaller than one cut both ways becomes a point at its centre. With a diameter of 10, a box
// of 8 by 9 is a point, while 8 by 12 or 10 by 10 stays a box. The tip radius must come from the
// owner before the sizes are compared.
CExcisionRequest::CExcisionRequest(CExcisionRequestOwner* owner, const CRealRect& box) {
  mTakeFromOwner(owner);
  const float diameter = 2 * mCutRadius();
  if (std::fabs(box.m_right - box.m_left) < diameter && std::fabs(box.m_top - box.m_bottom) < diameter) {
    m_point_defined = true;
    m_point = box_centre(box);
  } else {
    m_rect_defined = true;
    m_rect = box;
  }
}

// Plans its cuts at once, and keeps even a tiny box as a box. It sets no owner, so the plate type
// and fill order given here are the ones mGetWellText uses.
CExcisionRequest::CExcisionRequest(int32_t plateType, int32_t fillOrder, float tipRadiusMM, const CRealRect& box,
                                   uint16_t plateNumber, uint16_t wellNumber, bool multiple, int maxCuts)
    : m_rect_defined(true),
      m_rect(box),
      m_plateType(plateType),
      m_wellSort(fillOrder),
      m_plate_number(plateNumber),
      m_well_number(wellNumber),
      m_tipRadiusMM(tipRadiusMM) {
  mPlanCuts(multiple, maxCuts);
}

// Copies the request, serial number and plate included, then replaces its cuts. Clearing comes
// first because planning appends; the new cuts all start as planned, whatever the old ones had
// reached.
CExcisionRequest::CExcisionRequest(const CExcisionRequest& other, bool multiple, int maxCuts) : CExcisionRequest(other) {
  m_excisions.clear();
  mPlanCuts(multiple, maxCuts);
}

void CExcisionRequest::mAssignPlate(const CMicroTiterPlate& plate, int well) {
  m_plate_number = plate.mGetPlateNumber();
  m_plateType = plate.mGetType();
  m_wellSort = plate.mGetFillOrder();
  m_well_number = uint16_t(well);
}

// ---- cuts ----

void CExcisionRequest::mPlanCuts(bool multiple, int maxCuts) {
  // A point takes one cut, however many are allowed. maxCuts is read as 16 bits, and 0 or 1 gives
  // a box its single central cut.
  if (m_point_defined) {
    mAddExcision(m_point);
  } else if (m_rect_defined) {
    if (multiple && uint16_t(maxCuts) > 1)
      mPlanMultipleCuts(m_rect, maxCuts);
    else
      mAddExcision(box_centre(m_rect));
  }
}

void CExcisionRequest::mAddLine(const CRealPoint& centre, bool vertical, int count) {
  const double r = mCutRadius();
  for (int i = 0; i < count; ++i) {
    const double d = line_offset(i, count) * r;
    mAddExcision(vertical ? CRealPoint(centre.m_x, float(centre.m_y + d)) : CRealPoint(float(centre.m_x + d), centre.m_y));
  }
}

// Chooses between one line and a lattice by the box's shape and the number of cuts allowed, m.
// Fewer than five cuts, or a box too narrow for a second line, make a single line; the rest goes
// to mAddLattice.
void CExcisionRequest::mPlanMultipleCuts(const CRealRect& drawn, int maxCuts) {
  const CRealRect box = drawn.mNormalized();
  const CRealPoint centre = box_centre(box);
  const int m = std::min<int>(uint16_t(maxCuts), CExcisionToolOptions::kMaxCuts);
  const double h = double(box.m_top) - box.m_bottom, w = double(box.m_right) - box.m_left;
  // A lattice steps by s both along and across its lines, so diagonal neighbours lie sqrt(s*s +
  // s*s) = 2r apart and touch.
  const double r = mCutRadius(), d = 2 * r, s = std::sqrt(2.0) * r;
  // Without a cut size there is no pattern to lay out.
  if (m < 2 || h == 0 || w == 0 || !(r > 0)) {
    mAddExcision(centre);
    return;
  }
  const std::size_t before = m_excisions.size();
  const double aspect = h / w;
  // Steps of s between the outermost cuts, at least 1, used as the limit on lines. With r = 10 and
  // h = 100 this is (100 - 20) / 14.14 = 5.66, so 6.
  const int rowsFit = std::max(1, nint((h - d) / s));
  const int colsFit = std::max(1, nint((w - d) / s));
  // Take r = 10 and a box 100 wide and 30 high with m = 4: colsFit is 6 and aspect 0.3, so the
  // line is horizontal; 100 / 20 = 5 cuts would fit and 4 are made, at -10, +10, -30 and +30 from
  // the centre.
  if ((m < 5 && aspect > 1) || colsFit < 2)
    mAddLine(centre, true, std::min(std::max(1, nint(h / d)), m));
  else if ((m < 5 && aspect <= 1) || rowsFit < 2)
    mAddLine(centre, false, std::min(std::max(1, nint(w / d)), m));
  else
    mAddLattice(box, m, aspect, rowsFit, colsFit);
  // Cuts the pattern would put outside the box are not made; a box left
  // without a cut gets one at its centre.
  auto outside = [&](const CExcision& c) { return !box.mContains(c.m_point); };
  m_excisions.erase(std::remove_if(m_excisions.begin() + std::ptrdiff_t(before), m_excisions.end(), outside),
                    m_excisions.end());
  if (m_excisions.size() == before) mAddExcision(centre);
}

// Aims at lines and places in the proportion of the box, builds a lattice of at least m places
// where that fits, and keeps the m nearest its middle. For m = 12 and a box 200 wide and 100 high
// with r = 10, q is 0.5: sqrt(6) gives 2 lines and sqrt(24) gives 5 places. Those hold 9 cuts, so
// places grows to 7 for 13 candidates, of which 12 are taken.
void CExcisionRequest::mAddLattice(const CRealRect& box, int m, double aspect, int rowsFit, int colsFit) {
  const CRealPoint centre = box_centre(box);
  // Lines run along x in a wide box and along y in a tall one; q is the
  // aspect seen along the lines.
  const bool wide = aspect < 1;
  const double q = wide ? aspect : 1 / aspect;
  const int linesFit = wide ? rowsFit : colsFit;
  const int placesFit = wide ? colsFit : rowsFit;
  int lines = std::min(linesFit, nint(std::sqrt(m * q)));
  if (lines <= 1) {
    // One line: M cuts along it; none (a very long thin box): as many
    // touching cuts as its length holds.
    const double length = wide ? double(box.m_right) - box.m_left : double(box.m_top) - box.m_bottom;
    const int count = lines == 1 ? m : std::min(std::max(1, nint(length / (2 * mCutRadius()))), m);
    mAddLine(centre, !wide, count);
    return;
  }
  int places = nint(std::sqrt(m / q));
  while (places < placesFit && lattice_count(lines, places) < m) ++places;
  lines = std::min(lines, linesFit);
  places = std::min(places, placesFit);

  const double r = mCutRadius(), s = std::sqrt(2.0) * r;
  std::vector<std::pair<double, double>> candidates;  // (along, across)
  for (int j = 0; j < lines; ++j) {
    const bool odd = j % 2 == 1;
    // Even lines sit at s, 3s, 5s and odd lines at 0, 2s, 4s, so each line fills the gaps of the
    // one before. That is why the even ones hold one place fewer.
    const int n = odd ? places : places - 1;
    for (int i = 0; i < n; ++i) {
      const int k = odd ? 2 * i : 2 * i + 1;
      candidates.emplace_back(r + k * s, r + j * s);
    }
  }
  if (candidates.empty()) return;
  // The mean of the candidates, later laid on the box's centre. Lines of unequal length can pull
  // it away from the middle of the outline, and it is not worked out anew after the far places are
  // dropped.
  double cx = 0, cy = 0;
  for (const auto& [a, b] : candidates) {
    cx += a;
    cy += b;
  }
  cx /= double(candidates.size());
  cy /= double(candidates.size());
  auto dist2 = [&](const std::pair<double, double>& p) {
    return (p.first - cx) * (p.first - cx) + (p.second - cy) * (p.second - cy);
  };
  // Ties keep the order of the lines, so a plan is the same every time.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [&](const auto& a, const auto& b) { return dist2(a) < dist2(b); });
  const std::size_t take = std::min(candidates.size(), std::size_t(m));
  for (std::size_t i = 0; i < take; ++i) {
    const double along = candidates[i].first - cx, across = candidates[i].second - cy;
    const CRealPoint p = wide ? CRealPoint(float(centre.m_x + along), float(centre.m_y + across))
                              : CRealPoint(float(centre.m_x + across), float(centre.m_y + along));
    if (box.mContains(p)) mAddExcision(p);
  }
}

void CExcisionRequest::mAddExcision(const CRealPoint& point) { m_excisions.emplace_back(point, EXCISION_PLANNED); }

void CExcisionRequest::mSetAllStatus(int32_t status) {
  for (CExcision& c : m_excisions) c.m_status = status;
}

int CExcisionRequest::mCountExcisions(int32_t status) const {
  return int(std::count_if(m_excisions.begin(), m_excisions.end(),
                           [status](const CExcision& c) { return c.m_status == status; }));
}

bool CExcisionRequest::mHasTouchedCuts() const {
  return std::any_of(m_excisions.begin(), m_excisions.end(), [](const CExcision& c) {
    return c.m_status == EXCISION_CUT || c.m_status == EXCISION_RECUT || c.m_status == EXCISION_CUTTING;
  });
}

// Asks for no planned and no re-cut left. An empty request is done, and cuts being made or moved
// do not hold it back.
bool CExcisionRequest::mIsDone() const { return mCountExcisions(EXCISION_PLANNED) == 0 && mCountExcisions(EXCISION_RECUT) == 0; }

// Open work outweighs finished work, and of planned and re-cut the later in the list wins: cut,
// re-cut, cut reads "Re-cut", and re-cut then planned reads "Un-cut". With no cuts, or only moving
// or cutting ones, it is "Unknown".
const char* CExcisionRequest::mGetStatusText() const {
  const char* text = nullptr;
  for (const CExcision& c : m_excisions) {
    if (c.m_status == EXCISION_PLANNED)
      text = "Un-cut";
    else if (c.m_status == EXCISION_RECUT)
      text = "Re-cut";
    else if (c.m_status == EXCISION_CUT && !text)
      text = "Cut";
  }
  return text ? text : "Unknown";
}

// ---- geometry ----

CRealPoint CExcisionRequest::mGetCentre() const {
  if (m_point_defined) return m_point;
  if (m_rect_defined) return box_centre(m_rect);
  return CRealPoint();
}

double CExcisionRequest::mDistanceTo(const CRealPoint& point) const {
  const CRealPoint c = mGetCentre();
  return std::hypot(double(point.m_x) - c.m_x, double(point.m_y) - c.m_y);
}

// A status of 0 matches whatever the cuts have reached. Otherwise all cuts must have that status,
// which an empty list meets. The rim of a point's circle counts as a hit, and a box is hit
// anywhere in it, not just on its cuts.
bool CExcisionRequest::mHitTest(const CRealPoint& point, int32_t status) const {
  if (status != 0 && mCountExcisions(status) != int(m_excisions.size())) return false;
  if (m_point_defined) {
    const double dx = double(point.m_x) - m_point.m_x, dy = double(point.m_y) - m_point.m_y;
    const double r = mCutRadius();
    return dx * dx + dy * dy <= r * r;
  }
  return m_rect_defined && m_rect.mContains(point);
}

// Two opposite corners are enough for a box with sides along the axes. A point counts by its
// centre alone, even if its circle reaches over the edge.
bool CExcisionRequest::mIsInsideRect(const CRealRect& box) const {
  if (m_point_defined) return box.mContains(m_point);
  if (m_rect_defined)
    return box.mContains(CRealPoint(m_rect.m_left, m_rect.m_top)) &&
           box.mContains(CRealPoint(m_rect.m_right, m_rect.m_bottom));
  return false;
}

// Shifts the cuts together with the outline, so the plan keeps its pattern and need not be made
// again. m_drag_start stays where it was.
void CExcisionRequest::mMoveBy(const CRealDistance& distance) {
  auto shift = [&](CRealPoint& p) {
    p.m_x += distance.m_x;
    p.m_y += distance.m_y;
  };
  if (m_point_defined) shift(m_point);
  if (m_rect_defined) {
    m_rect.m_left += distance.m_x;
    m_rect.m_right += distance.m_x;
    m_rect.m_top += distance.m_y;
    m_rect.m_bottom += distance.m_y;
  }
  for (CExcision& c : m_excisions) shift(c.m_point);
}

std::string CExcisionRequest::mGetPositionText() const {
  const CRealPoint c = mGetCentre();
  char text[64];
  std::snprintf(text, sizeof text, "%.1f, %.1f", c.m_x / kExcisionUnitsPerMM, c.m_y / kExcisionUnitsPerMM);
  return text;
}

const std::string& CExcisionRequest::mGetSpotNumber() const { return m_spotNumber ? *m_spotNumber : kNoText; }

// Plate number 0 means no well is assigned. The owner's present plate type and order win over the
// stored ones, so the same well number can be shown under another name after they change.
std::string CExcisionRequest::mGetWellText() const {
  if (m_plate_number == 0) return "-,---";
  const int32_t type = m_owner ? m_owner->mGetPlateType() : m_plateType;
  const int32_t order = m_owner ? m_owner->mGetFillOrder() : m_wellSort;
  return std::to_string(m_plate_number) + "," + mtp_well_name(type, order, m_well_number, 0);
}

// ---- display ----

CExcisionRequest::LabelAnchors CExcisionRequest::mLabelAnchors(const std::optional<CRealPoint>& movedCentre) const {
  // The offset leads from the real centre to the shown one, and is zero without movedCentre. A
  // box's label hangs from its lower edge, found with min because the corners may be either way
  // round.
  LabelAnchors a;
  const CRealPoint centre = mGetCentre();
  a.shownCentre = movedCentre ? *movedCentre : centre;
  a.offset = CRealDistance(centre, a.shownCentre);
  if (m_rect_defined && !m_point_defined) {
    const float bottom = std::min(m_rect.m_top, m_rect.m_bottom) + a.offset.m_y;
    a.labelAnchor = CRealPoint(a.shownCentre.m_x, float(bottom - mCutRadius() * kBoxLabelGap));
  } else {
    a.labelAnchor = a.shownCentre;
  }
  return a;
}

std::vector<std::string> CExcisionRequest::mLabelLines(bool showSerial, bool showWell, bool showPosition,
                                                       bool showSpot, bool showMrPI,
                                                       const std::optional<CRealPoint>& movedCentre) const {
  std::vector<std::string> lines;
  char text[64];
  if (showSerial) lines.push_back(std::to_string(m_requestSerial));
  if (showWell) lines.push_back(mGetWellText());
  if (showPosition) {
    const CRealPoint c = mLabelAnchors(movedCentre).shownCentre;
    std::snprintf(text, sizeof text, "%.1f,%.1f", c.m_x / kExcisionUnitsPerMM, c.m_y / kExcisionUnitsPerMM);
    lines.push_back(text);
  }
  if (showSpot) lines.push_back(m_spotNumber ? *m_spotNumber : "---");
  // One known value is enough to print both: 45.2 and 0 give "45.2,0.00".
  if (showMrPI) {
    if (m_spotMr > 0 || m_spotpI > 0) {
      std::snprintf(text, sizeof text, "%.1f,%.2f", double(m_spotMr), double(m_spotpI));
      lines.push_back(text);
    } else {
      lines.push_back("--,--");
    }
  }
  return lines;
}

namespace {

// One window pixel in world units along x.
double world_per_pixel(vgc* g) {
  const CRealPoint a(CWindowPoint(0, 0), g->view), b(CWindowPoint(1, 0), g->view);
  return std::fabs(double(b.m_x) - a.m_x);
}

}  // namespace

// Draws at the given centre, not at m_point, so callers can show a shifted cut. The second ring is
// one pixel smaller and thickens the line; its radius stops at 0. A status without a case draws
// nothing.
void CExcision::mDraw(vgc* g, const CExcisionRequest& request, const CRealPoint& centre) const {
  const double r = request.mCutRadius();
  auto rings = [&](int tag) {
    vgi_set_color(g, tag);
    vgi_world_circle(g, centre.m_x, centre.m_y, r);
    vgi_world_circle(g, centre.m_x, centre.m_y, std::max(0.0, r - world_per_pixel(g)));
  };
  switch (m_status) {
    case EXCISION_PLANNED:
    case EXCISION_MOVING:
      rings(EXCISION_COLOR_PLANNED);
      vgi_world_line(g, centre.m_x - r, centre.m_y, centre.m_x + r, centre.m_y);
      vgi_world_line(g, centre.m_x, centre.m_y - r, centre.m_x, centre.m_y + r);
      break;
    case EXCISION_CUT:
      rings(EXCISION_COLOR_CUT);
      break;
    case EXCISION_RECUT:
      rings(EXCISION_COLOR_RECUT);
      break;
    case EXCISION_CUTTING:
      vgi_set_color(g, EXCISION_COLOR_CUTTING);
      vgi_world_fill_circle(g, centre.m_x, centre.m_y, r);
      break;
    default:
      break;
  }
}

// Called by drag_feedback while the request itself still stands at its old place; the offset
// exists only on the screen. The cuts have the moving status then and get their crosshairs.
void CExcisionRequest::mDrawMoving(vgc* g, const CRealDistance& offset) const {
  const double r = mCutRadius();
  if (m_point_defined) {
    vgi_set_color(g, EXCISION_COLOR_MOVING);
    vgi_world_circle(g, m_point.m_x + offset.m_x, m_point.m_y + offset.m_y, r);
  } else if (m_rect_defined) {
    vgi_set_color(g, EXCISION_COLOR_OUTLINE);
    vgi_world_rect(g, m_rect.m_left + offset.m_x, m_rect.m_bottom + offset.m_y, m_rect.m_right + offset.m_x,
                   m_rect.m_top + offset.m_y);
  }
  for (const CExcision& c : m_excisions)
    c.mDraw(g, *this, CRealPoint(c.m_point.m_x + offset.m_x, c.m_point.m_y + offset.m_y));
}

void CExcisionRequest::mDraw(vgc* g, bool showSerial, bool showWell, bool showPosition, bool showSpot, bool showMrPI,
                             const std::optional<CRealPoint>& movedCentre) const {
  const LabelAnchors a = mLabelAnchors(movedCentre);
  const double r = mCutRadius();
  vgi_set_color(g, m_drag_in_progress ? EXCISION_COLOR_MOVING : EXCISION_COLOR_OUTLINE);
  if (m_point_defined)
    vgi_world_circle(g, a.shownCentre.m_x, a.shownCentre.m_y, r);
  else if (m_rect_defined)
    vgi_world_rect(g, m_rect.m_left + a.offset.m_x, m_rect.m_bottom + a.offset.m_y, m_rect.m_right + a.offset.m_x,
                   m_rect.m_top + a.offset.m_y);
  // During a drag the cuts and the label are left out here; mDrawMoving shows the cuts at the
  // pointer.
  if (m_drag_in_progress) return;
  for (const CExcision& c : m_excisions)
    c.mDraw(g, *this, CRealPoint(c.m_point.m_x + a.offset.m_x, c.m_point.m_y + a.offset.m_y));

  double top = a.labelAnchor.m_y;
  // With r = 20, a text 10 high starts 6 above the centre and one 24 high starts 22 below it.
  if (m_point_defined) top = g->font.world_height < r ? top + r * kPointLabelAbove : top - r * kPointLabelBelow;
  const bool cutting = mCountExcisions(EXCISION_CUTTING) > 0;
  Imgloc at = vgi_world_to_pixel(g, a.shownCentre.m_x, top);
  for (const std::string& line : mLabelLines(showSerial, showWell, showPosition, showSpot, showMrPI, movedCentre)) {
    at.y -= g->font.height;
    // A cut under way is a filled disc, so the text gets a box behind it, as wide as the line.
    if (cutting) {
      const int half = vgi_text_width(g, line.c_str()) / 2;
      vgi_set_color(g, EXCISION_COLOR_LABEL_BOX);
      const CRealPoint lo(CWindowPoint(at.x - half, at.y), g->view);
      const CRealPoint hi(CWindowPoint(at.x + half, at.y + g->font.height), g->view);
      vgi_world_fill_rect(g, lo.m_x, lo.m_y, hi.m_x, hi.m_y);
    }
    // The shadow goes first, a pixel to the side and down, so that the label is drawn over it.
    vgi_set_color(g, EXCISION_COLOR_SHADOW);
    vgi_text_centered(g, at.x + 1, at.y - 1, line.c_str());
    vgi_set_color(g, EXCISION_COLOR_LABEL);
    vgi_text_centered(g, at.x, at.y, line.c_str());
  }
}

namespace {

struct DragState {
  const CExcisionRequest* request;
  CRealPoint start;
};

int drag_feedback(int phase, Gvrwin*, vgc* g, void* record, Crdloc* point) {
  if (phase != 1 || !point) return 0;
  const auto* d = static_cast<const DragState*>(record);
  d->request->mDrawMoving(g, CRealDistance(d->start, CRealPoint(point->x, point->y)));
  return 0;
}

}  // namespace

// Lets the user drag the request and returns whether it moved. All cuts must still be planned,
// which is also why setting them to planned afterwards restores them exactly. The shift is applied
// once, after vgi_drag_world returns 0; on another result the positions stay as they were.
bool CExcisionRequest::mDrag(Gvrwin* window, vgc* g, const CRealPoint& start) {
  m_drag_start = start;
  m_drag_in_progress = true;
  if (mCountExcisions(EXCISION_PLANNED) != int(m_excisions.size())) {
    m_drag_in_progress = false;
    vgi_beep(g);
    return false;
  }
  mSetAllStatus(EXCISION_MOVING);
  DragState state{this, start};
  Crdloc at{start.m_x, start.m_y};
  const bool moved = vgi_drag_world(window, g, &at, &drag_feedback, &state, 0, 0) == 0;
  if (moved) mMoveBy(CRealDistance(start, CRealPoint(at.x, at.y)));
  mSetAllStatus(EXCISION_PLANNED);
  m_drag_in_progress = false;
  return moved;
}

// ---- overlays ----

void CExcisionRequest::mAddOverlays(CCompositeOverlay* parent, vgc* g,
                                    const std::optional<CRealPoint>& movedCentre) const {
  if (!parent || !g) return;
  const LabelAnchors a = mLabelAnchors(movedCentre);
  const crd_system& image = g->view.image;
  // Turns the world radius into image pixels. The floor of 1e-6 prevents a division by zero, and
  // the clamp keeps the result within the 16 bits passed to mMakeCircle.
  const int radius = std::clamp(nint(mCutRadius() / std::max(1e-6f, std::fabs(image.size_x))), 0, int(UINT16_MAX));
  auto circle_at = [&](const CRealPoint& p) {
    CLasso lasso;
    lasso.mMakeCircle(CImagePoint(CRealPoint(p.m_x + a.offset.m_x, p.m_y + a.offset.m_y), image), uint16_t(radius));
    new CRoundOverlay(parent, lasso);
  };
  if (m_point_defined)
    circle_at(m_point);
  else
    for (const CExcision& c : m_excisions) circle_at(c.m_point);
  if (m_plate_number) {
    const std::string text = mGetWellText();
    const CImagePoint anchor(a.labelAnchor, image);
    const int32_t half = int32_t(text.size()) * kLabelCharPixels / 2;
    const CImageRect box(anchor.m_y, anchor.m_x - half, anchor.m_x + half, anchor.m_y - kLabelHeightPixels);
    createTextOverlay(parent, box, g, text.c_str(), kLabelOverlayWhite);
  }
}

// A point is found by its circle or, with a plate assigned, by its label; a box is found only when
// all its cuts are.
bool CExcisionRequest::mHasOverlaysIn(CCompositeOverlay* root, vgc* g,
                                      const std::optional<CRealPoint>& movedCentre) const {
  if (!root || !g) return false;
  const LabelAnchors a = mLabelAnchors(movedCentre);
  const crd_system& image = g->view.image;
  if (m_point_defined) {
    if (root->mHitBox(g, CImagePoint(m_point, image))) return true;
    return m_plate_number && root->mHitTest(g, CWindowPoint(a.labelAnchor, g->view));
  }
  // all_of is true for an empty list, so a box without cuts is answered here.
  if (m_excisions.empty()) return false;
  return std::all_of(m_excisions.begin(), m_excisions.end(),
                     [&](const CExcision& c) { return root->mHitBox(g, CImagePoint(c.m_point, image)) != nullptr; });
}
