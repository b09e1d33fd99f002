// Calibration strips as a laboratory scans them: a strip of boxes of known
// optical density on a lighter background, at 8, 12 or 16 bits, beside its
// gel scan in the workset; the records of the strip's activities in the
// installation's parameter folder; the strips' commands registered as the
// start-up registers them, run on headless windows; their questions
// answered from a script.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "experiment/numbering/calstrip.h"
#include "experiment/numbering/calstrip_commands.h"
#include "experiment/numbering/gel_record_editor.h"
#include "foundation/coordinate_systems.h"
#include "shell/context_check.h"
#include "shell/install_paths.h"
#include "shell/message_table.h"
#include "window/commands/command_table.h"
#include "window/startup/startup.h"
#include "window/services/command_services.h"
#include "window/skmenu/menu_services.h"
#include "window/windows/gvrwin.h"
#include "workset/items/data_item.h"
#include "workset/scans/scan_image.h"
#include "workset/scans/scan_item.h"
#include "workset/services/calibration_services.h"
#include "workset/services/program_answers.h"
#include "workset/tests/windowed_fixture.h"

namespace caltest {

// The strip's size as scn_new takes it.
constexpr float kStripSizeX = 2.6f, kStripSizeY = 0.6f;
constexpr int kStripWidth = 260, kStripHeight = 60;
// The boxes stand in one row, this far apart, with this margin left
// unmeasured inside each painted box.
constexpr int kBoxPitch = 20, kBoxWidth = 14, kBoxTop = 15, kBoxBottom = 45, kBoxInset = 2;
constexpr int kFirstBoxX = 8;

inline int top_of(int bits) { return (1 << bits) - 1; }

// A strip: the O.D. of the background and of each box, left to right, on a
// scanner that writes O.D. linearly up to its maximum.
struct StripShape {
  int bits = 8;
  double max_od = 3.0;
  double background_od = 0.12;
  std::vector<double> box_od;
};

// The scan value that stands for an O.D.
inline int od_value(const StripShape& s, double od) {
  return int(std::lround(std::clamp(od, 0.0, s.max_od) * top_of(s.bits) / s.max_od));
}

inline int box_left(int k) { return kFirstBoxX + k * kBoxPitch; }

inline std::unique_ptr<ScanImage> make_strip(const StripShape& s) {
  const int bytes = s.bits > 8 ? 2 : 1;
  std::unique_ptr<ScanImage> scan(
      scn_new(kStripWidth, kStripHeight, bytes, kStripSizeX, kStripSizeY));
  EXPECT_EQ(scan->mAllocPixels(), 0);
  for (int y = 0; y < kStripHeight; ++y)
    for (int x = 0; x < kStripWidth; ++x) {
      double od = s.background_od;
      for (int k = 0; k < int(s.box_od.size()); ++k)
        if (x >= box_left(k) && x < box_left(k) + kBoxWidth && y >= kBoxTop && y < kBoxBottom) od = s.box_od[k];
      const int v = od_value(s, od);
      if (bytes == 2) scan->pix16[y * kStripWidth + x] = uint16_t(v);
      else scan->pix8[y * kStripWidth + x] = uint8_t(v);
    }
  ScnQtyInfo& q = scan->h.qinf;
  q.scanner_units = q.qty_units = SCN_UNITS_OD;
  q.scanner_maxpix = scan->h.pix_at_max_OD = uint16_t(top_of(s.bits));
  q.qty_range = q.scanner_maxqty = scan->h.max_OD = float(s.max_od);
  scan->h.formula.type = SCN_NO_FORMULA;
  scn_free_qty_table(scan.get());
  scan->mImageId(true, false);
  scan->mReleasePixels(true, true);
  return scan;
}

// The box the user draws over box k, in the scan's image coordinates,
// clear of its edges.
inline Crdbox box_of(const ScanImage* scan, int k) {
  Crdbox b{};
  scn_pixel_to_real(scan, box_left(k) + kBoxInset, kBoxTop + kBoxInset, &b.first.x, &b.first.y);
  scn_pixel_to_real(scan, box_left(k) + kBoxWidth - 1 - kBoxInset, kBoxBottom - 1 - kBoxInset, &b.last.x,
                    &b.last.y);
  return b;
}
inline Crdloc middle_of(const ScanImage* scan, int k) {
  const Crdbox b = box_of(scan, k);
  return {(b.first.x + b.last.x) / 2, (b.first.y + b.last.y) / 2};
}

// Days and dates as the gel record keeps them.
constexpr uint32_t kDay = 86400;
constexpr uint32_t kReferenceDate = 1700006400;  // 15-Nov-2023 00:00 UTC

// A gel record of an exposure (types as the editor sets them).
inline ScnCalibInfo gel_record(int16_t detection, int16_t isotope, uint32_t run, uint32_t start, float length) {
  ScnCalibInfo r{};
  r.calfmt = CAL_TYPE_USER;
  r.dettyp = detection;
  r.isotop = isotope;
  r.gel_run_date = run;
  r.cnts_loaded = 250000;
  r.xpo_start_date = start;
  r.xpo_length = length;
  return r;
}

// A record file in the keyword form.
inline std::string keyword_record(const char* name, int16_t detection, int16_t isotope, uint32_t count_date,
                                  const std::vector<double>& values, const char* units = nullptr) {
  std::string t = "copyright = Strip Batches\nfile code = UCR\nfile version = 1.5\n"
                  "creation date = 01-Nov-2023 09:30\nuser id = lab\n";
  t += std::string("name = ") + name + "\nnumber = 7\ndescription = 35S strip, 24 steps\n";
  char line[96];
  std::snprintf(line, sizeof line, "detection = %d\nisotope = %d\ncount date = %u\n", detection, isotope, count_date);
  t += line;
  if (units) t += std::string("units = 9\nunits text = ") + units + "\n";
  else t += "units = 1\nunits text = DPM\n";
  t += "num segs = " + std::to_string(values.size()) + "\n";
  for (double v : values) {
    std::snprintf(line, sizeof line, "seg act = %.6g\n", v);
    t += line;
  }
  return t + "End\n";
}

// Answers the strips' questions from a script and keeps what they show.
struct ScriptedCalDialogs : CalstripDialogs {
  std::vector<std::string> alerts, questions, choices, files_asked;
  std::deque<bool> yes;
  std::deque<int> choose;
  std::deque<std::string> files;
  std::deque<Crdbox> boxes;

  ScriptedCalDialogs() { calstrip_set_dialogs(this); }
  ~ScriptedCalDialogs() override { calstrip_set_dialogs(nullptr); }

  void mAlert(int, const char* message, const char* detail, const PlacementDesc*) override {
    alerts.push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
  }
  bool mAskYesNo(const char* message, const char*, const PlacementDesc*) override {
    questions.push_back(message);
    if (yes.empty()) return false;
    const bool answer = yes.front();
    yes.pop_front();
    return answer;
  }
  int mChoose(const char* title, const std::vector<std::string>& names, const PlacementDesc*) override {
    std::string shown = title;
    for (const std::string& n : names) shown += "|" + n;
    choices.push_back(shown);
    if (choose.empty()) return -1;
    const int c = choose.front();
    choose.pop_front();
    return c;
  }
  std::string mChooseFile(const char* title, const std::string& folder, const char* extension,
                          const PlacementDesc*) override {
    files_asked.push_back(std::string(title) + "|" + folder + "|" + extension);
    if (files.empty()) return {};
    std::string f = files.front();
    files.pop_front();
    return f;
  }
  bool mDragBox(Gvrwin*, const Crdloc&, Crdbox* box) override {
    if (boxes.empty()) return false;
    *box = boxes.front();
    boxes.pop_front();
    return true;
  }
  std::string last() const { return alerts.empty() ? std::string() : alerts.back(); }
};

// The alerts of the program's own commands (the context checks, the gel
// images), "message|detail".
inline std::vector<std::string>& program_alerts() {
  static std::vector<std::string> alerts;
  return alerts;
}
inline void note_program_alert(int, const char* message, const char* detail, Gvrwin*) {
  program_alerts().push_back(std::string(message ? message : "") + "|" + (detail ? detail : ""));
}

// The strips' commands as the start-up installs them, the installation's
// parameter folder in `prm_dir`; undone again at the end.
class CalstripCommandsInstalled {
 public:
  explicit CalstripCommandsInstalled(const std::string& prm_dir) : saved_paths_(install_paths()) {
    install_paths().install_prm_dir = prm_dir;
    app_register_messages();
    ws_install_program_answers();
    calstrip_install_services();
    skel_register_function_table();
  }
  ~CalstripCommandsInstalled() {
    delete GelRecordEditor::mOpenEditor();
    calstrip_curves_reset();
    fun_table_register(nullptr, 0);
    ctx_set_workset_services(nullptr);
    menu_set_services(nullptr);
    ws_set_calibration_services(nullptr);
    install_paths() = saved_paths_;
  }
  CalstripCommandsInstalled(const CalstripCommandsInstalled&) = delete;
  CalstripCommandsInstalled& operator=(const CalstripCommandsInstalled&) = delete;

 private:
  InstallPaths saved_paths_;
};

class CalstripTest : public wstest::WindowedWorksetTest {
 protected:
  void SetUp() override {
    WindowedWorksetTest::SetUp();
    saved_hooks_ = toolkit_dialog_hooks();
    toolkit_dialog_hooks().alert = &note_program_alert;
    program_alerts().clear();
    commands_.emplace(dir_.mkdir("install.prm"));
  }
  void TearDown() override {
    commands_.reset();
    toolkit_dialog_hooks() = saved_hooks_;
    WindowedWorksetTest::TearDown();
  }

  // A calstrip scan in the workset with its calibration data item.
  WsScnFileItem* addStrip(const StripShape& strip_shape, const ScnCalibInfo& gel, const char* name = "gel12",
                          int exposure = 1) {
    auto* item = new WsScnFileItem(make_strip(strip_shape).release(), SCN_SUB_CALSTRIP, name, 1, 1, exposure);
    item->mAttachToRoot(false);
    item->mGetScanImage()->h.cal = gel;
    new WsCdaDataItem(item);
    return item;
  }
  // The gel scan the strip was exposed beside, on the same scanner with
  // the same numbers; its spots here are copies of the strip's boxes.
  WsScnFileItem* addGel(const StripShape& strip_shape, const ScnCalibInfo& gel, const char* name = "gel12") {
    auto* item = new WsScnFileItem(make_strip(strip_shape).release(), SCN_SUB_RAW_2D, name, 1, 1, 1);
    item->mAttachToRoot(false);
    item->mGetScanImage()->h.cal = gel;
    return item;
  }
  std::string writeRecord(const std::string& name, const std::string& text) {
    const std::string path = install_paths().install_prm_dir + "/" + name + kCalRecordExtension;
    wstest::write_file(path, text);
    return path;
  }
  // The strip's data with its segments boxed over the first n boxes and
  // ordered, as "Box Segment" leaves them, naming the record.
  static CalstripData* boxed(WsScnFileItem* strip, int n, const char* record) {
    CalstripData* cal = strip->mGetCalstripData();
    cal->calfmt = CAL_TYPE_USER;
    std::snprintf(cal->calrec_name, sizeof cal->calrec_name, "%s", record);
    for (int k = 0; k < n; ++k) calstrip_add_segment(cal, strip->mGetScanImage(), box_of(strip->mGetScanImage(), k));
    calstrip_order_segments(cal);
    return cal;
  }

  // The item's window, opened when it has none.
  Gvrwin* show(Wsitem* item) {
    if (!item->mFindWindow(false)) {
      EXPECT_NE(item->mOpenWindow(), nullptr);
    }
    Gvrwin* w = item->mFindWindow(false);
    EXPECT_NE(w, nullptr);
    return w;
  }
  // A command run on the window, at an image position when one is given.
  int run(int32_t code, Gvrwin* w, const Crdloc* at = nullptr) {
    if (!at) return fun_exec_cmd(code, w, nullptr, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
    const Imgloc p = crd_real_to_pixel(*at, w->gc->view.window);
    return fun_exec_cmd(code, w, &p, FUN_ORIGIN_PROGRAM, nullptr, nullptr);
  }

  ScriptedCalDialogs dialogs_;
  std::optional<CalstripCommandsInstalled> commands_;
  ToolkitDialogHooks saved_hooks_;
};

}  // namespace caltest
