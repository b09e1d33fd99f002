// Operations over all the overlays, or the selected ones, of an image: a
// visitor is handed to the root of the tree (or another start overlay) and
// visits every overlay depth first, a group's children front first and the
// group itself last. A visitor overrides one of the two visits: mVisit runs
// through COverlay::mForEach and must change nothing; mVisitModify runs
// through COverlay::mForEachModify and may delete the overlay it visits (a
// group is only marked by CCompositeOverlay::mDeleteOrMark and deletes
// itself once its own visit ends).
//
// The entry functions build a visitor, run it and return its result.
// Visitors live for one traversal and own no overlay.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/coordinates.h"

class CCompositeOverlay;
class COverlay;
class Wsitem;
struct vgc;

class CForEachOverlay {
 public:
  virtual ~CForEachOverlay() = default;
  virtual void mVisit(COverlay* /*overlay*/) {}
  virtual void mVisitModify(COverlay* /*overlay*/) {}

  // Set by a visit to end the traversal at the next test.
  bool m_stop = false;
  // After a group's modifying traversal: the group deleted itself, and the
  // caller must not touch it.
  bool m_groupDeleted = false;
};

// Audit category of every change a user makes to the overlays of an image.
constexpr int OVERLAY_AUDIT_CATEGORY = 205;
// The entry of a change to a volume's properties, its label among them.
inline constexpr const char* kOverlayAuditVolumeProperty = "Volume Property";
inline constexpr const char* kOverlayAuditLabelField = "Label";

// Alignment kinds.
enum : int32_t {
  OVERLAY_ALIGN_LEFT = 0,
  OVERLAY_ALIGN_TOP = 1,
  OVERLAY_ALIGN_RIGHT = 2,
  OVERLAY_ALIGN_BOTTOM = 3,
  OVERLAY_ALIGN_HORIZONTAL_CENTER = 4,  // the same centre x
  OVERLAY_ALIGN_VERTICAL_CENTER = 5,    // the same centre y
};

class CCountSelected : public CForEachOverlay {
 public:
  void mVisit(COverlay* overlay) override;
  int32_t m_count = 0;
};

class CCountSelectedVolumes : public CForEachOverlay {
 public:
  void mVisit(COverlay* overlay) override;
  int32_t m_count = 0;
};

class CCountSelectedMatrix : public CForEachOverlay {
 public:
  void mVisit(COverlay* overlay) override;
  int32_t m_count = 0;
};

class CFindSelected : public CForEachOverlay {
 public:
  void mVisitModify(COverlay* overlay) override;
  COverlay* m_found = nullptr;
};

class CFindRoundOverlay : public CForEachOverlay {
 public:
  void mVisitModify(COverlay* overlay) override;
  bool m_found = false;
};

// The union of the boxes of the selected overlays.
class CBoundingBox : public CForEachOverlay {
 public:
  void mVisitModify(COverlay* overlay) override;
  bool m_first = true;
  CImageRect m_box;
};

// Selects every overlay, or with a rectangle (window pixels) those lying
// wholly inside it.
class CSelectOverlays : public CForEachOverlay {
 public:
  CSelectOverlays(vgc* g, const CWindowRect* rect);
  void mVisitModify(COverlay* overlay) override;
  vgc* m_vgc;
  CWindowRect m_rect;
  bool m_useRect;
};

class CDeselect : public CForEachOverlay {
 public:
  explicit CDeselect(vgc* g) : m_vgc(g) {}
  void mVisitModify(COverlay* overlay) override;
  vgc* m_vgc;
};

class CResetDirty : public CForEachOverlay {
 public:
  void mVisitModify(COverlay* overlay) override;
};

// Moves each selected leaf by an offset in image pixels and records it.
class CTranslateSelected : public CForEachOverlay {
 public:
  explicit CTranslateSelected(const CImageDistance& offset) : m_offset(offset) {}
  void mVisitModify(COverlay* overlay) override;
  CImageDistance m_offset;
};

// The first selected overlay is the reference; the others are moved onto
// its edge or centre line, in window pixels.
class CAlignSelected : public CForEachOverlay {
 public:
  CAlignSelected(vgc* g, int32_t kind) : m_vgc(g), m_kind(kind) {}
  void mVisitModify(COverlay* overlay) override;
  vgc* m_vgc;
  int32_t m_kind;
  bool m_first = true;
  CWindowRect m_reference;
  int32_t m_centerX = 0, m_centerY = 0;
};

// Deletes the selected overlays (and records each leaf); a selected group is
// marked to delete itself.
class CDeleteSelected : public CForEachOverlay {
 public:
  void mVisitModify(COverlay* overlay) override;

 protected:
  virtual bool mTakes(const COverlay* overlay) const;
};

// The same for the overlays whose cancelled flag is set.
class CDeleteCancelled : public CDeleteSelected {
 protected:
  bool mTakes(const COverlay* overlay) const override;
};

class CShowVolumeLabels : public CForEachOverlay {
 public:
  CShowVolumeLabels(bool show, vgc* g) : m_show(show), m_vgc(g) {}
  void mVisitModify(COverlay* overlay) override;
  bool m_show;
  vgc* m_vgc;
};

// Showing and hiding the volume masks changes no overlay.
class CShowVolumeMasks : public CForEachOverlay {
 public:
  CShowVolumeMasks(bool show, vgc* g) : m_show(show), m_vgc(g) {}
  void mVisitModify(COverlay* overlay) override;
  bool m_show;
  vgc* m_vgc;
};

// Gives every other overlay the reference's shape (the wells of a matrix).
class CResizeAllWells : public CForEachOverlay {
 public:
  explicit CResizeAllWells(const COverlay* reference) : m_reference(reference) {}
  void mVisitModify(COverlay* overlay) override;
  const COverlay* m_reference;
};

class CUngroupAllSelectedMatrix : public CForEachOverlay {
 public:
  void mVisitModify(COverlay* overlay) override;
};

// The entry functions. Those that say so return true when the start
// overlay, a group, deleted itself (it must not be touched then).
int COverlayCountSelected(COverlay* overlay);
int COverlayCountSelectedVolumes(COverlay* overlay);
int COverlayCountSelectedMatrices(COverlay* overlay);
COverlay* COverlayFindSelected(COverlay* overlay);
bool COverlayHasRoundOverlay(COverlay* overlay);
struct OverlaySelectedBounds {
  bool valid = false;
  CImageRect box;
};
OverlaySelectedBounds COverlaySelectedBounds(COverlay* group);
bool COverlaySelectAll(COverlay* overlay, vgc* g);
void COverlaySelectInRect(COverlay* group, vgc* g, const CWindowRect& rect);
// With redraw, the window area the selection's handles covered is
// invalidated (not erased) afterwards. Nothing without a vgc.
void COverlayDeselectAll(COverlay* group, vgc* g, bool redraw);
bool COverlayResetModified(COverlay* group);
void COverlayTranslateSelected(COverlay* group, const CImageDistance& offset);
bool COverlayAlignSelected(COverlay* group, vgc* g, int32_t kind);
bool COverlayDeleteSelected(COverlay* overlay);
bool COverlayDeleteCancelled(COverlay* overlay);
bool COverlayShowVolumeLabels(COverlay* overlay, vgc* g);
bool COverlayHideVolumeMasks(COverlay* overlay, vgc* g);
bool COverlayShowVolumeMasks(COverlay* overlay, vgc* g);
COverlay* COverlayHitTest(COverlay* group, vgc* g, const CWindowPoint& point);

// What the overlays ask of the audit trail: an entry on an item for a
// change to one overlay, with the overlay described in its details. The
// audit trail registers its implementation at start-up; until then the entry
// goes to the item without details.
class OverlayAuditServices {
 public:
  virtual ~OverlayAuditServices() = default;
  virtual void mAuditOverlay(Wsitem* item, const char* description, int category, const COverlay* overlay);
  // The same with one more detail line after the overlay's description; by
  // default the line goes with the entry.
  virtual void mAuditOverlayLine(Wsitem* item, const char* description, int category, const COverlay* overlay,
                                 const std::string& line);
  // An entry for a command (described by its menu text) on an overlay
  // covering the area (real units of the image); a text that is not empty
  // adds the detail "Text: " with the text.
  virtual void mAuditCommandText(Wsitem* item, int32_t code, int category, const CRealRect& area,
                                 const std::string& text);
  // An entry for a command that made a volume covering the area, with the
  // volume's label ("Volume Label: " and the label; the label alone as a
  // line of its own when label_line is set).
  virtual void mAuditCommandVolume(Wsitem* item, int32_t code, int category, const CRealRect& area,
                                   const COverlay* volume, bool label_line);
  // A volume's automatic label changed: "Volume Property" with the change of
  // "Label" from the old text to the new.
  virtual void mAuditVolumeRelabel(Wsitem* item, const COverlay* volume, const std::string& old_label,
                                   const std::string& new_label);
  // A volume's type or concentration set in its properties: "Volume
  // Property" with the lines (changes as overlay_audit_change_line gives
  // them) and "Volume Label: " with the volume's label.
  virtual void mAuditVolumeProperties(Wsitem* item, const COverlay* volume, const std::vector<std::string>& lines);
};
// The line of an entry that tells a change: "Type changed from 'Unknown' to
// 'Standard'".
std::string overlay_audit_change_line(const std::string& field, const std::string& old_value,
                                      const std::string& new_value);
// The line that names a volume in its entries.
inline constexpr const char* kOverlayAuditVolumeLabel = "Volume Label: ";
OverlayAuditServices& overlay_audit_services();
// Null returns to the default; the caller keeps ownership.
void overlay_set_audit_services(OverlayAuditServices* services);
