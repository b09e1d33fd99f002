// gv_overlay_mask: the mask of an overlay shape as a plain PBM, so that
// masks can be judged from outside the program.
//   gv_overlay_mask rect LEFT BOTTOM RIGHT TOP DEGREES
//   gv_overlay_mask circle X Y RADIUS
//   gv_overlay_mask lasso X0 Y0 X1 Y1 X2 Y2 ...   (pixel corners, joined by
//                                                  4-connected steps)
//   gv_overlay_mask contour IMAGE.pgm X Y          (a pixel corner; P2 or P5,
//                                                  8 or 16 bits)
// The PBM covers the mask's box, its top row first (image y grows upwards);
// comments give the box ("# box LEFT BOTTOM RIGHT TOP", bounds included),
// the centroid ("# centroid X Y"), a rectangle's corners and, in "# edge"
// lines, the edge pixels. Exits 1 on bad arguments or an unreadable image,
// 2 when the shape makes no mask (an unclosed contour, for one).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "detection/point_path.h"
#include "foundation/exceptions.h"
#include "overlays/shape_overlays.h"

namespace {

constexpr int kBadArguments = 1;
constexpr int kNoMask = 2;

int usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s rect LEFT BOTTOM RIGHT TOP DEGREES | circle X Y RADIUS | lasso X0 Y0 X1 Y1 ... | "
               "contour IMAGE.pgm X Y\n",
               self);
  return kBadArguments;
}

bool to_int(const char* text, long* out) {
  char* end = nullptr;
  *out = std::strtol(text, &end, 10);
  return end != text && *end == '\0';
}

// A PGM's values, the file's first row being the image's top.
bool read_pgm(const char* path, ContourPixels* image, std::vector<uint16_t>* values, std::string* why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return *why = std::string("cannot open ") + path, false;
  std::string magic;
  in >> magic;
  const auto number = [&in](long* v) {
    in >> std::ws;
    while (in.peek() == '#') {
      std::string comment;
      std::getline(in, comment);
      in >> std::ws;
    }
    return bool(in >> *v);
  };
  long w = 0, h = 0, maxval = 0;
  if ((magic != "P2" && magic != "P5") || !number(&w) || !number(&h) || !number(&maxval) || w <= 0 || h <= 0 ||
      maxval <= 0 || maxval > 65535 || w > 100000 || h > 100000)
    return *why = std::string(path) + " is no 8- or 16-bit PGM", false;
  values->assign(size_t(w) * size_t(h), 0);
  if (magic == "P5") in.get();
  for (long y = h - 1; y >= 0; --y)
    for (long x = 0; x < w; ++x) {
      long v = 0;
      if (magic == "P2") {
        if (!(in >> v)) return *why = std::string(path) + " ends early", false;
      } else if (maxval < 256) {
        const int c = in.get();
        if (c < 0) return *why = std::string(path) + " ends early", false;
        v = c;
      } else {
        const int hi = in.get(), lo = in.get();
        if (lo < 0) return *why = std::string(path) + " ends early", false;
        v = hi * 256 + lo;
      }
      (*values)[size_t(y) * size_t(w) + size_t(x)] = uint16_t(v);
    }
  *image = ContourPixels{int32_t(w), int32_t(h), values->data()};
  return true;
}

void print_mask(COverlay* shape) {
  CMask* mask = shape->mGetMask();
  const CImageRect b = shape->mGetBounds();
  const int32_t w = b.m_right - b.m_left + 1, h = b.m_top - b.m_bottom + 1;
  std::printf("P1\n# box %d %d %d %d\n", b.m_left, b.m_bottom, b.m_right, b.m_top);
  const CImagePoint c = shape->mGetCenter();
  std::printf("# centroid %d %d\n", c.m_x, c.m_y);
  if (auto* rect = dynamic_cast<CRotatedRectOverlay*>(shape))
    std::printf("# corners %d %d %d %d %d %d %d %d\n", rect->mCorner(0).m_x, rect->mCorner(0).m_y, rect->mCorner(1).m_x,
                rect->mCorner(1).m_y, rect->mCorner(3).m_x, rect->mCorner(3).m_y, rect->mCorner(2).m_x, rect->mCorner(2).m_y);
  for (int32_t y = b.m_top; y >= b.m_bottom; --y) {
    std::string edge = "# edge ";
    for (int32_t x = b.m_left; x <= b.m_right; ++x) edge += mask->mEdge(CImagePoint(x, y)) ? '1' : '0';
    std::puts(edge.c_str());
  }
  std::printf("%d %d\n", w, h);
  for (int32_t y = b.m_top; y >= b.m_bottom; --y) {
    std::string row;
    for (int32_t x = b.m_left; x <= b.m_right; ++x) row += mask->mInside(CImagePoint(x, y)) ? '1' : '0';
    std::puts(row.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage(argv[0]);
  const std::string kind = argv[1];
  std::vector<long> n;
  for (int i = kind == "contour" ? 3 : 2; i < argc; ++i) {
    long v = 0;
    if (!to_int(argv[i], &v)) return usage(argv[0]);
    n.push_back(v);
  }
  CRootOverlay root;
  COverlay* shape = nullptr;
  try {
    if (kind == "rect" && n.size() == 5) {
      auto* rect = new CRotatedRectOverlay(&root, CImageRect(int32_t(n[3]), int32_t(n[0]), int32_t(n[2]), int32_t(n[1])));
      shape = rect;
      if (n[4] % 360 != 0 && !rect->mRotateTo(double(n[4]) * std::numbers::pi / 180)) return kNoMask;
    } else if (kind == "circle" && n.size() == 3 && n[2] >= 0 && n[2] <= 0xffff) {
      CLasso circle;
      circle.mMakeCircle(CImagePoint(int32_t(n[0]), int32_t(n[1])), uint16_t(n[2]));
      shape = new CRoundOverlay(&root, circle);
    } else if (kind == "lasso" && n.size() >= 6 && n.size() % 2 == 0) {
      PointPathPtr path = path_make("Lasso", "Path");
      for (size_t i = 0; i <= n.size(); i += 2)
        path_line_to(path.get(), int32_t(n[i % n.size()]), int32_t(n[(i + 1) % n.size()]));
      CLasso outline(*path);
      if (outline.mIsEmpty()) return kNoMask;
      auto* free_hand = new CFreeHandOverlay(&root);
      free_hand->mSetLasso(outline);
      shape = free_hand;
    } else if (kind == "contour" && argc == 5 && n.size() == 2) {
      ContourPixels image;
      std::vector<uint16_t> values;
      std::string why;
      if (!read_pgm(argv[2], &image, &values, &why)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], why.c_str());
        return kBadArguments;
      }
      shape = overlay_contour_at(&root, image, CImagePoint(int32_t(n[0]), int32_t(n[1])));
      if (!shape) return kNoMask;
    } else {
      return usage(argv[0]);
    }
    if (auto* f = dynamic_cast<CFreeHandOverlay*>(shape)) f->mComputeCentroid();
    print_mask(shape);
  } catch (const CTLException& e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.text());
    return kNoMask;
  }
  return 0;
}
