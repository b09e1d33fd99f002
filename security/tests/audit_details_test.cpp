// The details of an entry: the lines the builders make, the area they set
// and how the report shows it, and the overlays described through the
// overlay services.
#include "security/tests/audit_fixture.h"

namespace {

using audittest::AuditTest;

// The fixture sets up the memory pool and the audit services before each test, so the trails made
// here need no setup of their own.
class AuditDetails : public AuditTest {};

// A text ends at its first carriage return or line feed, or after 40 characters, and "..." marks
// that something was dropped. Exactly 40 characters stay whole, and an empty text still adds one
// empty line.
TEST_F(AuditDetails, TextsAreCutToTheirFirstFortyCharacters) {
  struct Case {
    std::string text, line;
  } cases[] = {
      {std::string(50, 'a'), std::string(40, 'a') + "..."},
      {"abc\r\nmore text", "abc..."},
      {"abc\rmore", "abc..."},
      {std::string(40, 'b'), std::string(40, 'b')},
      {"", ""},
  };
  for (const Case& c : cases) {
    AuditEntryDetails d;
    d.mAddText(c.text);
    // An assertion rather than an expectation, since lines[0] on an empty list would be undefined.
    ASSERT_EQ(d.lines.size(), 1u);
    EXPECT_EQ(d.lines[0], c.line) << c.text;
  }
  AuditEntryDetails change;
  change.mAddChange("Name", "old", "new");
  EXPECT_EQ(change.lines[0], "Name changed from 'old' to 'new'");
}

TEST_F(AuditDetails, TheAreaShowsAsThePositionOfTheFirstRow) {
  AuditTrail t(nullptr);
  // Top above bottom: the first corner is left and bottom.
  t.mAddEntry("rect", AUDIT_FILTER_SPOT, AuditEntryDetails(CRealRect(200.0f, 123.4f, 150.0f, 100.0f)));
  // Coordinates are held in tenths of a millimetre: 12.0 and 34.5 show as (1.20,3.45).
  AuditEntryDetails point(12.0f, 34.5f);
  point.mAddLine("after");
  t.mAddEntry("point", AUDIT_FILTER_SPOT, point);
  t.mAddEntry("text", AUDIT_FILTER_SPOT, AuditEntryDetails("plain"));
  t.mAddEntry("none", AUDIT_FILTER_SPOT, AuditEntryDetails::mInit());
  // The rectangle's arguments run top, left, right, bottom, so 123.4 and 100 make the first
  // corner, 150 and 200 the second.
  const AuditTrailEntry* rect = t.mEntry(0);
  EXPECT_EQ(rect->m_detailX1, 123.4f);
  EXPECT_EQ(rect->m_detailY1, 100.0f);
  EXPECT_EQ(rect->m_detailX2, 150.0f);
  EXPECT_EQ(rect->m_detailY2, 200.0f);
  EXPECT_EQ(rect->mGetDetailLine(0), "Position(mm): (12.34,10.00),(15.00,20.00)");
  EXPECT_EQ(t.mEntry(1)->mGetDetailLine(0), "Position(mm) (1.20,3.45)");
  EXPECT_EQ(t.mEntry(1)->mGetDetailLine(1), "after");
  // A row past the last line reads as empty text. Row 0 is the position here, which moves "after"
  // to row 1.
  EXPECT_EQ(t.mEntry(1)->mGetDetailLine(2), "");
  EXPECT_EQ(t.mEntry(2)->mGetDetailLine(0), "plain");
  EXPECT_EQ(t.mEntry(2)->mGetPositionText(), "");
  EXPECT_EQ(t.mEntry(3)->mGetDetailLine(0), "");
}

// Overlays of our own, answered by kind.
struct Overlays : AuditOverlayServices {
  std::map<const COverlay*, AuditOverlayKind> kinds;
  std::vector<const COverlay*> children;
  bool shown = true;
  bool mShownArea(const COverlay*, CRealRect* area) override {
    if (!shown) return false;
    *area = CRealRect(40.0f, 10.0f, 30.0f, 20.0f);
    return true;
  }
  // Looking up an overlay that is not in the map adds it with the zero kind.
  AuditOverlayKind mKind(const COverlay* o) override { return kinds[o]; }
  std::string mText(const COverlay*) override { return "a long annotation text that goes on and on"; }
  // The label's number is the low four bits of the address: 0x51 gives "V1".
  std::string mLabel(const COverlay* o) override { return "V" + std::to_string(reinterpret_cast<uintptr_t>(o) & 0xf); }
  int mRows(const COverlay*) override { return 8; }
  int mColumns(const COverlay*) override { return 12; }
  int mChildCount(const COverlay*) override { return int(children.size()); }
  const COverlay* mChildAt(const COverlay*, int i) override { return children[std::size_t(i)]; }
};

TEST_F(AuditDetails, OverlaysAreDescribedByKind) {
  Overlays overlays;
  audit_set_overlay_services(&overlays);
  // Made-up addresses: the fake services use them only as map keys and label digits, so no overlay
  // object has to exist.
  const auto* text = reinterpret_cast<const COverlay*>(0x10);
  const auto* line = reinterpret_cast<const COverlay*>(0x20);
  const auto* contour = reinterpret_cast<const COverlay*>(0x30);
  const auto* other = reinterpret_cast<const COverlay*>(0x40);
  overlays.kinds = {{text, AuditOverlayKind::Text}, {line, AuditOverlayKind::Line},
                    {contour, AuditOverlayKind::FreeHand}, {other, AuditOverlayKind::Other}};
  AuditEntryDetails d;
  d.mAddOverlay(text, true);
  // The empty first line comes with the shown area. The 40-character limit counts the "Text: "
  // prefix, leaving 34 characters of the annotation.
  EXPECT_EQ(d.lines, (std::vector<std::string>{"", "Type: Text Overlay", "Text: a long annotation text that goes o..."}));
  EXPECT_EQ(d.x1, 10.0f);
  EXPECT_EQ(d.y2, 40.0f);
  AuditEntryDetails rest;
  overlays.shown = false;
  rest.mAddOverlay(line, true);
  rest.mAddOverlay(contour, false);
  rest.mAddOverlay(other, false);
  // Without a shown area no empty line is added, and the Other kind adds no line at all.
  EXPECT_EQ(rest.lines, (std::vector<std::string>{"Type: Line Overlay", "Type: Spot Contour Overlay"}));
  EXPECT_EQ(rest.x1, -1.0f);

  const auto* v1 = reinterpret_cast<const COverlay*>(0x51);
  const auto* v2 = reinterpret_cast<const COverlay*>(0x52);
  overlays.kinds[v1] = overlays.kinds[v2] = AuditOverlayKind::Volume;
  // The label expected below is that of v2, the last Volume child, so the order of this list
  // matters.
  overlays.children = {v1, v2, line};
  AuditEntryDetails matrix;
  matrix.mAddVolumeMatrix(other);
  EXPECT_EQ(matrix.lines, (std::vector<std::string>{"Volume Matrix (Rows 8, Columns 12)", "First Volume: V2"}));
  // The services point at a local object, so they are taken out before it goes. Without services
  // an overlay adds no lines.
  audit_set_overlay_services(nullptr);
  AuditEntryDetails none;
  none.mAddOverlay(text, true);
  EXPECT_TRUE(none.lines.empty());
}

}  // namespace
