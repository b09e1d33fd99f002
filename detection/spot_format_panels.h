// The two small modal panels that edit a spot symbol format and a spot text
// format: one radio group per field, Done writes the choices back, Cancel
// leaves the format as it was.
#pragma once
#include <cstdint>
#include <vector>

#include "panels/panel_base.h"
#include "window/windows/placement.h"

class CGspSymbolFormat;
class CGspTextFormat;

// Element idents: the radio button of choice k of group g is
// GSP_QUERY_FIRST_CHOICE + g * GSP_QUERY_GROUP_STRIDE + k.
enum : int32_t {
  GSP_QUERY_DONE = 90,
  GSP_QUERY_CANCEL = 91,
  GSP_QUERY_FIRST_CHOICE = 100,
  GSP_QUERY_GROUP_STRIDE = 10,
};

// One radio group of a format panel: the stored values its buttons stand
// for, and the field they are written to.
struct GspQueryChoice {
  const char* label;
  int32_t value;
};
struct GspQueryGroup {
  const char* label;
  const GspQueryChoice* choices;
  int count;
  int32_t* field;
  // The choice preselected for a value none of the buttons stands for, or
  // -1 for none (Done then leaves the field alone).
  int fallback;
  int selected = -1;
};

// What both panels share: preselection, radio clicks, Done and Cancel.
class CGspFormatQuery : public CPanel {
 public:
  CGspFormatQuery(const PlacementDesc& placement, const char* title);

  // Writes the chosen values into the format's fields.
  void mApply();
  void mBuildControls() override;
  void mAfterBuild() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;

  const std::vector<GspQueryGroup>& mGroups() const { return m_groups; }
  static int32_t mChoiceIdent(int group, int choice) {
    return GSP_QUERY_FIRST_CHOICE + group * GSP_QUERY_GROUP_STRIDE + choice;
  }

 protected:
  void mAddGroup(const char* label, const GspQueryChoice* choices, int count, int32_t* field, int fallback);

 private:
  std::vector<GspQueryGroup> m_groups;
  PlacementDesc m_placement;
  const char* m_title;
};

class CGspSymbolFormatQuery : public CGspFormatQuery {
 public:
  // A null format throws CTLException.
  CGspSymbolFormatQuery(CGspSymbolFormat* format, const PlacementDesc& placement);
};

class CGspTextFormatQuery : public CGspFormatQuery {
 public:
  CGspTextFormatQuery(CGspTextFormat* format, const PlacementDesc& placement);
};
