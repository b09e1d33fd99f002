/*
 * Keeps a closed outline along pixel corners as a start corner, a bounding box in pixels and a
 * chain of unit steps packed into 32-bit words. A point path, a rectangle or a circle is first
 * turned into one code per byte, which mSetCodes packs; a GspLassoRecord already holds packed
 * words, which are copied as they are. Drawing, path output and the pixel test go the other way,
 * walking from a start corner and applying one step at a time with lasso_advance. Each lasso owns
 * its words in the small-memory area, so copies are deep. mSetCodes replaces only the steps and
 * their counts, so its callers set the start and the bounds themselves.
 */
#include "detection/lasso.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "detection/path_drawing.h"
#include "detection/point_path.h"
#include "foundation/coordinate_systems.h"
#include "foundation/exceptions.h"
#include "foundation/small_memory.h"
#include "window/graphics/vgc.h"

namespace {

constexpr const char* kLassoTag = "CLasso";
constexpr const char* kLassoNoMemory = "Insufficient memory.";
constexpr uint32_t kLassoWordBytes = 4;

// Rounds up, so that a partly filled last word is counted: one step takes one word, no steps take
// none.
int32_t lasso_words_for(int32_t steps) { return (steps + kLassoStepsPerWord - 1) / kLassoStepsPerWord; }

// A copy of count words in the small-memory area; null when memory runs out.
uint32_t* lasso_copy_words(const uint32_t* words, int32_t count) {
  // Null also stands for nothing to copy, so callers test the pointer and count first and can then
  // read null as a failed allocation.
  if (!words || count <= 0) return nullptr;
  auto* copy = static_cast<uint32_t*>(sm_calloc(std::size_t(count), kLassoWordBytes, kLassoTag));
  if (copy) std::memcpy(copy, words, std::size_t(count) * kLassoWordBytes);
  return copy;
}

// The corner after a step.
void lasso_advance(int32_t& x, int32_t& y, uint32_t code) {
  switch (code) {
    case LASSO_STEP_PLUS_X: ++x; break;
    case LASSO_STEP_PLUS_Y: ++y; break;
    case LASSO_STEP_MINUS_X: --x; break;
    default: --y; break;
  }
}

}  // namespace

// A null record counts as its fixed part alone, and a negative swused as no words.
uint32_t lasso_record_size(const GspLassoRecord* record) {
  return kGspLassoRecordBytes + (record ? kLassoWordBytes * uint32_t(std::max(record->swused, 0)) : 0u);
}

// Checks a record's counts against each other and against step_bytes, the bytes available behind
// `steps`. The limit on swused keeps swused * kLassoStepsPerWord within int32_t, a product the
// record constructor forms without widening.
bool lasso_record_sound(const GspLassoRecord& r, uint64_t step_bytes) {
  if (r.nsteps < 0 || r.swused < 0 || r.swused > INT32_MAX / kLassoStepsPerWord) return false;
  if (int64_t(r.nsteps) > int64_t(r.swused) * kLassoStepsPerWord) return false;
  if (r.swused > 0 && (!r.steps || step_bytes / sizeof(uint32_t) < uint64_t(r.swused))) return false;
  return r.nsteps == 0 || r.steps;
}

CLasso::CLasso() = default;

// A path that can't be coded leaves the lasso without steps instead of throwing: every early
// return comes before mSetCodes, the first call that changes the object.
CLasso::CLasso(const PointPath& path) {
  if (!path.points || path.first == path.last || path.first == PATH_NO_LINK) return;
  const int32_t reported = path_count_between(&path, path.first, path.last);
  if (reported <= 0) return;
  std::vector<uint8_t> codes;
  codes.reserve(std::size_t(reported));
  const PathPoint& first = path.points[path.first];
  int32_t left = first.x, right = first.x, bottom = first.y, top = first.y;
  // The points along the links from the first to the last, then the first
  // once more to close the outline.
  std::vector<uint16_t> chain{path.first};
  // The links are not trusted to reach path.last: a missing link, an index past the points or a
  // chain longer than the reported count gives up, so links that form a loop can't run forever.
  for (uint16_t at = path.first; at != path.last;) {
    at = path.points[at].next;
    if (at == PATH_NO_LINK || at >= path.count || int32_t(chain.size()) > reported) return;
    chain.push_back(at);
  }
  chain.push_back(path.first);
  int32_t x = first.x, y = first.y;
  for (std::size_t k = 1; k < chain.size(); ++k) {
    const int32_t nx = path.points[chain[k]].x, ny = path.points[chain[k]].y;
    const int32_t dx = nx - x, dy = ny - y;
    if (dx == 0 && dy == 0) continue;  // a repeated point codes no step
    if ((dx != 0 && dy != 0) || dx > 1 || dx < -1 || dy > 1 || dy < -1) return;  // not 4-connected
    codes.push_back(uint8_t(dx == 1 ? LASSO_STEP_PLUS_X
                            : dy == 1 ? LASSO_STEP_PLUS_Y
                            : dx == -1 ? LASSO_STEP_MINUS_X
                                       : LASSO_STEP_MINUS_Y));
    left = std::min(left, nx);
    right = std::max(right, nx);
    bottom = std::min(bottom, ny);
    top = std::max(top, ny);
    x = nx;
    y = ny;
  }
  if (x != first.x || y != first.y || codes.empty()) return;
  // The outline runs along the outer corners of its pixels.
  --right;
  --top;
  // Corners 2 to 5 enclose pixels 2 to 4, hence the decrements. An outline without width, with
  // every x at 5, gets right = 4, and the swap then orders the bounds as 4 to 5.
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  mSetCodes(codes.data(), int32_t(codes.size()));
  m_start = CImagePoint(first.x, first.y);
  m_bounds = CImageRect(top, left, right, bottom);
}

CLasso::CLasso(const CLasso& other)
    : m_start(other.m_start), m_bounds(other.m_bounds), m_stepCount(other.m_stepCount),
      m_wordCount(other.m_wordCount) {
  if (other.m_steps && other.m_wordCount > 0) {
    m_steps = lasso_copy_words(other.m_steps, other.m_wordCount);
    if (!m_steps) throw CTLMemoryException(kLassoNoMemory);
  }
}

CLasso::CLasso(const GspLassoRecord& record) {
  m_start = CImagePoint(record.start.x, record.start.y);
  m_bounds = CImageRect(record.bounds.last.y, record.bounds.first.x, record.bounds.last.x, record.bounds.first.y);
  // A damaged record never claims more steps than its words hold.
  const int32_t words = record.steps ? std::max(record.swused, 0) : 0;
  m_wordCount = words;
  // When `steps` is null, words is 0 and the clamp gives 0 steps whatever nsteps says.
  m_stepCount = std::clamp(record.nsteps, 0, words * kLassoStepsPerWord);
  if (words > 0) {
    m_steps = lasso_copy_words(record.steps, words);
    if (!m_steps) throw CTLMemoryException(kLassoNoMemory);
  }
}

CLasso& CLasso::operator=(const CLasso& other) {
  // Two lassos without steps don't take this shortcut, since their start and bounds may still
  // differ and have to be copied.
  if (this == &other || (m_steps && m_steps == other.m_steps)) return *this;
  uint32_t* copy = nullptr;
  if (other.m_steps && other.m_wordCount > 0) {
    copy = lasso_copy_words(other.m_steps, other.m_wordCount);
    if (!copy) throw CTLException(kLassoNoMemory);
  }
  // The old words go only once the copy exists, so a failed allocation leaves this lasso as it
  // was.
  mFreeSteps();
  m_steps = copy;
  m_start = other.m_start;
  m_bounds = other.m_bounds;
  m_stepCount = other.m_stepCount;
  m_wordCount = other.m_wordCount;
  return *this;
}

// Turns running out of memory into a null result for callers that don't catch; the caller owns the
// new lasso.
CLasso* CLasso::mClone() const {
  try {
    return new CLasso(*this);
  } catch (const CTLException&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

CLasso::~CLasso() { mFreeSteps(); }

// Leaves m_stepCount and m_wordCount alone: a caller that keeps the object must set them to match
// the new words.
void CLasso::mFreeSteps() {
  if (m_steps) sm_free(m_steps, kLassoTag);
  m_steps = nullptr;
}

// Step i goes into word i / kLassoStepsPerWord, the earliest step in the lowest bits. The codes
// are ORed in, which relies on the words starting at zero. The new words are complete before the
// old ones are freed, so a throw changes nothing.
void CLasso::mSetCodes(const uint8_t* codes, int32_t count) {
  const int32_t words = lasso_words_for(count);
  uint32_t* packed = nullptr;
  if (words > 0) {
    packed = static_cast<uint32_t*>(sm_calloc(std::size_t(words), kLassoWordBytes, kLassoTag));
    if (!packed) throw CTLMemoryException(kLassoNoMemory);
    for (int32_t i = 0; i < count; ++i)
      packed[i / kLassoStepsPerWord] |= uint32_t(codes[i] & 3u) << (kLassoBitsPerStep * (i % kLassoStepsPerWord));
  }
  mFreeSteps();
  m_steps = packed;
  m_stepCount = count;
  m_wordCount = words;
}

// The record holds its own copy of the words and outlives the lasso. It belongs to the caller, to
// be released with mFreeRecord; if the words can't be copied, the half-made record is freed before
// the throw.
GspLassoRecord* CLasso::mToRecord() const {
  auto* record = static_cast<GspLassoRecord*>(sm_calloc(1, sizeof(GspLassoRecord), kLassoTag));
  if (!record) throw CTLException("HA");
  record->start = {m_start.m_x, m_start.m_y};
  record->bounds = m_bounds.mToBox();
  record->nsteps = m_stepCount;
  record->swused = record->swavail = m_wordCount;
  if (m_steps && m_wordCount > 0) {
    record->steps = lasso_copy_words(m_steps, m_wordCount);
    if (!record->steps) {
      sm_free(record, kLassoTag);
      throw CTLException("HA");
    }
  }
  return record;
}

void CLasso::mFreeRecord(GspLassoRecord* record) {
  if (!record) return;
  // The words go first, as their pointer is read from the record.
  if (record->steps) sm_free(record->steps, kLassoTag);
  sm_free(record, kLassoTag);
}

// The sides are taken as corner coordinates, so the right and top pixels lie one below them. Left
// 2, right 5, bottom 1, top 3 gives 3 + 2 + 3 + 2 = 10 steps around pixels 2 to 4 by 1 to 2. Sides
// in reversed order work too, the walk then running the other way along that axis. Only a
// rectangle shrunk to a single corner has no steps and resets the lasso.
void CLasso::mSetRect(const CImageRect& rect) {
  // The corners in turn from the lower left, one unit step at a time; the
  // box is that of the corners visited, as for an outline made from a path.
  const int32_t l = rect.m_left, r = rect.m_right, b = rect.m_bottom, t = rect.m_top;
  std::vector<uint8_t> codes;
  int32_t x = l, y = b;
  const auto along = [&codes, &x, &y](int32_t tx, int32_t ty) {
    for (; x != tx; x += tx > x ? 1 : -1) codes.push_back(uint8_t(tx > x ? LASSO_STEP_PLUS_X : LASSO_STEP_MINUS_X));
    for (; y != ty; y += ty > y ? 1 : -1) codes.push_back(uint8_t(ty > y ? LASSO_STEP_PLUS_Y : LASSO_STEP_MINUS_Y));
  };
  along(r, b);
  along(r, t);
  along(l, t);
  along(l, b);
  if (codes.empty()) {
    *this = CLasso();
    return;
  }
  int32_t left = std::min(l, r), right = std::max(l, r) - 1, bottom = std::min(b, t), top = std::max(b, t) - 1;
  if (left > right) std::swap(left, right);
  if (bottom > top) std::swap(bottom, top);
  mSetCodes(codes.data(), int32_t(codes.size()));
  m_start = CImagePoint(l, b);
  m_bounds = CImageRect(top, left, right, bottom);
}

// Outlines a disc 2r + 1 pixels across, centred on a pixel. Radius 0 is that one pixel's square of
// 4 steps; radius 1 has the octant {down} and gives 12 steps around a plus of 5 pixels.
void CLasso::mMakeCircle(const CImagePoint& centre, uint16_t radius) {
  const int32_t cx = centre.m_x, cy = centre.m_y, r = radius;
  std::vector<uint8_t> codes;
  if (r == 0) {
    codes = {LASSO_STEP_PLUS_X, LASSO_STEP_PLUS_Y, LASSO_STEP_MINUS_X, LASSO_STEP_MINUS_Y};
    mSetCodes(codes.data(), int32_t(codes.size()));
    m_start = centre;
    m_bounds = CImageRect(cy, cx, cx, cy);
    return;
  }
  // One octant, from the top going clockwise: down-steps (3) and right
  // steps (0).
  std::vector<uint8_t> octant;
  // d decides whether the arc drops a row before the next step right. Throughout, i equals r - 2 -
  // downs, and the loop stops with i one or two below j, so j + downs is then r - 1 or r.
  int32_t i = r - 2, d = 3 - 2 * i, j = 0, downs = 0;
  while (i >= j) {
    if (d > 0) {
      octant.push_back(LASSO_STEP_MINUS_Y);
      ++downs;
      d += 4 * (j - i) + 10;
      --i;
    } else {
      d += 4 * j + 6;
    }
    octant.push_back(LASSO_STEP_PLUS_X);
    ++j;
  }
  // Brings j + downs up to exactly r. Without it the mirrored octants would fall short of the
  // bounds set below.
  if (j + downs < r) octant.push_back(LASSO_STEP_MINUS_Y);
  // Each later octant is the first one mirrored: its codes mapped (down,
  // right) -> (a, b), run forwards or backwards.
  auto add = [&codes, &octant](bool reversed, uint8_t for_down, uint8_t for_right) {
    const std::size_t n = octant.size();
    for (std::size_t k = 0; k < n; ++k) {
      const uint8_t c = octant[reversed ? n - 1 - k : k];
      codes.push_back(c == LASSO_STEP_MINUS_Y ? for_down : for_right);
    }
  };
  // Forward and reversed runs alternate because neighbouring octants mirror each other; this pair
  // leads from the top to the right side.
  add(false, LASSO_STEP_MINUS_Y, LASSO_STEP_PLUS_X);
  add(true, LASSO_STEP_PLUS_X, LASSO_STEP_MINUS_Y);
  // The single steps after each pair of octants span the centre pixel's own row or column; without
  // them the disc would be 2r pixels across.
  codes.push_back(LASSO_STEP_MINUS_Y);
  add(false, LASSO_STEP_MINUS_X, LASSO_STEP_MINUS_Y);
  add(true, LASSO_STEP_MINUS_Y, LASSO_STEP_MINUS_X);
  codes.push_back(LASSO_STEP_MINUS_X);
  add(false, LASSO_STEP_PLUS_Y, LASSO_STEP_MINUS_X);
  add(true, LASSO_STEP_MINUS_X, LASSO_STEP_PLUS_Y);
  codes.push_back(LASSO_STEP_PLUS_Y);
  add(false, LASSO_STEP_PLUS_X, LASSO_STEP_PLUS_Y);
  add(true, LASSO_STEP_PLUS_Y, LASSO_STEP_PLUS_X);
  codes.push_back(LASSO_STEP_PLUS_X);
  mSetCodes(codes.data(), int32_t(codes.size()));
  // The top right corner of the topmost pixel in the centre column, where the first octant begins.
  m_start = CImagePoint(cx + 1, cy + r + 1);
  m_bounds = CImageRect(cy + r, cx - r, cx + r, cy - r);
}

// The steps are relative to the start, so they stay as they are.
void CLasso::mTranslate(int32_t dx, int32_t dy) {
  m_start.m_x += dx;
  m_start.m_y += dy;
  m_bounds.m_left += dx;
  m_bounds.m_right += dx;
  m_bounds.m_top += dy;
  m_bounds.m_bottom += dy;
}

// Needs an empty path. The closing corner is not repeated, so 12 steps give 12 points, which the
// path constructor closes again. If a point can't be added, the path keeps those before it and the
// result is less than the step count.
int CLasso::mToPath(PointPath* path) const {
  if (!path || !path->points || path->first != PATH_NO_LINK) return 0;
  int32_t x = m_start.m_x, y = m_start.m_y;
  int written = 0;
  for (int32_t i = 0; i < m_stepCount; ++i) {
    if (path_append_point(path, x, y) < 0) break;
    path_hash_insert(path, path->last);
    ++written;
    lasso_advance(x, y, mStep(i));
  }
  return written;
}

// Compares the coding, not the shape: the same outline begun at another corner or run the other
// way is unequal. Whole words are compared, so unused bits of the last word count as well;
// mSetCodes never sets them.
bool CLasso::operator==(const CLasso& other) const {
  if (!(m_start == other.m_start) || !(m_bounds == other.m_bounds) || m_stepCount != other.m_stepCount ||
      m_wordCount != other.m_wordCount)
    return false;
  if (!other.m_steps) return true;
  if (!m_steps) return false;
  return std::equal(m_steps, m_steps + m_wordCount, other.m_steps);
}

uint32_t CLasso::mStorageSize() const { return kGspLassoRecordBytes + kLassoWordBytes * uint32_t(m_wordCount); }

// Even-odd rule: an odd number of crossings to the right means inside. The bounds include their
// edge pixels, so they reject only what lies beyond them.
bool CLasso::mContainsPixel(int32_t px, int32_t py) const {
  if (!m_steps || m_stepCount == 0) return false;
  if (px < m_bounds.m_left || px > m_bounds.m_right || py < m_bounds.m_bottom || py > m_bounds.m_top) return false;
  // Count the vertical steps right of the pixel's centre that cross its row.
  int32_t x = m_start.m_x, y = m_start.m_y;
  int crossings = 0;
  for (int32_t i = 0; i < m_stepCount; ++i) {
    const uint32_t code = mStep(i);
    const int32_t y0 = y;
    lasso_advance(x, y, code);
    // A vertical step between y and y + 1 crosses row y, hence the lower end. Corners are whole
    // numbers, so x > px means right of the centre at px + 0.5. For the single pixel (5, 5) the
    // side at x = 6 counts and the one at x = 5 doesn't, giving 1.
    if ((code == LASSO_STEP_PLUS_Y || code == LASSO_STEP_MINUS_Y) && x > px && std::min(y0, y) == py) ++crossings;
  }
  return (crossings & 1) != 0;
}

// `start` takes the place of m_start, so the outline can be drawn elsewhere without moving the
// lasso.
void CLasso::mDrawFrom(vgc* g, const Imgloc& start) const {
  if (!g || !m_steps || m_stepCount == 0) return;
  Imgloc buffer[PATH_DRAW_BATCH];
  PathPolyline line(g, buffer);
  int32_t x = start.x, y = start.y;
  line.mAdd(path_corner_to_window(g, x, y));
  for (int32_t i = 0; i < m_stepCount; ++i) {
    lasso_advance(x, y, mStep(i));
    line.mAdd(path_corner_to_window(g, x, y));
  }
  line.mFinish();
}

void CLasso::mDraw(vgc* g) const { mDrawFrom(g, {m_start.m_x, m_start.m_y}); }

// Each point is where a copy's first corner falls; m_start plays no part. Converting the outline
// once saves work: 100 steps at 50 points take 151 conversions instead of 5050.
void CLasso::mDrawAt(vgc* g, const Imgloc* points, int count) const {
  if (!g || !points || count <= 0 || !m_steps || m_stepCount == 0) return;
  // The outline once, relative to the corner (0, 0); each copy is shifted
  // by its point in window units.
  const Imgloc origin = path_corner_to_window(g, 0, 0);
  std::vector<Imgloc> outline;
  outline.reserve(std::size_t(m_stepCount) + 1);
  int32_t x = 0, y = 0;
  outline.push_back({0, 0});
  for (int32_t i = 0; i < m_stepCount; ++i) {
    lasso_advance(x, y, mStep(i));
    const Imgloc w = path_corner_to_window(g, x, y);
    outline.push_back({w.x - origin.x, w.y - origin.y});
  }
  Imgloc buffer[PATH_DRAW_BATCH];
  for (int k = 0; k < count; ++k) {
    const Imgloc at = path_corner_to_window(g, points[k].x, points[k].y);
    // A new polyline for each copy keeps the end of one from being joined to the start of the
    // next.
    PathPolyline line(g, buffer);
    for (const Imgloc& p : outline) line.mAdd({p.x + at.x, p.y + at.y});
    line.mFinish();
  }
}
