// The spot attributes display: one attribute written beside every valid
// spot of a gel image window (quantity, quality, SSP number, DSN number,
// Mr and pI, or the annotations of one category), as a handler object on
// every window of the group that shows gel spots. In an experiment the kind
// and category are the experiment's own, so all its windows show the same;
// each kind's label look is a text format kept in the display settings.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "detection/spot_attribute_services.h"
#include "detection/spot_formats.h"
#include "foundation/coordinates.h"
#include "window/windows/event_handler.h"

class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;
class Wsitem;
struct CommandRecord;
struct vgc;

// Commands.
enum : int32_t {
  GSP_CMD_SHOW_SPOT_ATTRIBUTES = 1526,
  GSP_CMD_SPOT_ATTRIBUTES_PROPERTIES = 1527,
  GSP_CMD_DISPLAY_SSPS = 1530,
  GSP_CMD_DISPLAY_MRPI = 1547,
  GSP_CMD_DISPLAY_DSNS = 1554,
  GSP_CMD_SHOW_QUANTITY = 3541,
  GSP_CMD_SHOW_QUALITY = 3551,
};

// The display-settings entry of a kind's format (the misspelt annotation
// entry is the stored name), and its preset when the entry is missing.
const char* gsp_attribute_format_entry(int kind);
void gsp_attribute_format_preset(int kind, CGspTextFormat* format);
// The format every kind starts from before its entry or preset.
CGspTextFormat gsp_attribute_base_format();
// The label format of a kind: its saved entry, else its preset.
CGspTextFormat gsp_attribute_format(int kind);

// What a command asks to show: a kind and, for annotations, a category.
struct GspAttributeRequest {
  int kind = GSP_ATTR_QUANTITY;
  std::string category;
};

class CSpotAttribute {
 public:
  explicit CSpotAttribute(MatchSet* experiment);
  ~CSpotAttribute();
  CSpotAttribute(const CSpotAttribute&) = delete;
  CSpotAttribute& operator=(const CSpotAttribute&) = delete;

  void mSetKind(int kind, const std::string& category);
  // Rebuilds the format, title, master flag and annotation display of the
  // kind; an annotation kind without a known category falls back to
  // quantities.
  void mSetup();
  void mSetQuantityTitle(MatchSet* experiment, const GelSpots* gs);
  void mDraw(Gvrwin* window, vgc* g, const Imgbox& rect, const GelSpots* gs);
  void mDrawLabel(Gvrwin* window, vgc* g, const GelSpots* gs, int spot, const char* text);
  // The label text of a spot for the current kind; empty for none.
  std::string mLabelText(const GelSpots* gs, int spot, MatchSet* experiment, const GelSpots* master,
                         SpotMatchList* list) const;

  int mKind() const { return m_kind; }
  const std::string& mCategory() const { return m_category; }
  const std::string& mTitle() const { return m_title; }
  const CGspTextFormat& mFormat() const { return m_format; }
  bool mSkipsMaster() const { return m_skipOnMaster; }
  GspAnnotDisplay* mAnnotationDisplay() const { return m_annotations.get(); }

 private:
  MatchSet* m_experiment;
  int m_kind = GSP_ATTR_QUANTITY;
  std::string m_category;
  CGspTextFormat m_format;
  bool m_skipOnMaster = true;
  std::string m_title;
  std::unique_ptr<GspAnnotDisplay> m_annotations;
};

// The quantity label of kind 1: the spot's quantity outside an experiment,
// 0 on the master, the normalised quantity on a member.
float gsp_attribute_quantity(MatchSet* experiment, const GelSpots* gs, int spot);

// "Spot Attributes", identified by the command that installed it.
class CSpotAttributesEventHandler : public CSkelEventHandler {
 public:
  // Throws CTLException when the item has no gel spots.
  CSpotAttributesEventHandler(Wsitem* item, int code, const GspAttributeRequest* request);
  int draw(Gvrwin* window, vgc* g, const Imgbox& rect, int mode) override;
  CSpotAttribute& mAttribute() { return *m_attribute; }
  GelSpots* mSpots() const { return m_spots; }

 private:
  GelSpots* m_spots;
  std::unique_ptr<CSpotAttribute> m_attribute;
};

int cmd_show_spot_attributes(CommandRecord* record);
int cmd_spot_attributes_properties(CommandRecord* record);
int cmd_select_spot_attribute(CommandRecord* record, int kind);
int cmd_show_quantity(CommandRecord* record);
int cmd_show_quality(CommandRecord* record);
int cmd_display_ssps(CommandRecord* record);
int cmd_display_dsns(CommandRecord* record);
int cmd_display_mrpi(CommandRecord* record);
// Runs the setup of every window's display in the current image group and
// exposes the windows, so that new formats show at once.
void gsp_refresh_attribute_displays();
void gsp_install_spot_attributes();
