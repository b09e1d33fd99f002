/*
 * Keeps one image's volumes in lists by type and derives labels, background, totals and
 * concentrations from them. Changes to volumes, methods or the image set m_outOfDate, and
 * mRecompute clears it, running from a refresh or when a getter needs a fresh result. It measures
 * the volumes, averages the background, fits the curve through the Standards and reads the
 * Unknowns off it, in that order because each step uses the one before. mRefresh and mRecompute
 * call each other, and a program-wide flag stops the loop. The rest ties the report viewer's life
 * to a claim on the image item.
 */
#include "overlays/volumes/volume_report_manager.h"

#include <algorithm>
#include <iterator>
#include <list>
#include <string>

#include "foundation/exceptions.h"
#include "overlays/overlay.h"
#include "overlays/overlay_data_item.h"
#include "overlays/overlay_visitors.h"
#include "overlays/report_viewer.h"
#include "overlays/text_overlay.h"
#include "overlays/volume_overlay.h"
#include "overlays/volumes/volume_quantifier.h"
#include "overlays/volumes/volume_report_options.h"
#include "platform/window.h"
#include "reports/report_settings.h"
#include "shell/item_list.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// Indexed by the volume type value, so the order must match the VOLUME_TYPE_ constants 0, 1 and 2.
constexpr const char* kVolumeTypeNames[] = {"Unknown", "Standard", "Background"};
constexpr const char* kStandardLabel = "Std";
constexpr const char* kUnknownLabel = "U";
constexpr const char* kBackgroundLabel = "B";

// One refresh at a time, program-wide: a viewer's redraw must not start
// another.
struct VolumeReportState {
  bool refreshing = false;
};
VolumeReportState g_volume_reports;

// Takes out the first match only. The result tells mChangeVolumeType whether it still has to
// search the other list.
template <class Container>
bool remove_first(Container& c, CVolumeOverlay* volume) {
  const auto at = std::find(c.begin(), c.end(), volume);
  if (at == c.end()) return false;
  c.erase(at);
  return true;
}

}  // namespace

const char* volume_type_name(int32_t type) {
  return type >= 0 && type < int32_t(std::size(kVolumeTypeNames)) ? kVolumeTypeNames[type] : kVolumeTypeNames[0];
}

void volume_reports_reset_state() { g_volume_reports = VolumeReportState{}; }

// The quantifier must exist before the last three steps: the columns need its unit name,
// mTakeScale its resolution, and a saved local background method runs a refresh from inside this
// constructor.
CVolumeReportManager::CVolumeReportManager(Wsitem* item) : m_item(item) {
  if (!item) throw CTLException("CVolumeReportManager: no image item");
  m_quantifier = std::make_unique<CVolumeQuantifier>(item);
  m_drawAccess = std::make_unique<ImageAccess>(item);
  m_columns = volume_report_columns(m_quantifier->mShortUnitName());
  mTakeScale();
  mLoadBackgroundDefault();
}

CVolumeReportManager::~CVolumeReportManager() {
  m_beingDestroyed = true;
  if (m_viewer) {
    // The viewer never outlives the manager it draws; the claim goes here,
    // not in the viewer's close.
    m_itemClaim = false;
    ReportViewer* viewer = m_viewer;
    // Cleared before the delete, so that a close callback arriving during it finds no viewer and
    // does not release the claim a second time.
    m_viewer = nullptr;
    rpv_delete(viewer);
    m_item->mReleaseClaim(&CVolumeReportManager::mItemChanged, this);
  }
}

// Turns pixels per millimetre into millimetres per pixel: 10 pixels per mm gives 0.1. An axis
// without a positive resolution gets 0 instead of a division by zero.
void CVolumeReportManager::mTakeScale() {
  const float x = m_quantifier->mPixelsPerMmX(), y = m_quantifier->mPixelsPerMmY();
  m_mmPerPixelX = x > 0 ? 1.0f / x : 0.0f;
  m_mmPerPixelY = y > 0 ? 1.0f / y : 0.0f;
}

// The built-in option bits go in first, so a failed load can fall back on them: 4631 is 0x1217,
// which has the global bit set and the local bit clear, hence the global method.
void CVolumeReportManager::mLoadBackgroundDefault() {
  ReportSettingsEntry defaults;
  defaults.name = kVolumeReportDefaultsName;
  defaults.data[kVolumeReportDefaultsOptions] = kVolumeReportDefaultOptionBits;
  try {
    loadReportDefaults(&defaults);
  } catch (const CTLException&) {
    // Unreadable defaults leave the built-in method.
  }
  const int32_t bits = defaults.data[kVolumeReportDefaultsOptions];
  int32_t method = m_backgroundMethod;
  // A clear global bit means local, even when the local bit is clear too. With both bits set the
  // current method stays.
  if (!(bits & kVolumeReportGlobalBit)) method = VOLUME_BACKGROUND_LOCAL;
  else if (!(bits & kVolumeReportLocalBit)) method = VOLUME_BACKGROUND_GLOBAL;
  mSetBackgroundMethod(method);
}

// ---------------------------------------------------------------------------
// The collections

void CVolumeReportManager::mAddVolume(CVolumeOverlay* volume) {
  if (!volume) return;
  switch (volume->mGetType()) {
    case VOLUME_TYPE_STANDARD: m_standards.push_back(volume); break;
    case VOLUME_TYPE_BACKGROUND: m_backgrounds.push_back(volume); break;
    default: m_unknowns.push_back(volume); break;
  }
  // Until the next relabelling, which lists every volume in report order.
  if (std::find(m_all.begin(), m_all.end(), volume) == m_all.end()) m_all.push_back(volume);
  m_outOfDate = true;
  if (!m_batch) mRelabel();
}

// The volume's current type picks the list to search, so the type must still be the one it was
// filed under. Once the manager is marked as being destroyed, the lists are left as they are.
void CVolumeReportManager::mRemoveVolume(CVolumeOverlay* volume) {
  if (m_beingDestroyed || !volume) return;
  m_all.remove(volume);
  switch (volume->mGetType()) {
    case VOLUME_TYPE_STANDARD: remove_first(m_standards, volume); break;
    case VOLUME_TYPE_BACKGROUND: remove_first(m_backgrounds, volume); break;
    default: remove_first(m_unknowns, volume); break;
  }
  // Runs after the volume has left its type list, because relabelling rebuilds m_all from those
  // lists and would bring it back.
  if (!m_batch) mRelabel();
  m_outOfDate = true;
}

// The volume already carries its new type, so the old list is found by trying the other two in
// turn. Labels and the order of m_all stay as they were until mRelabel runs.
void CVolumeReportManager::mChangeVolumeType(CVolumeOverlay* volume) {
  if (!volume) return;
  switch (volume->mGetType()) {
    case VOLUME_TYPE_UNKNOWN:
      if (!remove_first(m_standards, volume)) remove_first(m_backgrounds, volume);
      m_unknowns.push_back(volume);
      break;
    case VOLUME_TYPE_STANDARD:
      if (!remove_first(m_unknowns, volume)) remove_first(m_backgrounds, volume);
      m_standards.push_back(volume);
      break;
    case VOLUME_TYPE_BACKGROUND:
      if (!remove_first(m_unknowns, volume)) remove_first(m_standards, volume);
      m_backgrounds.push_back(volume);
      break;
    default: break;
  }
  m_outOfDate = true;
}

// Rebuilds m_all as Standards, Unknowns, then Backgrounds, numbering each type from 1: two
// Standards, one Unknown and one Background become Std1, Std2, U1, B1. Removing Std1 therefore
// renames Std2 to Std1.
void CVolumeReportManager::mRelabel() {
  m_all.clear();
  const auto name = [this](CVolumeOverlay* volume, const char* prefix, int number) {
    const std::string label = prefix + std::to_string(number);
    const std::string old = volume->mGetLabel();
    // Only a real change of an automatic label is audited, not a first label or one the user
    // typed. The old text has to be read before mSetAutoLabel.
    if (!old.empty() && !volume->mHasUserLabel() && old != label)
      overlay_audit_services().mAuditVolumeRelabel(m_item, volume, old, label);
    volume->mSetAutoLabel(label, kVolumeLabelColour);
    m_all.push_back(volume);
  };
  int n = 0;
  for (CVolumeOverlay* v : m_standards) name(v, kStandardLabel, ++n);
  n = 0;
  for (CVolumeOverlay* v : m_unknowns) name(v, kUnknownLabel, ++n);
  n = 0;
  for (CVolumeOverlay* v : m_backgrounds) name(v, kBackgroundLabel, ++n);
  if (CAutoRenameTemplatePC* t = mFindLabelTemplate(nullptr))
    for (CVolumeOverlay* v : m_all) v->mApplyLabelTemplate(t);
}

void CVolumeReportManager::mEndBatch() {
  m_batch = false;
  mRelabel();
}

// ---------------------------------------------------------------------------
// Results

void CVolumeReportManager::mInvalidate(bool all) {
  if (all)
    for (CVolumeOverlay* v : m_all) v->mComputeStatistics(true);
  m_outOfDate = true;
}

void CVolumeReportManager::mRecompute() {
  if (!m_outOfDate) return;
  m_quantifier->mSetBatch(true);
  // Ends the quantifier's batch even when a measurement throws. On the normal path the batch is
  // ended explicitly, before any result is read.
  struct EndBatch {
    CVolumeQuantifier* q;
    ~EndBatch() { q->mSetBatch(false); }
  } end{m_quantifier.get()};
  // A volume measured may warn; the list is copied so that nothing the
  // warning does can invalidate the walk.
  const std::list<CVolumeOverlay*> volumes = m_all;
  for (CVolumeOverlay* v : volumes) v->mComputeStatistics(false);
  m_quantifier->mSetBatch(false);

  double raw = 0;
  double count = 0;
  for (CVolumeOverlay* v : m_backgrounds) {
    raw += v->mGetRawSum();
    count += double(v->mGetPixelCount());
  }
  // A mean weighted by pixels, not a mean of means: raw sums 1000 over 10 pixels and 600 over 30
  // give 1600 / 40 = 40, not 60. Without background pixels it is 0.
  m_globalBackground = count > 0 ? raw / count : 0.0;
  // Cleared as soon as the background is known, so that a call to mGetGlobalBackground during the
  // steps below returns the new value and does not start another recompute.
  m_outOfDate = false;

  m_curve.mClearPoints();
  m_totalStandards = 0;
  for (CVolumeOverlay* v : m_standards) {
    const double adjusted = v->mGetAdjustedVolume();
    m_curve.mAddPoint(adjusted, v->mGetConcentration());
    m_totalStandards += adjusted;
  }
  // The interpolation is built from the curve, so the points and the regression kind must both be
  // set by now.
  m_curve.m_kind = m_regressionType;
  m_interpolation.reset();
  m_interpolation = std::make_unique<CInterpolate>(m_curve);
  m_totalUnknowns = 0;
  for (CVolumeOverlay* v : m_unknowns) {
    const double adjusted = v->mGetAdjustedVolume();
    m_totalUnknowns += adjusted;
    double y = 0;
    // An Unknown the curve cannot evaluate is marked as having no concentration, but its adjusted
    // volume still counts in the total.
    v->mSetConcentration(m_interpolation->mEvaluate(adjusted, y) ? y : kVolumeNoConcentration);
  }
  // Redraws an open viewer when the recompute was started by a getter. Called from within
  // mRefresh, it returns at once because the guard is up.
  mRefresh();
}

// The guard is shared by all managers, so a refresh of one image during another's returns 0 and
// does nothing. That manager's m_outOfDate stays set, and its next getter or refresh catches up.
int CVolumeReportManager::mRefresh() {
  if (g_volume_reports.refreshing) return 0;
  g_volume_reports.refreshing = true;
  struct Done {
    ~Done() { g_volume_reports.refreshing = false; }
  } done;
  m_quantifier->mUpdateImage();
  // Taken again after the image update, since the resolution may have changed with it.
  mTakeScale();
  if (m_outOfDate) {
    // The guard stays up: the recompute's own refresh is this one.
    mRecompute();
  }
  return m_viewer ? rpv_refresh(m_viewer, this, false) : 0;
}

// Without refresh_now the new curve waits for the next refresh or for a getter that finds the
// results out of date.
void CVolumeReportManager::mSetRegressionType(int32_t type, bool refresh_now) {
  m_regressionType = type;
  m_outOfDate = true;
  if (refresh_now) mRefresh();
}

void CVolumeReportManager::mSetBackgroundMethod(int32_t method) {
  if (method == m_backgroundMethod) return;
  m_backgroundMethod = method;
  m_outOfDate = true;
  mRefresh();
}

double CVolumeReportManager::mGetGlobalBackground() {
  if (m_outOfDate) mRecompute();
  return m_globalBackground;
}

double CVolumeReportManager::mMaxAdjustedVolume() {
  if (m_outOfDate) mRecompute();
  // Starting from 0 means an empty list, or one with only negative adjusted volumes, gives 0.
  double largest = 0;
  for (CVolumeOverlay* v : m_all) largest = std::max(largest, v->mGetAdjustedVolume());
  return largest;
}

// ---------------------------------------------------------------------------
// Label templates

CAutoRenameTemplatePC* CVolumeReportManager::mFindLabelTemplate(CCompositeOverlay* root) const {
  if (!root) {
    Gvrwin* window = ws_item_window(m_item);
    root = window ? overlay_window_root(window) : nullptr;
  }
  if (!root) return nullptr;
  // Looks at direct children only, and the first template found wins.
  for (int i = 0; i < root->mDirectChildCount(); ++i) {
    COverlay* child = root->mChildAt(i);
    if (child && child->mKind() == OverlayKind::AutoRenameTemplate) return static_cast<CAutoRenameTemplatePC*>(child);
  }
  return nullptr;
}

void CVolumeReportManager::mUpdateLabelTexts(CCompositeOverlay* root) {
  CAutoRenameTemplatePC* t = mFindLabelTemplate(root);
  // A null template is passed on as well, unlike in mRelabel, which skips the step when there is
  // none.
  for (CVolumeOverlay* v : m_all) v->mApplyLabelTemplate(t);
}

// ---------------------------------------------------------------------------
// The report's viewer

namespace {

constexpr int kViewerWidth = 700;
constexpr int kViewerMinWidth = 600;
constexpr const char* kViewerPrintName = "volume report printing";
constexpr const char* kViewerTitle = " Volume Report";

CVolumeReportManager* viewer_client(void* data) { return static_cast<CVolumeReportManager*>(data); }

// These adapters turn the viewer's plain callbacks into calls on the manager passed as client
// data. Null data gives no pages, a failed export (-1) or no action.
int viewer_paginate(Gvrwin*, vgc* g, void* data) { return data ? viewer_client(data)->mPaginate(g) : 0; }
void viewer_draw(Gvrwin*, vgc* g, void* data, int page) {
  if (data) viewer_client(data)->mDrawPage(g, page);
}
int viewer_close(void* data) {
  if (data) viewer_client(data)->mViewerClosed();
  return 0;
}
int viewer_export(void* data) { return data ? viewer_client(data)->mExport() : -1; }
int viewer_reformat(void* data, const PlacementDesc* placement) {
  return data ? volume_report_reformat(viewer_client(data), placement) : 0;
}

// The claim's name in the item's list.
constexpr const char* kViewerClaimName = "volume report viewer";

}  // namespace

void CVolumeReportManager::mFillViewerDesc(ReportViewerDesc* desc) {
  *desc = ReportViewerDesc{};
  desc->client_data = this;
  desc->paginate = viewer_paginate;
  desc->draw_page = viewer_draw;
  desc->close = viewer_close;
  desc->export_report = viewer_export;
  desc->reformat = viewer_reformat;
  desc->print_name = kViewerPrintName;
  desc->title = kViewerTitle;
  desc->width = kViewerWidth;
  desc->window_kind = kReportViewerPalette;
  desc->min_width = kViewerMinWidth;
  desc->min_height = plat::screenSize().height / 2;
}

bool CVolumeReportManager::mOpenViewer() {
  if (m_viewer) return true;
  // The claim comes before the viewer, so an open viewer always hears of changes to its item. If
  // the claim is refused no viewer opens, and if the viewer fails the claim is given back.
  if (!m_item->mAddClaim(&CVolumeReportManager::mItemChanged, this, WS_CLAIM_WATCH, kViewerClaimName)) return false;
  m_itemClaim = true;
  ReportViewerDesc desc;
  mFillViewerDesc(&desc);
  m_viewer = rpv_show_report(desc);
  if (!m_viewer) m_item->mReleaseClaim(&CVolumeReportManager::mItemChanged, this);
  return m_viewer != nullptr;
}

void CVolumeReportManager::mViewerClosed() {
  // Both conditions matter: the destructor and mItemChanged clear them before deleting the viewer,
  // because there the claim is let go elsewhere.
  if (m_itemClaim && m_viewer) m_item->mReleaseClaim(&CVolumeReportManager::mItemChanged, this);
  m_viewer = nullptr;
}

void CVolumeReportManager::mItemChanged(int event, Wsitem* item, void* owner) {
  auto* manager = static_cast<CVolumeReportManager*>(owner);
  if (!manager || item != manager->m_item) return;
  if (event == WS_EVENT_DESTROYED) {
    // The item's own list lets the claim go.
    manager->m_itemClaim = false;
    if (ReportViewer* viewer = manager->m_viewer) {
      manager->m_viewer = nullptr;
      rpv_delete(viewer);
    }
  } else if (event == WS_EVENT_CHANGED || event == WS_EVENT_WRITTEN) {
    // Must be set before the refresh, which recomputes only when the results are marked out of
    // date.
    manager->m_outOfDate = true;
    manager->mRefresh();
  }
}
