/*
 * Keeps a measured shape and its text label together as one group and caches the figures measured
 * under the shape's mask. Arriving children are sorted into shape and label; a change re-centres
 * the label, and one that comes from the shape also drops the cached figures and the manager's
 * results. The getters measure again on demand through the manager's quantifier. The manager may
 * be missing at first, so it is tested before use, and registration with it waits for a shape and
 * is undone by the destructor.
 */
#include "overlays/volume_overlay.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/exceptions.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_record.h"
#include "overlays/text_overlay.h"
#include "overlays/text_overlay_settings.h"
#include "overlays/volumes/volume_property_dialog.h"
#include "overlays/volumes/volume_quantifier.h"
#include "window/graphics/vgc.h"
#include "window/windows/event_routing.h"
#include "window/windows/gvrwin.h"

namespace {

constexpr const char* kOutsideTitle = "Warning";
constexpr const char* kOutsideFormat =
    "The volume object %s is partly or entirely outside the image.\n"
    "All values related to that object in the volume report will be set to 0.";

// Climbs from the overlay to its root, then the container, then the manager, and gives null when a
// link is missing. Asking can have an effect: mLinkManager relies on it to get the image's manager
// made.
CVolumeReportManager* manager_of(const COverlay* overlay) {
  CRootOverlay* root = COverlayGetRoot(overlay);
  OverlayContainer* container = root ? root->mGetContainer() : nullptr;
  return container ? container->mGetManager() : nullptr;
}

void notify_changed(const COverlay* overlay) {
  CRootOverlay* root = COverlayGetRoot(overlay);
  if (OverlayContainer* container = root ? root->mGetContainer() : nullptr) container->mNotifyChanged();
}

// Adding half the extent to the lower edge avoids summing two large coordinates. The division
// drops the fraction: edges 10 and 15 give 10 + 5 / 2 = 12.
CImagePoint box_centre(const CImageRect& b) {
  return CImagePoint(b.m_left + (b.m_right - b.m_left) / 2, b.m_bottom + (b.m_top - b.m_bottom) / 2);
}

}  // namespace

void volume_warn_outside(const std::string& label) {
  // The first call only measures the text, the second writes it. The size passed there is one more
  // than the string's length because snprintf also writes a terminating zero, for which a
  // std::string has room. A failed measurement gives an empty message.
  const int n = std::snprintf(nullptr, 0, kOutsideFormat, label.c_str());
  std::string message(size_t(n > 0 ? n : 0), '\0');
  std::snprintf(message.data(), message.size() + 1, kOutsideFormat, label.c_str());
  CVolumeOutsideDialog dialog(kOutsideTitle, message.c_str());
  dialog.mRun();
}

// ---------------------------------------------------------------------------
// Construction

CVolumeOverlay::CVolumeOverlay(CCompositeOverlay* parent, vgc*, const char* label) : CCompositeOverlay(parent) {
  m_manager = manager_of(this);
  // A volume made this way must have a manager at once, whereas one made from a record may start
  // without and get it later through mAttachManager.
  if (!m_manager) throw CTLException("CVolumeOverlay: the image has no volume report manager");
  if (label) m_label = label;
  m_manager->mRelabel();
}

// The recorded figures are only carried along: m_statisticsValid stays false, so the first getter
// that needs them measures again once a manager can be reached. Until then mDescribe writes them
// out as they were read.
CVolumeOverlay::CVolumeOverlay(CCompositeOverlay* parent, const OverVolumeData& data)
    : CCompositeOverlay(parent),
      m_label(data.string),
      m_type(int32_t(data.type)),
      m_rawSum(data.sumTotal),
      m_backgroundSum(data.sumBorders),
      m_pixelCount(data.numPixels),
      m_backgroundPixelCount(data.numPixelsBorders),
      m_minimum(data.minPixelValue),
      m_maximum(data.maxPixelValue),
      m_standardDeviation(data.stdDeviation),
      m_concentration(data.concentration),
      m_userLabel(data.hasUserLabel != 0) {
  m_manager = manager_of(this);
}

CVolumeOverlay::CVolumeOverlay(const CVolumeOverlay& source, CCompositeOverlay* parent)
    : CVolumeOverlay(source, parent, nullptr, nullptr) {}

// Does the work for both kinds of copy: a clone passes null coordinate systems, a copy to another
// image passes both. The manager is not taken from the source, because the new parent may belong
// to a different image; mAdoptChildren looks it up.
CVolumeOverlay::CVolumeOverlay(const CVolumeOverlay& source, CCompositeOverlay* parent, const crd_system* from,
                               const crd_system* to)
    : CCompositeOverlay(source, parent),
      m_label(source.m_label),
      m_type(source.m_type),
      m_concentration(source.m_concentration),
      m_userLabel(source.m_userLabel) {
  // While this is set mOnChildAdded ignores arrivals. Otherwise the first child copied would
  // already register the volume, before its partner is there and the roles are settled.
  m_copying = true;
  source.mCopyChildrenInto(this, from, to);
  m_copying = false;
  mSetAutoFit(true);
  // Only a copy between coordinate systems has its label centred again; a clone keeps the label
  // where it was copied.
  mAdoptChildren(from != nullptr);
}

CVolumeOverlay::~CVolumeOverlay() {
  *m_alive = false;
  // The manager holds plain pointers to its volumes, so a registered one has to be taken out
  // before it is gone.
  if (m_manager && m_registered) m_manager->mRemoveVolume(this);
}

void CVolumeOverlay::mAdoptChildren(bool place) {
  // Children made under the volume were added before their kind was known.
  const int n = mDirectChildCount();
  // With two children that are both text, the first becomes the label. With neither text, the cast
  // gives null and the first becomes the shape. A count other than one or two leaves both roles as
  // they are.
  if (n == 2) {
    COverlay* first = mChildAt(0);
    COverlay* second = mChildAt(1);
    const bool first_text = first && overlay_kind_is_text(first->mKind());
    m_labelOverlay = dynamic_cast<CTextOverlay*>(first_text ? first : second);
    m_shape = first_text ? second : first;
  } else if (n == 1) {
    m_shape = mChildAt(0);
    m_labelOverlay = nullptr;
  }
  if (m_labelOverlay) m_labelOverlay->mSetSelectionProxy(m_shape);
  if (!m_manager) m_manager = manager_of(this);
  // Registration needs a shape, and m_registered keeps it to once, whichever of mAdoptChildren,
  // mAttachManager and mOnChildAdded gets there first.
  if (m_manager && m_shape && !m_registered) {
    m_manager->mAddVolume(this);
    m_registered = true;
  }
  if (place) mPlaceLabel();
}

COverlay* CVolumeOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system& source,
                                       const crd_system& target) const {
  return new CVolumeOverlay(*this, parent, &source, &target);
}

COverlay* CVolumeOverlay::mClone(CCompositeOverlay* parent) const { return new CVolumeOverlay(*this, parent); }

// ---------------------------------------------------------------------------
// The group

void CVolumeOverlay::mUpdateForView(vgc* g) {
  if (m_shape) m_shape->mUpdateForView(g);
  if (m_labelOverlay) m_labelOverlay->mUpdateForView(g);
}

bool CVolumeOverlay::mIsSelected() const { return m_shape && m_shape->mIsSelected(); }

CMask* CVolumeOverlay::mGetMask() { return m_shape ? m_shape->mGetMask() : nullptr; }

const CLasso* CVolumeOverlay::mGetOutline() const { return m_shape ? m_shape->mGetOutline() : nullptr; }

// Writes the cached figures as they stand, without measuring, since this method is const. The
// label's description is nested inside the volume's data, and the record owns both in the end.
void CVolumeOverlay::mDescribe(OverlaySave& record) const {
  CCompositeOverlay::mDescribe(record);
  // Set after the base class has described itself, so that the volume type is the one that stays.
  record.eType = OVERLAY_TYPE_VOLUME;
  auto data = std::make_unique<OverVolumeData>();
  data->sumTotal = m_rawSum;
  data->sumBorders = m_backgroundSum;
  data->numPixels = m_pixelCount;
  data->numPixelsBorders = m_backgroundPixelCount;
  data->minPixelValue = m_minimum;
  data->maxPixelValue = m_maximum;
  data->stdDeviation = m_standardDeviation;
  data->concentration = m_concentration;
  data->type = uint32_t(m_type);
  data->hasUserLabel = m_userLabel ? 1 : 0;
  data->string = m_label;
  if (m_labelOverlay) {
    data->overlaySave = std::make_unique<OverlaySave>();
    m_labelOverlay->mDescribe(*data->overlaySave);
  }
  record.volumeData = std::move(data);
}

void CVolumeOverlay::mAttachManager(CVolumeReportManager* manager) {
  if (m_manager || !manager) return;
  m_manager = manager;
  // Without a shape only the pointer is kept, and mOnChildAdded or mAdoptChildren registers the
  // volume later.
  if (m_shape && !m_registered) {
    m_manager->mAddVolume(this);
    m_registered = true;
  }
}

// The result of manager_of is dropped because m_manager is filled in by mAttachManager along the
// way. It stays null for a tree without a container, so callers must test what they get.
CVolumeReportManager* CVolumeOverlay::mLinkManager() {
  // Making the image's manager attaches every volume of the tree.
  if (!m_manager) manager_of(this);
  return m_manager;
}

void CVolumeOverlay::mForEachModify(CForEachOverlay& visitor) {
  // This copy keeps the flag itself in existence if the visitor destroys the volume, so it can
  // still be read after the visit.
  const std::shared_ptr<bool> alive = m_alive;
  CCompositeOverlay::mForEachModify(visitor);
  // The flag must be tested first, as the other two conditions read the object. In a nested visit
  // the placement stays pending for the outermost one.
  if (!*alive || mIsVisiting() || !m_placementPending) return;
  m_placementPending = false;
  mPlaceLabel();
}

void CVolumeOverlay::mShowProperties(Gvrwin* window, vgc* g) {
  const int32_t type = m_type;
  // The volume may be gone when the dialog returns, so the watch is asked before m_type is read
  // again. The inner block makes sure the dialog is destroyed before that.
  const std::weak_ptr<const bool> watch = mWatch();
  {
    CVolumePropertyDialog dialog(this, window, g);
    dialog.mRunModal(0);
  }
  if (!watch.expired() && type != m_type && window) skel_expose_all(window);
}

void CVolumeOverlay::mDrawInRect(vgc* g, const CImageRect& rect) { COverlay::mDrawInRect(g, rect); }

void CVolumeOverlay::mDrawShape(vgc* g) {
  // Without a manager the label is not drawn.
  const bool labels = m_manager && m_manager->mShowLabels();
  // Index 0 is the front, so the loop runs downwards to draw the back child first and the front
  // one over it.
  for (int i = mDirectChildCount(); i-- > 0;) {
    COverlay* child = mChildAt(i);
    if (!child || (child == m_labelOverlay && !labels)) continue;
    child->COverlay::mDraw(g);
  }
}

void CVolumeOverlay::mOnChildSelected(COverlay* child) {
  // Only the shape speaks for the volume here; a selected label is not reported upwards.
  if (child == m_shape && mGetParent()) mGetParent()->mOnChildSelected(this);
}

// Copes with children in either order. The first is taken as the shape whatever it is; if it was
// text, the next arrival corrects that. A text followed by a rectangle thus ends as label and
// shape.
void CVolumeOverlay::mOnChildAdded(COverlay* child) {
  if (m_copying || !child) return;
  if (!m_shape) {
    m_shape = child;
    if (m_manager && !m_registered) {
      m_manager->mAddVolume(this);
      m_registered = true;
    }
  } else if (overlay_kind_is_text(m_shape->mKind())) {
    m_labelOverlay = dynamic_cast<CTextOverlay*>(m_shape);
    m_shape = child;
  } else if (!m_labelOverlay) {
    // The cast gives null for a text overlay that is still being constructed, which is why
    // mEnsureLabel sets the label itself afterwards.
    m_labelOverlay = dynamic_cast<CTextOverlay*>(child);
  }
  if (m_labelOverlay) {
    m_labelOverlay->mSetSelectionProxy(m_shape);
    // The overlay's text is taken only when there is no label yet, so a label from a record or the
    // constructor wins.
    if (m_label.empty()) m_label = m_labelOverlay->mGetText();
  }
  mOnChildrenChanged(child);
}

void CVolumeOverlay::mOnChildRemoved(COverlay* child) {
  if (child == m_labelOverlay) {
    m_labelOverlay = nullptr;
  } else if (child == m_shape) {
    m_shape = nullptr;
    // Takes back the shape pointer handed to the label, as the shape is leaving.
    if (m_labelOverlay) m_labelOverlay->mSetSelectionProxy(nullptr);
    // A volume has no purpose without its shape. This call stands last so that no member is
    // touched after it.
    mDeleteOrMark();
  }
}

void CVolumeOverlay::mOnChildrenChanged(COverlay* cause) {
  if (!m_shape) return;
  // Moving or reordering the label can lead back here with m_placing set. Such a call does not
  // come from an edit of the shape, so a labelled volume keeps its statistics.
  const bool from_placement = m_placing;
  mPlaceLabel();
  if ((cause == m_shape && !from_placement) || !m_labelOverlay) {
    m_statisticsValid = false;
    if (m_manager) m_manager->mInvalidate(false);
  }
  notify_changed(this);
}

void CVolumeOverlay::mShowLabel(bool show, vgc* g) {
  // Hiding needs no work here, because mDrawShape decides at each drawing whether the label
  // appears.
  if (show) mEnsureLabel(true, g);
}

// ---------------------------------------------------------------------------
// The label

int64_t CVolumeOverlay::mArea(const COverlay* overlay) {
  const CImageRect& b = overlay->mGetBounds();
  // Both edges belong to the box, hence the + 1: 0 to 9 by 0 to 4 is 10 x 5 = 50. Widening comes
  // before the subtraction so that large boxes do not overflow.
  return (int64_t(b.m_right) - b.m_left + 1) * (int64_t(b.m_top) - b.m_bottom + 1);
}

void CVolumeOverlay::mPlaceLabel() {
  if (!m_labelOverlay || !m_shape) return;
  // Reordering children during a visit would change the list being walked, so the request is noted
  // and mForEachModify carries it out afterwards.
  if (mIsVisiting()) {
    m_placementPending = true;
    return;
  }
  if (m_placing) return;
  m_placing = true;
  // Clears the flag on every way out, exceptions included; left set, it would block all later
  // placements.
  struct Done {
    bool& placing;
    ~Done() { placing = false; }
  } done{m_placing};
  const CImagePoint want = box_centre(m_shape->mGetBounds());
  const CImageRect& b = m_labelOverlay->mGetBounds();
  const CImagePoint now = box_centre(b);
  const int32_t dx = want.m_x - now.m_x, dy = want.m_y - now.m_y;
  // The label is shifted without changing its size: for a shape centred at 50 and a label from 10
  // to 30, dx is 50 - 20 = 30 and the label moves to 40 to 60. A label already in place is not
  // touched, so no needless change is raised.
  if (dx || dy) m_labelOverlay->mSetBounds(CImageRect(b.m_top + dy, b.m_left + dx, b.m_right + dx, b.m_bottom + dy));
  COverlay* first = mChildAt(0);
  COverlay* second = mChildAt(1);
  // Testing the rear child is enough: if it is the smaller it moves to the front, where the larger
  // one cannot cover it. Equal areas keep their order.
  if (first && second && mArea(second) < mArea(first)) mReorderChild(second, nullptr);
}

void CVolumeOverlay::mEnsureLabel(bool create, vgc* g) {
  if (create && !m_labelOverlay) {
    const uint32_t colour = kVolumeLabelColour;
    constexpr int32_t s = kVolumeLabelStartSize;
    // Its kind is not known while it is being made: it is taken as the
    // label here.
    CTextOverlayPC* label = g ? createTextOverlayAtWindowRect(this, CWindowRect(s, 0, s, 0), g, m_label.c_str(), colour)
                              : createTextOverlay(this, CImageRect(s, 0, s, 0), nullptr, m_label.c_str(), colour);
    // The label is accepted only if it still hangs under this volume once it has been made.
    if (label && label->mGetParent() == this) {
      m_labelOverlay = label;
      label->mSetSelectionProxy(m_shape);
    }
  }
  mPlaceLabel();
}

bool CVolumeOverlay::mEditLabel(Gvrwin* window, vgc* g) {
  if (!window || !g) return false;
  mEnsureLabel(true, g);
  if (!m_labelOverlay) return false;
  m_labelOverlay->mSetDefaultsKind(TEXT_DEFAULTS_VOLUME_USER_LABEL);
  m_labelOverlay->mEditProperties(window, g);
  // The pointer is tested again because the label can be removed while its properties are open,
  // and mOnChildRemoved then sets it to null.
  if (!m_labelOverlay || !m_labelOverlay->mChangedByProperties()) return false;
  // From here on mSetAutoLabel and mApplyLabelTemplate leave this label alone.
  m_userLabel = true;
  mSetModified(true);
  m_label = m_labelOverlay->mGetText();
  return true;
}

bool CVolumeOverlay::mEditAutoLabelTemplate(Gvrwin* window, vgc* g) {
  CCompositeOverlay* root = COverlayGetRoot(this);
  CAutoRenameTemplatePC* label_template = m_manager ? m_manager->mFindLabelTemplate(root) : nullptr;
  if (!label_template) return false;
  label_template->mSetDefaultsKind(TEXT_DEFAULTS_VOLUME_AUTO_LABEL);
  label_template->mEditProperties(window, g);
  if (!label_template->mChangedByProperties()) return false;
  // The template belongs to the image and not to this volume, so a change goes through the
  // manager. The manager is not null here, since the template was found through it.
  m_manager->mRelabel();
  if (window) skel_expose_all(window);
  return false;
}

bool CVolumeOverlay::mDescribeLabel(OverlaySave& record) const {
  if (!m_labelOverlay) return false;
  m_labelOverlay->mDescribe(record);
  return true;
}

void CVolumeOverlay::mSetLabelFromRecord(const OverlaySave& record, Gvrwin* window) {
  if (!m_labelOverlay) return;
  m_labelOverlay->mSetFromRecord(record, window ? window->gc : nullptr);
  // For an automatic label m_label is left as it was; only a user label takes its text from the
  // record.
  if (m_userLabel) m_label = m_labelOverlay->mGetText();
  mSetModified(true);
  if (window) skel_expose_all(window);
}

void CVolumeOverlay::mSetTemplateFromRecord(const OverlaySave& record, Gvrwin* window) {
  CAutoRenameTemplatePC* label_template = m_manager ? m_manager->mFindLabelTemplate(COverlayGetRoot(this)) : nullptr;
  if (!label_template) return;
  label_template->mSetFromRecord(record, window ? window->gc : nullptr);
  m_manager->mRelabel();
  if (window) skel_expose_all(window);
}

void CVolumeOverlay::mSetAutoLabel(const std::string& text, uint32_t colour) {
  if (m_userLabel) return;
  if (m_labelOverlay) {
    OverTextRun run;
    run.string = text;
    run.color = colour;
    run.fontSize = kTextPlainPoints;
    m_labelOverlay->mSetText(run);
  }
  // Stored even when there is no label overlay, so that mEnsureLabel can later create one with the
  // right text.
  m_label = text;
}

bool CVolumeOverlay::mApplyLabelTemplate(const CTextOverlay* label_template) {
  if (m_userLabel || !label_template || label_template->mGetRunCount() != 1 || !m_labelOverlay) return false;
  OverTextRun run;
  label_template->mGetRun(0, run);
  // The template's own words are replaced before the run is applied, so only its style reaches the
  // label.
  run.string = m_label;
  m_labelOverlay->mSetText(run);
  m_labelOverlay->mSetOrientationCode(label_template->mGetOrientationCode());
  m_labelOverlay->mSetAlignmentCode(label_template->mGetAlignmentCode());
  m_labelOverlay->mSetBackgroundFields(label_template->mIsTransparent(), label_template->mGetBackgroundColor());
  return true;
}

// ---------------------------------------------------------------------------
// Type and statistics

void CVolumeOverlay::mSetType(int32_t type) {
  if (type == m_type) return;
  m_type = type;
  mSetModified(true);
  // A background volume has no concentration, so an earlier one is wiped.
  if (type == VOLUME_TYPE_BACKGROUND) mSetConcentration(kVolumeNoConcentration);
  if (m_manager && m_registered) {
    m_manager->mChangeVolumeType(this);
    // Inside a batch the relabelling is skipped, which spares a pass over the labels for each
    // volume retyped.
    if (!m_manager->mInBatch()) m_manager->mRelabel();
  }
}

void CVolumeOverlay::mComputeStatistics(bool invalidate) {
  if (invalidate) {
    m_statisticsValid = false;
    // Uses m_manager directly and not mLinkManager, so that invalidating does not cause a manager
    // to be made.
    if (m_manager) m_manager->mInvalidate(false);
    return;
  }
  // When no manager can be reached the figures stay marked as out of date, and the next getter
  // tries again.
  if (m_statisticsValid || !mLinkManager()) return;
  if (CMask* mask = m_shape ? m_shape->mGetMask() : nullptr) m_manager->mQuantifier()->mMeasure(this, *mask);
  // Only a Standard keeps its concentration through a measurement. An Unknown falls back to -1 and
  // gets its value when mGetConcentration has the manager recompute.
  if (m_type != VOLUME_TYPE_STANDARD) mSetConcentration(kVolumeNoConcentration);
  if (m_outside) volume_warn_outside(m_label);
  m_statisticsValid = true;
}

void CVolumeOverlay::mEnsureStatistics() {
  if (!m_statisticsValid) mComputeStatistics(false);
}

// The comma operator finishes the measuring before the member is read; the getters below work the
// same way.
double CVolumeOverlay::mGetRawSum() { return mEnsureStatistics(), m_rawSum; }
uint32_t CVolumeOverlay::mGetPixelCount() { return mEnsureStatistics(), m_pixelCount; }
double CVolumeOverlay::mGetMinimum() { return mEnsureStatistics(), m_minimum; }
double CVolumeOverlay::mGetMaximum() { return mEnsureStatistics(), m_maximum; }
double CVolumeOverlay::mGetStandardDeviation() { return mEnsureStatistics(), m_standardDeviation; }
double CVolumeOverlay::mGetBackgroundSum() { return mEnsureStatistics(), m_backgroundSum; }
uint32_t CVolumeOverlay::mGetBackgroundPixelCount() { return mEnsureStatistics(), m_backgroundPixelCount; }

double CVolumeOverlay::mGetBackgroundMean() {
  mEnsureStatistics();
  // With no background pixels the mean is 0, so nothing is subtracted in mGetAdjustedVolume.
  return m_backgroundPixelCount ? m_backgroundSum / double(m_backgroundPixelCount) : 0.0;
}

double CVolumeOverlay::mGetConcentration() {
  if (m_type == VOLUME_TYPE_UNKNOWN && mLinkManager()) m_manager->mRecompute();
  return m_concentration;
}

double CVolumeOverlay::mGetArea() {
  if (!mLinkManager()) return 0;
  // For pixels of 0.1 by 0.1 mm and a count of 250 this gives 2.5 mm².
  return double(m_manager->mMmPerPixelX()) * double(m_manager->mMmPerPixelY()) * double(mGetPixelCount());
}

double CVolumeOverlay::mGetVolume() {
  if (!mLinkManager()) return 0;
  return double(m_manager->mMmPerPixelX()) * double(m_manager->mMmPerPixelY()) * mGetRawSum();
}

double CVolumeOverlay::mGetMeanBackground() {
  // The global value needs a manager; without one the volume's own background is used.
  if (m_manager && m_manager->mBackgroundMethod() == VOLUME_BACKGROUND_GLOBAL) return m_manager->mGetGlobalBackground();
  return mGetBackgroundMean();
}

double CVolumeOverlay::mGetAdjustedVolume() {
  if (!mLinkManager()) return 0;
  const double a = double(m_manager->mMmPerPixelX()) * double(m_manager->mMmPerPixelY());
  // Must come before m_pixelCount is read below, since this call brings the count up to date. With
  // a = 0.01, a raw sum of 5000, a background of 10 and 200 pixels the result is 0.01 x (5000 -
  // 2000) = 30.
  const double raw = mGetRawSum();
  return a * (raw - mGetMeanBackground() * double(m_pixelCount));
}

double CVolumeOverlay::mGetMeanValue() {
  const uint32_t n = mGetPixelCount();
  return n ? m_rawSum / double(n) : 0.0;
}

double CVolumeOverlay::mGetDensity() {
  // Getting the area also refreshes m_rawSum. The area is 0 without a manager or pixels, and the
  // density is then 0 instead of a division by zero.
  const double area = mGetArea();
  return area > 0 ? m_rawSum / area : 0.0;
}

template <class T>
void CVolumeOverlay::mStore(T& field, T value) {
  // An equal value returns early, so measuring again with the same outcome does not mark the
  // volume as modified. A NaN compares as neither smaller nor larger and is not stored.
  if (!(field < value) && !(value < field)) return;
  field = value;
  mSetModified(true);
}

void CVolumeOverlay::mSetRawSum(double value) { mStore(m_rawSum, value); }
void CVolumeOverlay::mSetBackgroundSum(double value) { mStore(m_backgroundSum, value); }
void CVolumeOverlay::mSetPixelCount(uint32_t value) { mStore(m_pixelCount, value); }
void CVolumeOverlay::mSetBackgroundPixelCount(uint32_t value) { mStore(m_backgroundPixelCount, value); }
void CVolumeOverlay::mSetMinimum(double value) { mStore(m_minimum, value); }
void CVolumeOverlay::mSetMaximum(double value) { mStore(m_maximum, value); }
void CVolumeOverlay::mSetStandardDeviation(double value) { mStore(m_standardDeviation, value); }
void CVolumeOverlay::mSetConcentration(double value) { mStore(m_concentration, value); }

bool CVolumeOverlay::mBackgroundRingMode() const { return m_manager ? m_manager->mRingMode() : true; }

int32_t CVolumeOverlay::mBackgroundRingWidth() const { return m_manager ? m_manager->mRingWidth() : 1; }

// ---------------------------------------------------------------------------

void volume_attach_tree(CCompositeOverlay* root, CVolumeReportManager* manager) {
  if (!root || !manager) return;
  // In the order a read registers them: depth first, each group's children
  // from the back to the front.
  std::vector<CVolumeOverlay*> volumes;
  // An explicit stack replaces recursion. The whole tree is walked before the first volume is
  // attached, so registering cannot disturb the walk.
  std::vector<CCompositeOverlay*> groups{root};
  while (!groups.empty()) {
    CCompositeOverlay* group = groups.back();
    groups.pop_back();
    auto* volume = dynamic_cast<CVolumeOverlay*>(group);
    if (volume && !volume->mManager()) volumes.push_back(volume);
    for (int i = 0; i < group->mDirectChildCount(); ++i)
      if (auto* child = dynamic_cast<CCompositeOverlay*>(group->mChildAt(i))) groups.push_back(child);
  }
  if (volumes.empty()) return;
  // A batch already open belongs to the caller, and only one begun here is ended here.
  const bool batch = manager->mInBatch();
  manager->mSetBatch(true);
  for (CVolumeOverlay* volume : volumes) volume->mAttachManager(manager);
  if (!batch) manager->mEndBatch();
}

CVolumeOverlay* createVolumeOverlay(CCompositeOverlay* group, vgc* g, COverlay* shape) {
  if (!group) throw CTLException("createVolumeOverlay: no group");
  if (!shape) return nullptr;
  // Throws when the image has no manager; the shape has not been moved by then and keeps its old
  // parent.
  auto* volume = new CVolumeOverlay(group, g, nullptr);
  shape->mSetParent(volume);
  notify_changed(volume);
  if (volume->mIsCancelled()) {
    // The shape goes with the volume, so a caller that gets null after passing a shape must not
    // use that shape again.
    delete volume;
    return nullptr;
  }
  shape->mSelect(g);
  volume->mDraw(g);
  notify_changed(volume);
  CVolumeReportManager* manager = volume->mManager();
  // Refreshes the report only when the manager has a viewer.
  if (manager && manager->mViewer()) manager->mRefresh();
  return volume;
}
