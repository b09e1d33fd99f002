// The drawing helper of the class-based drawing code: one vgc, the program's
// coordinate classes converted through its view, and markers and shapes in a
// handful of styles. Style changes made for one shape are undone before the
// call returns.
#pragma once
#include <utility>
#include <vector>

#include "foundation/coordinates.h"
#include "window/graphics/color_table.h"
#include "window/graphics/vgc.h"

// Borrows its vgc and does not delete it. The vgc must outlive the helper, whose destructor may
// still change the fill pattern.
class CVgc {
 public:
  explicit CVgc(vgc* g);
  ~CVgc();
  // With two helpers on one vgc, the destruction of a copy would reset the fill pattern while the
  // other still draws with it.
  CVgc(const CVgc&) = delete;
  CVgc& operator=(const CVgc&) = delete;

  vgc* mGc() const { return m_vgc; }

  void mSetFont(int number, int flags, float size);
  void mSetFontBySize(int flags, float size);
  void mClear(int tag);
  void mSetFill(bool on, int type);
  void mSetColor(int tag);
  void mSetBackground(int tag);
  void mSetColorSpec(const ColorSpec& colour);
  std::pair<float, float> mPageSizeInches() const;
  std::pair<int, int> mTextSize(const char* text) const;

  // Styles 0 to 4 are solid, dashed, dotted, dash-dot and dash-dot-dot.
  void mLine(const CWindowPoint& a, const CWindowPoint& b, int style);
  void mImageLine(const CImagePoint& a, const CImagePoint& b, int style);
  void mWorldLine(const CRealPoint& a, const CRealPoint& b, int style);

  void mCircle(const CWindowPoint& p, int radius, int style);
  void mImageCircle(const CImagePoint& p, float radius, int style);
  void mWorldCircle(const CRealPoint& p, float radius, int style);
  void mEllipse(const CWindowPoint& p, const CWindowSize& radii, int style);
  void mWorldEllipse(const CRealPoint& p, const CRealSize& radii, int style);

  // Style 0 is an outline, 1 filled and 2 an outline with line width 2.
  void mTriangle(const CWindowPoint& p, int size, int style);
  void mWorldTriangle(const CRealPoint& p, float size, int style);
  void mXMarker(const CWindowPoint& p, int size, int style);
  void mWorldCross(const CRealPoint& p, float size, int style);
  void mPlus(const CWindowPoint& p, int size, int style);
  void mWorldPlus(const CRealPoint& p, float size, int style);
  // Unlike the other markers it leaves a gap at the centre, so the marked pixel stays visible.
  void mCrosshair(const CWindowPoint& p, int size, int style);
  void mImageCrosshair(const CImagePoint& p, float size, int style);
  void mWorldCrosshair(const CRealPoint& p, float size, int style);
  void mCharMarker(const CWindowPoint& p, char ch);
  void mWorldPoint(const CRealPoint& p, char ch);

  // Style 0 is an outline, 1 filled and 2 three nested outlines; other styles draw nothing.
  void mRect(const CWindowRect& r, int style);
  void mImageRect(const CImageRect& r, int style);
  void mWorldRect(const CRealRect& r, int style);
  void mFillPolygon(const std::vector<CRealPoint>& points, int style);

  // background and frame take effect only when exactly 1. With either one, the text moves inward
  // from p to leave a margin.
  void mText(const CWindowPoint& p, const char* text, int background, int frame);
  void mImageText(const CImagePoint& p, const char* text, int background, int frame);
  void mWorldText(const CRealPoint& p, const char* text, int background, int frame);

 private:
  CWindowPoint toWindow(const CImagePoint& p) const;
  CWindowPoint toWindow(const CRealPoint& p) const;
  // The size conversions truncate while the radius conversions round, so equal lengths can differ
  // by one pixel.
  int worldSize(float s) const;
  int imageSize(float s) const;
  int worldRadius(float r, bool y_axis = false) const;
  int imageRadius(float r) const;
  // Runs draw with line width 2 for styles 1 and 2, restoring the width.
  template <class F>
  void withWidth(int style, F draw);

  vgc* m_vgc;
  // True while the last mSetFill left a pattern other than solid, which the destructor then has to
  // undo.
  bool m_fill_changed = false;
};
