// The details of an audit entry as its maker builds them: a few lines and
// an area of the image (a point or a rectangle in the image's calibrated
// coordinates). The entry keeps copies.
#pragma once
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class COverlay;
class Wsitem;

// "Not given" in a component of an entry's area.
constexpr float kAuditNoCoordinate = -1.0f;

class AuditEntryDetails {
 public:
  // No lines, no area.
  AuditEntryDetails() = default;
  static AuditEntryDetails mInit() { return AuditEntryDetails(); }
  // The text as line 0, no area.
  explicit AuditEntryDetails(const std::string& text);
  // An area, and the empty line where the report shows its position.
  AuditEntryDetails(float x1, float y1, float x2, float y2);
  explicit AuditEntryDetails(const CRealRect& rect);
  AuditEntryDetails(float x, float y);
  // The workset's details: lines only.
  static AuditEntryDetails mFromLines(const std::vector<std::string>& lines);

  void mAddLine(const std::string& text);
  // The first line of the text, cut to 40 characters; "..." when cut.
  void mAddText(const std::string& text);
  void mAddChange(const std::string& field, const std::string& old_value, const std::string& new_value);
  void mSetArea(const COverlay* overlay);
  void mAddOverlay(const COverlay* overlay, bool with_area);
  void mAddVolumeMatrix(const COverlay* matrix);
  // "Volume Label: " and the volume's label.
  void mAddVolume(const COverlay* volume);

  std::vector<std::string> lines;
  float x1 = kAuditNoCoordinate, y1 = kAuditNoCoordinate, x2 = kAuditNoCoordinate, y2 = kAuditNoCoordinate;

 private:
  void mSetRect(const CRealRect& rect);
};

// What the details ask of the overlays, until the overlays register their
// own: the defaults answer as a program without overlays.
enum class AuditOverlayKind { Other, Text, Line, FreeHand, Matrix, Volume };

class AuditOverlayServices {
 public:
  virtual ~AuditOverlayServices() = default;
  // The overlay's bounding rectangle in the real coordinates of the window
  // that shows its item; false when its item is not shown.
  virtual bool mShownArea(const COverlay* /*overlay*/, CRealRect* /*area*/) { return false; }
  virtual AuditOverlayKind mKind(const COverlay* /*overlay*/) { return AuditOverlayKind::Other; }
  // The plain text of a text overlay.
  virtual std::string mText(const COverlay* /*overlay*/) { return {}; }
  virtual std::string mLabel(const COverlay* /*overlay*/) { return {}; }
  // A matrix overlay's rows and columns, and its children.
  virtual int mRows(const COverlay* /*matrix*/) { return 0; }
  virtual int mColumns(const COverlay* /*matrix*/) { return 0; }
  virtual int mChildCount(const COverlay* /*group*/) { return 0; }
  virtual const COverlay* mChildAt(const COverlay* /*group*/, int /*index*/) { return nullptr; }
};

AuditOverlayServices& audit_overlay_services();
// Null returns to the defaults; the caller keeps ownership.
void audit_set_overlay_services(AuditOverlayServices* services);

// "Position(mm): (x1,y1),(x2,y2)", "Position(mm) (x,y)" or empty, each value
// a tenth of the stored one with two decimals.
std::string audit_position_text(float x1, float y1, float x2, float y2);
