// "Edit Gel Record...": the modeless editor of a scan's gel record, its
// checks and the application to the scan (and to the other scan of a
// calstrip and gel pair), the copy from another scan and the choice of the
// calibration record.
#include "experiment/numbering/gel_record_editor.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "experiment/numbering/calstrip_commands.h"
#include "foundation/date_time.h"
#include "foundation/drives_backups.h"
#include "foundation/name_tables.h"
#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "window/graphics/fonts.h"
#include "window/graphics/text.h"
#include "window/panels/panel_lifecycle.h"
#include "shell/context_check.h"
#include "shell/install_paths.h"
#include "shell/text_inputs.h"
#include "window/commands/command_table.h"
#include "window/commands/message_line.h"
#include "window/services/command_services.h"
#include "workset/items/item_flags.h"
#include "workset/items/tree_walk.h"
#include "workset/items/wsitem.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"

namespace {

// Edits a working copy of a scan's calibration record in a modeless panel and writes it back only
// when the user applies it. cmd_edit_gel_record fills the copy, and the panel's events go to
// gel_record_editor_event, which changes the copy and, where one choice affects others, has
// gel_record_editor_update bring record and controls back in line. gel_record_apply then checks
// the copy, stores it in the scan's header and, for a calstrip with data, sets up and measures the
// strip again. While the panel exists, a command hook refuses the commands that are not on its
// allowed list.
constexpr const char* kGreHookName = "gel record editor";
constexpr const char* kGreCommandsLocked = "Close the Gel Record Editor first.";
constexpr const char* kGreCopyTitle = "Copy Calibration Information From";
constexpr const char* kGreChooseTitle = "Select Calibration Record";
constexpr int32_t kGreDetectionGroup = 1, kGreIsotopeGroup = 2, kGreCalibrationGroup = 3, kGreButtonGroup = 4;
constexpr int kGreDateChars = 18, kGreNumberChars = 10;
constexpr int kGreButtonMargin = 6;
// A record name of the most characters a record's file name may have.
constexpr const char* kGreWidestRecordName = "S35-0000-0000-00";
constexpr int16_t kGreDefaultIsotope = 5;  // 35S
// The order is part of the record's meaning: entry k gets the button GRE_FIRST_ISOTOPE + k and
// stands for isotope code k + 1. 35S is entry 4 and so code 5, the default above.
constexpr const char* kGreIsotopeNames[] = {"3H", "14C", "32P", "33P", "35S", "125I"};
// The labels that are elements of their own, past the editor's idents.
enum : int32_t {
  GRE_DETECTION_FRAME = 2001,
  GRE_CALIBRATION_FRAME,
  GRE_DATES_FRAME,
  GRE_RUN_DATE_LABEL,
  GRE_COUNTS_LABEL,
  GRE_EXPOSURE_GROUP,
  GRE_EXPOSURE_START_LABEL,
  GRE_EXPOSURE_LENGTH_LABEL,
  GRE_TOP_ROW,
};

// Points to the editor now open without owning it: the constructor sets the pointer and the
// destructor clears it.
struct GreState {
  GelRecordEditor* open = nullptr;
};

GreState& gre_state() {
  static GreState s;
  return s;
}

void gre_alert(const char* message, const char* detail, const PlacementDesc* placement) {
  calstrip_dialogs().mAlert(ALERT_ALERT, message, detail, placement);
}

// Decides both whether the isotope buttons are enabled and whether gel_record_apply demands the
// dates. The detection buttons in gel_record_editor_event test their idents instead, so a further
// detection with isotopes has to be added there too.
bool gre_uses_isotopes(int16_t detection) {
  return detection == CAL_DETECT_FLUOR || detection == CAL_DETECT_AUTORAD;
}

std::string gre_date_text(uint32_t t) { return tm_format(t, kGreDateFlags | TM_DESCRIBE); }

// The record's file in the parameter directory, when the name is one.
bool gre_record_exists(const char* name, std::string* path) {
  // The path is filled in before the file is looked for, so a caller can name the missing file in
  // its message. It stays as it was when the name itself is refused.
  if (!calstrip_record_path(name, path)) return false;
  struct stat st {};
  return ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the text only when all of it is one number: "12" and "12 " pass, while "", "12x" and a
// value too large for a long fail and leave *out alone. errno is cleared first because strtol sets
// it on overflow but does not reset it.
bool gre_parse_long(const char* text, long* out) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || errno == ERANGE) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

// As above, but without a check for overflow: "1e999" parses as infinity. The caller's range test
// has to turn such values away, and "nan" as well, which fails its v > 0.
bool gre_parse_double(const char* text, double* out) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  *out = v;
  return true;
}

// Carries the record's values into the text buffers, never back. The exposure length is rounded
// for display only: 1.256 shows as "1.26" while the record keeps its own value.
void gre_format_fields(GelRecordEdit* e) {
  const ScnCalibInfo& r = e->record;
  std::snprintf(e->run_date_text, sizeof e->run_date_text, "%s", gre_date_text(r.gel_run_date).c_str());
  std::snprintf(e->exposure_start_text, sizeof e->exposure_start_text, "%s",
                gre_date_text(r.xpo_start_date).c_str());
  std::snprintf(e->counts_text, sizeof e->counts_text, "%d", r.cnts_loaded);
  std::snprintf(e->exposure_length_text, sizeof e->exposure_length_text, "%.2f", double(r.xpo_length));
}

}  // namespace

// ---------------------------------------------------------------------------
// The panel.

GelRecordEditor::GelRecordEditor(const GelRecordEdit& edit, const PlacementDesc* placement) : m_edit(edit) {
  if (placement) m_placement = *placement;
  gre_format_fields(&m_edit);
  gre_state().open = this;
  // The hook is registered with this object as its argument, and the destructor removes it by the
  // same pair of function and object. Both calls have to change together.
  fun_add_hook(&gel_record_command_filter, this, FUN_HOOK_BEFORE, kGreHookName);
}

GelRecordEditor::~GelRecordEditor() {
  fun_remove_hook(&gel_record_command_filter, this);
  // Cleared only when it still points here, so that the end of an older editor does not hide one
  // opened after it.
  if (gre_state().open == this) gre_state().open = nullptr;
}

GelRecordEditor* GelRecordEditor::mOpenEditor() { return gre_state().open; }

void GelRecordEditor::mBuildControls() {
  mSetTitle(kGreTitle);
  GelRecordEdit& e = m_edit;
  PanelBuilder b(this);
  b.mAddLabel(GRE_NAME, ROW_NEW, e.item ? e.item->mDisplayName().c_str() : "", 0, MEDIUM_SANS_BOLD_FONT);

  PanelBuilder top = b.mAddFrame(GRE_TOP_ROW, ROW_NEW);
  PanelBuilder detection = top.mAddTitledFrame(GRE_DETECTION, ROW_NEW, "Detection", TITLED_FRAME_ETCHED);
  // Button k takes the name of stain k + 1, so this list has to stay in the order of the stain
  // codes.
  const int32_t detection_idents[] = {GRE_FLUOR, GRE_AUTORAD, GRE_SILVER, GRE_COOMASS};
  for (int k = 0; k < int(std::size(detection_idents)); ++k)
    detection.mAddRadioButton(detection_idents[k], ROW_NEW, stain_name(k + 1).c_str(), kGreDetectionGroup, 0);
  PanelBuilder isotopes = top.mAddTitledFrame(GRE_ISOTOPES, ROW_SAME, "Isotope", TITLED_FRAME_ETCHED);
  // Even entries start a new row, which gives two columns: 3H and 14C, then 32P and 33P, then 35S
  // and 125I.
  for (int k = 0; k < int(std::size(kGreIsotopeNames)); ++k)
    isotopes.mAddRadioButton(GRE_FIRST_ISOTOPE + k, k % 2 == 0 ? ROW_NEW : ROW_SAME, kGreIsotopeNames[k],
                             kGreIsotopeGroup, kGreIsotopeGroup);
  PanelBuilder calibration = top.mAddTitledFrame(GRE_CALIBRATION_FRAME, ROW_SAME, "Calibration", TITLED_FRAME_ETCHED);
  calibration.mAddRadioButton(GRE_NO_CALIBRATION, ROW_NEW, "None", kGreCalibrationGroup, 0);
  calibration.mAddRadioButton(GRE_USER_CALSTRIP, ROW_NEW, batch_type_name(CAL_TYPE_USER).c_str(),
                              kGreCalibrationGroup, 0);
  PanelBuilder record = calibration.mAddFrame(GRE_RECORD_GROUP, ROW_NEW);
  record.mAddButton(GRE_CHOOSE_RECORD, ROW_NEW, "Calstrip Record...", 0);
  std::snprintf(e.record_label, sizeof e.record_label, "%s", e.record_name[0] ? e.record_name : " ");
  // Room for the longest record name, chosen later.
  pel* name = record.mAddValueLabel(GRE_RECORD_NAME, ROW_NEW, e.record_label, 0);
  // Rounded up so that a fraction of a pixel does not cut the name: a width of 101.2 becomes 102.
  name->min_width = int(std::ceil(gfx_text_width(name->font, kGreWidestRecordName)));

  PanelBuilder dates = b.mAddTitledFrame(GRE_DATES_FRAME, ROW_NEW, "Gel and Exposure", TITLED_FRAME_ETCHED);
  PanelBuilder run = dates.mAddFrame(GRE_RUN_DATE_GROUP, ROW_NEW);
  run.mAddLabel(GRE_RUN_DATE_LABEL, ROW_NEW, "Gel run date");
  run.mAddTextInput(GRE_RUN_DATE, ROW_SAME, e.run_date_text, int(sizeof e.run_date_text), kGreDateChars);
  PanelBuilder counts = dates.mAddFrame(GRE_COUNTS_GROUP, ROW_SAME);
  counts.mAddLabel(GRE_COUNTS_LABEL, ROW_NEW, "Counts loaded on gel");
  counts.mAddTextInput(GRE_COUNTS, ROW_SAME, e.counts_text, int(sizeof e.counts_text), kGreNumberChars);
  PanelBuilder exposure = dates.mAddFrame(GRE_EXPOSURE_GROUP, ROW_NEW);
  exposure.mAddLabel(GRE_EXPOSURE_START_LABEL, ROW_NEW, "Exposure start");
  exposure.mAddTextInput(GRE_EXPOSURE_START, ROW_SAME, e.exposure_start_text, int(sizeof e.exposure_start_text),
                         kGreDateChars);
  exposure.mAddLabel(GRE_EXPOSURE_LENGTH_LABEL, ROW_SAME, "Exposure length (days)");
  exposure.mAddTextInput(GRE_EXPOSURE_LENGTH, ROW_SAME, e.exposure_length_text,
                         int(sizeof e.exposure_length_text), kGreNumberChars);

  b.mAddButton(GRE_APPLY, ROW_NEW, "Apply", kGreButtonGroup, kGreButtonMargin);
  b.mAddButton(GRE_APPLY_BOTH, ROW_SAME, "Apply to Both", kGreButtonGroup, kGreButtonMargin);
  b.mAddButton(GRE_COPY_FROM, ROW_SAME, "Copy From...", kGreButtonGroup, kGreButtonMargin);
  b.mAddButton(GRE_CLOSE, ROW_SAME, "Close", kGreButtonGroup, kGreButtonMargin);
  mSetCancelControl(GRE_CLOSE);
}

void GelRecordEditor::mUpdateControls() { gel_record_editor_update(&m_edit, this, &m_placement); }

// gel_record_editor_event answers 1 only after it has asked the panel to close. PANEL_STOP passes
// that on, and nothing here touches the panel afterwards.
int GelRecordEditor::mOnControlEvent(ControlEvent& event, PlacementDesc& placement) {
  return gel_record_editor_event(this, event, placement) == 1 ? PANEL_STOP : PANEL_GO_ON;
}

int GelRecordEditor::mOnTextEvent(ControlEvent& event, PlacementDesc& placement) {
  // Other text events pass by untouched, so a half-typed number or date is not checked and brings
  // up no alert.
  if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
  return gel_record_editor_event(this, event, placement) == 1 ? PANEL_STOP : PANEL_GO_ON;
}

// ---------------------------------------------------------------------------
// The editor's operations.

void gel_record_disable_isotopes(GelRecordEditor* panel) {
  if (!panel) return;
  // The buttons are cleared so that no isotope appears chosen for a detection that has none. The
  // record's own isotope code is kept, so going back to fluor or autorad checks the earlier choice
  // again.
  for (int32_t id = GRE_FIRST_ISOTOPE; id <= GRE_LAST_ISOTOPE; ++id) panel->mSetChecked(id, false);
  panel->mEnableControl(GRE_ISOTOPES, false);
}

// Works in layers: groups are enabled first, and later steps disable what the detection, the
// calibration and the kind of scan rule out, so the order of the steps decides the result. It also
// changes the record, replacing values the controls cannot show, and what it leaves there is what
// gel_record_apply stores.
void gel_record_editor_update(GelRecordEdit* e, GelRecordEditor* panel, const PlacementDesc* placement) {
  if (!e || !panel) return;
  ScnCalibInfo& r = e->record;
  const bool has_cal = e->cal != nullptr;
  const bool gel_scan = !e->is_calstrip;
  for (int32_t id : {GRE_DETECTION, GRE_ISOTOPES, GRE_RECORD_GROUP, GRE_RUN_DATE_GROUP})
    panel->mEnableControl(id, true);
  if (has_cal) panel->mEnableControl(GRE_NO_CALIBRATION, false);

  // For a strip, the calibration record's file decides detection and isotope, and it is read again
  // at each update. When it cannot be read the name is emptied, and gel_record_apply then refuses
  // the user calibration until another record is chosen.
  if (r.calfmt == CAL_TYPE_USER && !str_blank(e->record_name) && e->is_calstrip) {
    CalstripRecord record;
    if (calstrip_read_named_record(e, &record, placement) == 0) {
      r.dettyp = record.detection;
      r.isotop = record.isotope;
    } else {
      e->record_name[0] = '\0';
    }
  }

  switch (r.dettyp) {
    case CAL_DETECT_AUTORAD: panel->mSetChecked(GRE_AUTORAD, true); break;
    case CAL_DETECT_SILVER: panel->mSetChecked(GRE_SILVER, true); break;
    case CAL_DETECT_COOMASS: panel->mSetChecked(GRE_COOMASS, true); break;
    // Takes fluor itself and also each code without a button, which is turned into fluor in the
    // record.
    default:
      r.dettyp = CAL_DETECT_FLUOR;
      panel->mSetChecked(GRE_FLUOR, true);
      break;
  }
  const bool isotopes = gre_uses_isotopes(r.dettyp);
  if (isotopes) {
    panel->mEnableControl(GRE_ISOTOPES, true);
    // A code without a button, such as 0, becomes the default. Code 5 then checks
    // GRE_FIRST_ISOTOPE + 4.
    if (r.isotop < 1 || r.isotop > GRE_LAST_ISOTOPE - GRE_FIRST_ISOTOPE + 1) r.isotop = kGreDefaultIsotope;
    panel->mSetChecked(GRE_FIRST_ISOTOPE + r.isotop - 1, true);
  } else {
    gel_record_disable_isotopes(panel);
  }

  // Each format other than "none" is treated as the user format, the only other one the panel
  // offers. Detection is then locked, because it has to agree with the calibration record. A gel
  // scan with a strip loaded cannot choose the record either, since its name comes from the strip.
  if (r.calfmt != CAL_TYPE_NONE) {
    r.calfmt = CAL_TYPE_USER;
    if (has_cal && gel_scan) panel->mEnableControl(GRE_RECORD_GROUP, false);
    panel->mEnableControl(GRE_DETECTION, false);
    if (e->is_calstrip) panel->mEnableControl(GRE_COUNTS_GROUP, false);
    panel->mSetChecked(GRE_USER_CALSTRIP, true);
  } else {
    panel->mEnableControl(GRE_RECORD_GROUP, false);
    panel->mSetChecked(GRE_NO_CALIBRATION, true);
  }

  if (gel_scan) {
    panel->mEnableControl(GRE_APPLY_BOTH, false);
    // Has to follow the isotope step above, which enabled the buttons this takes away again: under
    // a strip's calibration a gel scan keeps isotope and run date fixed, while its counts stay
    // open to editing.
    if (isotopes && has_cal && r.calfmt == CAL_TYPE_USER) {
      panel->mEnableControl(GRE_ISOTOPES, false);
      panel->mEnableControl(GRE_RUN_DATE_GROUP, false);
      panel->mEnableControl(GRE_COUNTS_GROUP, true);
    }
  }

  gre_format_fields(e);
  for (const auto& [id, text] : {std::pair<int32_t, const char*>{GRE_RUN_DATE, e->run_date_text},
                                 {GRE_EXPOSURE_START, e->exposure_start_text},
                                 {GRE_COUNTS, e->counts_text},
                                 {GRE_EXPOSURE_LENGTH, e->exposure_length_text}}) {
    shell_input_show(panel, id, text);
    panel->mRefreshControl(id, false);
  }
  std::snprintf(e->record_label, sizeof e->record_label, "%s", e->record_name[0] ? e->record_name : " ");
  panel->mRefreshControl(GRE_RECORD_NAME, false);
}

// Answers 1 when the panel has been asked to close and 0 in all other cases, refused input
// included. Text events are dealt with first and change one field; the buttons follow.
int gel_record_editor_event(GelRecordEditor* panel, ControlEvent& event, PlacementDesc& placement) {
  if (!panel) return 0;
  GelRecordEdit* e = &panel->mEdit();
  ScnCalibInfo& r = e->record;
  const int32_t id = event.ident;
  auto update = [&] { gel_record_editor_update(e, panel, &placement); };
  // After the close request the panel is not used again here, so a call to this has to be the last
  // step of its case.
  auto close = [&] {
    ControlEvent none{};
    panel->mOnCloseRequest(none, placement);
    return 1;
  };
  const bool text_event = event.kind == CE_TEXT_RETURN || event.kind == CE_TEXT_COMMIT;

  if (text_event) {
    char typed[64] = {};
    // Text that could not be taken is handled like a value that does not parse: an alert, and the
    // record stays as it was.
    const bool taken = shell_input_take(panel, id, typed, int(sizeof typed));
    switch (id) {
      case GRE_COUNTS: {
        long v = 0;
        // Both ends are checked before the value is narrowed to 32 bits. Typing 0 or "abc" brings
        // the alert and keeps the earlier count.
        if (taken && gre_parse_long(typed, &v) && v >= 1 && v <= kGreMostCounts) r.cnts_loaded = int32_t(v);
        else gre_alert("Counts must be positive and less than 10^9", nullptr, &placement);
        break;
      }
      case GRE_EXPOSURE_START:
      case GRE_RUN_DATE: {
        // 0 means no date, both as the parser's failure and in gel_record_apply, which asks for a
        // date when it finds 0.
        const tm_time t = taken ? tm_parse(typed, kGreDateFlags) : 0;
        if (t != 0) (id == GRE_RUN_DATE ? r.gel_run_date : r.xpo_start_date) = t;
        else gre_alert("Bad date format (dd-mmm-yy hh:mm)", nullptr, &placement);
        break;
      }
      case GRE_EXPOSURE_LENGTH: {
        double v = 0;
        if (taken && gre_parse_double(typed, &v) && v > 0 && v <= kGreLongestExposure) r.xpo_length = float(v);
        else gre_alert("Exposure length must be positive and less than 1000.", nullptr, &placement);
        break;
      }
      default: return 0;
    }
    // The field is written again from the record after good and bad input alike: an accepted value
    // appears in its standard form, and a refused one gives way to the value still in force.
    gre_format_fields(e);
    const char* shown = id == GRE_COUNTS           ? e->counts_text
                        : id == GRE_RUN_DATE        ? e->run_date_text
                        : id == GRE_EXPOSURE_START  ? e->exposure_start_text
                                                    : e->exposure_length_text;
    shell_input_show(panel, id, shown);
    panel->mRefreshControl(id, false);
    return 0;
  }

  if (id >= GRE_FIRST_ISOTOPE && id <= GRE_LAST_ISOTOPE) {
    // The reverse of the step that checks the button: GRE_FIRST_ISOTOPE + 4 gives code 5.
    r.isotop = int16_t(id - GRE_FIRST_ISOTOPE + 1);
    panel->mSetChecked(id, true);
    return 0;
  }
  switch (id) {
    case GRE_FLUOR:
    case GRE_AUTORAD:
    case GRE_SILVER:
    case GRE_COOMASS:
      // Relies on the four button idents being consecutive and in the same order as the CAL_DETECT
      // codes.
      r.dettyp = int16_t(id - GRE_FLUOR + CAL_DETECT_FLUOR);
      panel->mSetChecked(id, true);
      if (id == GRE_FLUOR || id == GRE_AUTORAD) {
        panel->mEnableControl(GRE_ISOTOPES, true);
        if (r.isotop < 1 || r.isotop > GRE_LAST_ISOTOPE - GRE_FIRST_ISOTOPE + 1) r.isotop = kGreDefaultIsotope;
        panel->mSetChecked(GRE_FIRST_ISOTOPE + r.isotop - 1, true);
      } else {
        gel_record_disable_isotopes(panel);
      }
      return 0;
    case GRE_NO_CALIBRATION:
      // A gel scan has its format from the loaded strip, so "None" is refused and the check mark
      // goes back to the user calibration.
      if (e->cal && !e->is_calstrip) {
        gre_alert("\nPlease unload the calstrip to discard\nthe format set by the calstrip calibration.\n", nullptr,
                  &placement);
        panel->mSetChecked(GRE_USER_CALSTRIP, true);
        return 0;
      }
      r.calfmt = CAL_TYPE_NONE;
      update();
      return 0;
    case GRE_USER_CALSTRIP:
      if (!e->cal) {
        gre_alert("There is no calstrip loaded.", nullptr, &placement);
        panel->mSetChecked(GRE_NO_CALIBRATION, true);
        return 0;
      }
      // The strip's record name is fetched only on a change to the user format, so a second click
      // does not overwrite a name chosen since. A gel scan whose strip has no name goes back to
      // "None", while a strip may go on without one because its record can be chosen in this
      // panel.
      if (r.calfmt != CAL_TYPE_USER) {
        r.calfmt = CAL_TYPE_USER;
        str_ncopy(e->record_name, e->cal->calrec_name, sizeof e->record_name);
        if (!e->is_calstrip && str_blank(e->record_name)) {
          gre_alert("Edit the calstrip's Gel Record first.", nullptr, &placement);
          r.calfmt = CAL_TYPE_NONE;
          panel->mSetChecked(GRE_NO_CALIBRATION, true);
          return 0;
        }
      }
      update();
      return 0;
    case GRE_CHOOSE_RECORD:
      if (calstrip_choose_record(e, &placement) == 0) {
        update();
        panel->mRefreshControl(GRE_RECORD_NAME, false);
      }
      return 0;
    case GRE_COPY_FROM:
      // Only the working copy is replaced, and the scan itself changes at Apply. After a cancelled
      // choice the record is unchanged, and the update just shows it again.
      gel_record_copy_from(&r, e->item, &placement);
      update();
      return 0;
    case GRE_APPLY:
      // A refused application leaves the panel open with its entries, so that the user can correct
      // them.
      if (gel_record_apply(e->scan, e->item, e, &placement) != 0) return 0;
      return close();
    case GRE_APPLY_BOTH: {
      ScanImage* other = e->other ? e->other->mGetScanImage() : nullptr;
      if (!other) {
        gre_alert("Both the Calstrip and 2-D scan must be loaded.", nullptr, &placement);
        return 0;
      }
      if (gel_record_apply(e->scan, e->item, e, &placement) != 0) return 0;
      // The gel scan takes the record as the strip's application left it.
      GelRecordEdit pair = *e;
      // The copy is turned round to describe the other scan. is_calstrip is worked out anew
      // because it decides whether gel_record_apply goes on to set up and measure strip data.
      pair.scan = other;
      pair.item = e->other;
      pair.other = e->item;
      pair.is_calstrip = e->other->mIsKind(WS_KIND_SCAN, SCN_SUB_CALSTRIP);
      if (gel_record_apply(other, e->other, &pair, &placement) != 0) return 0;
      return close();
    }
    case GRE_CLOSE: return close();
    default: return 0;
  }
}

// The checks come before the first write to the scan, so a refused record leaves the scan's header
// as it was. The edit itself may change: an empty run date can be filled in below.
int gel_record_apply(ScanImage* scan, Wsitem* item, GelRecordEdit* e, const PlacementDesc* placement) {
  if (!scan || !item || !e) return -1;
  ScnCalibInfo& r = e->record;
  if (gre_uses_isotopes(r.dettyp)) {
    if (r.gel_run_date == 0) {
      gre_alert("Gel run date is required.", nullptr, placement);
      return -1;
    }
    if (r.xpo_start_date == 0) {
      gre_alert("Exposure start date is required.", nullptr, placement);
      return -1;
    }
    // Equal times pass; only an exposure that starts earlier than the run is refused.
    if (r.xpo_start_date < r.gel_run_date) {
      calstrip_dialogs().mAlert(ALERT_ERROR, "The exposure cannot start before the gel run.",
                                "Exposure start date is before the gel run date.", placement);
      return -1;
    }
  } else if (r.gel_run_date == 0) {
    // Detections without isotopes need no dates from the user: a missing run date becomes the
    // present time, and the exposure start is not looked at.
    r.gel_run_date = tm_now();
  }
  std::string path;
  if (r.calfmt == CAL_TYPE_USER) {
    if (str_blank(e->record_name)) {
      gre_alert(e->is_calstrip ? "Please select a user batch record.\nTo create one, use 'Calstrip Record'.\n"
                               : "Please apply this function to calstrip first.",
                nullptr, placement);
      return -1;
    }
    if (!gre_record_exists(e->record_name, &path)) {
      // The path is empty when the name was refused as a file name, and then the bare name is
      // shown instead.
      gre_alert("Specified user batch record does not exist.", path.empty() ? e->record_name : path.c_str(),
                placement);
      return -1;
    }
  }
  const bool strip_data = e->is_calstrip && item->mGetCalstripData();
  // Reached with the format "none" too: a strip that has data needs a record name in either case.
  if (strip_data && str_blank(e->record_name)) {
    gre_alert("Please select a User Batch record.\n", nullptr, placement);
    return -1;
  }
  scan->h.cal = r;
  WsAuditDetails details;
  if (!str_blank(e->record_name)) details.push_back(std::string("Batch record: ") + e->record_name + kCalRecordExtension);
  item->mAuditEntry("Calibrated Gel", kGreAuditCategory, details);
  scan->mMarkHeaderChanged();
  if (strip_data) {
    CalstripData* cal = item->mGetCalstripData();
    cal->calfmt = r.calfmt;
    str_ncopy(cal->calrec_name, e->record_name, sizeof cal->calrec_name);
    // The format and the name are stored first because both calls work from the strip data. The
    // measuring runs only when the setup succeeded, and the data item below is marked as changed
    // only after both.
    if (calstrip_setup(cal, scan, placement) != 0 || calstrip_measure(cal, scan, placement) != 0) return -1;
    if (Wsitem* data = item->mFindDescendant(WS_KIND_CALSTRIP_DATA, 0)) data->mMarkChanged(true);
  }
  item->mRedraw();
  return 0;
}

int gel_record_copy_from(ScnCalibInfo* record, const Wsitem* item, const PlacementDesc* placement) {
  if (!record || !item) return -1;
  std::vector<Wsitem*> scans;
  ws_walk(ws_root_item(), false, [&](Wsitem* i) {
    // A scan has to match the item's kind and subtype, so strips are offered for strips and gels
    // for gels. Its image must be loaded too, because the record is read from the image's header.
    if (i->mIsKind(item->mType(), item->mSubtype()) && i->mType() == WS_KIND_SCAN && i->mGetScanImage())
      scans.push_back(i);
    return WsWalk::Continue;
  });
  if (scans.empty()) {
    gre_alert("There are no other 2-D Scans.\nUnable to copy.", nullptr, placement);
    return -1;
  }
  std::vector<std::string> names;
  // The names are in the order of scans, so the index chosen in the list picks the scan directly.
  // An index outside the list, such as a negative one, leaves the record alone.
  for (const Wsitem* s : scans) names.push_back(s->mDisplayName());
  const int chosen = calstrip_dialogs().mChoose(kGreCopyTitle, names, placement);
  if (chosen < 0 || chosen >= int(scans.size())) return -1;
  *record = scans[std::size_t(chosen)]->mGetScanImage()->h.cal;
  return 0;
}

int calstrip_choose_record(GelRecordEdit* e, const PlacementDesc* placement) {
  if (!e) return -1;
  const std::string folder = install_paths().install_prm_dir;
  int count = 0;
  char** names = dir_list_ext(folder.c_str(), kCalRecordExtension, &count);
  // Only the count is wanted, to give a clear message instead of an empty file dialog, so the
  // names are released at once.
  str_array_free(names, nullptr, count);
  if (count <= 0) {
    gre_alert("There are no Calstrip records.", nullptr, placement);
    return -1;
  }
  const std::string path = calstrip_dialogs().mChooseFile(kGreChooseTitle, folder, kCalRecordExtension, placement);
  if (path.empty()) return -1;
  // For a path without a slash, find_last_of gives npos, and adding 1 wraps it to 0, which keeps
  // the whole text. The extension is then cut only at the very end, because calstrip_record_path
  // adds it again.
  std::string base = path.substr(path.find_last_of('/') + 1);
  const std::size_t ext = base.rfind(kCalRecordExtension);
  if (ext != std::string::npos && ext + std::strlen(kCalRecordExtension) == base.size()) base.resize(ext);
  str_ncopy(e->record_name, base.c_str(), sizeof e->record_name);
  CalstripRecord record;
  // Reading the file now proves the choice before it is kept. On failure the name is emptied, so
  // an earlier choice is not kept either.
  if (calstrip_read_named_record(e, &record, placement) != 0) {
    e->record_name[0] = '\0';
    return -1;
  }
  e->record.dettyp = record.detection;
  e->record.isotop = record.isotope;
  return 0;
}

int calstrip_read_named_record(GelRecordEdit* e, CalstripRecord* record, const PlacementDesc* placement) {
  if (!e || !record) return -1;
  std::string path;
  // A name refused as a file name and a file that cannot be read end in the same alert. The name
  // itself stays, and both callers empty it on failure.
  if (calstrip_record_path(e->record_name, &path) && calstrip_read_record_file(path.c_str(), record) == 0) return 0;
  char text[256];
  std::snprintf(text, sizeof text,
                "The specified Calstrip Record,\n'%s', can not be read.\n\nPlease select a different record.",
                e->record_name);
  gre_alert(text, nullptr, placement);
  return -1;
}

// Answers 0 to let a command run and -1, with a message, to hold it back. A command that has to
// work beside the open editor belongs in kGreAllowedCommands.
int gel_record_command_filter(CommandRecord* record, void*) {
  if (!record) return 0;
  for (int32_t code : kGreAllowedCommands)
    if (record->code == code) return 0;
  skel_error_msg(kGreCommandsLocked);
  return -1;
}

int cmd_edit_gel_record(CommandRecord* record) {
  // Any scan's window: the check of calstrips and gel scans together would
  // also want one of each kind loaded, and a gel's record is edited
  // before its strip is scanned or without one.
  CommandContext* c = fun_check_context(record, CTX_SCAN_OR_FILTERED);
  if (!c) return -1;
  Wsitem* item = c->item;
  ScanImage* scan = item ? item->mGetScanImage() : nullptr;
  if (!scan || !(c->is_calstrip || c->is_gel_scan)) {
    gre_alert("Assign a scan to this window.", nullptr, c->placement);
    return -1;
  }
  GelRecordEdit e;
  e.record = scan->h.cal;
  e.scan = scan;
  e.item = item;
  e.is_calstrip = item->mIsKind(WS_KIND_SCAN, SCN_SUB_CALSTRIP);
  // A strip is its own source of calibration data; a gel scan uses the data of the strip related
  // to it. cal stays null when there is none, and the panel then refuses the user calibration.
  Wsitem* strip = e.is_calstrip ? item : item->mFindRelated(WS_KIND_SCAN, SCN_SUB_CALSTRIP, 0);
  e.cal = strip ? strip->mGetCalstripData() : nullptr;
  Wsitem* other = e.is_calstrip ? item->mFindRelated(WS_KIND_SCAN, SCN_SUB_RAW_2D, 0) : strip;
  // The counterpart counts only while its image is loaded, since "Apply to Both" writes to that
  // image's header.
  e.other = other && other->mGetScanImage() ? other : nullptr;
  if (!e.cal && e.record.calfmt == CAL_TYPE_USER) {
    // Changes the working copy only: the scan's header keeps the user format until the edit is
    // applied.
    e.record.calfmt = CAL_TYPE_NONE;
    gre_alert("The Calstrip is being set to 'None'\nbecause the calstrip file is not loaded.\n", nullptr,
              c->placement);
  } else if (e.cal && e.record.calfmt == CAL_TYPE_USER) {
    str_ncopy(e.record_name, e.cal->calrec_name, sizeof e.record_name);
  }
  // Allocated with new because the modeless panel is still open when this function returns. It
  // holds its own copy of e, so the local one may go.
  auto* panel = new GelRecordEditor(e, c->placement);
  panel->mSetPlacement(c->placement);
  panel->mAttachItem(item);
  panel->mShow(PNL_OPEN_MODELESS);
  return 0;
}
