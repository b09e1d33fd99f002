// Volume overlays: a group of one shape (rectangle, free-hand, contour or
// round outline), whose mask gives the pixels measured, and optionally the
// text overlay that shows the volume's label. Each volume is registered
// with its image's volume report manager, which types, labels and measures
// it; the statistics are cached here until the shape or the image changes.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "overlays/modal_panels.h"
#include "overlays/overlay.h"
#include "overlays/volumes/volume_report_manager.h"

class CTextOverlay;
struct OverVolumeData;

// The colour of a label made for a volume (0x00BBGGRR).
constexpr uint32_t kVolumeLabelColour = 0xCE0000;
// The window rectangle a new label is made at, before it is placed.
constexpr int32_t kVolumeLabelStartSize = 10;
// What a volume's statistics say before they are measured, and of a
// concentration that is not known.
constexpr double kVolumeNoConcentration = -1.0;

class CVolumeOverlay : public CCompositeOverlay {
 public:
  // Empty under the parent, whose tree's container must have a manager
  // (else CTLException); the label is stored when given. The manager
  // relabels.
  CVolumeOverlay(CCompositeOverlay* parent, vgc* g, const char* label);
  // From a volume record: type, statistics (measured again when asked),
  // user-label flag and label; the manager is the root's when there is one.
  // Shape and label are added as children after.
  CVolumeOverlay(CCompositeOverlay* parent, const OverVolumeData& data);
  // Copies keep label, type, concentration and the user-label flag; their
  // statistics are measured again.
  CVolumeOverlay(const CVolumeOverlay& source, CCompositeOverlay* parent);
  // Leaves the manager's lists.
  ~CVolumeOverlay() override;

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mUpdateForView(vgc* g) override;
  // The shape's selection; the volume itself is never selected.
  bool mIsSelected() const override;
  CMask* mGetMask() override;
  void mDescribe(OverlaySave& record) const override;
  // Places the label after the visit when it was asked for during it.
  void mForEachModify(CForEachOverlay& visitor) override;
  void mShowProperties(Gvrwin* window, vgc* g) override;
  void mDrawInRect(vgc* g, const CImageRect& rect) override;
  // The shape; the label only while the manager shows labels.
  void mDrawShape(vgc* g) override;
  OverlayKind mKind() const override { return OverlayKind::Volume; }
  const CLasso* mGetOutline() const override;
  std::string mGetLabel() const override { return m_label; }

  void mOnChildSelected(COverlay* child) override;
  void mOnChildAdded(COverlay* child) override;
  void mOnChildRemoved(COverlay* child) override;
  void mOnChildrenChanged(COverlay* cause) override;
  // Shown: the label is made when missing and placed.
  void mShowLabel(bool show, vgc* g) override;

  // Makes the label when missing and opens its properties; false without
  // window, vgc or label. An edited label becomes the user's own.
  virtual bool mEditLabel(Gvrwin* window, vgc* g);
  // Opens the properties of the image's auto-label template; changed, the
  // template's style goes to every automatic label. Always false.
  bool mEditAutoLabelTemplate(Gvrwin* window, vgc* g);
  // The label overlay's description; false, the record untouched, without
  // a label overlay.
  bool mDescribeLabel(OverlaySave& record) const;
  // The label overlay's text and style from a record (a user label takes
  // its text as well), and the window exposed.
  void mSetLabelFromRecord(const OverlaySave& record, Gvrwin* window);
  // The auto-label template's text and style from a record, the volumes
  // relabelled and the window exposed.
  void mSetTemplateFromRecord(const OverlaySave& record, Gvrwin* window);

  // ---- shape and label ----
  COverlay* mShape() const { return m_shape; }
  CTextOverlay* mLabelOverlay() const { return m_labelOverlay; }
  CVolumeReportManager* mManager() const { return m_manager; }
  // Once its children are there (a copy's, or those read with it): with
  // two, the text overlay is the label (the first child tried first) and
  // the other the shape; with one, it is the shape. Then the registration,
  // and the label placed when asked.
  void mAdoptChildren(bool place);
  // A volume made while its image had no manager registers with the one
  // made later (once it has a shape); nothing when it has one.
  void mAttachManager(CVolumeReportManager* manager);
  bool mHasUserLabel() const { return m_userLabel; }
  void mSetUserLabel(bool user) { m_userLabel = user; }
  // Turns false once the volume is destroyed.
  std::weak_ptr<const bool> mWatch() const { return m_alive; }
  // The automatic label (a user label stays as it is).
  void mSetAutoLabel(const std::string& text, uint32_t colour);
  // The label in the template's one run style with its orientation,
  // alignment and background; false for a user label, without a template
  // or a label, or for a template of other than one run.
  bool mApplyLabelTemplate(const CTextOverlay* label_template);
  // Makes the label text overlay when asked and missing, and places it.
  void mEnsureLabel(bool create, vgc* g);
  // The label's centre on the shape's, the smaller of the two in front.
  void mPlaceLabel();

  // ---- type and statistics ----
  int32_t mGetType() const { return m_type; }
  void mSetType(int32_t type);
  // Invalidate: out of date (and the manager's results); otherwise
  // measured when out of date.
  void mComputeStatistics(bool invalidate);
  bool mStatisticsValid() const { return m_statisticsValid; }
  bool mIsOutside() const { return m_outside; }
  void mSetOutside(bool outside) { m_outside = outside; }

  double mGetRawSum();
  uint32_t mGetPixelCount();
  double mGetMinimum();
  double mGetMaximum();
  double mGetStandardDeviation();
  double mGetBackgroundSum();
  uint32_t mGetBackgroundPixelCount();
  double mGetBackgroundMean();
  // Asks the manager to recompute first for an Unknown.
  double mGetConcentration();
  // Pixel area in mm² times the raw sum.
  double mGetVolume();
  // Pixel area times (raw sum - background per pixel x pixel count), the
  // background the volume's own (Local) or the manager's (Global).
  double mGetAdjustedVolume();
  double mGetArea();
  double mGetMeanValue();
  double mGetDensity();
  double mGetMeanBackground();

  void mSetRawSum(double value);
  void mSetBackgroundSum(double value);
  void mSetPixelCount(uint32_t value);
  void mSetBackgroundPixelCount(uint32_t value);
  void mSetMinimum(double value);
  void mSetMaximum(double value);
  void mSetStandardDeviation(double value);
  void mSetConcentration(double value);

  bool mBackgroundRingMode() const;
  int32_t mBackgroundRingWidth() const;

 private:
  CVolumeOverlay(const CVolumeOverlay& source, CCompositeOverlay* parent, const crd_system* from,
                 const crd_system* to);
  void mEnsureStatistics();
  // The manager, asked of the image once more when there was none.
  CVolumeReportManager* mLinkManager();
  void mRemember(COverlay* child);
  template <class T>
  void mStore(T& field, T value);
  // Half-areas of boxes compared when placing.
  static int64_t mArea(const COverlay* overlay);

  COverlay* m_shape = nullptr;
  CTextOverlay* m_labelOverlay = nullptr;
  std::string m_label;
  bool m_placing = false;
  int32_t m_type = VOLUME_TYPE_UNKNOWN;
  CVolumeReportManager* m_manager = nullptr;
  double m_rawSum = 0;
  double m_backgroundSum = 0;
  uint32_t m_pixelCount = 0;
  uint32_t m_backgroundPixelCount = 0;
  double m_minimum = 0;
  double m_maximum = 0;
  double m_standardDeviation = 0;
  double m_concentration = kVolumeNoConcentration;
  bool m_outside = false;
  bool m_userLabel = false;
  bool m_statisticsValid = false;
  bool m_placementPending = false;
  // Copies take their shape and label once every child is there.
  bool m_copying = false;
  bool m_registered = false;
  // Cleared by the destructor: a visit asks it whether the volume is still
  // there before placing the label.
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Moves the shape into a new volume under the group (which must not be
// null, else CTLException): the volume is selected and drawn and the image
// told. A volume whose placement was cancelled goes again (with the
// shape), and null is answered.
CVolumeOverlay* createVolumeOverlay(CCompositeOverlay* group, vgc* g, COverlay* shape);

// Registers the volumes of the tree that have no manager with this one, in
// one batch.
void volume_attach_tree(CCompositeOverlay* root, CVolumeReportManager* manager);

// The warning that a volume lies outside its image, unless the user asked
// for it no more.
void volume_warn_outside(const std::string& label);
