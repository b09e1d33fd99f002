// The overlay tree: the shapes a user draws over an image (lines, rotated
// rectangles, circles, free-hand and contour outlines, text, volumes,
// matrices of wells), the groups that hold them and the root group of one
// image's tree.
//
// Geometry is in image pixels of the image that owns the tree, y upwards;
// a bounding box is a CImageRect {top, left, right, bottom}, bounds
// included. Window coordinates come from the vgc's view whenever an overlay
// is drawn or hit.
//
// A group's children run from the front (the topmost, drawn last, hit
// first; the most recently added) to the back. An overlay constructed under
// a group adds itself at the front; destroying it takes it out again.
// Everything here runs on the user-interface thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/coordinates.h"
#include "overlays/overlay_mask.h"

class CAutoRenameTemplatePC;
class CCompositeOverlay;
class CForEachOverlay;
class CLasso;
class CRootOverlay;
class Gvrwin;
class OverlayContainer;
struct crd_system;
struct OverlaySave;
struct vgc;

// Colour tags of the vgc colour table the overlays draw in.
enum : int32_t {
  OVERLAY_COLOR_NORMAL = 207,
  OVERLAY_COLOR_HOVERED = 250,
  OVERLAY_COLOR_SELECTED = 251,
};
// Window cursors: over a handle of a selected line, rectangle, circle or
// well frame; over a handle of a selected free-hand overlay; elsewhere over
// an overlay; while rotating.
enum : int {
  OVERLAY_CURSOR_HANDLE = 9,
  OVERLAY_CURSOR_FREE_HAND_HANDLE = 16,
  OVERLAY_CURSOR_OVER = 18,
  OVERLAY_CURSOR_ROTATE = 22,
};
// Window pixels: the margin round a box within which a point hits it, the
// margin a selected overlay's window box grows by (its handles), and how
// near a handle a point must be (in x and in y) and how large it is drawn.
constexpr int32_t kOverlayHitMargin = 4;
constexpr int32_t kOverlaySelectedMargin = 5;
constexpr int32_t kOverlayHandleTolerance = 4;
constexpr int32_t kOverlayHandleRadius = 4;
// A chain of selection proxies longer than this is taken as a loop.
constexpr int kOverlayProxyChainLimit = 16;

// The kinds of the class tree. Volume and matrix are groups; the free-hand
// family is the free-hand overlay and the shapes built on it.
enum class OverlayKind : int32_t {
  Composite,
  Root,
  Line,
  LineWellFrame,
  Text,
  AutoRenameTemplate,
  FreeHand,
  Contour,
  RotatedRect,
  RectWellFrame,
  Round,
  Volume,
  Matrix,
};
bool overlay_kind_is_free_hand(OverlayKind kind);
bool overlay_kind_is_line(OverlayKind kind);
bool overlay_kind_is_text(OverlayKind kind);

class COverlay {
 public:
  // Clears the hovered overlay when it is this one and takes the overlay out
  // of its group.
  virtual ~COverlay() = 0;
  COverlay(const COverlay&) = delete;
  COverlay& operator=(const COverlay&) = delete;

  // ---- virtual operations ----
  // A copy under `parent`, scaled from the source image's pixel size to the
  // target's; by default the clone.
  virtual COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const;
  virtual COverlay* mClone(CCompositeOverlay* parent) const = 0;
  // Takes over the other's shape, keeping the own centre.
  virtual void mMatchShape(const COverlay& other);
  // Interactive resize from the grab point; by default a rubber band from
  // the box, whose result (when it differs) becomes the box.
  virtual void mDragResize(Gvrwin* window, vgc* g, const CWindowPoint& grab);
  virtual void mDragRotate(Gvrwin* window, vgc* g, const CWindowPoint& grab);
  // Moves by image pixels. The shapes move their geometry and then call
  // this, which moves the box, drops the mask, refits the group and marks
  // the change.
  virtual void mTranslate(int32_t dx, int32_t dy);
  virtual void mTranslatePixels(vgc* g, const CWindowDistance& offset);
  virtual CImagePoint mGetCenter() const;
  // Prepares for drawing into the vgc (a group: every child).
  virtual void mUpdateForView(vgc* g);
  // Selects (its proxy instead, when it has one); with a vgc, an overlay
  // that was not selected is drawn at once.
  virtual void mSelect(vgc* g);
  // The overlay deselected (the proxy, when there is one); no redraw.
  virtual COverlay* mDeselect();
  virtual bool mIsSelected() const;
  // A change of the mark passes up to the group.
  virtual void mSetModified(bool modified);
  virtual bool mHitHandle(vgc* g, const CWindowPoint& point);
  virtual CMask* mGetMask();
  virtual int mGetChildCount() const;
  virtual COverlay* mGetChild(int index) const;
  // This when the image point lies in the box (a group: the topmost child
  // that says so).
  virtual COverlay* mHitBox(vgc* g, const CImagePoint& point);
  // This when mHitsPoint (a group: the topmost child hit).
  virtual COverlay* mHitTest(vgc* g, const CWindowPoint& point);
  // Colour and box; the kinds add their type code and geometry.
  virtual void mDescribe(OverlaySave& record) const;
  virtual void mForEach(CForEachOverlay& visitor);
  // The visit may delete the overlay.
  virtual void mForEachModify(CForEachOverlay& visitor);
  virtual void mOnBoundsChanged(const CImageRect& now, const CImageRect& before);
  // Forwards to the proxy, or to the group, when that has its properties on.
  virtual void mShowProperties(Gvrwin* window, vgc* g);
  virtual int mDrawHandles(vgc* g);
  virtual void mDrawInRect(vgc* g, const CImageRect& rect);
  // The shape in the vgc's current colour.
  virtual void mDrawShape(vgc* g);
  // Refines the rectangle test of rubber-band selection.
  virtual bool mIntersects(vgc* g, const CWindowRect& rect);
  virtual bool mContainsPoint(vgc* g, const CWindowPoint& point);
  // Every pointer motion over the hovered overlay (the kinds set the window
  // cursor first): its colour, shape and, selected, its handles.
  virtual void mShowHover(Gvrwin* window, vgc* g, const CWindowPoint& point);
  // When shown: its colour, its shape and, selected, its handles.
  virtual int mDraw(vgc* g);
  // Takes ownership.
  virtual void mSetMask(std::unique_ptr<CMask> mask);
  // Which class of the tree this is.
  virtual OverlayKind mKind() const = 0;
  // The outline of the free-hand shape behind the overlay (a volume's is its
  // shape's), or null.
  virtual const CLasso* mGetOutline() const { return nullptr; }
  // A volume's label text; empty for the other kinds.
  virtual std::string mGetLabel() const { return {}; }

  // ---- the rest ----
  CCompositeOverlay* mGetParent() const { return m_parent; }
  // Takes the overlay out of its group and puts it at the front of another.
  void mSetParent(CCompositeOverlay* group);
  const CImageRect& mGetBounds() const { return m_bounds; }
  // Whether a box was ever given (a new overlay has none until its shape
  // sets one; a group's box is the union of its children's).
  bool mHasBounds() const { return m_hasBounds; }
  // Nothing when the box is the same and not forced; otherwise the mask
  // goes, the box is stored, mOnBoundsChanged runs, the group refits and the
  // change is marked.
  void mSetBounds(const CImageRect& box, bool force = false);
  void mCenterAt(int32_t x, int32_t y);
  // The box in window pixels out to whole pixel edges, 5 more on every side
  // when selected.
  CWindowRect mGetWindowRect(vgc* g) const;
  // On a handle of the selected overlay, or within 4 window pixels of the
  // box and contained.
  bool mHitsPoint(vgc* g, const CWindowPoint& point);
  // The window rectangle, as image pixels, holds the whole box.
  bool mInsideWindowRect(vgc* g, const CWindowRect& rect);
  void mRedrawInRect(vgc* g, const CImageRect& rect);
  void mEditProperties(Gvrwin* window, vgc* g);
  void mSetSelectionProxy(COverlay* proxy) { m_proxy = proxy; }
  COverlay* mGetSelectionProxy() const { return m_proxy; }
  // Hovering over the overlay hit at a pointer motion, and leaving it.
  void mHoverOn(Gvrwin* window, vgc* g, const CWindowPoint& point);
  void mHoverOff(vgc* g);

  bool mIsModified() const { return m_modified; }
  bool mIsShown() const { return m_shown; }
  void mSetShown(bool shown) { m_shown = shown; }
  bool mIsHovered() const { return m_hovered; }
  int32_t mGetColor() const { return m_color; }
  void mSetColor(int32_t tag) { m_color = tag; }
  bool mPropertiesEnabled() const { return m_propertiesEnabled; }
  void mSetPropertiesEnabled(bool on) { m_propertiesEnabled = on; }
  bool mIsCancelled() const { return m_cancelled; }
  void mSetCancelled(bool cancelled) { m_cancelled = cancelled; }

 protected:
  // Under no group, not modified (overlays rebuilt from records).
  COverlay();
  // At the front of the group (when one is given), modified.
  explicit COverlay(CCompositeOverlay* parent);
  // A copy of the source's box, colour and properties flag at the front of
  // the group, modified.
  COverlay(const COverlay& source, CCompositeOverlay* parent);

  // The selected flag itself (mSelect and mDeselect keep it for overlays
  // without a proxy).
  bool mSelectedFlag() const { return m_selected; }
  void mSetSelectedFlag(bool selected) { m_selected = selected; }
  void mSetHoveredFlag(bool hovered) { m_hovered = hovered; }
  CMask* mMaskField() const { return m_mask.get(); }
  void mDropMask() { m_mask.reset(); }

 private:
  friend class CCompositeOverlay;

  // A new box: the mask goes, the hook runs, the group refits, the change
  // is marked.
  void mStoreBounds(const CImageRect& box);

  CCompositeOverlay* m_parent = nullptr;
  CImageRect m_bounds;
  bool m_selected = false;
  COverlay* m_proxy = nullptr;
  bool m_modified = false;
  bool m_propertiesEnabled = true;
  bool m_shown = true;
  bool m_hovered = false;
  int32_t m_color = OVERLAY_COLOR_NORMAL;
  std::unique_ptr<CMask> m_mask;
  bool m_cancelled = false;
  bool m_hasBounds = false;
};

// A group: children drawn back to front and hit front first, its box the
// union of theirs. Volumes and matrices are groups and react to their
// children through the four notifications.
class CCompositeOverlay : public COverlay {
 public:
  // Empty, auto-fit on.
  explicit CCompositeOverlay(CCompositeOverlay* parent);
  // Deletes the children first (no refit on the way).
  ~CCompositeOverlay() override;

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mUpdateForView(vgc* g) override;
  // Groups are not selected themselves; their members are.
  void mSelect(vgc* g) override;
  COverlay* mDeselect() override;
  // A clear holds only once no child is still modified.
  void mSetModified(bool modified) override;
  int mGetChildCount() const override;
  COverlay* mGetChild(int index) const override;
  COverlay* mHitBox(vgc* g, const CImagePoint& point) override;
  COverlay* mHitTest(vgc* g, const CWindowPoint& point) override;
  void mDescribe(OverlaySave& record) const override;
  // Children front first, then the group itself.
  void mForEach(CForEachOverlay& visitor) override;
  // The same; a child destroyed by the visit leaves the list at once, and
  // the box is refitted once after the children rather than after each.
  void mForEachModify(CForEachOverlay& visitor) override;
  void mDrawInRect(vgc* g, const CImageRect& rect) override;
  void mDrawShape(vgc* g) override;
  OverlayKind mKind() const override { return OverlayKind::Composite; }

  // Notifications: a child was selected, added, removed (a child being
  // destroyed: compare the pointer only), and the box refitted because of
  // `cause`.
  virtual void mOnChildSelected(COverlay* child);
  virtual void mOnChildAdded(COverlay* child);
  virtual void mOnChildRemoved(COverlay* child);
  virtual void mOnChildrenChanged(COverlay* cause);
  // What the volume and matrix groups do for the label and ungroup
  // visitors; plain groups do nothing.
  virtual void mShowLabel(bool show, vgc* g);
  virtual void mUngroup();
  // The group's auto-label template: the first among its direct children,
  // or a new one made under it (overlay_clipboard.cpp).
  CAutoRenameTemplatePC* mGetLabelTemplate();

  // At the front, or just in front of a sibling; a sibling that is no child
  // puts it at the back (and says so in the debug log). Nothing for null.
  void mAddChild(COverlay* child, COverlay* in_front_of = nullptr);
  // Just in front of the sibling, or at the front when that is null or no
  // child.
  void mReorderChild(COverlay* child, COverlay* in_front_of);
  void mRemoveChild(COverlay* child);
  // Deletes every child, the back first; the box becomes all zeros.
  void mDeleteChildren();
  // The union of the children's boxes, when auto-fit is on and there are
  // children; then mOnChildrenChanged. Put off to the end of a modifying
  // visit while one runs.
  void mFitToChildren(COverlay* cause);
  void mSetAutoFit(bool on);
  bool mAutoFit() const { return m_autoFit; }
  // Deletes the group, or while it is being visited marks it to delete
  // itself once its visit ends; asked while a child leaves it (a volume
  // losing its shape), the group goes once the removal is done.
  void mDeleteOrMark();
  // The child at a position from the front; null out of range. Unlike
  // mGetChild this also answers for the root.
  COverlay* mChildAt(int index) const;
  int mDirectChildCount() const { return int(m_children.size()) - m_cleared; }
  // Every overlay below the group, at every depth.
  int mCountBelow() const;
  bool mIsVisiting() const { return m_visiting > 0; }

 protected:
  // Under no group (the root, groups rebuilt from records).
  CCompositeOverlay();
  // The source's own part; the caller copies the children and then turns
  // auto-fit on.
  CCompositeOverlay(const CCompositeOverlay& source, CCompositeOverlay* parent);
  // Copies of every child under `copy`, the back first so that the order
  // holds; with systems, scaled from one image to the other.
  void mCopyChildrenInto(CCompositeOverlay* copy, const crd_system* source, const crd_system* target) const;

 private:
  friend class COverlay;

  // Position in m_children of a child, or -1.
  std::ptrdiff_t mSlotOf(const COverlay* child) const;
  void mInsertAt(std::ptrdiff_t slot, COverlay* child);
  void mTakeOut(std::ptrdiff_t slot);
  void mChildBoundsChanged(COverlay* child, const CImageRect& before, bool had_bounds);
  void mChildModifiedChanged(bool modified) { m_modifiedChildren += modified ? 1 : -1; }
  // The union of every child's box, now.
  void mRefitNow(COverlay* cause);
  void mCompact();
  // Counts a removal under way; the last to end deletes a group that asked
  // for it. Whether the group is gone.
  bool mEndRemoval();

  // Back first: the front of the list is the end of the vector. Entries of
  // children that left during a visit are null until the visit ends.
  std::vector<COverlay*> m_children;
  int m_cleared = 0;
  bool m_deleteSelf = false;
  int m_visiting = 0;  // depth of modifying visits under way
  bool m_deletingAll = false;
  bool m_autoFit = true;
  bool m_refitPending = false;
  COverlay* m_refitCause = nullptr;
  bool m_removedInVisit = false;
  // Removals of children under way, and a deletion asked for during one.
  int m_removing = 0;
  bool m_deleteAfterRemoval = false;
  // The union of the children's boxes, while known to be exact: adds and
  // growing children unite with it instead of refitting.
  bool m_fitted = false;
  CImageRect m_fittedBox;
  // The positions each modifying visit under way has reached.
  std::vector<std::ptrdiff_t> m_cursors;
  int m_modifiedChildren = 0;
};

// The root group of one image's tree, owned by the image's overlay
// container. Never copied, cloned or described; its child count is the
// number of every overlay below it.
class CRootOverlay : public CCompositeOverlay {
 public:
  explicit CRootOverlay(OverlayContainer* container = nullptr);
  CRootOverlay(const CRootOverlay&) = delete;
  CRootOverlay& operator=(const CRootOverlay&) = delete;

  COverlay* mCopyToImage(CCompositeOverlay* parent, const crd_system& source, const crd_system& target) const override;
  COverlay* mClone(CCompositeOverlay* parent) const override;
  void mDescribe(OverlaySave& record) const override;
  int mGetChildCount() const override;
  COverlay* mGetChild(int index) const override;
  OverlayKind mKind() const override { return OverlayKind::Root; }

  OverlayContainer* mGetContainer() const { return m_container; }
  void mSetContainer(OverlayContainer* container) { m_container = container; }

 private:
  OverlayContainer* m_container;
};

// The one overlay under the pointer program-wide, or null.
COverlay* overlay_hovered();
// Back to a program without a hovered overlay.
void overlays_reset_state();

// Every overlay below a group, at every depth.
int overlay_count_below(const CCompositeOverlay* group);
// One pointer motion over an image window whose tree is `root`: the overlay
// hit (its proxy, when it has one) is hovered and shown, the previous one
// left; with nothing hit the window cursor returns to the default. The
// hovered overlay, or null.
COverlay* overlay_hover_at(Gvrwin* window, vgc* g, CCompositeOverlay* root, const CWindowPoint& point);
