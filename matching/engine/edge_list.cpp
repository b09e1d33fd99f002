/*
 * Builds edge records and keeps them in blocks of fixed size, with a vector of pointers giving the
 * recording order. A block's array stays where it is when later blocks are added, so the pointers
 * returned by mAddEdge and shared with filtered lists hold for as long as the list that owns the
 * blocks.
 */
#include "matching/engine/edge_list.h"

#include <cmath>
#include <new>

#include "foundation/exceptions.h"

namespace {

// Block size of a list made without a block store that is asked to record.
constexpr int32_t kEdgesFallbackBlock = 64;

std::unique_ptr<EdgeVector[]> edges_new_block(int32_t n) {
  std::unique_ptr<EdgeVector[]> block(new (std::nothrow) EdgeVector[static_cast<size_t>(n)]);
  if (!block) throw CTLMemoryException("Out of memory");
  return block;
}

}  // namespace

void EdgeVector::mSet(GM_Point* p, GM_Point* q) {
  // a is the smaller in (x, then y) order.
  if (q->x < p->x || (q->x == p->x && q->y < p->y)) std::swap(p, q);
  a = p;
  b = q;
  midX = 0.5 * (p->x + q->x);
  midY = 0.5 * (p->y + q->y);
  // With p = (3, 0) and q = (0, 4) the swap gives a = (0, 4), dx = 3, dy = -4 and length 5.
  dx = q->x - p->x;
  dy = q->y - p->y;
  squaredLength = dx * dx + dy * dy;
  length = std::sqrt(squaredLength);
  angle = std::atan2(dy, dx);
}

EdgeList::EdgeList(int32_t n) : blockSize(n) {
  if (n > 0) blocks.push_back(edges_new_block(n));
}

EdgeList::~EdgeList() = default;

EdgeVector* EdgeList::mAddEdge(GM_Point* p, GM_Point* q) {
  if (blockSize <= 0) blockSize = kEdgesFallbackBlock;  // made without a block store
  if (indexInBlock >= blockSize || blocks.empty()) {
    const int32_t next = blocks.empty() ? 0 : blockIndex + 1;
    // The block is allocated before blockIndex and indexInBlock change, so a throw here leaves the
    // position as it was.
    if (static_cast<size_t>(next) >= blocks.size()) blocks.push_back(edges_new_block(blockSize));
    blockIndex = next;
    indexInBlock = 0;
  }
  EdgeVector* e = &blocks[static_cast<size_t>(blockIndex)][static_cast<size_t>(indexInBlock)];
  e->mSet(p, q);
  edges.push_back(e);
  ++indexInBlock;
  return e;
}

void EdgeList::mFilterFrom(const EdgeList& source, const FrameBox& box, int32_t minLevel) {
  filtered = true;
  if (!box.valid) return;
  for (EdgeVector* e : source.edges) {
    if (box.mContains(*e->a) && box.mContains(*e->b) && e->a->level >= minLevel &&
        e->b->level >= minLevel)
      edges.push_back(e);
  }
}
