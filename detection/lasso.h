// Spot and overlay outlines: a closed chain of unit steps along pixel
// corners, kept as a start corner and two bits a step. The corner (x, y) is
// the lower-left corner of pixel (x, y); y grows upwards.
#pragma once
#include <cstdint>

#include "foundation/coordinates.h"

struct PointPath;
struct vgc;

// Step codes of the chain.
enum : uint32_t {
  LASSO_STEP_PLUS_X = 0,
  LASSO_STEP_PLUS_Y = 1,
  LASSO_STEP_MINUS_X = 2,
  LASSO_STEP_MINUS_Y = 3,
};
constexpr int kLassoStepsPerWord = 16;
constexpr int kLassoBitsPerStep = 2;

// The stored form of a lasso in the gel spots file (record type 1008). In
// memory the steps pointer is native; the file layout holds it in 32 bits.
struct GspLassoRecord {
  Imgloc start;
  Imgbox bounds;  // {left, bottom, right, top}
  int32_t nsteps;
  int32_t swused;
  int32_t swavail;
  uint32_t* steps;  // swavail words, swused of them in use; small-memory area
  double integden;
  uint32_t pixcnt;
  uint16_t maxpix;
  uint16_t minpix;
};
constexpr int kGspLassoRecordType = 1008;
// The stored size of the fixed part of a lasso record in the file layout.
constexpr uint32_t kGspLassoRecordBytes = 40;

// Bytes a lasso record takes: the fixed part plus 4 per used word.
uint32_t lasso_record_size(const GspLassoRecord* record);
// Whether a lasso record read from a file is whole: the step words it
// claims are there (step_bytes: the size of the block its steps pointer
// was read into) and its steps fit the words. The readers of gel spots and
// of overlays both ask it.
bool lasso_record_sound(const GspLassoRecord& record, uint64_t step_bytes);

class CLasso {
 public:
  // An empty lasso: every field 0, no steps.
  CLasso();
  // The outline of a closed 4-connected path; any other path gives an empty
  // lasso. Throws CTLMemoryException("Insufficient memory.").
  explicit CLasso(const PointPath& path);
  // Throws CTLMemoryException("Insufficient memory.") when the copy fails.
  CLasso(const CLasso& other);
  // From a stored record; throws CTLMemoryException when the steps cannot be
  // copied.
  explicit CLasso(const GspLassoRecord& record);
  // Throws CTLException when the copy fails (this lasso is then unchanged).
  CLasso& operator=(const CLasso& other);

  // A new copy, or null when memory runs out.
  virtual CLasso* mClone() const;
  virtual ~CLasso();
  // Draws the outline once from every point of the list (image pixels).
  virtual void mDrawAt(vgc* g, const Imgloc* points, int count) const;
  // Draws the outline from the given start corner.
  virtual void mDrawFrom(vgc* g, const Imgloc& start) const;
  virtual void mDraw(vgc* g) const;

  // A new zero-filled record in the small-memory area; free it with
  // mFreeRecord. Throws CTLException("HA") when memory runs out.
  GspLassoRecord* mToRecord() const;
  static void mFreeRecord(GspLassoRecord* record);

  // The outline of a pixel rectangle {top, left, right, bottom} whose right
  // and top lie one past its last pixel.
  void mSetRect(const CImageRect& rect);
  // A digital circle about a centre pixel.
  void mMakeCircle(const CImagePoint& centre, uint16_t radius);
  void mTranslate(int32_t dx, int32_t dy);
  // Writes the corner points into an empty path; the number written.
  int mToPath(PointPath* path) const;

  bool operator==(const CLasso& other) const;

  // The code of step i (0 .. step count - 1).
  uint32_t mStep(int32_t i) const {
    return (m_steps[i / kLassoStepsPerWord] >> (kLassoBitsPerStep * (i % kLassoStepsPerWord))) & 3u;
  }
  bool mIsEmpty() const { return m_stepCount == 0; }
  // The bytes of its record in the gel spots file.
  uint32_t mStorageSize() const;
  // Whether pixel (x, y) lies inside the outline (crossings of the
  // vertical steps to its left).
  bool mContainsPixel(int32_t x, int32_t y) const;

  CImagePoint m_start;
  CImageRect m_bounds;  // inclusive box of the enclosed pixels
  int32_t m_stepCount = 0;
  int32_t m_wordCount = 0;
  uint32_t* m_steps = nullptr;  // small-memory area, owned

 private:
  // Replaces the steps by a packed copy of codes; throws
  // CTLMemoryException("Insufficient memory.").
  void mSetCodes(const uint8_t* codes, int32_t count);
  void mFreeSteps();
};
