// One plate drawn as a grid of wells: the wells holding a cut ringed in one
// colour, those skipped or reserved in another, the free wells of a plate
// not in use filled; the row letters on the left and the column numbers on
// top. Over a well the information line names it and what it holds; in an
// editable diagram a click (or a dragged box) flips wells between free and
// skipped, while a well holding a cut only beeps.
#pragma once
#include <cstdint>
#include <string>

#include "excision/micro_titer_plate.h"
#include "foundation/coordinates.h"
#include "panels/panel_base.h"
#include "panels/panel_component.h"

class PanelBuilder;
struct HandlerEntry;
struct PanelEvent;
struct vgc;

// Where the wells of a plate lie in a drawing area (y counting up).
struct MtpDiagramGeometry {
  Imgbox area{};
  double charWidth = 0;
  double textHeight = 0;
  double cellWidth = 0;
  double cellHeight = 0;
  double radius = 1;

  // Recomputed from the view's character width and text height and the
  // plate's rows and columns (a null plate: no cells, radius 1).
  static MtpDiagramGeometry sFor(const Imgbox& area, double charWidth, double textHeight,
                                 const CMicroTiterPlate* plate);
  Imgloc mCentre(int row, int column) const;
  Imgbox mWellBox(int row, int column) const;
};

// The first well (index order) whose box holds the point, -1 when none.
int mtp_diagram_well_at(const CMicroTiterPlate& plate, const MtpDiagramGeometry& geometry, const Imgloc& point);
// "Well A,01" and what the well holds; empty for -1. At most 70 characters.
std::string mtp_diagram_well_info(const CAmbrovaPlate& entry, int well);
// The label of a cut well in the diagrams:
// "SSP 1203  Run 2  Cut date 22-May-2006".
std::string mtp_cut_well_note(const std::string& ssp, int32_t runSerial, uint32_t cutClock);

class CMicroTiterPlateDiagram : public CPanelComponent {
 public:
  static constexpr int kInfoChars = 70;
  // Offsets of the controls from the first ident.
  enum : int32_t { kFrame = 1, kArea = 2, kInfo = 3, kIdents = 4 };

  CMicroTiterPlateDiagram(CPanel* panel, int32_t firstIdent, int width, int height, bool editable);

  void mBuildControls(PanelBuilder& builder, int rowMode) override;
  // The entry shown (not owned; null: none).
  void mSetPlate(CAmbrovaPlate* entry);
  // Redraws the grid and the information line.
  int mUpdate() override;

  // The information line for the well under the point.
  void mPointAt(const Imgloc& point);
  // A click: the first well under the point flips unless it holds a cut
  // (then a beep). False when nothing changed.
  bool mToggleAt(const Imgloc& point);
  // A dragged box: every well without a text whose box meets it flips.
  int mToggleBox(const Imgbox& box);

  const MtpDiagramGeometry& mGeometry() const { return m_geometry; }
  // The geometry the pointer is answered by until the next drawing.
  void mSetGeometry(const MtpDiagramGeometry& geometry) { m_geometry = geometry; }
  // The geometry of the drawing area as it now stands.
  void mMeasure(vgc* g);
  const char* mInfoText() const { return m_info; }
  bool mModified() const { return m_modified; }
  bool mEditable() const { return m_editable && m_entry && m_entry->m_inUse; }

 private:
  static int sHandleEvent(PanelEvent* event, HandlerEntry* entry);
  void mDraw(vgc* g, bool clear);
  void mSetInfo(const std::string& text);

  CAmbrovaPlate* m_entry = nullptr;  // not owned
  int m_width;
  int m_height;
  bool m_editable;
  bool m_modified = false;
  MtpDiagramGeometry m_geometry;
  char m_info[kInfoChars + 1] = {};
};

enum : int32_t {
  MTPD_INSTRUCTION = 101,
  MTPD_BUTTONS = 102,
  MTPD_DONE = 103,
  MTPD_CANCEL = 104,
  MTPD_DIAGRAM = 200,
};

// The modal results of the diagram panel's Done and Cancel.
constexpr int kMtpDiagramDone = 0;
constexpr int kMtpDiagramCancelled = -2;

// One entry's wells in a diagram; Done writes the working copy back when
// editable (result 0), Cancel leaves the entry as it was (result -2).
class CMicroTiterPlateDiagramPanel : public CPanel {
 public:
  static constexpr int kWidth = 400;
  static constexpr int kHeight = 300;
  static constexpr const char* kInstruction = "Click on wells to skip them during excision and leave them empty.";

  CMicroTiterPlateDiagramPanel(CAmbrovaPlate* entry, bool editable);

  void mBuildControls() override;
  void mAfterBuild() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  CAmbrovaPlate& mWorkingCopy() { return m_copy; }
  CMicroTiterPlateDiagram& mDiagram() { return m_diagram; }

 private:
  CAmbrovaPlate* m_entry;  // not owned
  CAmbrovaPlate m_copy;
  bool m_editable;
  CMicroTiterPlateDiagram m_diagram;
};
