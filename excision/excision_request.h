// Cut requests: a spot the user asked to have cut, either clicked (a point
// request) or boxed (a box request), with the plate and well that receive
// it, the tip, the spot's identity and the cuts that will be made. Each cut
// is a stage point with a status.
//
// Stage coordinates are tenths of a millimetre (kExcisionUnitsPerMM), y
// upwards; the cut radius in stage units is 10 x the tip radius in mm.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "foundation/stable_records.h"
#include "window/graphics/color_table.h"

class CCompositeOverlay;
class CMicroTiterPlate;
class Gvrwin;
struct vgc;

constexpr float kExcisionUnitsPerMM = 10.0f;
// Stored coordinates and radii beyond this many stage units (100 m) are
// refused when a request is read: no stage is that large, and planning from
// them would lose every digit of the cut positions.
constexpr float kExcisionCoordinateLimit = 1.0e6f;

// Cut statuses.
enum : int32_t {
  EXCISION_PLANNED = 1,
  EXCISION_CUT = 2,
  EXCISION_RECUT = 3,
  EXCISION_CUTTING = 4,
  EXCISION_MOVING = 5,
};

// Colour tags the requests draw in.
enum : int32_t {
  EXCISION_COLOR_SHADOW = TAG_FIXED_BLACK,
  EXCISION_COLOR_LABEL = TAG_FIXED_WHITE,
  EXCISION_COLOR_LABEL_BOX = TAG_FIXED_YELLOW,
  EXCISION_COLOR_CUT = TAG_WHITE_OVLY,
  EXCISION_COLOR_CUTTING = TAG_YELLOW_OVLY,
  EXCISION_COLOR_OUTLINE = TAG_RED_OVLY,
  EXCISION_COLOR_RECUT = TAG_ORANGE_OVLY,
  EXCISION_COLOR_PLANNED = TAG_GREEN_OVLY,
  EXCISION_COLOR_MOVING = TAG_BLUE_OVLY,
};

// One cut as the stable file stores it (record "CExcision").
struct ExcisionStored {
  CRealPoint m_point;
  int32_t m_status;
};
// The cuts of a request as stored: the document's array record of
// "CExcision" records.
struct ExcisionVecStored {
  ExcisionStored* m_items;
  uint32_t m_count;
  uint32_t m_capacity;
};
// A request as stored (record "CExcisionRequest"); the owner is not stored.
struct ExcisionRequestStored {
  uint8_t m_point_defined;
  CRealPoint m_point;
  uint8_t m_rect_defined;
  CRealRect m_rect;
  int32_t m_plateType;
  int32_t m_wellSort;
  uint16_t m_plate_number;
  uint16_t m_well_number;
  float m_tipRadiusMM;
  ExcisionVecStored m_excisions;
  CRealPoint m_drag_start;
  uint8_t m_drag_in_progress;
  int32_t m_requestSerial;
  char* m_spotNumber;
  float m_spotMr;
  float m_spotpI;
};

class CExcisionRequest;

class CExcision {
 public:
  CExcision() = default;
  CExcision(const CRealPoint& point, int32_t status) : m_point(point), m_status(status) {}

  // The description of ExcisionStored with that type number and version.
  static Record sRecordType(uint16_t typeNumber, uint16_t version);
  // The cut array's description: a pointer to `count` records of the cut
  // type, with the count and the capacity.
  static Record sArrayRecordType(uint16_t typeNumber, uint16_t version, uint16_t excisionType);

  // The mark of the cut's status at the centre, with the request's radius.
  void mDraw(vgc* g, const CExcisionRequest& request, const CRealPoint& centre) const;

  bool operator==(const CExcision&) const = default;

  CRealPoint m_point;
  int32_t m_status = EXCISION_PLANNED;
};

// What the request list that makes requests tells them.
class CExcisionRequestOwner {
 public:
  virtual ~CExcisionRequestOwner() = default;
  virtual float mGetTipRadiusMM() const = 0;
  virtual int32_t mGetPlateType() const = 0;
  virtual int32_t mGetFillOrder() const = 0;
  virtual int32_t mNextSerial() = 0;
};

class CExcisionRequest {
 public:
  // Neither a point nor a box: no cuts are planned for it.
  CExcisionRequest() = default;
  // A point request without owner (tables and tools that keep their own).
  CExcisionRequest(const CRealPoint& point, float tipRadiusMM);
  // A point request; tip and serial from the owner. No owner throws
  // CTLException "HA".
  CExcisionRequest(CExcisionRequestOwner* owner, const CRealPoint& point);
  // A box request; one narrower than the cut diameter both ways is a point
  // request at its centre. No owner throws CTLException "HA".
  CExcisionRequest(CExcisionRequestOwner* owner, const CRealRect& box);
  // A box request without owner, planned at once.
  CExcisionRequest(int32_t plateType, int32_t fillOrder, float tipRadiusMM, const CRealRect& box,
                   uint16_t plateNumber, uint16_t wellNumber, bool multiple, int maxCuts);
  CExcisionRequest(const CExcisionRequest& other) = default;
  CExcisionRequest& operator=(const CExcisionRequest& other) = default;
  // A copy without the cuts, planned afresh.
  CExcisionRequest(const CExcisionRequest& other, bool multiple, int maxCuts);

  // The stored request's description; field 9 gets the document's array
  // type of cuts.
  static Record sRecordType(uint16_t typeNumber, uint16_t version, uint16_t excisionArrayType);

  // The stored form: its cut array and spot number point into this request,
  // valid while it lives unchanged.
  ExcisionRequestStored mToRecord() const;
  // A request from its stored form, without owner. Throws CTLException
  // (nothing made) for a coordinate, cut point or tip radius that is not a
  // finite number within kExcisionCoordinateLimit stage units, a negative
  // tip radius, more cuts than a plan makes (CExcisionToolOptions::kMaxCuts)
  // or than the array's capacity, and an array without items for its count.
  static CExcisionRequest sFromRecord(const ExcisionRequestStored& record);

  // ---- cuts ----
  // A point request: one cut at its point. A box request: the pattern of
  // mPlanMultipleCuts when multiple and maxCuts (as 16 bits) exceeds 1, else
  // one cut at the centre. Cuts already there stay.
  void mPlanCuts(bool multiple, int maxCuts);
  // Touching cuts laid out inside the box: at most maxCuts (taken as 16 bits
  // and bounded by the options' largest count), every centre inside the box
  // (edges included); a box too thin for the pattern gets a row or column.
  void mPlanMultipleCuts(const CRealRect& box, int maxCuts);
  void mAddExcision(const CRealPoint& point);
  void mRemoveAllExcisions() { m_excisions.clear(); }
  int mGetExcisionCount() const { return int(m_excisions.size()); }
  void mSetAllStatus(int32_t status);
  int mCountExcisions(int32_t status) const;
  const std::vector<CExcision>& mExcisions() const { return m_excisions; }
  std::vector<CExcision>& mExcisions() { return m_excisions; }
  // Some cut cut, to be cut again or being cut.
  bool mHasTouchedCuts() const;
  // No cut planned, and none to be cut again.
  bool mIsDone() const;
  // "Un-cut", "Cut", "Re-cut" or "Unknown".
  const char* mGetStatusText() const;

  // ---- geometry ----
  bool mIsPointRequest() const { return m_point_defined; }
  bool mIsBoxRequest() const { return m_rect_defined; }
  const CRealPoint& mGetPoint() const { return m_point; }
  const CRealRect& mGetRect() const { return m_rect; }
  // The point, the box centre, or (0, 0).
  CRealPoint mGetCentre() const;
  double mDistanceTo(const CRealPoint& point) const;
  // With a status other than 0, only a request whose cuts all have it; then
  // within the cut radius of a point request, or in a box request's box.
  bool mHitTest(const CRealPoint& point, int32_t status) const;
  bool mIsInsideRect(const CRealRect& box) const;
  void mMoveBy(const CRealDistance& distance);
  // The centre in mm, "%.1f, %.1f".
  std::string mGetPositionText() const;
  // The cut radius in stage units.
  float mCutRadius() const { return m_tipRadiusMM * kExcisionUnitsPerMM; }

  // ---- plate, well and spot ----
  float mGetTipRadius() const { return m_tipRadiusMM; }
  // A new tip; callers re-plan the cuts.
  void mSetTipRadius(float radiusMM) { m_tipRadiusMM = radiusMM; }
  int32_t mGetPlateType() const { return m_plateType; }
  int32_t mGetFillOrder() const { return m_wellSort; }
  uint16_t mGetPlateNumber() const { return m_plate_number; }
  void mSetPlateNumber(uint16_t n) { m_plate_number = n; }
  uint16_t mGetWellNumber() const { return m_well_number; }
  void mSetWellNumber(uint16_t n) { m_well_number = n; }
  // "7,B03" (the owner's plate type and fill order when there is one), or
  // "-,---" without a plate.
  std::string mGetWellText() const;
  void mSetSpotNumber(const std::string& text) { m_spotNumber = text; }
  // The empty text when there is none.
  const std::string& mGetSpotNumber() const;
  bool mHasSpotNumber() const { return m_spotNumber.has_value(); }
  void mSetSpotMrPI(float mr, float pI) {
    m_spotMr = mr;
    m_spotpI = pI;
  }
  float mGetSpotMr() const { return m_spotMr; }
  float mGetSpotPI() const { return m_spotpI; }
  int32_t mGetSerial() const { return m_requestSerial; }
  void mSetSerial(int32_t serial) { m_requestSerial = serial; }
  // The plate's number, type and fill order, and the well in it.
  void mAssignPlate(const CMicroTiterPlate& plate, int well);
  bool mIsMoving() const { return m_drag_in_progress; }

  // ---- display ----
  struct LabelAnchors {
    CRealPoint shownCentre;
    CRealPoint labelAnchor;
    CRealDistance offset;
  };
  // The shown centre (the moved centre when given), the first label line's
  // anchor and the move offset.
  LabelAnchors mLabelAnchors(const std::optional<CRealPoint>& movedCentre) const;
  // The label lines in their order, each only when its flag is set.
  std::vector<std::string> mLabelLines(bool showSerial, bool showWell, bool showPosition, bool showSpot,
                                       bool showMrPI, const std::optional<CRealPoint>& movedCentre) const;
  void mDraw(vgc* g, bool showSerial, bool showWell, bool showPosition, bool showSpot, bool showMrPI,
             const std::optional<CRealPoint>& movedCentre) const;
  void mDrawMoving(vgc* g, const CRealDistance& offset) const;
  // Moves the request with the pointer from the start point (stage units):
  // refused with a beep, nothing changed, while a cut is not planned; a
  // cancelled drag leaves the request where it was. Whether it moved.
  bool mDrag(Gvrwin* window, vgc* g, const CRealPoint& start);
  // Marks in an overlay tree that stay with the image: a circle at the point
  // of a point request, or at every cut of a box request, and the well as a
  // white text at the label anchor when there is a plate.
  void mAddOverlays(CCompositeOverlay* parent, vgc* g, const std::optional<CRealPoint>& movedCentre) const;
  // Whether the tree already shows the request.
  bool mHasOverlaysIn(CCompositeOverlay* root, vgc* g, const std::optional<CRealPoint>& movedCentre) const;

 private:
  void mTakeFromOwner(CExcisionRequestOwner* owner);
  void mAddLine(const CRealPoint& centre, bool vertical, int count);
  void mAddLattice(const CRealRect& box, int maxCuts, double aspect, int rowsFit, int colsFit);

  CExcisionRequestOwner* m_owner = nullptr;
  bool m_point_defined = false;
  CRealPoint m_point;
  bool m_rect_defined = false;
  CRealRect m_rect;
  int32_t m_plateType = 0;
  int32_t m_wellSort = 1;
  uint16_t m_plate_number = 0;
  uint16_t m_well_number = 0;
  float m_tipRadiusMM = 0;
  std::vector<CExcision> m_excisions;
  CRealPoint m_drag_start;
  bool m_drag_in_progress = false;
  int32_t m_requestSerial = 0;
  std::optional<std::string> m_spotNumber;
  float m_spotMr = 0;
  float m_spotpI = 0;
};
