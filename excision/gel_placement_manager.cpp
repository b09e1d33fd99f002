/*
 * Takes the gels of a cut list through loading and alignment on the cutter stage. mPlaceAndAlign
 * picks a batch, has one stage image loaded, gives the gels their parts of it and starts the first
 * alignment; the alignment panel reports back through mOnAlignmentFinished. The stored alignments
 * then serve to map gel positions, draw cuts in a window and work out the hydration area. The
 * dialogs are reached through a replaceable table of steps, and a shared list of living managers
 * lets a command find the latest one. A cancelled dialog surfaces as CTLCanceledException.
 */
#include "excision/gel_placement_manager.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "excision/spot_cutter.h"
#include "foundation/coordinates.h"
#include "foundation/exceptions.h"
#include "window/panels/panel_lifecycle.h"
#include "panels/alert_panel.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

constexpr int kQuestionButtonMultiple = 0;
constexpr int kQuestionButtonSingle = 1;
constexpr int kProgressButtonOk = 0;
constexpr float kMmPerCm = 10;

// Ending the alert with neither button counts as Cancel, which mAskMultipleGels turns into an
// exception.
PlaceSeveralAnswer ask_several_alert(const char* message, const char* detail) {
  CAlertPanel alert(message, ALERT_ICON_QUERY, nullptr);
  alert.mSetDetail(detail);
  alert.mAddButton("Multiple", ALERT_ICON_NONE, kQuestionButtonMultiple, true);
  alert.mAddButton("Single", ALERT_ICON_NONE, kQuestionButtonSingle, false);
  const int answer = alert.mRun();
  if (answer == kQuestionButtonMultiple) return PlaceSeveralAnswer::Multiple;
  if (answer == kQuestionButtonSingle) return PlaceSeveralAnswer::Single;
  return PlaceSeveralAnswer::Cancel;
}

// False when the alert ends other than by OK; mAlignNextGel then throws.
bool confirm_next_alert(const char* message, const char* detail) {
  CAlertPanel alert(message, ALERT_ICON_INFO, nullptr);
  alert.mSetDetail(detail);
  alert.mAddButton("OK", ALERT_ICON_DONE, kProgressButtonOk, true);
  return alert.mRun() == kProgressButtonOk;
}

bool load_with_panel(CSpotCutter& cutter, const std::vector<GelLoadingGel>& gels, GelLoadingResult& result) {
  CGelLoadingPanel panel(&cutter, gels);
  if (panel.mRun(nullptr) != kGelLoadingProceed) return false;
  // The boxes are read before the image is taken, because mPlacementBox is empty without an image.
  // They keep the order of gels, so box i belongs to gel i.
  for (int i = 0; i < int(gels.size()); ++i) {
    const CImageRect r = panel.mPlacementBox(i);
    result.boxes.push_back(AlignPixelBox{r.m_left, r.m_right, r.m_top, r.m_bottom});
  }
  result.stage = panel.mTakeStageImage();
  return true;
}

GelPlacementSteps default_steps() { return {&ask_several_alert, &load_with_panel, &confirm_next_alert, nullptr}; }

struct Module {
  GelPlacementSteps steps = default_steps();
  // Not owned: the constructor enters a manager and the destructor takes it out.
  std::vector<CGelPlacementManager*> managers;  // the living ones, the latest last
};

Module& module() {
  static Module m;
  return m;
}

// The gel's image (its scan when it has one) and its physical size (mm).
CRealSize gel_size_mm(Wsitem* gel) {
  Wsitem* scan = gel->mFindRelated(WS_KIND_SCAN, 0, 0);
  const ImageAccess access(scan ? scan : gel);
  const CRealSize cm = access.mImageSizeCm();
  return CRealSize(cm.m_width * kMmPerCm, cm.m_height * kMmPerCm);
}

}  // namespace

GelPlacementSteps& gel_placement_steps() { return module().steps; }
void gel_placement_reset_steps() { module().steps = default_steps(); }

// The second of three gels, named Gel A, gives "Begin alignment of 'Gel A' (2 of 3)"; a longer
// name is cut to kPlacementProgressNameChars.
std::string gel_placement_progress_text(const std::string& name, int number, int count) {
  return "Begin alignment of '" + name.substr(0, kPlacementProgressNameChars) + "' (" + std::to_string(number) +
         " of " + std::to_string(count) + ")";
}

// When the newest manager is destroyed, the one created before it becomes the active one again.
CGelPlacementManager* gel_placement_active_manager() {
  return module().managers.empty() ? nullptr : module().managers.back();
}

int gel_placement_position_data_area(CommandRecord* record) {
  CGelPlacementManager* manager = gel_placement_active_manager();
  return manager ? manager->mMoveDataBox(record) : 0;
}

void CGelPlacementManager::ItemDeleter::operator()(Wsitem* item) const { ws_delete_item(item); }

CGelPlacementManager::CGelPlacementManager(CSpotCutter* cutter, CExcisionToolOptions* options, Wsitem* experiment)
    : m_cutter(cutter), m_options(options), m_experiment(experiment) {
  // Checked before the manager is listed: a constructor that throws runs no destructor to take the
  // pointer out again.
  if (!m_cutter || !m_options || !m_experiment) throw CTLException();
  module().managers.push_back(this);
}

// The order matters: the window's draw handler holds this manager's pointer, so it is removed
// early, and the panels were given raw pointers to placements, so they are destroyed before them.
CGelPlacementManager::~CGelPlacementManager() {
  auto& managers = module().managers;
  managers.erase(std::remove(managers.begin(), managers.end(), this), managers.end());
  mForgetShownWindow();
  m_s.open = nullptr;
  m_s.panels.clear();
  m_s.placements.clear();
  mDropStageImage();
}

void CGelPlacementManager::mDropStageImage() {
  // The access was made from the item, so it is released first.
  m_s.stageAccess.reset();
  m_s.stageImage.reset();
}

// Adding a gel a second time keeps its first requests. Placements are held by pointer, so the
// addresses given to panels stay valid when more gels are added.
void CGelPlacementManager::mAddGel(Wsitem* gel, const std::vector<CExcisionRequest>& requests) {
  if (!gel || mFindPlacement(gel)) return;
  m_s.placements.push_back(std::make_unique<CGelPlacement>(gel, requests));
}

CGelPlacement* CGelPlacementManager::mFindPlacement(Wsitem* gel) const {
  for (const auto& p : m_s.placements)
    if (p->mGel() == gel) return p.get();
  return nullptr;
}

bool CGelPlacementManager::mIsAligned(Wsitem* gel) const {
  const CGelPlacement* p = mFindPlacement(gel);
  return p && p->mAlignment() && sPlacedOrAligned(*p);
}

// Counts the gels that have an alignment; one that only lies on the stage is not counted.
int CGelPlacementManager::mCountPlacedGels() const {
  return int(std::count_if(m_s.placements.begin(), m_s.placements.end(),
                           [](const auto& p) { return p->mAlignment() && sPlacedOrAligned(*p); }));
}

// Goes by the state alone, which mSetAlignment moves on to aligned.
bool CGelPlacementManager::mHasGelAwaitingAlignment() const {
  return std::any_of(m_s.placements.begin(), m_s.placements.end(),
                     [](const auto& p) { return p->mState() == GEL_PLACEMENT_PLACED; });
}

void CGelPlacementManager::mAskMultipleGels() {
  if (!m_cutter->mCanPlaceSeveralGels()) {
    // There is no choice to offer, so the question counts as answered and is not raised again.
    m_s.asked = true;
    m_s.several = false;
    return;
  }
  std::vector<GelLoadingGel> gels;
  for (const auto& p : m_s.placements) {
    GelLoadingGel g;
    g.size_mm = gel_size_mm(p->mGel());
    gels.push_back(g);
  }
  // Gels too large to share the stage, or only one: one at a time, and the
  // question stays open for the next placement.
  if (!gel_loading_fits_several(gels, m_cutter->mGetCuttingAreaSize())) {
    m_s.several = false;
    return;
  }
  switch (gel_placement_steps().ask_several(kPlaceSeveralMessage, kPlaceSeveralDetail)) {
    case PlaceSeveralAnswer::Multiple: m_s.several = true; break;
    case PlaceSeveralAnswer::Single: m_s.several = false; break;
    // m_s.asked is still false here, so the next placement asks again.
    case PlaceSeveralAnswer::Cancel: throw CTLCanceledException();
  }
  m_s.asked = true;
}

// One call handles one batch. If five gels may share the stage, gels 0 to 3 go first and gel 4
// goes with the next call. Any state but registered counts as placed, so a gel already cut is not
// offered again.
void CGelPlacementManager::mPlaceAndAlign(FinishCallback callback, void* user) {
  m_s.finish = std::move(callback);
  m_s.user = user;
  if (!m_s.asked) mAskMultipleGels();
  m_s.batch.clear();
  std::vector<bool> placed;
  for (const auto& p : m_s.placements) placed.push_back(p->mState() != GEL_PLACEMENT_REGISTERED);
  std::vector<GelLoadingGel> gels;
  for (const int i : gel_loading_next_batch(placed, m_s.several)) {
    CGelPlacement& p = *m_s.placements[std::size_t(i)];
    m_s.batch.push_back(p.mGel());
    GelLoadingGel g;
    g.name = p.mGel()->mName();
    g.image = p.mGel();
    // The place in the batch is also the quadrant: the first gel goes upper left, the fourth lower
    // right.
    g.quadrant = int(gels.size());
    g.size_mm = gel_size_mm(p.mGel());
    gels.push_back(g);
  }
  // This happens even when no gel is left to place, so such a call still gives up the old stage
  // image.
  mDropStageImage();
  if (gels.empty()) return;
  GelLoadingResult loaded;
  if (!gel_placement_steps().load(*m_cutter, gels, loaded)) {
    // A failed step may still have returned an image; no owner has taken it yet, so it is deleted
    // here.
    if (loaded.stage) ws_delete_item(loaded.stage);
    m_s.asked = false;
    throw CTLCanceledException();
  }
  m_s.stageImage.reset(loaded.stage);
  // The manager deletes the stage image: a window giving it up must not.
  if (m_s.stageImage) m_s.stageImage->mSetFlags(WS_NO_DELETE);
  if (m_s.stageImage) m_s.stageAccess = std::make_unique<ImageAccess>(m_s.stageImage.get());
  for (std::size_t i = 0; i < m_s.batch.size(); ++i) {
    CGelPlacement* p = mFindPlacement(m_s.batch[i]);
    if (!p) continue;
    p->mSetState(GEL_PLACEMENT_PLACED);
    // The batch and the boxes share one index. A gel that already has a sub-image keeps it.
    if (!p->mSubImage() && m_s.stageAccess && i < loaded.boxes.size())
      p->mExtractImage(*m_s.stageAccess, loaded.boxes[i]);
  }
  mAlignNextGel();
}

void CGelPlacementManager::mAlignNextGel() {
  int placed = 0, waiting = 0;
  CGelPlacement* next = nullptr;
  for (const auto& p : m_s.placements) {
    if (!sPlacedOrAligned(*p)) continue;
    ++placed;
    // A gel without a sub-image counts as placed but cannot be aligned, so it is passed over.
    if (p->mAlignment() || !p->mSubImage()) continue;
    ++waiting;
    if (!next) next = p.get();
  }
  if (!next) return;
  bool several = false;
  if (m_s.placements.size() >= 2 && m_s.several) {
    // With three gels placed and one of them aligned, waiting is 2, and the next gel is number 3 -
    // 2 + 1 = 2 of 3.
    const std::string text = gel_placement_progress_text(next->mGel()->mName(), placed - waiting + 1, placed);
    if (!gel_placement_steps().confirm_next(kAlignProgressMessage, text.c_str())) throw CTLCanceledException();
    several = true;
  }
  // When this step is set it replaces the panel, and mOnAlignmentFinished is not connected to it
  // here.
  if (gel_placement_steps().align) {
    gel_placement_steps().align(*next, several);
    return;
  }
  auto panel = std::make_unique<CAlignmentPanel>(m_cutter, m_options, next, several, m_stageMap);
  // The panel is modeless, so its outcome arrives through this callback, set before the panel is
  // shown. The lambda can hold the manager's pointer because the manager owns the panel.
  panel->mSetFinishCallback(
      [this](void*, int proceed) {
        mOnAlignmentFinished(proceed != 0);
        return 0;
      },
      nullptr);
  m_s.open = panel.get();
  m_s.panels.push_back(std::move(panel));
  m_s.open->mShow(PNL_OPEN_MODELESS);
}

// The caller hears of the outcome first, while the batch still has its alignments and stage image.
// Only the open pointer is cleared; the panel object stays in m_s.panels. The next gel is not
// started from here.
void CGelPlacementManager::mOnAlignmentFinished(bool proceed) {
  m_s.open = nullptr;
  if (m_s.finish) m_s.finish(m_s.user, proceed);
  if (!proceed) {
    mResetBatch();
    return;
  }
  // With two of three gels aligned the batch is kept, so refusing the third resets all three; once
  // the counts match, a later refusal no longer touches them.
  if (int(m_s.batch.size()) == mCountPlacedGels()) m_s.batch.clear();
}

CRealPoint CGelPlacementManager::mMapToCutterImage(Wsitem* gel, const CRealPoint& position) const {
  const CGelPlacement* p = mFindPlacement(gel);
  return p ? p->mMapGelPoint(position) : CRealPoint(0, 0);
}

// Without a stage image the result stays in real coordinates instead of pixels.
CRealPoint CGelPlacementManager::mMapToCutterPixel(Wsitem* gel, const CRealPoint& position) const {
  const CRealPoint real = mMapToCutterImage(gel, position);
  return m_s.stageAccess ? m_s.stageAccess->mRealToPixelF(real) : real;
}

void CGelPlacementManager::mShowRequestOnCutter(Gvrwin* window, Wsitem* gel, const CExcisionRequest& request,
                                                int cut) {
  if (!window || !m_s.stageImage) return;
  // This must come before m_shown is filled in, because forgetting the window clears the whole
  // record.
  if (window != m_shown.window) mForgetShownWindow();
  m_shown.gel = gel;
  m_shown.request = request;
  m_shown.cut = cut;
  // A new item clears the window's handlers: the cuts' is added after it.
  if (window->mGetSlot(SLOT_CURRENT)->item != m_s.stageImage.get()) {
    window->mAssignItem(m_s.stageImage.get(), SLOT_CLAIM_WATCH, SLOT_CURRENT);
    panel_reset_image_view(window);
  }
  // Showing another request in the same window finds the handler in place; a second one would draw
  // the cuts twice.
  if (!window->mFindDrawHandler(&sDrawShown, this)) window->mAddDrawHandler(&sDrawShown, this, 0);
  m_shown.window = window;
  const CRealPoint at = mMapToCutterImage(gel, request.mGetCentre());
  CSpotCutter::sCenterView(window, window->gc, Crdloc{at.m_x, at.m_y});
}

// A negative cut selects all cuts of the request, otherwise only the one with that index. Without
// an alignment the list is empty, so no cut is drawn at a meaningless (0, 0).
std::vector<CRealPoint> CGelPlacementManager::mShownCutPositions() const {
  std::vector<CRealPoint> out;
  if (!m_shown.request || !m_s.stageImage || !mIsAligned(m_shown.gel)) return out;
  const std::vector<CExcision>& cuts = m_shown.request->mExcisions();
  for (int i = 0; i < int(cuts.size()); ++i)
    if (m_shown.cut < 0 || m_shown.cut == i)
      out.push_back(mMapToCutterImage(m_shown.gel, cuts[std::size_t(i)].m_point));
  return out;
}

int CGelPlacementManager::sDrawShown(PanelEvent* event, HandlerEntry* entry) {
  auto* manager = static_cast<CGelPlacementManager*>(entry->owner);
  if (!manager) return HANDLER_GO_ON;
  if (event->type == PE_REMOVED) {
    // The window goes: nothing is drawn into it again.
    manager->m_shown.window = nullptr;
    return HANDLER_GO_ON;
  }
  if ((event->type != PE_REDRAW && event->type != PE_EXPOSE) || !event->gc || !manager->m_shown.request)
    return HANDLER_GO_ON;
  const CExcisionRequest& request = *manager->m_shown.request;
  const std::vector<CRealPoint> at = manager->mShownCutPositions();
  const std::vector<CExcision>& cuts = request.mExcisions();
  // The positions cover only the shown cuts, so k counts them separately from i. With cut 2 there
  // is one position, and cuts[2] is drawn at at[0].
  for (std::size_t i = 0, k = 0; i < cuts.size() && k < at.size(); ++i)
    if (manager->m_shown.cut < 0 || manager->m_shown.cut == int(i)) cuts[i].mDraw(event->gc, request, at[k++]);
  return HANDLER_GO_ON;
}

// The handler is looked up first because assigning a new item to the window may already have
// cleared it.
void CGelPlacementManager::mForgetShownWindow() {
  if (m_shown.window && m_shown.window->mFindDrawHandler(&sDrawShown, this))
    m_shown.window->mRemoveDrawHandler(&sDrawShown, this);
  m_shown = Shown{};
}

CRealRect CGelPlacementManager::mHydrationArea() const {
  std::vector<CRealRect> boxes;
  for (const auto& p : m_s.placements) {
    if (!sPlacedOrAligned(*p) || !p->mAlignment()) continue;
    const CRealRect box = p->mDataBoxRect();
    CRealPoint low(box.m_left, box.m_bottom), high(box.m_right, box.m_top);
    // The data box is in real coordinates of the stage image. It goes to pixels first, and then
    // through m_imageToStage when that is set.
    if (m_s.stageAccess) {
      low = m_s.stageAccess->mRealToPixelF(low);
      high = m_s.stageAccess->mRealToPixelF(high);
    }
    if (m_imageToStage) {
      low = m_imageToStage(low);
      high = m_imageToStage(high);
    }
    // The rectangle takes top, left, right and bottom in that order.
    boxes.emplace_back(high.m_y, low.m_x, high.m_x, low.m_y);
  }
  return gel_loading_hydration_area(m_cutter->mGetCuttingArea(), boxes);
}

// A cut gel keeps its alignment and sub-image; only its state changes, which keeps it out of later
// batches.
void CGelPlacementManager::mMarkCut(const std::set<Wsitem*>& gels) {
  for (const auto& p : m_s.placements)
    if (gels.count(p->mGel())) p->mSetState(GEL_PLACEMENT_CUT);
}

// Only the current batch goes back to registered, so the next mPlaceAndAlign offers these gels
// again while gels outside it keep their states.
void CGelPlacementManager::mResetBatch() {
  for (Wsitem* gel : m_s.batch) {
    CGelPlacement* p = mFindPlacement(gel);
    if (!p) continue;
    p->mResetAlignment();
    p->mResetSubImage();
    p->mSetState(GEL_PLACEMENT_REGISTERED);
  }
  m_s.batch.clear();
  mDropStageImage();
}

// Gels already cut become registered again too. The answer about several gels is kept, and the
// batch list stays until mPlaceAndAlign clears it.
void CGelPlacementManager::mResetAll() {
  for (const auto& p : m_s.placements) {
    p->mResetAlignment();
    p->mResetSubImage();
    p->mSetState(GEL_PLACEMENT_REGISTERED);
  }
  mDropStageImage();
}

int CGelPlacementManager::mMoveDataBox(CommandRecord* record) {
  return m_s.open ? m_s.open->mMoveDataBox(record) : 0;
}
