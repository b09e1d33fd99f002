/*
 * Lays out, draws, records and rebuilds styled text placed on an image. CTextOverlay keeps the
 * box, the anchor and a record of the runs at their stored sizes, while CTextOverlayPC holds the
 * rich text that is measured and drawn. Layout runs from record to screen: mUpdateBoxForView
 * rebuilds the rich text at the window's scale, measures its turned corners and sets the box.
 * Edits run the other way, so code that changes the content must refresh the record while the rich
 * text is unscaled, or the next layout brings back the old runs. Clones and copies pass through an
 * OverlaySave and createTextOverlayFromRecord.
 */
#include "overlays/text_overlay.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "foundation/coordinate_systems.h"
#include "overlays/overlay_visitors.h"
#include "overlays/text_overlay_settings.h"
#include "platform/device_context.h"
#include "richtext/rich_text_char_format.h"
#include "richtext/rich_text_str.h"
#include "shell/preferences.h"
#include "window/graphics/device_record.h"
#include "window/graphics/vgc.h"
#include "window/images/image_view.h"
#include "window/windows/gvrwin.h"
#include "window/windows/gvrwin_native.h"

namespace {

using Face = CRichTextCharFormat::EFontFaceType;
using Script = CRichTextCharFormat::EScriptType;

// Used for a named face that the font table lacks and for face codes without a case of their own.
constexpr const char* kArial = "Arial";
// The old box grown by this many image pixels is repainted after the
// properties, to take the outline and handles with it.
constexpr int32_t kPropertiesRepaintMargin = 2;

// One state for the whole program. text_overlays_reset_state replaces it with a fresh value, so a
// new field needs a default that means "not set".
struct TextOverlayState {
  TextOverlayPropertiesPanel panel = nullptr;
};
TextOverlayState g_text_overlays;

// Read anew at each scaling, so a change of the preference shows in an overlay only when that
// overlay is next laid out.
bool autoscale_on() { return user_preferences().lanes.autoscale_annotations; }

uint32_t orientation_or_horizontal(uint32_t code) { return uint32_t(text_rotation_code(int32_t(code))); }
uint32_t alignment_or_left(uint32_t code) { return uint32_t(text_alignment_code(int32_t(code))); }

// A stored size at a scale, to the nearest point and in the editor's range.
int32_t scaled_points(int32_t points, float factor) {
  // Adding a half before truncating rounds to the nearest point: 10 points at 1.25 give 12.5, then
  // 13. The upper limit is applied while the value is still a double, because converting an
  // infinite or huge double to an integer is undefined.
  const double scaled = std::trunc(double(points) * factor + 0.5);
  if (!(scaled >= kTextMinPointSize)) return kTextMinPointSize;  // NaN too
  return text_point_size_clamp(int64_t(std::min(scaled, double(kTextMaxPointSize))));
}

// The edit control ends lines with a lone '\r'; the drawing breaks them only
// at '\n'.
std::string with_line_feeds(const std::string& text) {
  // "a\rb" becomes "a\r\nb", while an existing "\r\n" passes unchanged, so text that has been
  // through here once can go through again without gaining lines. A '\r' at the very end also gets
  // its '\n'.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) out += '\n';
  }
  return out;
}

// System and Arial share one code, so a run in the System face comes back from a record as Arial.
// Only the named code needs the face name stored beside it.
int32_t run_face_code(const CRichTextCharFormat& f) {
  switch (f.GetFontFaceType()) {
    case Face::CourierNew: return TEXT_RUN_FACE_COURIER_NEW;
    case Face::TimesNewRoman: return TEXT_RUN_FACE_TIMES_NEW_ROMAN;
    case Face::Symbol: return TEXT_RUN_FACE_SYMBOL;
    case Face::Other: return TEXT_RUN_FACE_NAMED;
    default: return TEXT_RUN_FACE_ARIAL;  // Arial and System
  }
}

// The reverse of run_face_code. A named run with an empty name leaves the format's face as it was
// constructed, and an unknown code falls to Arial.
void set_run_face(CRichTextCharFormat& f, const OverTextRun& run) {
  switch (run.font) {
    case TEXT_RUN_FACE_COURIER_NEW: f.SetFontFace(Face::CourierNew); break;
    case TEXT_RUN_FACE_TIMES_NEW_ROMAN: f.SetFontFace(Face::TimesNewRoman); break;
    case TEXT_RUN_FACE_SYMBOL: f.SetFontFace(Face::Symbol); break;
    case TEXT_RUN_FACE_NAMED:
      if (run.fontFace.empty()) break;
      // The installed faces are the library's font table.
      f.SetFontFaceName(CRichTextCharFormat::s_enumLogFonts.Contains(run.fontFace) ? run.fontFace : kArial);
      break;
    default: f.SetFontFaceName(kArial); break;
  }
}

// Codes other than the two known ones count as normal script, so a record with a strange value
// still loads.
Script format_script(int32_t code) {
  if (code == TEXT_RUN_SCRIPT_SUPERSCRIPT) return Script::Superscript;
  if (code == TEXT_RUN_SCRIPT_SUBSCRIPT) return Script::Subscript;
  return Script::Normal;
}

int32_t run_script(Script s) {
  if (s == Script::Superscript) return TEXT_RUN_SCRIPT_SUPERSCRIPT;
  if (s == Script::Subscript) return TEXT_RUN_SCRIPT_SUBSCRIPT;
  return TEXT_RUN_SCRIPT_NORMAL;
}

// device_point and device_rect follow g->device without a check; mDrawText calls them only after
// this has returned a context.
plat::DeviceContext* context_of(const vgc* g) { return g && g->device ? g->device->dc : nullptr; }

// A window point as a device point: the window's y axis points up, the
// device's down.
POINT device_point(const vgc* g, const CWindowPoint& p) { return {g->device->ox + p.m_x, g->device->oy - p.m_y}; }

// The box is widened to whole image pixels in window space before it becomes a device rectangle,
// so the pixels at its edges are covered in full. The second normalising puts the sides in order
// again after the widening.
RECT device_rect(const vgc* g, const CImageRect& box) {
  CWindowRect r = CWindowRect(box, g->view).mNormalized();
  r.mExpandToPixelEdges(g->view);
  const plat::Rect d = dsp_device_rect(g->device, r.mNormalized().mToBox());
  return {d.left, d.top, d.right, d.bottom};
}

// Image y grows upward, so the top is the larger y: top 40, left 30, right 10, bottom 60 becomes
// top 60, left 10, right 30, bottom 40.
CImageRect normalised(const CImageRect& r) {
  return CImageRect(std::max(r.m_top, r.m_bottom), std::min(r.m_left, r.m_right), std::max(r.m_left, r.m_right),
                    std::min(r.m_top, r.m_bottom));
}

}  // namespace

// ---------------------------------------------------------------------------
// CTextOverlay

CTextOverlay::CTextOverlay(CCompositeOverlay* parent, const CImageRect& box) : COverlay(parent) {
  mSetBounds(box);
  m_anchor = CImagePoint(box.m_left, box.m_top);
  m_layoutView = nullptr;
}

// Only the colour and the box are taken here. The text methods are still pure virtual while this
// constructor runs, so createTextOverlayFromRecord adds the runs, orientation and background
// afterwards and then moves the anchor from (0, 0) to its corner.
CTextOverlay::CTextOverlay(CCompositeOverlay* parent, const OverlaySave& record) : COverlay(parent) {
  mSetColor(int32_t(record.color));
  const Imgbox& w = record.where;
  mSetBounds(CImageRect(w.last.y, w.first.x, w.last.x, w.first.y));
  m_anchor = CImagePoint(0, 0);
  m_layoutView = nullptr;
}

CTextOverlay::~CTextOverlay() = default;

// The cast holds because mClone builds its result with createTextOverlayFromRecord, which makes a
// CTextOverlayPC or a class derived from it. The clone is null when memory runs out.
COverlay* CTextOverlay::mCopyToImage(CCompositeOverlay* parent, const crd_system& source,
                                     const crd_system& target) const {
  auto* copy = static_cast<CTextOverlay*>(mClone(parent));
  if (copy) copy->mSetAnchor(m_anchor.mScale(source, target));
  return copy;
}

// mDescribe is virtual, so a template describes itself with its own type and is cloned as a
// template.
COverlay* CTextOverlay::mClone(CCompositeOverlay* parent) const {
  OverlaySave record;
  mDescribe(record);
  return createTextOverlayFromRecord(parent, record);
}

// Laying out for another window is not an edit, so a clear modified mark is put back; a mark that
// was already set is left alone.
void CTextOverlay::mUpdateForView(vgc* g) {
  const bool was_modified = mIsModified();
  mUpdateBoxForView(g);
  if (!was_modified) mSetModified(false);
}

void CTextOverlay::mDescribeCommon(OverlaySave& record) const {
  COverlay::mDescribe(record);
  record.eType = OVERLAY_TYPE_TEXT;
  record.orientation = m_orientation;
  record.alignment = m_alignment;
  record.bkgColor = m_bkgColor;
  record.bTransparentBkg = m_transparentBkg ? 1 : 0;
}

void CTextOverlay::mDescribeFromText(OverlaySave& record) const {
  mDescribeCommon(record);
  auto runs = std::make_unique<OverTextRunArray>();
  const int count = mGetRunCount();
  // A negative count is taken as no runs, which keeps the conversion to an unsigned size from
  // asking for a huge array.
  runs->items.resize(std::size_t(std::max(count, 0)));
  for (int i = 0; i < count; ++i) mGetRun(i, runs->items[std::size_t(i)]);
  record.runs = std::move(runs);
}

// Describing a scaled overlay from its rich text would store the scaled sizes: a 10 point run
// shown at factor 2 would be saved as 20 and grow again at the next load.
void CTextOverlay::mDescribe(OverlaySave& record) const {
  // The rich text holds the stored sizes unless it was scaled; then the
  // kept record has them.
  if (m_appliedFactor == 1.0f || !m_record.runs) {
    mDescribeFromText(record);
    return;
  }
  mDescribeCommon(record);
  // A deep copy, so the caller's record owns its runs and outlives changes to this overlay.
  record.runs = std::make_unique<OverTextRunArray>(*m_record.runs);
}

// Turning the text carries its top-left corner around the box: a quarter turn counter-clockwise
// brings it to the bottom left, a half turn to the bottom right. mGetCorners starts from the same
// corner, so the box and the anchor can each be derived from the other.
CImagePoint CTextOverlay::mAnchorOf(const CImageRect& b) const {
  switch (m_orientation) {
    case TEXT_ORIENTATION_UP: return CImagePoint(b.m_left, b.m_bottom);
    case TEXT_ORIENTATION_UPSIDE_DOWN: return CImagePoint(b.m_right, b.m_bottom);
    case TEXT_ORIENTATION_DOWN: return CImagePoint(b.m_right, b.m_top);
    default: return CImagePoint(b.m_left, b.m_top);
  }
}

void CTextOverlay::mOnBoundsChanged(const CImageRect& now, const CImageRect&) {
  m_anchor = mAnchorOf(now);
  m_layoutView = nullptr;
}

// The runs go back to factor 1 before the panel opens, because mRefreshRecord afterwards takes
// whatever sizes the rich text holds as the stored ones. The refresh and the layout also run after
// a cancel, which returns the text to the window's scale. Without a vgc there is no layout and no
// repainting.
void CTextOverlay::mShowProperties(Gvrwin* window, vgc* g) {
  // The runs are shown and edited at their stored sizes.
  mSetScale(1.0f);
  const CImageRect before = mGetBounds();
  m_changedByProperties = false;
  const bool ok = g_text_overlays.panel && g_text_overlays.panel(this, window, g) == 0;
  if (ok) {
    m_changedByProperties = true;
    mSetModified(true);
  }
  mRefreshRecord();
  mUpdateBoxForView(g);
  const CCompositeOverlay* parent = mGetParent();
  const bool label = parent && parent->mKind() == OverlayKind::Volume;
  // The audit entry is written only after OK, and not for volume labels. It comes after the layout
  // so that the area it records is the box of the edited text.
  if (ok && !label && m_defaultsKind != TEXT_DEFAULTS_VOLUME_AUTO_LABEL && window && window->gc) {
    SlotRecord* slot = window->mGetSlot(SLOT_CURRENT);
    if (slot && slot->item) {
      const CRealRect area(mGetBounds(), window->gc->view.image);
      overlay_audit_services().mAuditCommandText(slot->item, kTextToolCommand, OVERLAY_AUDIT_CATEGORY, area,
                                                 mGetText());
    }
  }
  if (!g) return;
  const CImageRect b = normalised(before);
  constexpr int32_t m = kPropertiesRepaintMargin;
  // The top is the larger y, so growing adds to it and takes from the bottom: top 50, left 10,
  // right 30, bottom 40 becomes 52, 8, 32 and 38.
  vgi_invalidate_image_rect(g, CImageRect(b.m_top + m, b.m_left - m, b.m_right + m, b.m_bottom - m));
  // The qualified call runs the base class's version; this class's own mDraw would only mark the
  // box's outline for repainting.
  COverlay::mDraw(g);
}

void CTextOverlay::mDrawShape(vgc* g) {
  if (!g) return;
  // The layout has to come before mDrawText, which uses the anchor and the box. Drawing again in
  // the same window skips it until something clears m_layoutView.
  if (g != m_layoutView) mUpdateBoxForView(g);
  mDrawText(g);
  if (!mIsHovered() && !mIsSelected()) return;
  CImageRect b = normalised(mGetBounds());
  // A box one pixel across is still outlined as a box.
  if (b.m_right == b.m_left) ++b.m_right;
  if (b.m_top == b.m_bottom) --b.m_bottom;
  vgi_image_rect(g, b.m_left, b.m_bottom, b.m_right, b.m_top);
}

void CTextOverlay::mShowHover(Gvrwin* window, vgc* g, const CWindowPoint&) {
  if (window) gvrwin_set_cursor(window, OVERLAY_CURSOR_OVER);
  COverlay::mDraw(g);
}

int CTextOverlay::mDraw(vgc* g) {
  vgi_invalidate_image_rect_outline(g, mGetBounds());
  return 0;
}

// Call this only while the rich text is at factor 1. Scaled sizes taken in here would become the
// stored sizes, and the originals would be lost.
void CTextOverlay::mRefreshRecord() {
  OverlaySave record;
  mDescribeFromText(record);
  m_record = std::move(record);
}

// The runs are rebuilt from the record each time rather than from the rich text, so rounding does
// not build up over repeated zooming: 10 points shown at 0.25 become 3, and going back to 1 gives
// 10 again, not 12.
void CTextOverlay::mSetScale(float factor) {
  if (!autoscale_on()) factor = 1.0f;
  if (!m_record.runs || m_record.runs->items.empty()) return;
  mClearRuns();
  for (const OverTextRun& stored : m_record.runs->items) {
    OverTextRun run = stored;
    run.fontSize = scaled_points(stored.fontSize, factor);
    mAppendRun(run);
  }
  m_appliedFactor = factor;
}

// A magnification of 25 gives 10 and a negative one gives 0, which scaled_points raises to the
// smallest size. A NaN passes both tests here and ends at that size too.
float CTextOverlay::mGetScale(vgc* g) {
  if (!g) return m_scale;
  const double m = vgi_magnification(g);
  m_scale = m < 0 ? 0.0f : float(std::min(m, double(kTextMaxScale)));
  return m_scale;
}

// Sets the field alone. The rich text turns only through mSetOrientation, so callers follow this
// with that call and pass it the code held here; otherwise the anchor's corner and the drawn angle
// disagree. Alignment works in the same pair.
void CTextOverlay::mSetOrientationCode(uint32_t code) {
  m_orientation = orientation_or_horizontal(code);
  m_layoutView = nullptr;
}

void CTextOverlay::mSetAlignmentCode(uint32_t code) {
  m_alignment = alignment_or_left(code);
  m_layoutView = nullptr;
}

// The new run is in stored sizes, so the factor returns to 1 before the record is refreshed.
// Without the refresh the next mSetScale would rebuild the old text from the old record.
void CTextOverlay::mSetText(const OverTextRun& run) {
  mClearRuns();
  m_appliedFactor = 1.0f;
  mAppendRun(run);
  mRefreshRecord();
  m_layoutView = nullptr;
}

void CTextOverlay::mSetFromRecord(const OverlaySave& record, vgc* g) {
  mClearRuns();
  m_appliedFactor = 1.0f;
  mSetOrientationCode(record.orientation);
  mSetOrientation(m_orientation);
  mSetAlignmentCode(record.alignment);
  mSetAlignment(m_alignment);
  mSetBackgroundFields(record.bTransparentBkg != 0, record.bkgColor);
  mSetBackground(m_transparentBkg, m_bkgColor);
  if (record.runs)
    for (const OverTextRun& run : record.runs->items) mAppendRun(run);
  // Must come before the layout, whose mSetScale clears the runs just appended and rebuilds them
  // from the record.
  mRefreshRecord();
  mUpdateBoxForView(g);
}

void CTextOverlay::mApplyDefaults(int32_t kind) {
  CTextOverlaySettings defaults(kind);
  defaults.mLoad();
  OverTextRun run;
  // Read before the runs are cleared. Several runs merge into one here and lose their separate
  // styles; an empty text stays empty, since mAppendRun ignores it.
  run.string = mGetText();
  run.font = TEXT_RUN_FACE_NAMED;
  run.fontFace = defaults.m_face;
  run.fontSize = defaults.m_size;
  run.color = defaults.m_color;
  run.scriptStyle = defaults.m_scriptStyle;
  run.isBold = defaults.m_bold ? 1 : 0;
  run.isItalic = defaults.m_italic ? 1 : 0;
  run.isUnderlined = defaults.m_underlined ? 1 : 0;
  mClearRuns();
  m_appliedFactor = 1.0f;
  mAppendRun(run);
  mRefreshRecord();
  m_layoutView = nullptr;
  mSetAlignmentCode(uint32_t(defaults.m_alignment));
  mSetAlignment(m_alignment);
  mSetOrientationCode(uint32_t(defaults.m_rotation));
  mSetOrientation(m_orientation);
  mSetBackgroundFields(defaults.m_transparentBackground, defaults.m_backgroundColor);
  mSetBackground(m_transparentBkg, m_bkgColor);
  // The refresh above came before the alignment, orientation and background were set; this one
  // brings them into the record.
  mRefreshRecord();
}

void CTextOverlay::mUpdateBoxForView(vgc* g) {
  if (!g) return;
  // Scaling comes first because mGetCorners measures the rich text at the sizes it holds at that
  // moment.
  mSetScale(mGetScale(g));
  CRealPoint corners[4];
  mGetCorners(g, m_anchor, corners);
  CImageRect box;
  for (int i = 0; i < 4; ++i) {
    const CImagePoint p(corners[i], g->view.image);
    if (i == 0) {
      box = CImageRect(p.m_y, p.m_x, p.m_x, p.m_y);
      continue;
    }
    box.m_top = std::max(box.m_top, p.m_y);
    box.m_bottom = std::min(box.m_bottom, p.m_y);
    box.m_left = std::min(box.m_left, p.m_x);
    box.m_right = std::max(box.m_right, p.m_x);
  }
  mSetBounds(box);
  // Set last, because mOnBoundsChanged clears it when the box changes.
  m_layoutView = g;
}

// ---------------------------------------------------------------------------
// CTextOverlayPC

CTextOverlayPC::CTextOverlayPC(CCompositeOverlay* parent, const CImageRect& box) : CTextOverlay(parent, box) {}

CTextOverlayPC::CTextOverlayPC(CCompositeOverlay* parent, const OverlaySave& record)
    : CTextOverlay(parent, record) {}

bool CTextOverlayPC::mIsEmpty() const { return m_richText.Empty(); }

int CTextOverlayPC::mGetRunCount() const { return m_richText.GetNumStyleRuns(); }

bool CTextOverlayPC::mGetRun(int index, OverTextRun& out) const {
  CRichTextStrRun run;
  if (!m_richText.GetStyleRun(run, index)) return false;
  // One character more than the length leaves room for a terminator; the resize then cuts the
  // string to the count the call returns.
  std::string text(std::size_t(m_richText.GetStyleRunTextLength(index)) + 1, '\0');
  text.resize(std::size_t(m_richText.GetStyleRunText(index, text.data(), int(text.size()))));
  const CRichTextCharFormat f = run.GetCharFormat();
  out = OverTextRun{};
  out.string = std::move(text);
  out.font = run_face_code(f);
  if (out.font == TEXT_RUN_FACE_NAMED) out.fontFace = f.GetFontFaceName();
  out.fontSize = f.GetFontSize();
  out.color = f.GetFontColor();
  out.scriptStyle = run_script(f.GetFontScriptType());
  out.isBold = f.GetFontBold() ? 1 : 0;
  out.isItalic = f.GetFontItalic() ? 1 : 0;
  out.isUnderlined = f.GetFontUnderline() ? 1 : 0;
  return true;
}

void CTextOverlayPC::mDrawText(vgc* g) {
  plat::DeviceContext* dc = context_of(g);
  if (!dc) return;
  const POINT at = device_point(g, CWindowPoint(mGetAnchor(), g->view, 0));
  // The background is read from the base class's fields at each drawing, which is why
  // mSetBackground has nothing to do in this class. It is filled as a polygon so that it follows
  // the turned text, with a pen of the same colour so that no border shows.
  if (!mIsTransparent()) {
    POINT corners[4];
    m_richText.GetDrawingVertices(dc, at, corners);
    plat::Point polygon[4];
    for (int i = 0; i < 4; ++i) polygon[i] = {corners[i].x, corners[i].y};
    const plat::Color fill = dsp_plat_color(mGetBackgroundColor());
    const plat::Pen old_pen = dc->selectPen(plat::Pen{plat::PenStyle::Solid, 1, fill});
    const plat::Brush old_brush = dc->selectBrush(plat::Brush::solid(fill));
    dc->polygon(polygon, 4);
    dc->selectPen(old_pen);
    dc->selectBrush(old_brush);
  }
  m_richText.Draw(dc, at, device_rect(g, mGetBounds()));
}

void CTextOverlayPC::mSetAlignment(uint32_t code) {
  CRichTextStr::EAlignment a = CRichTextStr::EAlignment::Left;
  if (code == TEXT_ALIGNMENT_CENTRE) a = CRichTextStr::EAlignment::Centre;
  if (code == TEXT_ALIGNMENT_RIGHT) a = CRichTextStr::EAlignment::Right;
  m_richText.SetTextAlignment(a);
}

void CTextOverlayPC::mSetOrientation(uint32_t code) {
  // The angle is in tenths of a degree counter-clockwise: code 3 gives 2700, or 270 degrees, which
  // reads as a quarter turn clockwise.
  m_richText.SetAngle(uint16_t(orientation_or_horizontal(code) * kTextQuarterTurn));
}

std::string CTextOverlayPC::mGetText() const {
  std::string text(std::size_t(m_richText.GetTextStringLength()) + 1, '\0');
  text.resize(std::size_t(m_richText.GetTextString(text.data(), int(text.size()))));
  return text;
}

void CTextOverlayPC::mAppendRun(const OverTextRun& run) {
  if (run.string.empty()) return;
  CRichTextCharFormat f;
  f.SetFontSize(uint16_t(text_point_size_clamp(run.fontSize)));
  f.SetFontColor(run.color);
  f.SetFontBold(run.isBold != 0);
  f.SetFontItalic(run.isItalic != 0);
  f.SetFontUnderline(run.isUnderlined != 0);
  f.SetFontScriptType(format_script(run.scriptStyle));
  set_run_face(f, run);
  // Line feeds are added before the length is checked, since each one counts toward the limit.
  std::string text = with_line_feeds(run.string);
  // The rich text refuses an append past its limit: what does not fit is
  // cut, and a line break is not split.
  const std::size_t room = CRichTextStr::kMaxTextLength - std::size_t(m_richText.GetTextStringLength());
  if (text.size() > room) {
    // With room for 5, "abcd\r\n" is cut to "abcd\r" and then to "abcd". Every '\r' has its '\n'
    // by now, so one left at the end can only be half of a split break.
    text.resize(room);
    if (!text.empty() && text.back() == '\r') text.pop_back();
  }
  if (text.empty()) return;
  m_richText.Append(text, f);
}

void CTextOverlayPC::mClearRuns() { m_richText.GetRichTextStr().Clear(); }

// Works out the corners as window offsets with y upward, then carries them to the anchor in real
// units. For a text 100 wide and 20 high at 90 degrees the offsets are (0, 0), (0, 100), (20, 100)
// and (20, 0): the line runs up and the text lies to the right of the anchor.
void CTextOverlayPC::mGetCorners(vgc* g, const CImagePoint& anchor, CRealPoint corners[4]) {
  SIZE size;
  m_richText.GetDrawingDimensions(context_of(g), &size);
  const double theta = m_richText.GetAngle() * 0.1 * std::numbers::pi / 180;
  const double c = std::cos(theta), s = std::sin(theta);
  const double w = size.cx, h = size.cy;
  // Truncation also removes the tiny remainders that the cosine and sine leave at quarter turns,
  // which would otherwise be nonzero offsets.
  const int32_t x1 = int32_t(w * c), y1 = int32_t(w * s);
  const int32_t x3 = int32_t(h * s), y3 = int32_t(-h * c);
  const CWindowPoint offsets[4] = {{0, 0}, {x1, y1}, {x1 + x3, y1 + y3}, {x3, y3}};
  // Subtracting the window origin's real position leaves a pure displacement, so the window's
  // scroll position does not enter the result.
  const CRealPoint origin(CWindowPoint(0, 0), g->view);
  const CRealPoint at(anchor, g->view.image);
  for (int i = 0; i < 4; ++i) {
    const CRealPoint p(offsets[i], g->view);
    corners[i] = CRealPoint(at.m_x + (p.m_x - origin.m_x), at.m_y + (p.m_y - origin.m_y));
  }
}

void CTextOverlayPC::mSetPlainText(const std::string& text, uint32_t colour) {
  OverTextRun run;
  run.string = text;
  run.font = TEXT_RUN_FACE_ARIAL;
  run.fontSize = kTextPlainPoints;
  run.color = colour;
  mSetText(run);
}

// ---------------------------------------------------------------------------
// CAutoRenameTemplatePC

void CAutoRenameTemplatePC::mDescribe(OverlaySave& record) const {
  // The base writes the plain text type, so the template's type must be set after it;
  // createTextOverlayFromRecord chooses the class by this value. The template's mRefreshRecord
  // does nothing, so its kept record has no runs and the base reads them from the rich text.
  CTextOverlayPC::mDescribe(record);
  record.eType = OVERLAY_TYPE_AUTO_RENAME_TEMPLATE;
}

// ---------------------------------------------------------------------------
// Making text overlays

CTextOverlayPC* createTextOverlay(CCompositeOverlay* parent, const CImageRect& box, vgc* g, const char* text,
                                  uint32_t colour) {
  auto* overlay = new (std::nothrow) CTextOverlayPC(parent, box);
  if (!overlay) return nullptr;
  if (text && *text) overlay->mSetPlainText(text, colour);
  // Gives an overlay without text a record as well, since mSetPlainText has refreshed it only in
  // the other case. With a null vgc the box stays as it was given.
  overlay->mRefreshRecord();
  overlay->mUpdateBoxForView(g);
  return overlay;
}

CTextOverlayPC* createTextOverlayAtWindowRect(CCompositeOverlay* parent, const CWindowRect& rect, vgc* g,
                                              const char* text, uint32_t colour) {
  // The view is needed to convert the rectangle, so a null vgc fails here, although
  // createTextOverlay accepts one.
  if (!g) return nullptr;
  return createTextOverlay(parent, CImageRect(rect, g->view), g, text, colour);
}

CTextOverlayPC* createTextOverlayFromRecord(CCompositeOverlay* parent, const OverlaySave& record) {
  CTextOverlayPC* overlay = record.eType == OVERLAY_TYPE_AUTO_RENAME_TEMPLATE
                                ? new (std::nothrow) CAutoRenameTemplatePC(parent, record)
                                : new (std::nothrow) CTextOverlayPC(parent, record);
  if (!overlay) return nullptr;
  overlay->mSetOrientationCode(record.orientation);
  overlay->mSetOrientation(overlay->mGetOrientationCode());
  overlay->mSetAlignmentCode(record.alignment);
  overlay->mSetAlignment(overlay->mGetAlignmentCode());
  overlay->mSetBackgroundFields(record.bTransparentBkg != 0, record.bkgColor);
  overlay->mSetBackground(overlay->mIsTransparent(), overlay->mGetBackgroundColor());
  if (record.runs)
    for (const OverTextRun& run : record.runs->items) overlay->mAppendRun(run);
  const Imgbox& w = record.where;
  // Runs the bounds handler by hand now that the orientation is known, to place the anchor. With
  // first (10, 40), last (110, 60) and orientation 1 it goes to the bottom left, (10, 40). No
  // window is involved, so the box is measured at the first drawing.
  overlay->mOnBoundsChanged(CImageRect(w.last.y, w.first.x, w.last.x, w.first.y), overlay->mGetBounds());
  overlay->mRefreshRecord();
  return overlay;
}

void text_overlay_set_properties_panel(TextOverlayPropertiesPanel panel) { g_text_overlays.panel = panel; }

void text_overlays_reset_state() { g_text_overlays = TextOverlayState{}; }
