// One gel of a cut list on the cutter's stage: its cut requests, its part
// of the stage image, where that part lies in the stage image, and its
// alignment with the gel image once the alignment panel hands it over.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "excision/excision_request.h"
#include "excision/image_alignment.h"
#include "foundation/coordinates.h"

class ImageAccess;
class Wsitem;

// The states of a placement.
enum : int32_t {
  GEL_PLACEMENT_REGISTERED = 0,
  GEL_PLACEMENT_PLACED = 1,
  GEL_PLACEMENT_ALIGNED = 2,
  GEL_PLACEMENT_CUT = 3,
};

// A box of pixels moved, its size kept, so that it lies inside an image of
// width x height pixels; a box wider or taller than the image starts at 0
// on that axis.
AlignPixelBox gel_placement_snap_box(const AlignPixelBox& box, int width, int height);

class CGelPlacement {
 public:
  CGelPlacement(Wsitem* gel, std::vector<CExcisionRequest> requests);
  ~CGelPlacement();
  CGelPlacement(CGelPlacement&&) noexcept;
  CGelPlacement& operator=(CGelPlacement&&) noexcept;

  // The gel's part of the stage image: the box clipped to the image (a box
  // partly outside keeps the part inside, and the offset is that part's
  // origin); a box covering or exceeding the image takes the whole image
  // at offset 0. False, and no part, when nothing of the box is inside or
  // the pixels cannot be had.
  bool mExtractImage(ImageAccess& stage, const AlignPixelBox& box);
  // Stores the alignment: the gel is aligned.
  void mSetAlignment(std::unique_ptr<CImageAlignment> alignment);
  // A gel position in real coordinates of the stage image; (0, 0) without
  // an alignment.
  CRealPoint mMapGelPoint(const CRealPoint& gel) const;
  // The alignment's data box in real coordinates of the stage image, by the
  // alignment's own orientation; all zero without an alignment.
  CRealRect mDataBoxRect() const;

  Wsitem* mGel() const { return m_gel; }
  const std::vector<CExcisionRequest>& mRequests() const { return m_requests; }
  ImageAccess* mSubImage() const { return m_subImage.get(); }
  // The sub-image as a temporary workset item for the alignment panel's
  // pane, made on first use from a copy of the sub-image (null without
  // one); it goes with the sub-image.
  Wsitem* mSubImageItem();
  CImageAlignment* mAlignment() const { return m_alignment.get(); }
  void mResetAlignment() { m_alignment.reset(); }
  void mResetSubImage();
  float mOffsetX() const { return m_offsetX; }
  float mOffsetY() const { return m_offsetY; }
  int32_t mState() const { return m_state; }
  void mSetState(int32_t state) { m_state = state; }

 private:
  Wsitem* m_gel = nullptr;
  std::vector<CExcisionRequest> m_requests;
  std::unique_ptr<ImageAccess> m_subImage;
  struct ItemDeleter {
    void operator()(Wsitem* item) const;
  };
  // The item of the sub-image and the access that made it (the item owns
  // the pixels; the access goes first).
  std::unique_ptr<Wsitem, ItemDeleter> m_subItem;
  std::unique_ptr<ImageAccess> m_subItemAccess;
  float m_offsetX = 0, m_offsetY = 0;
  std::unique_ptr<CImageAlignment> m_alignment;
  int32_t m_state = GEL_PLACEMENT_REGISTERED;
};
