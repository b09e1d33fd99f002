// A requested cut: a point or a box on the cutter's stage (tenths of a
// millimetre), the plate and well that receive it, the tip, the spot it
// takes, and the cuts that make it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

// Cut statuses.
enum : int32_t {
  EXCISION_PLANNED = 1,
  EXCISION_CUT = 2,
  EXCISION_RECUT = 3,
  EXCISION_CUTTING = 4,
  EXCISION_MOVING = 5,
};

struct CExcision {
  CRealPoint m_point;
  int32_t m_status = EXCISION_PLANNED;
};

class CExcisionRequest {
 public:
  CExcisionRequest() = default;

  uint16_t mGetPlateNumber() const { return m_plate_number; }
  void mSetPlateNumber(uint16_t n) { m_plate_number = n; }
  uint16_t mGetWellNumber() const { return m_well_number; }
  void mSetWellNumber(uint16_t n) { m_well_number = n; }
  float mGetTipRadius() const { return m_tipRadiusMM; }
  void mSetTipRadius(float radiusMM) { m_tipRadiusMM = radiusMM; }

  void mAddExcision(const CRealPoint& point) { m_excisions.push_back({point, EXCISION_PLANNED}); }
  void mRemoveAllExcisions() { m_excisions.clear(); }
  int mGetExcisionCount() const { return int(m_excisions.size()); }
  // The point, the box centre, or (0, 0) for a request that is neither.
  CRealPoint mGetCentre() const;
  // One cut at the point, or at the box centre; the cuts there stay.
  void mPlanCuts(bool multiple, int maxCuts);

  bool m_point_defined = false;
  CRealPoint m_point;
  bool m_rect_defined = false;
  CRealRect m_rect;
  int32_t m_plateType = 0;
  int32_t m_wellSort = 0;
  uint16_t m_plate_number = 0;
  uint16_t m_well_number = 0;
  float m_tipRadiusMM = 0;
  std::vector<CExcision> m_excisions;
  CRealPoint m_drag_start;
  bool m_drag_in_progress = false;
  int32_t m_requestSerial = 0;
  std::string m_spotNumber;
  float m_spotMr = 0;
  float m_spotpI = 0;
};
