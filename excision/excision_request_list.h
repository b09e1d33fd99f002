// The cut requests a user places by hand on a cutter image, with the plates
// that receive the cuts of their runs: it plans, draws, finds, removes and
// moves the requests, marks cut ones to be cut again, hands out plates and
// wells before a run and answers the counts the manual excision panel shows.
//
// Positions are stage units (kExcisionUnitsPerMM a millimetre, y upwards).
// Where the list measures a distance itself it uses its tip radius, or the
// cutters' default when that is not above 0.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "excision/excision_request.h"
#include "foundation/coordinates.h"

class CAmbrovaPlate;
class CCompositeOverlay;
class CExcisionToolOptions;
class CMicroTiterPlate;
class CSpotCutter;
class Gvrwin;
struct vgc;

// The one label line a drawing shows.
enum : int32_t {
  EXCISION_LABEL_SERIAL = 0,
  EXCISION_LABEL_WELL = 1,
  EXCISION_LABEL_POSITION = 2,
  EXCISION_LABEL_SPOT = 3,
  EXCISION_LABEL_MR_PI = 4,
};

// Messages of the removals.
inline constexpr const char* kExcisionTooFarText = "The cursor is too far from a cut request.";
inline constexpr const char* kExcisionAlreadyCutText = "This request has already been cut.";
inline constexpr const char* kExcisionSomeCutText = "Some requests have been cut already.\nThey have not been removed.";
// Questions of a right-click.
inline constexpr const char* kExcisionRemoveQuestion = "Remove this request?";
inline constexpr const char* kExcisionRecutQuestion = "Re-cut this request?";

class CExcisionRequestList : public CExcisionRequestOwner {
 public:
  // A null cutter throws CTLException "HA". The options are applied.
  CExcisionRequestList(CSpotCutter* cutter, const CExcisionToolOptions& options);
  ~CExcisionRequestList() override;
  CExcisionRequestList(const CExcisionRequestList&) = delete;
  CExcisionRequestList& operator=(const CExcisionRequestList&) = delete;

  // ---- options ----
  // Multiple cuts, their maximum, material, selected plate type, loading
  // order and tip; nothing is planned again.
  void mApplyOptions(const CExcisionToolOptions& options);
  // The flag, and the maximum when above 0; every request without a touched
  // cut is planned again.
  void mSetMultipleCuts(bool multiple, int maxCuts);
  // Every request without a touched cut takes the tip; its cuts stay put.
  void mSetTipRadius(float radiusMM);
  bool mGetMultipleCuts() const { return m_multipleCuts; }
  int mGetMaxCuts() const { return m_maxCuts; }
  int mGetMaterial() const { return m_material; }
  // The tip the list's own distances use: its tip, or the cutters' default.
  float mEffectiveTipRadiusMM() const;

  // CExcisionRequestOwner
  float mGetTipRadiusMM() const override { return m_tipRadiusMM; }
  int32_t mGetPlateType() const override { return m_plateType; }
  int32_t mGetFillOrder() const override { return m_loadingOrder; }
  int32_t mNextSerial() override { return ++m_serial; }

  // ---- adding ----
  // A new request with the next serial and the list's tip, planned. A box
  // narrower than the cut diameter both ways becomes a point at its centre.
  CExcisionRequest& mAddPointRequest(const CRealPoint& point);
  CExcisionRequest& mAddBoxRequest(const CRealRect& box);

  // ---- queries ----
  const std::vector<std::unique_ptr<CExcisionRequest>>& mRequests() const { return m_requests; }
  int mCountRequests() const { return int(m_requests.size()); }
  int mCountCuts() const;
  int mMaxCutsPerRequest() const;
  int mCountRequestsWithStatus(int32_t status) const;
  // Point inside, or box wholly inside; edges included.
  int mCountRequestsInBox(const CRealRect& box) const;
  bool mHasCutRequests() const;
  bool mAllUncut() const;
  bool mHasUncutCuts() const;
  // Some request's centre closer than the cut diameter of the list's tip.
  bool mIsNearRequest(const CRealPoint& point) const;
  bool mHitTest(const CRealPoint& point, int32_t status) const;

  // ---- plates ----
  const std::vector<std::unique_ptr<CMicroTiterPlate>>& mPlates() const { return m_plates; }
  // Appends a copy of the plate (the run's plate dialog adds them).
  CMicroTiterPlate& mAddPlate(const CMicroTiterPlate& plate);
  // The plate count when no plate has the number.
  int mPlateIndex(int plateNumber) const;
  CMicroTiterPlate* mGetPlate(int plateNumber) const;
  std::string mGetPlateName(int plateNumber) const;
  std::string mGetPlateBarcode(int plateNumber) const;
  // "C05", or "n.a." for plate 0 or a plate not in the list.
  std::string mGetWellName(int plateNumber, int well) const;
  void mFreeWell(int plateNumber, int well);
  // Asks the cutter to have the plate loaded; a plate not in the list
  // throws CTLException "HA".
  void mPromptPlateLoad(int plateNumber, Gvrwin* placement);
  // Requests not cut give their wells back and lose their plates.
  void mReleaseUncutWells();
  void mRemoveUnusedPlates();
  // Every request without a plate takes the first free well of the plates
  // in that order, the place in the order carried from one request to the
  // next; running out throws CTLException "HA" and the requests served keep
  // their wells.
  void mAssignWells(const std::vector<int>& plateOrder);
  // The run's plate table: given the list's plates as entries (their wells
  // holding requests labelled with the requests' positions), the plate type,
  // fill order and the wells the run needs, it answers the plates as the
  // user left them, or throws CTLCanceledException.
  using PlateChooser = std::function<std::vector<CAmbrovaPlate>(std::vector<CAmbrovaPlate> entries, int32_t plateType,
                                                                int32_t fillOrder, int wellsNeeded)>;
  // Plate type 0 throws CTLException "HA"; with nothing to cut the table is
  // not shown. The plates answered replace the list's of their numbers or
  // are added, and the requests without a plate take wells of those in use
  // with a free well, in the table's order.
  void mAssignPlates(const PlateChooser& choose);
  // By plate, then well, the order kept among equals.
  void mSortByWell();
  // "2,C05": the request in that plate and well, or null for a text without
  // a comma, a row or column off the list's plate type, or no such request.
  CExcisionRequest* mFindByWellText(const std::string& text) const;

  // ---- editing with the pointer ----
  // The request whose centre is nearest and closer than the cut diameter of
  // the list's tip (the first on a tie) goes, unless it is cut; the alert
  // says why nothing went when messages are asked for.
  void mRemoveNearest(const CRealPoint& point, Gvrwin* placement, bool messages);
  // The requests inside the box that are not cut go.
  void mRemoveInBox(const CRealRect& box, Gvrwin* placement, bool messages);
  // Asks to remove the untouched request under the point, or to cut again
  // the wholly cut one; whether the click was used.
  bool mOnRightClick(Gvrwin* window, const CRealPoint& point);
  // Drags each untouched request under the point in turn (a beep when there
  // is none); whether one moved.
  bool mDragRequestsAt(Gvrwin* window, vgc* g, const CRealPoint& point);
  // Requests not cut continue in list order after the highest cut serial.
  void mRenumber();
  void mDraw(vgc* g, int32_t labelKind) const;
  // Every request's marks in the image's overlay tree, to be saved with it.
  void mAddOverlays(CCompositeOverlay* root, vgc* g) const;

 private:
  CExcisionRequest& mAppend(std::unique_ptr<CExcisionRequest> request);
  void mRemove(std::size_t index);

  CSpotCutter* m_cutter;  // not owned
  bool m_multipleCuts = false;
  int m_maxCuts = 3;
  int m_material = 0;
  float m_tipRadiusMM = 0;
  int32_t m_plateType = 0;
  int32_t m_loadingOrder = 1;
  std::vector<std::unique_ptr<CExcisionRequest>> m_requests;
  std::vector<std::unique_ptr<CMicroTiterPlate>> m_plates;
  int32_t m_serial = 0;
};
