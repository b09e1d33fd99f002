// The gel record of a scan (how its gel was detected and calibrated, the
// dates of the run and of the exposure, the counts loaded) and its modeless
// editor, "Edit Gel Record..." (5516): the checks made when the record is
// applied, the copy of another open scan's record, and the choice of the
// calibration record a user calstrip takes its counts from. While the
// editor is open no other command runs.
#pragma once
#include <cstdint>
#include <string>

#include "experiment/numbering/calstrip.h"
#include "panels/panel_base.h"
#include "workset/scans/scan_header.h"

class ScanImage;
class Wsitem;
struct CommandRecord;
struct PlacementDesc;

// The editor's elements.
enum : int32_t {
  GRE_NAME = 100,
  GRE_DETECTION = 110,
  GRE_FLUOR = 112,
  GRE_AUTORAD = 113,
  GRE_SILVER = 114,
  GRE_COOMASS = 115,
  GRE_ISOTOPES = 120,
  GRE_FIRST_ISOTOPE = 130,  // 3H ... 125I: 130 ... 135
  GRE_LAST_ISOTOPE = 135,
  GRE_COUNTS = 141,
  GRE_EXPOSURE_START = 143,
  GRE_EXPOSURE_LENGTH = 145,
  GRE_COUNTS_GROUP = 146,
  GRE_NO_CALIBRATION = 161,
  GRE_USER_CALSTRIP = 163,
  GRE_CHOOSE_RECORD = 171,
  GRE_RECORD_NAME = 172,
  GRE_RECORD_GROUP = 173,
  GRE_RUN_DATE = 181,
  GRE_RUN_DATE_GROUP = 182,
  GRE_APPLY = 1001,
  GRE_APPLY_BOTH = 1002,
  GRE_COPY_FROM = 1003,
  GRE_CLOSE = 1005,
};
// The commands that run while the editor is open.
constexpr int32_t kGreAllowedCommands[] = {104, 130, 131};
// The audit category of a calibrated gel.
constexpr int kGreAuditCategory = 204;
constexpr const char* kGreTitle = "Gel Record Editor";
// Dates are written and read as "dd-mmm-yyyy hh:mm".
constexpr unsigned kGreDateFlags = 0x201;
constexpr int32_t kGreMostCounts = 1000000000;
constexpr float kGreLongestExposure = 1000;

// One open editor's record.
struct GelRecordEdit {
  char counts_text[16] = {};
  char exposure_start_text[32] = {};
  char exposure_length_text[16] = {};
  char record_name[kCdaTextChars] = {};
  // What the record name's label shows.
  char record_label[kCdaTextChars] = {};
  char run_date_text[32] = {};
  ScnCalibInfo record{};
  ScanImage* scan = nullptr;
  CalstripData* cal = nullptr;
  Wsitem* item = nullptr;
  // The other scan of the pair (the gel's for a calstrip, and the other
  // way round), when it is loaded.
  Wsitem* other = nullptr;
  bool is_calstrip = false;
};

class GelRecordEditor : public CPanel {
 public:
  // The record's scan is the item's; the placement is copied.
  GelRecordEditor(const GelRecordEdit& edit, const PlacementDesc* placement);
  ~GelRecordEditor() override;

  void mBuildControls() override;
  void mUpdateControls() override;
  int mOnControlEvent(ControlEvent& event, PlacementDesc& placement) override;
  int mOnTextEvent(ControlEvent& event, PlacementDesc& placement) override;

  GelRecordEdit& mEdit() { return m_edit; }
  // The open editor; null when none is open.
  static GelRecordEditor* mOpenEditor();

 private:
  GelRecordEdit m_edit;
  PlacementDesc m_placement{};
};

int cmd_edit_gel_record(CommandRecord* record);
// The editor's event handler: 1 when the event closed the editor.
int gel_record_editor_event(GelRecordEditor* panel, ControlEvent& event, PlacementDesc& placement);
// The buttons and fields from the working copy.
void gel_record_editor_update(GelRecordEdit* edit, GelRecordEditor* panel, const PlacementDesc* placement);
// Checks the working copy and applies it to the scan: 0, or -1 after the
// refusal was shown (the scan then keeps its record).
int gel_record_apply(ScanImage* scan, Wsitem* item, GelRecordEdit* edit, const PlacementDesc* placement);
// The record of another open scan of the same kind into the working copy.
int gel_record_copy_from(ScnCalibInfo* record, const Wsitem* item, const PlacementDesc* placement);
// Chooses a record file and reads it: 0, or -1 (the name cleared on a
// failed reading).
int calstrip_choose_record(GelRecordEdit* edit, const PlacementDesc* placement);
int calstrip_read_named_record(GelRecordEdit* edit, CalstripRecord* record, const PlacementDesc* placement);
// Resets the isotope buttons and disables their group.
void gel_record_disable_isotopes(GelRecordEditor* panel);
// The pre-command hook while the editor is open: -1 refuses.
int gel_record_command_filter(CommandRecord* record, void* user);
