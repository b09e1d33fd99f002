/*
 * Implements an edit control for formatted text on a platform window. The public methods and the
 * window messages both end in State, where the text, a format index for each character and an
 * alignment for each paragraph are kept together as Content. Text edits go through Replace, which
 * changes the three in step and then calls ContentChanged and CaretMoved. Lines are derived: a
 * change marks the layout stale, and Layout rebuilds it when painting, scrolling, hit testing or
 * caret movement next needs it. FreezeRedraw and ThawRedraw bracket a batch of changes, with
 * scroll bars, caret and repaint caught up at the last thaw.
 */
#include "richtext/rich_edit_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/device_context.h"
#include "platform/font.h"
#include "platform/message.h"
#include "platform/message_queue.h"
#include "platform/surface.h"
#include "platform/system.h"
#include "platform/window.h"

namespace {

// Twips are 1/20 point, 1440 to the inch; the screen has 96 pixels to it.
constexpr int kTwipsPerInch = 1440;
constexpr int kScreenDpi = 96;
// The size of text whose format names none: 10 points.
constexpr int32_t kDefaultHeightTwips = 10 * CHARFORMAT::kTwipsPerPoint;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;
// The gap between the border and the text, and the tab stops (every half inch).
constexpr int kTextMargin = 2;
constexpr int kTabStop = kScreenDpi / 2;
// The caret blinks at the classic rate and is one pixel wide.
constexpr uint32_t kCaretTimerId = 1;
constexpr uint32_t kCaretBlinkMs = 530;
constexpr int kCaretWidth = 1;
// A wheel notch (120) scrolls three lines.
constexpr int kWheelNotch = 120;
constexpr int kWheelLines = 3;
// Control characters of the keys with Ctrl held.
constexpr uint8_t kCtrlA = 1, kCtrlC = 3, kCtrlV = 22, kCtrlX = 24, kCtrlZ = 26;
constexpr uint8_t kBackspace = 8, kTab = '\t', kReturn = '\r', kDelete = 0x7F;

// One pixel is 15 twips, rounded to the nearest: 200 twips (10 points) give 13.33, so 13. Negative
// offsets round the same way, -200 to -13.
int PixelsFromTwips(int32_t twips) {
  return static_cast<int>(std::lround(double(twips) * kScreenDpi / kTwipsPerInch));
}

// Red is in the low byte and blue in the third, so 0x0000FF is pure red.
plat::Color ColorFromRef(uint32_t c) {
  return plat::Color::rgb(uint8_t(c & 0xFF), uint8_t((c >> 8) & 0xFF), uint8_t((c >> 16) & 0xFF));
}

// The full format of one character.
struct Format {
  uint32_t effects = 0;
  int32_t height = kDefaultHeightTwips;
  int32_t offset = 0;
  uint32_t color = kBlack;
  uint8_t charSet = 0;
  uint8_t pitchAndFamily = 0;
  std::string face = "Arial";
  // Intern finds an existing table entry by this comparison, so a field left out of it would merge
  // formats that differ.
  bool operator==(const Format&) const = default;
};

// The fields of the record that its mask names, set in a format.
Format Applied(Format f, const CHARFORMAT& cf) {
  constexpr uint32_t kEffectBits[][2] = {{CHARFORMAT::kMaskBold, CHARFORMAT::kEffectBold},
                                         {CHARFORMAT::kMaskItalic, CHARFORMAT::kEffectItalic},
                                         {CHARFORMAT::kMaskUnderline, CHARFORMAT::kEffectUnderline}};
  // A masked effect is replaced and not just added: a record with the bold mask and no bold effect
  // turns bold off and leaves italic as it was.
  for (const auto& [mask, effect] : kEffectBits)
    if (cf.mask & mask) f.effects = (f.effects & ~effect) | (cf.effects & effect);
  if (cf.mask & CHARFORMAT::kMaskSize) f.height = cf.height;
  if (cf.mask & CHARFORMAT::kMaskOffset) f.offset = cf.offset;
  if (cf.mask & CHARFORMAT::kMaskColor) f.color = cf.color;
  if (cf.mask & CHARFORMAT::kMaskCharSet) f.charSet = cf.charSet;
  if (cf.mask & CHARFORMAT::kMaskFace) {
    // The length is bounded, so a face name that fills its array without a terminator is not read
    // past its end.
    f.face.assign(cf.faceName, strnlen(cf.faceName, CHARFORMAT::kFaceSize - 1));
    f.pitchAndFamily = cf.pitchAndFamily;
  }
  return f;
}

// Leaves the mask alone; GetSelectionCharFormat sets it afterwards.
void Fill(CHARFORMAT& cf, const Format& f) {
  cf.effects = f.effects;
  cf.height = f.height;
  cf.offset = f.offset;
  cf.color = f.color;
  cf.charSet = f.charSet;
  cf.pitchAndFamily = f.pitchAndFamily;
  // Clearing the whole array first supplies the terminator, since at most kFaceSize - 1 bytes are
  // copied over it.
  std::memset(cf.faceName, 0, sizeof cf.faceName);
  std::memcpy(cf.faceName, f.face.data(), std::min<size_t>(f.face.size(), CHARFORMAT::kFaceSize - 1));
}

// The mask bits of the attributes in which two formats differ.
uint32_t Differences(const Format& a, const Format& b) {
  uint32_t d = 0;
  if ((a.effects ^ b.effects) & CHARFORMAT::kEffectBold) d |= CHARFORMAT::kMaskBold;
  if ((a.effects ^ b.effects) & CHARFORMAT::kEffectItalic) d |= CHARFORMAT::kMaskItalic;
  if ((a.effects ^ b.effects) & CHARFORMAT::kEffectUnderline) d |= CHARFORMAT::kMaskUnderline;
  if (a.height != b.height) d |= CHARFORMAT::kMaskSize;
  if (a.offset != b.offset) d |= CHARFORMAT::kMaskOffset;
  if (a.color != b.color) d |= CHARFORMAT::kMaskColor;
  if (a.charSet != b.charSet) d |= CHARFORMAT::kMaskCharSet;
  if (a.face != b.face || a.pitchAndFamily != b.pitchAndFamily) d |= CHARFORMAT::kMaskFace;
  return d;
}

// What an edit changes and undo puts back.
struct Content {
  std::string text;
  // Runs parallel to text: formats[i] belongs to text[i], and the two have the same length.
  std::vector<uint32_t> formats;  // per character, into the format table
  // One entry more than the text has '\n' characters, so empty text still has one paragraph.
  std::vector<uint16_t> alignments{PARAFORMAT2::kAlignLeft};  // per paragraph
  // The anchor may lie after the caret; SelStart and SelEnd put the two in order.
  long anchor = 0;  // the fixed end of the selection
  long caret = 0;   // the end that moves
};

// One line on the screen: characters [start, end), then the line break
// at end when `brk`.
struct Line {
  long start = 0, end = 0;
  bool brk = false;
  long paragraph = 0;
  // Pixels, with top measured from the first line and kTextMargin not included.
  int top = 0, ascent = 0, descent = 0, width = 0;
  int height() const { return ascent + descent; }
};

// Counts the breaks before pos, so a break belongs to the paragraph it ends: in "ab\ncd" position
// 2 is in paragraph 0 and position 3 in paragraph 1.
long ParagraphOf(const std::string& text, long pos) {
  return static_cast<long>(std::count(text.begin(), text.begin() + pos, '\n'));
}

long RoomFor(size_t length) { return static_cast<long>(CRichEditCtrl::kMaxTextLength - length); }

}  // namespace

struct CRichEditCtrl::State {
  plat::Window* window = nullptr;
  uint32_t style = 0;
  int id = 0;

  Content content;
  std::optional<Content> undo;
  // Typing goes into the undo of the characters typed just before it.
  bool typing = false;

  // Entries are added and never changed or removed, so an index stays good in the content, the
  // undo copy and the font map. Entry 0 is the built-in default.
  std::vector<Format> table{Format{}};
  uint32_t defaultFormat = 0;
  // The format for what is typed next, set on an empty selection.
  std::optional<uint32_t> insertFormat;

  uint32_t background = kWhite;
  // A count, so that freezes can nest.
  int freeze = 0;
  bool caretPending = false;  // the caret moved while frozen
  bool focused = false;
  bool caretOn = false;
  bool dragging = false;
  // Set by the first vertical move and dropped by CaretMoved when the caret moves in another way.
  std::optional<int> goalX;  // where up and down keep the caret
  // The content pixel shown at the client area's top left corner; UpdateScrollBars keeps it in
  // range.
  plat::Point scroll;

  // Derived: the lines and the fonts that draw the formats.
  bool layoutValid = false;
  std::vector<Line> lines;
  int contentWidth = 0, contentHeight = 0;
  // Made by FontOf at first use. A null entry stands for a face that failed to load.
  std::map<uint32_t, std::unique_ptr<plat::Font>> fonts;

  // Equal formats share one index, which lets Paint compare indexes to find stretches of one look.
  // Adding an entry may move the table, so a reference into it must not be held across this call.
  uint32_t Intern(const Format& f) {
    auto it = std::find(table.begin(), table.end(), f);
    if (it != table.end()) return static_cast<uint32_t>(it - table.begin());
    table.push_back(f);
    return static_cast<uint32_t>(table.size() - 1);
  }

  const plat::Font& FontOf(uint32_t index) {
    auto it = fonts.find(index);
    if (it == fonts.end()) {
      const Format& f = table[index];
      plat::FontSpec request;
      request.face = f.face;
      // Even a height that rounds to 0 pixels asks for a font of at least 1.
      request.height = -std::max(1, PixelsFromTwips(f.height));
      request.bold = f.effects & CHARFORMAT::kEffectBold;
      request.italic = f.effects & CHARFORMAT::kEffectItalic;
      request.underline = f.effects & CHARFORMAT::kEffectUnderline;
      std::unique_ptr<plat::Font> font;
      try {
        font = std::make_unique<plat::Font>(request);
      } catch (const std::runtime_error&) {
        // A face that cannot be loaded draws in the layer's default font.
      }
      // A failure is stored too, as null, so the load is not tried again at each call.
      it = fonts.emplace(index, std::move(font)).first;
    }
    return it->second ? *it->second : plat::defaultFont();
  }

  long Length() const { return static_cast<long>(content.text.size()); }
  long SelStart() const { return std::min(content.anchor, content.caret); }
  long SelEnd() const { return std::max(content.anchor, content.caret); }

  // The format of text put at the selection: its first character's, else
  // the one set for typing, else the character's before the caret.
  uint32_t InsertionFormat() const {
    long a = SelStart();
    if (a != SelEnd()) return content.formats[size_t(a)];
    if (insertFormat) return *insertFormat;
    if (a > 0) return content.formats[size_t(a - 1)];
    // Reached just at position 0 of text that is not empty: what is typed in front takes the look
    // of the character that follows.
    if (!content.formats.empty()) return content.formats[0];
    return defaultFormat;
  }

  // Either horizontal scrolling style turns wrapping off, and each paragraph is then one line.
  bool Wraps() const { return !(style & (kStyleAutoHScroll | kStyleHScroll)); }

  plat::Rect Client() const { return window ? plat::clientRect(window) : plat::Rect{}; }

  // The x is the distance from the line's start, without margin or alignment. A tab runs to the
  // next multiple of 48: at x 50 it is 46 wide, at x 48 a full 48. Widths must therefore be summed
  // in order from the start of the line.
  int Advance(long i, int x) {
    char c = content.text[size_t(i)];
    if (c == '\t') return kTabStop - x % kTabStop;
    if (c == '\r' || c == '\n') return 0;
    return FontOf(content.formats[size_t(i)]).advance(uint8_t(c));
  }

  // Extents of a format's text, its script offset included.
  std::pair<int, int> Extents(uint32_t index) {
    const plat::FontMetrics& m = FontOf(index).metrics();
    // A raised format adds to the ascent and a lowered one to the descent: ascent 12 and descent 3
    // with a shift of 4 become 16 and 3, and with a shift of -4 they become 12 and 7.
    int shift = PixelsFromTwips(table[index].offset);
    return {m.ascent + std::max(shift, 0), m.descent + std::max(-shift, 0)};
  }

  // Rebuilds the lines from the text, formats and client width. At least one line comes out, even
  // for empty text, and LineOf, PositionAt and ShowCaret rely on that.
  void Layout() {
    if (layoutValid) return;
    lines.clear();
    const std::string& t = content.text;
    // Kept at 1 or more for a client area narrower than its margins.
    int avail = std::max(1, Client().width() - 2 * kTextMargin);
    long n = Length();
    long start = 0;
    int top = 0;
    long paragraph = 0;
    // Closes a line over [s, e) and stacks it under the ones before. It moves paragraph and top
    // on, so lines must be finished in text order.
    auto finish = [&](long s, long e, bool brk, int width) {
      Line l;
      l.start = s;
      l.end = e;
      l.brk = brk;
      l.paragraph = paragraph;
      // Raised after the line has taken its number, so the break counts with the paragraph it
      // ends.
      if (brk) ++paragraph;
      l.width = width;
      l.top = top;
      // The line break is measured as well, which gives an empty paragraph the height of its
      // break's format.
      for (long i = s; i < e + (brk ? 1 : 0); ++i) {
        auto [a, d] = Extents(content.formats[size_t(i)]);
        l.ascent = std::max(l.ascent, a);
        l.descent = std::max(l.descent, d);
      }
      // The last line can be empty, with no character to measure, and would have no height without
      // this.
      if (s == e && !brk) {
        auto [a, d] = Extents(InsertionFormatAt(s));
        l.ascent = a;
        l.descent = d;
      }
      top += l.height();
      lines.push_back(l);
    };
    for (;;) {
      long e = start;
      int x = 0;
      long lastSpace = -1;
      int widthAtSpace = 0;
      bool wrapped = false;
      while (e < n && t[size_t(e)] != '\n') {
        int adv = Advance(e, x);
        // The test e > start lets each line take at least one character, however narrow the
        // window, so the loop moves on. With 70 pixels and characters 10 wide, "hello world"
        // overflows at index 7; the last space is at 5, so the line is [0, 6) with width 60 and
        // the next starts at 6.
        if (Wraps() && x + adv > avail && e > start) {
          if (lastSpace >= start) {
            finish(start, lastSpace + 1, false, widthAtSpace);
            start = lastSpace + 1;
          } else {
            // No space to break at: the line is cut before the character that did not fit.
            finish(start, e, false, x);
            start = e;
          }
          wrapped = true;
          break;
        }
        x += adv;
        if (t[size_t(e)] == ' ') {
          lastSpace = e;
          widthAtSpace = x;
        }
        ++e;
      }
      if (wrapped) continue;
      if (e < n) {
        finish(start, e, true, x);
        // When the break is the text's last character, the loop goes round once more and adds the
        // empty line on which the caret can stand.
        start = e + 1;
        continue;
      }
      finish(start, e, false, x);
      break;
    }
    contentWidth = 0;
    for (const Line& l : lines) contentWidth = std::max(contentWidth, l.width);
    contentWidth += 2 * kTextMargin;
    contentHeight = top + 2 * kTextMargin;
    layoutValid = true;
  }

  // The format an empty line at pos shows its height in.
  uint32_t InsertionFormatAt(long pos) const {
    // Unlike InsertionFormat, this ignores the selection and insertFormat, so a format waiting to
    // be typed does not alter the line's height.
    if (pos > 0) return content.formats[size_t(pos - 1)];
    return content.formats.empty() ? defaultFormat : content.formats[0];
  }

  // The last line that starts at or before pos.
  size_t LineOf(long pos) {
    Layout();
    auto after = std::upper_bound(lines.begin() + 1, lines.end(), pos,
                                  [](long p, const Line& l) { return p < l.start; });
    return size_t(after - lines.begin()) - 1;
  }

  int AlignOffset(const Line& l) {
    int avail = std::max(Client().width() - 2 * kTextMargin, contentWidth - 2 * kTextMargin);
    uint16_t a = content.alignments[size_t(l.paragraph)];
    if (a == PARAFORMAT2::kAlignCentre) return std::max(0, (avail - l.width) / 2);
    if (a == PARAFORMAT2::kAlignRight) return std::max(0, avail - l.width);
    return 0;
  }

  // The x of a position in its line, in content coordinates.
  int XOf(const Line& l, long pos) {
    int x = 0;
    for (long i = l.start; i < pos && i < l.end; ++i) x += Advance(i, x);
    return kTextMargin + AlignOffset(l) + x;
  }

  // The position of a line nearest to content x.
  long PositionInLine(size_t li, int cx) {
    const Line& l = lines[li];
    int x = kTextMargin + AlignOffset(l);
    int rel = 0;
    // A wrapped line's last place is the next line's first.
    long last = (l.brk || li + 1 == lines.size()) ? l.end : std::max(l.start, l.end - 1);
    // The middle of a character decides: for one 10 wide at x 20, a cx of 24 gives the place
    // before it and 25 the place after.
    for (long i = l.start; i < last; ++i) {
      int adv = Advance(i, rel);
      if (cx < x + adv / 2) return i;
      x += adv;
      rel += adv;
    }
    return last;
  }

  // Line tops start at 0 below the margin, so the margin comes off y here, while PositionInLine
  // accounts for it in x. A point above the text falls in the first line and one below it in the
  // last.
  long PositionAt(plat::Point client) {
    Layout();
    int cy = client.y + scroll.y - kTextMargin;
    auto after = std::upper_bound(lines.begin() + 1, lines.end(), cy,
                                  [](int y, const Line& l) { return y < l.top; });
    size_t li = size_t(after - lines.begin()) - 1;
    return PositionInLine(li, client.x + scroll.x);
  }

  plat::Point CaretContentPoint() {
    // LineOf brings the layout up to date, so it must come before lines is indexed.
    size_t li = LineOf(content.caret);
    const Line& l = lines[li];
    return {XOf(l, content.caret), kTextMargin + l.top};
  }

  // Repainting: everything, unless redraw is off.
  void Changed() {
    if (window && freeze == 0) plat::invalidate(window);
  }

  // The layout waits for the next look at it; while frozen, so do the bars.
  void ContentChanged() {
    // Must come before UpdateScrollBars, which would otherwise measure the old lines.
    layoutValid = false;
    if (freeze == 0) UpdateScrollBars();
    Changed();
  }

  void UpdateScrollBars() {
    if (!window) return;
    Layout();
    plat::Rect c = Client();
    // Shrunken content or a larger window can leave the old offset too far down. Content 500 high
    // in a window of 200 allows at most 300.
    scroll.y = std::clamp(scroll.y, 0, std::max(0, contentHeight - c.height()));
    scroll.x = std::clamp(scroll.x, 0, std::max(0, contentWidth - c.width()));
    if (style & kStyleVScroll)
      plat::setScrollInfo(window, plat::ScrollBar::Vertical,
                          {0, std::max(0, contentHeight - 1), c.height(), scroll.y});
    if (style & kStyleHScroll)
      plat::setScrollInfo(window, plat::ScrollBar::Horizontal,
                          {0, std::max(0, contentWidth - 1), c.width(), scroll.x});
  }

  // Takes an offset out of range, because UpdateScrollBars clamps it. The comparison comes after
  // that, so pushing against an end does not repaint.
  void ScrollTo(plat::Point p) {
    plat::Point old = scroll;
    scroll = p;
    UpdateScrollBars();
    if (!(scroll == old)) Changed();
  }

  void ShowCaret() {
    if (!window) return;
    // While frozen the wish is just noted; ThawRedraw calls again when the content has settled.
    if (freeze > 0) {
      caretPending = true;
      return;
    }
    plat::Point p = CaretContentPoint();
    const Line& l = lines[LineOf(content.caret)];
    plat::Rect c = Client();
    plat::Point s = scroll;
    if (style & (kStyleAutoVScroll | kStyleVScroll)) {
      if (p.y < s.y) s.y = p.y;
      if (p.y + l.height() > s.y + c.height()) s.y = p.y + l.height() - c.height();
    }
    if (!Wraps()) {
      // A caret that leaves sideways is brought well inside, so that the view does not move at
      // each character. In a window 300 wide at scroll 0, a caret at x 350 sets the scroll to 351
      // - 200 = 151 and shows at 199.
      if (p.x < s.x + kTextMargin) s.x = std::max(0, p.x - c.width() / 3);
      if (p.x + kCaretWidth > s.x + c.width() - kTextMargin) s.x = p.x + kCaretWidth - c.width() * 2 / 3;
    }
    ScrollTo(s);
  }

  // The caret moved: it shows at once, and the typing undo ends.
  void CaretMoved(bool keepGoal = false) {
    typing = false;
    // Text just typed needs no insertFormat any more: InsertionFormat finds the same format on the
    // character before the caret.
    insertFormat.reset();
    if (!keepGoal) goalX.reset();
    caretOn = true;
    ShowCaret();
    Changed();
  }

  // Stores the clamped ends and nothing else; callers go on to CaretMoved or Replace, which bring
  // the display up to date.
  void Select(long anchor, long caret) {
    content.anchor = std::clamp(anchor, 0L, Length());
    content.caret = std::clamp(caret, 0L, Length());
  }

  void SaveUndo(bool typingEdit) {
    // Must run before the content changes. In a run of typing the first copy is kept: after "abc"
    // is typed, undo holds the content from before the "a", and one Undo takes back all three.
    if (!(typingEdit && typing && undo)) undo = content;
    typing = typingEdit;
  }

  // Puts text in place of the selection (cut to what fits).
  void Replace(std::string text, bool canUndo, bool typingEdit) {
    std::erase(text, '\0');
    long a = SelStart(), b = SelEnd();
    // The selection counts as already gone: with 5 characters free and 3 selected, 8 fit.
    long room = RoomFor(content.text.size() - size_t(b - a));
    if (long(text.size()) > room) {
      text.resize(size_t(std::max(0L, room)));
      plat::beep();
    }
    if (text.empty() && a == b) return;
    // Read before the edit, since the selected characters that may supply it are about to go and
    // CaretMoved clears insertFormat.
    uint32_t f = InsertionFormat();
    if (canUndo) SaveUndo(typingEdit);
    else {
      // An older copy would take back this change as well, so it is dropped.
      undo.reset();
      typing = false;
    }
    std::string& t = content.text;
    // The paragraph and break counts must be taken from the text before it is replaced.
    long p = ParagraphOf(t, a);
    long removedBreaks = static_cast<long>(std::count(t.begin() + a, t.begin() + b, '\n'));
    long addedBreaks = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
    auto& al = content.alignments;
    // Keeps one alignment a paragraph. The paragraph where the selection starts keeps its own, the
    // entry after each removed break goes, and each added break gets a copy of the first.
    // Replacing "a\nb\n" in "a\nb\nc" by "x" removes entries 1 and 2 and leaves one.
    al.erase(al.begin() + p + 1, al.begin() + p + 1 + removedBreaks);
    al.insert(al.begin() + p + 1, size_t(addedBreaks), al[size_t(p)]);
    t.replace(size_t(a), size_t(b - a), text);
    auto& fm = content.formats;
    fm.erase(fm.begin() + a, fm.begin() + b);
    fm.insert(fm.begin() + a, text.size(), f);
    content.anchor = content.caret = a + static_cast<long>(text.size());
    // CaretMoved ends the typing run, so the flag SaveUndo set is put back after it; otherwise
    // each typed character would be its own undo step.
    bool keepTyping = typing;
    ContentChanged();
    CaretMoved();
    typing = keepTyping;
  }

  void SetCharFormat(const CHARFORMAT& cf) {
    long a = SelStart(), b = SelEnd();
    if (a == b) {
      // With nothing selected the text stays as it is and no undo is saved. The format waits for
      // the next insertion and is lost if the caret moves first.
      insertFormat = Intern(Applied(table[InsertionFormat()], cf));
      return;
    }
    SaveUndo(false);
    // Maps each old index to its new one, so that a long selection searches the table once for
    // each different format in it.
    std::map<uint32_t, uint32_t> made;
    for (long i = a; i < b; ++i) {
      uint32_t& f = content.formats[size_t(i)];
      auto it = made.find(f);
      if (it == made.end()) it = made.emplace(f, Intern(Applied(table[f], cf))).first;
      f = it->second;
    }
    ContentChanged();
  }

  void SetAlignment(uint16_t alignment) {
    SaveUndo(false);
    // An empty selection gives the same paragraph twice, so the one with the caret is set.
    long first = ParagraphOf(content.text, SelStart());
    long last = ParagraphOf(content.text, SelEnd());
    for (long p = first; p <= last; ++p) content.alignments[size_t(p)] = alignment;
    ContentChanged();
  }

  std::string Selected() const {
    return content.text.substr(size_t(SelStart()), size_t(SelEnd() - SelStart()));
  }

  void Copy() const {
    if (SelStart() != SelEnd()) plat::setClipboardText(Selected());
  }

  void Paste() {
    std::string in = plat::clipboardText(), text;
    // Lines break at '\n' alone, so CR LF and a lone CR both become one: "a\r\nb\rc" is pasted as
    // "a\nb\nc".
    for (size_t i = 0; i < in.size(); ++i) {
      if (in[i] == '\r') {
        text += '\n';
        if (i + 1 < in.size() && in[i + 1] == '\n') ++i;
      } else {
        text += in[i];
      }
    }
    Replace(text, true, false);
  }

  void Undo() {
    if (!undo) return;
    // The present content takes the place of the copy, so a second Undo puts the change back.
    // Selection and caret are swapped along with the text.
    std::swap(content, *undo);
    typing = false;
    ContentChanged();
    CaretMoved();
  }

  // Moves the caret, dragging the selection's anchor along unless extending.
  void MoveCaret(long pos, bool extend, bool keepGoal = false) {
    // Callers may pass a place one step outside the text, as the arrow keys do at either end.
    pos = std::clamp(pos, 0L, Length());
    content.caret = pos;
    if (!extend) content.anchor = pos;
    CaretMoved(keepGoal);
  }

  void Vertical(int lines, bool extend) {
    Layout();
    size_t li = LineOf(content.caret);
    // The goal is kept over several moves, so a caret that passes through a short line returns to
    // its old column in the next long one.
    if (!goalX) goalX = XOf(this->lines[li], content.caret);
    long target = static_cast<long>(li) + lines;
    long pos;
    if (target < 0) pos = 0;
    else if (target >= static_cast<long>(this->lines.size())) pos = Length();
    else pos = PositionInLine(size_t(target), *goalX);
    MoveCaret(pos, extend, true);
  }

  int PageLines() {
    Layout();
    int h = lines.empty() ? 1 : std::max(1, lines[0].height());
    // One line fewer than fits, judged by the first line's height, so a line of the old page stays
    // in view: 200 pixels with lines of 16 give 12 - 1 = 11.
    return std::max(1, Client().height() / h - 1);
  }

  bool IsWordChar(long i) const {
    // Made unsigned first, so bytes from 0x80 up count as word characters where char is signed.
    // Punctuation counts as well.
    unsigned char c = uint8_t(content.text[size_t(i)]);
    return c > ' ' && c != 0x7F;
  }

  // Skips the gap before p and then the word, ending on its first letter: in "one two" from 7 to
  // 4, and from 4 to 0.
  long WordLeft(long p) const {
    while (p > 0 && !IsWordChar(p - 1)) --p;
    while (p > 0 && IsWordChar(p - 1)) --p;
    return p;
  }

  // Skips the rest of the word and then the gap, so it stops where the next word starts: in "one
  // two" from 0 to 4.
  long WordRight(long p) const {
    while (p < Length() && IsWordChar(p)) ++p;
    while (p < Length() && !IsWordChar(p)) ++p;
    return p;
  }

  void KeyDown(int vkey) {
    bool shift = plat::keyDown(plat::vk::Shift);
    bool control = plat::keyDown(plat::vk::Control);
    long a = SelStart(), b = SelEnd(), c = content.caret;
    Layout();
    const Line& line = lines[LineOf(c)];
    switch (vkey) {
      case plat::vk::Left:
        // Without Shift, an arrow key first folds a selection to its edge on that side and goes no
        // further.
        if (!shift && a != b) MoveCaret(a, false);
        else MoveCaret(control ? WordLeft(c) : c - 1, shift);
        break;
      case plat::vk::Right:
        if (!shift && a != b) MoveCaret(b, false);
        else MoveCaret(control ? WordRight(c) : c + 1, shift);
        break;
      case plat::vk::Up: Vertical(-1, shift); break;
      case plat::vk::Down: Vertical(1, shift); break;
      case plat::vk::Prior: Vertical(-PageLines(), shift); break;
      case plat::vk::Next: Vertical(PageLines(), shift); break;
      case plat::vk::Home: MoveCaret(control ? 0 : line.start, shift); break;
      case plat::vk::End: MoveCaret(control ? Length() : line.end, shift); break;
      case plat::vk::Delete:
        if (shift) {
          Copy();
          Replace({}, true, false);
          break;
        }
        if (a == b) {
          if (b >= Length()) return;
          // The character after the caret is selected, so that Replace with no text removes it;
          // backspace does the same with the one before.
          Select(a, b + 1);
        }
        Replace({}, true, false);
        break;
      case plat::vk::Insert:
        if (shift) Paste();
        else if (control) Copy();
        break;
      default: break;
    }
  }

  void Char(uint8_t ch) {
    switch (ch) {
      case kCtrlA:
        Select(0, Length());
        CaretMoved();
        return;
      case kCtrlC: Copy(); return;
      case kCtrlX:
        Copy();
        Replace({}, true, false);
        return;
      case kCtrlV: Paste(); return;
      case kCtrlZ: Undo(); return;
      case kBackspace: {
        long a = SelStart(), b = SelEnd();
        if (a == b) {
          if (a == 0) return;
          Select(a - 1, a);
        }
        Replace({}, true, false);
        return;
      }
      case kReturn: Type('\n'); return;
      case kTab: Type('\t'); return;
      default:
        // Other control characters are dropped. 0x7F is left out too, since Delete is handled as a
        // key in KeyDown.
        if (ch >= ' ' && ch != kDelete) Type(char(ch));
        return;
    }
  }

  // A typed character: beeps when the control is full.
  void Type(char ch) { Replace(std::string(1, ch), true, true); }

  void Paint(plat::Msg& m) {
    plat::DeviceContext& dc = plat::beginPaint(window, m);
    Layout();
    plat::Rect c = Client();
    dc.fillRect(c, plat::Brush::solid(ColorFromRef(background)));
    long a = SelStart(), b = SelEnd();
    // The context's alignment, background mode and font are noted here and put back before
    // endPaint.
    plat::TextAlign oldAlign = dc.textAlign();
    plat::BackgroundMode oldMode = dc.setBackgroundMode(plat::BackgroundMode::Transparent);
    const plat::Font* oldFont = dc.font();
    // Text is placed by its baseline, so that different sizes in one line stand on the same base.
    dc.setTextAlign(plat::TextAlign::Baseline);
    const plat::Color highlight = plat::Color::rgb(0, 0, 128);
    const plat::Color highlightText = plat::Color::rgb(255, 255, 255);
    for (const Line& l : lines) {
      int y = kTextMargin + l.top - scroll.y;
      // Lines are in order from the top, so the first one below the window ends the drawing.
      if (y >= c.bottom) break;
      if (y + l.height() <= 0) continue;
      int base = y + l.ascent;
      int x = kTextMargin + AlignOffset(l) - scroll.x;
      int rel = 0;
      for (long i = l.start; i < l.end;) {
        // A stretch of one format and one selection state, or one tab.
        uint32_t f = content.formats[size_t(i)];
        bool selected = i >= a && i < b;
        long j = i;
        int w = 0;
        std::string segment;
        while (j < l.end && content.formats[size_t(j)] == f && (j >= a && j < b) == selected) {
          char ch = content.text[size_t(j)];
          // Measured from the line's start and not from the window, as tab widths depend on it; x
          // has the margin, alignment and scroll in it.
          int adv = Advance(j, rel + w);
          w += adv;
          if (ch != '\t' && ch != '\r') segment += ch;
          ++j;
          // A tab ends its stretch, because the text after it must start at the tab stop and
          // cannot follow on in the same textOut.
          if (ch == '\t') break;
        }
        if (selected) dc.fillRect({x, y, x + w, y + l.height()}, plat::Brush::solid(highlight));
        dc.selectFont(&FontOf(f));
        dc.setTextColor(selected ? highlightText : ColorFromRef(table[f].color));
        // y grows downwards, so a positive offset is subtracted to raise the text.
        if (!segment.empty()) dc.textOut(x, base - PixelsFromTwips(table[f].offset), segment);
        x += w;
        rel += w;
        i = j;
      }
      // A selected line break shows as a little highlight after the line.
      if (l.brk && l.end >= a && l.end < b) {
        int w = FontOf(content.formats[size_t(l.end)]).advance(' ');
        dc.fillRect({x, y, x + w, y + l.height()}, plat::Brush::solid(highlight));
      }
    }
    if (focused && caretOn && a == b) {
      plat::Point p = CaretContentPoint();
      const Line& l = lines[LineOf(content.caret)];
      plat::Rect r{p.x - scroll.x, p.y - scroll.y, p.x - scroll.x + kCaretWidth, p.y - scroll.y + l.height()};
      // The caret is the background with every colour bit turned over: black on white, white on
      // black.
      dc.fillRect(r, plat::Brush::solid(ColorFromRef(background ^ kWhite)));
    }
    dc.selectFont(oldFont);
    dc.setBackgroundMode(oldMode);
    dc.setTextAlign(oldAlign);
    plat::endPaint(window);
  }

  void OnScroll(plat::ScrollBar bar, const plat::Msg& m) {
    Layout();
    bool vertical = bar == plat::ScrollBar::Vertical;
    int line = lines.empty() ? 1 : std::max(1, lines[0].height());
    int page = vertical ? Client().height() : Client().width();
    int pos = vertical ? scroll.y : scroll.x;
    switch (m.scrollCode) {
      case plat::ScrollCode::LineUp: pos -= line; break;
      case plat::ScrollCode::LineDown: pos += line; break;
      case plat::ScrollCode::PageUp: pos -= page; break;
      case plat::ScrollCode::PageDown: pos += page; break;
      case plat::ScrollCode::ThumbPosition:
      case plat::ScrollCode::ThumbTrack: pos = m.scrollPos; break;
      case plat::ScrollCode::Top: pos = 0; break;
      // Past the end on purpose: ScrollTo brings it back to the last full page.
      case plat::ScrollCode::Bottom: pos = vertical ? contentHeight : contentWidth; break;
      case plat::ScrollCode::EndScroll: return;
    }
    ScrollTo(vertical ? plat::Point{scroll.x, pos} : plat::Point{pos, scroll.y});
  }

  // The caret shows at once on gaining focus, and the timer then turns it on and off.
  void Focus(bool on) {
    focused = on;
    caretOn = on;
    if (on) plat::setTimer(window, kCaretTimerId, kCaretBlinkMs);
    else plat::killTimer(window, kCaretTimerId);
    Changed();
  }

  long Proc(plat::Msg& m) {
    switch (m.id) {
      case plat::MsgId::Paint: Paint(m); return 0;
      case plat::MsgId::Size:
        // The client width decides where lines wrap, so the lines have to be made again.
        layoutValid = false;
        UpdateScrollBars();
        Changed();
        return 0;
      case plat::MsgId::SetFocus: Focus(true); return 0;
      case plat::MsgId::KillFocus: Focus(false); return 0;
      case plat::MsgId::Timer:
        if (m.timerId != kCaretTimerId) break;
        caretOn = !caretOn;
        Changed();
        return 0;
      case plat::MsgId::KeyDown: KeyDown(m.vkey); return 0;
      case plat::MsgId::Char: Char(m.ch); return 0;
      case plat::MsgId::LButtonDown: {
        if (plat::focusWindow() != window) plat::setFocus(window);
        long pos = PositionAt(m.pt);
        MoveCaret(pos, m.keyFlags & plat::keyflag::Shift);
        dragging = true;
        // With the mouse captured, a drag that leaves the window still extends the selection and
        // the button's release still arrives.
        plat::setCapture(window);
        return 0;
      }
      case plat::MsgId::MouseMove:
        if (dragging && (m.keyFlags & plat::keyflag::LButton)) {
          // The anchor stays where the button went down, so the selection follows the mouse.
          content.caret = PositionAt(m.pt);
          CaretMoved();
        }
        return 0;
      case plat::MsgId::LButtonUp:
        if (dragging) {
          dragging = false;
          plat::releaseCapture();
        }
        return 0;
      case plat::MsgId::LButtonDblClk: {
        long p = PositionAt(m.pt);
        // WordLeft looks at the character before its place, so a click before a word's first
        // letter must step into the word. In "one two" at 4, WordLeft(5) gives 4, where
        // WordLeft(4) would give 0. The selection takes in the gap after the word.
        Select(WordLeft(p < Length() && IsWordChar(p) ? p + 1 : p), WordRight(p));
        CaretMoved();
        return 0;
      }
      case plat::MsgId::MouseWheel: {
        Layout();
        int line = lines.empty() ? 1 : std::max(1, lines[0].height());
        // A delta of 120 scrolls three lines up and one of -240 six lines down.
        ScrollTo({scroll.x, scroll.y - m.wheelDelta / kWheelNotch * kWheelLines * line});
        return 0;
      }
      case plat::MsgId::VScroll: OnScroll(plat::ScrollBar::Vertical, m); return 0;
      case plat::MsgId::HScroll: OnScroll(plat::ScrollBar::Horizontal, m); return 0;
      case plat::MsgId::Destroy:
        plat::killTimer(window, kCaretTimerId);
        if (plat::captureWindow() == window) plat::releaseCapture();
        // From here RichEditProc passes messages to the default, and the destructor does not
        // destroy the window again. The text can still be read.
        window = nullptr;
        return 0;
      default: break;
    }
    return plat::defaultProc(window, m);
  }
};

namespace {

long RichEditProc(plat::Window* w, plat::Msg& m) {
  auto* s = static_cast<CRichEditCtrl::State*>(plat::userData(w));
  // State is reached just while it names this very window, which is not so during creation or
  // after Destroy.
  if (!s || s->window != w) return plat::defaultProc(w, m);
  return s->Proc(m);
}

// The platform's style bits for the control's window style.
uint32_t WindowStyle(uint32_t style) {
  uint32_t s = plat::style::Child;
  if (style & CRichEditCtrl::kStyleBorder) s |= plat::style::Border;
  if (style & CRichEditCtrl::kStyleVScroll) s |= plat::style::VScroll;
  if (style & CRichEditCtrl::kStyleHScroll) s |= plat::style::HScroll;
  return s;
}

}  // namespace

// Returns null when the parent is not a window or the control's own window cannot be made.
std::unique_ptr<CRichEditCtrl> CRichEditCtrl::Create(plat::Window* parent, const plat::Rect& rect,
                                                     uint32_t style, int id) {
  if (!parent || !plat::isWindow(parent)) return nullptr;
  auto state = std::make_unique<State>();
  state->style = style;
  state->id = id;
  plat::WindowSpec request;
  request.style = WindowStyle(style);
  request.outer = rect;
  request.parent = parent;
  request.proc = RichEditProc;
  // The window borrows this pointer. State lives on the heap, so its address holds when the
  // unique_ptr moves into the control.
  request.userData = state.get();
  // Create, Size and Move come before the window is known here: the
  // procedure passes them on until it is.
  plat::Window* w = plat::createWindow(request);
  if (!w) return nullptr;
  state->window = w;
  state->UpdateScrollBars();
  if (style & kStyleVisible) plat::showWindow(w, plat::ShowCmd::Show);
  plat::invalidate(w);
  return std::unique_ptr<CRichEditCtrl>(new CRichEditCtrl(std::move(state)));
}

CRichEditCtrl::CRichEditCtrl(std::unique_ptr<State> state) : m_state(std::move(state)) {}

CRichEditCtrl::~CRichEditCtrl() {
  if (m_state->window) {
    plat::Window* w = m_state->window;
    // Done while m_state is still alive, since messages sent during the call reach State through
    // the window's user data.
    plat::destroyWindow(w);
  }
}

plat::Window* CRichEditCtrl::GetWindow() const { return m_state->window; }
int CRichEditCtrl::GetDlgCtrlId() const { return m_state->id; }

const std::string& CRichEditCtrl::GetWindowText() const { return m_state->content.text; }
long CRichEditCtrl::GetTextLength() const { return m_state->Length(); }
std::string CRichEditCtrl::GetSelText() const { return m_state->Selected(); }

void CRichEditCtrl::SetSel(long start, long end) {
  State& s = *m_state;
  // A negative end means the end of the text, so SetSel(0, -1) selects everything.
  if (end < 0) end = s.Length();
  s.Select(start, end);
  s.CaretMoved();
}

void CRichEditCtrl::GetSel(long& start, long& end) const {
  start = m_state->SelStart();
  end = m_state->SelEnd();
}

void CRichEditCtrl::ReplaceSel(std::string_view text, bool canUndo) {
  m_state->Replace(std::string(text), canUndo, false);
}

void CRichEditCtrl::SetSelectionCharFormat(const CHARFORMAT& format) { m_state->SetCharFormat(format); }

void CRichEditCtrl::SetDefaultCharFormat(const CHARFORMAT& format) {
  State& s = *m_state;
  // Builds on the previous default, so fields the mask leaves out are kept. Text takes this format
  // when it is put into an empty control; characters already there do not change.
  s.defaultFormat = s.Intern(Applied(s.table[s.defaultFormat], format));
  s.ContentChanged();
}

uint32_t CRichEditCtrl::GetSelectionCharFormat(CHARFORMAT& format) const {
  const State& s = *m_state;
  long a = s.SelStart(), b = s.SelEnd();
  uint32_t first = s.InsertionFormat();
  Fill(format, s.table[first]);
  uint32_t differ = 0;
  // Comparing each character with the first is enough, as any two that differ cannot both equal
  // it. For bold, plain, bold the mask comes back without the bold bit. An empty selection gives
  // the insertion format and the full mask.
  for (long i = a; i < b; ++i) differ |= Differences(s.table[first], s.table[s.content.formats[size_t(i)]]);
  format.mask = kAllAttributes & ~differ;
  return format.mask;
}

void CRichEditCtrl::SetParaFormat(const PARAFORMAT2& format) {
  if (format.mask & PARAFORMAT2::kMaskAlignment) m_state->SetAlignment(format.alignment);
}

void CRichEditCtrl::Copy() { m_state->Copy(); }

void CRichEditCtrl::Cut() {
  m_state->Copy();
  m_state->Replace({}, true, false);
}

void CRichEditCtrl::Paste() { m_state->Paste(); }
bool CRichEditCtrl::CanUndo() const { return m_state->undo.has_value(); }
void CRichEditCtrl::Undo() { m_state->Undo(); }

void CRichEditCtrl::EmptyUndoBuffer() {
  m_state->undo.reset();
  m_state->typing = false;
}

void CRichEditCtrl::SetBackgroundColor(uint32_t color) {
  m_state->background = color;
  m_state->Changed();
}

void CRichEditCtrl::SetFocus() {
  if (m_state->window) plat::setFocus(m_state->window);
}


void CRichEditCtrl::FreezeRedraw() { ++m_state->freeze; }

void CRichEditCtrl::ThawRedraw() {
  State& s = *m_state;
  // Two freezes need two thaws, and a thaw with no freeze does nothing.
  if (s.freeze == 0 || --s.freeze > 0) return;
  // The scroll range is settled first, and then the caret is brought into view within it.
  s.UpdateScrollBars();
  if (s.caretPending) {
    s.caretPending = false;
    s.ShowCaret();
  }
  s.Changed();
}

bool CRichEditCtrl::Frozen() const { return m_state->freeze > 0; }
