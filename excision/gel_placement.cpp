/*
 * Keeps one gel's cut-out of the stage image and turns gel positions into positions on the whole
 * stage image. Extraction fixes the cut-out and its offset, an alignment made on that cut-out
 * follows, and the mappings add the offset to what the alignment returns. Alignment and offset
 * belong together: extracting again changes the offset but leaves a stored alignment in place.
 */
#include "excision/gel_placement.h"

#include <algorithm>
#include <utility>

#include "imaging/crop_image.h"
#include "workset/items/item_flags.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// One axis of a box moved inside [0, count): a box longer than the image
// starts at 0.
void snap_axis(int& low, int& high, int count) {
  // Both ends are inclusive, so the box spans length + 1 pixels. With count 100, a box 90..109 has
  // length 19 and moves to 80..99.
  const int length = high - low;
  if (length + 1 >= count || low < 0) {
    low = 0;
  } else if (high > count - 1) {
    low = count - 1 - length;
  }
  high = low + length;
}

}  // namespace

AlignPixelBox gel_placement_snap_box(const AlignPixelBox& box, int width, int height) {
  AlignPixelBox out = box;
  snap_axis(out.xmin, out.xmax, width);
  snap_axis(out.ymin, out.ymax, height);
  return out;
}

CGelPlacement::CGelPlacement(Wsitem* gel, std::vector<CExcisionRequest> requests)
    : m_gel(gel), m_requests(std::move(requests)) {}
CGelPlacement::~CGelPlacement() { mResetSubImage(); }

void CGelPlacement::ItemDeleter::operator()(Wsitem* item) const { ws_delete_item(item); }

void CGelPlacement::mResetSubImage() {
  m_subItemAccess.reset();
  m_subItem.reset();
  m_subImage.reset();
}

Wsitem* CGelPlacement::mSubImageItem() {
  if (m_subItem || !m_subImage) return m_subItem.get();
  // The item owns its pixels, so it gets a copy and m_subImage stays usable on its own.
  std::unique_ptr<ImageAccess> copy = m_subImage->mDuplicate();
  if (!copy) return nullptr;
  Wsitem* item = copy->mMakeItem(nullptr, false);
  if (!item) return nullptr;
  item->mClearFlags(WS_UNSAVED | WS_UNTITLED, false);
  item->mSetFlags(WS_TEMPORARY);
  m_subItem.reset(item);
  m_subItemAccess = std::move(copy);
  return item;
}
CGelPlacement::CGelPlacement(CGelPlacement&&) noexcept = default;
CGelPlacement& CGelPlacement::operator=(CGelPlacement&&) noexcept = default;

bool CGelPlacement::mExtractImage(ImageAccess& stage, const AlignPixelBox& box) {
  // Cleared before anything can fail, so a false return leaves no earlier part or offset behind.
  mResetSubImage();
  m_offsetX = m_offsetY = 0;
  const int w = int(stage.mPixelCounts().m_width), h = int(stage.mPixelCounts().m_height);
  // Being as wide or as high as the image on one axis is enough to take it whole, wherever the box
  // lies.
  const bool whole = (box.xmin <= 0 && box.ymin <= 0 && box.xmax >= w - 1 && box.ymax >= h - 1) ||
                     box.mWidth() >= w || box.mHeight() >= h;
  if (whole) {
    m_subImage = stage.mDuplicate();
    return m_subImage != nullptr;
  }
  // Only the part of the box on the image can be cut out; its origin is
  // where the part lies.
  const AlignPixelBox part{std::max(box.xmin, 0), std::min(box.xmax, w - 1), std::max(box.ymin, 0),
                           std::min(box.ymax, h - 1)};
  // For a box wholly outside the image the clipping leaves a maximum below its minimum.
  if (part.mWidth() <= 0 || part.mHeight() <= 0) return false;
  m_subImage = crop_image(stage, part.xmin, part.ymin, part.mWidth(), part.mHeight());
  if (!m_subImage) return false;
  m_offsetX = float(part.xmin * double(stage.mPixelWidth()));
  m_offsetY = float(part.ymin * double(stage.mPixelHeight()));
  return true;
}

void CGelPlacement::mSetAlignment(std::unique_ptr<CImageAlignment> alignment) {
  m_alignment = std::move(alignment);
  m_state = GEL_PLACEMENT_ALIGNED;
}

CRealPoint CGelPlacement::mMapGelPoint(const CRealPoint& gel) const {
  if (!m_alignment) return CRealPoint(0, 0);
  const CRealPoint p = m_alignment->mMapGelToCutter(gel);
  return CRealPoint(p.m_x + m_offsetX, p.m_y + m_offsetY);
}

CRealRect CGelPlacement::mDataBoxRect() const {
  if (!m_alignment) return CRealRect();
  const CRealRect r = m_alignment->mDataBoxRect();
  const CImageOrientation& o = m_alignment->mOrientation();
  // The orientation can swap the corners' order, so min and max sort them again; top is the larger
  // y.
  const CRealPoint a = align_to_camera(o, CRealPoint(r.m_left, r.m_bottom), false);
  const CRealPoint b = align_to_camera(o, CRealPoint(r.m_right, r.m_top), false);
  return CRealRect(std::max(a.m_y, b.m_y) + m_offsetY, std::min(a.m_x, b.m_x) + m_offsetX,
                   std::max(a.m_x, b.m_x) + m_offsetX, std::min(a.m_y, b.m_y) + m_offsetY);
}
