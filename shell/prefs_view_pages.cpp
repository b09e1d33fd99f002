/*
 * Builds the display, toolbar and lane pages of the Preferences dialog from tables of rows instead
 * of one class per page. A single TablePage walks its table to create the controls, then uses the
 * same table to show values and to write events back, through the get and set functions of each
 * entry. These work on the dialog's edited copy of the preferences, so nothing here touches a
 * file. Building has to come before updates and events, because both skip controls that mBuild did
 * not record. The tables are static and shared, while text buffers and the record of built
 * controls belong to the page object.
 */
#include "shell/prefs_view_pages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/text_utils.h"
#include "panels/panel_builder.h"
#include "shell/preferences.h"
#include "shell/prefs_option_pages.h"
#include "shell/prefs_pages.h"
#include "shell/product_identity.h"
#include "shell/text_inputs.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"

namespace {

// The sizes count the terminating null: snprintf writes at most 8 characters for a decimal number
// and 4 for the backup count.
constexpr int kNumberSize = 9;
constexpr int kNumberVisible = 8;
constexpr int kBackupsSize = 5;

using Prefs = UserPreferences;

// Which product variants show a row: every one, 1 and 2, or 4, 8, 256 and
// 512.
enum Shown { EVERY, LANE_PRODUCTS, GEL_PRODUCTS };
// The identity is compared whole, not as bit flags: 5 would match neither group although it
// contains 1 and 4. A product in neither group, such as 16, gets the EVERY rows only.
bool shown_under(Shown s) {
  const int a = app_identity().application;
  if (s == LANE_PRODUCTS) return a == 1 || a == 2;
  if (s == GEL_PRODUCTS) return a == 4 || a == 8 || a == 256 || a == 512;
  return true;
}

struct CheckRow {
  int32_t ident;
  const char* text;
  const char* guide;
  Shown shown;
  // Plain function pointers, so the lambdas in the tables must not capture anything; what they
  // need comes in through the Prefs argument.
  bool (*get)(const Prefs&);
  void (*set)(Prefs&, bool);
};
struct RadioRow {
  int32_t ident;
  const char* text;
  const char* guide;
  // Radio buttons that exclude each other share this number. Where a LABEL row heads the group,
  // the number is also that label's ident, as with 2316 for "Band Style".
  int32_t group;
  // What choosing this button stores, and what get must return for the button to be lit.
  int value;
  Shown shown;
  int (*get)(const Prefs&);
  void (*set)(Prefs&, int);
};
// A number typed as text, shown as "%.1f"; refused outside its range.
struct NumberRow {
  int32_t label_ident, ident;
  const char* label;
  const char* guide;
  Shown shown;
  double low, high;  // high < low: no upper limit
  // The limits as worded for mWarnRange. They may be null only when there is no upper limit, since
  // such a row is answered before mWarnRange is reached.
  const char* low_text;
  const char* high_text;
  float (*get)(const Prefs&);
  void (*set)(Prefs&, float);
};
// One row of the page, in building order; titled frames hold the radio
// rows of their group.
struct Row {
  enum Kind { LABEL, CHECK, RADIO, NUMBER, FRAME, END_FRAME } kind;
  // Read for LABEL and FRAME rows only. The control kinds take their ident from their own table,
  // so their rows hold 0 here.
  int32_t ident;
  const char* text;
  // This field decides whether mBuild creates the row. A FRAME and its END_FRAME must carry the
  // same value: if just one of them were skipped, the frame stack would go out of step and later
  // controls would land in the wrong frame.
  Shown shown;
  // A position, not an ident: inserting an entry in the middle of checks, radios or numbers shifts
  // the ones after it, and the rows that refer to them have to be renumbered.
  int index;  // into the page's table of its kind
};

struct PageTable {
  std::vector<Row> rows;
  std::vector<CheckRow> checks;
  std::vector<RadioRow> radios;
  std::vector<NumberRow> numbers;
};

const char* quick_guide_text() {
  switch (app_identity().application) {
    case 1: return "Show Default Quick Guide at startup";
    case 2: return "Show Marsello Database Quick Guide at startup";
    default: return "Show Quick Guide at startup";
  }
}

const char* quick_guide_guide() {
  switch (app_identity().application) {
    case 1: return "Show the Default Quick Guide automatically.";
    case 2: return "Show the Marsello Database Quick Guide automatically.";
    default: return "Show the Quick Guide automatically.";
  }
}

class TablePage : public PrefsPage {
 public:
  // The texts are filled before any control exists, because mBuild hands these buffers to the text
  // inputs and shows their content at once.
  TablePage(CSkelParamPrefs& dialog, const PageTable& table) : m_dialog(dialog), m_table(table) {
    m_texts.resize(table.numbers.size());
    for (size_t i = 0; i < table.numbers.size(); ++i) mShowNumber(i);
  }
  void mBuild(PanelBuilder& page) override {
    // A stack of open frames with the page itself at the bottom. Controls go into the top one, so
    // a row after the last END_FRAME lands directly on the page.
    std::vector<PanelBuilder> frames{page};
    for (const Row& r : m_table.rows) {
      if (!shown_under(r.shown)) continue;
      PanelBuilder& at = frames.back();
      switch (r.kind) {
        case Row::LABEL: at.mAddLabel(r.ident, ROW_NEW, r.text); break;
        case Row::FRAME:
          // The new frame is made from "at" before push_back may move the vector's elements.
          // Afterwards "at" can dangle, so nothing in this case may use it after the push. A null
          // text gives a frame without a title.
          frames.push_back(r.text ? at.mAddTitledFrame(r.ident, ROW_NEW, r.text, 0) : at.mAddFrame(r.ident, ROW_NEW));
          break;
        case Row::END_FRAME: frames.pop_back(); break;
        case Row::CHECK: {
          const CheckRow& c = m_table.checks[r.index];
          // The quick guide's box names the product's own guide.
          const bool quick = c.ident == PREFS_GUIDE_AUTO;
          pel* e = at.mAddCheckBox(c.ident, ROW_NEW, quick ? quick_guide_text() : c.text, 0);
          // The entry's own guide must be non-null for a message to be set at all, even for the
          // quick guide's box, whose wording is then replaced.
          if (c.guide) e->mSetMessage(quick ? quick_guide_guide() : c.guide);
          // Recording the ident is what lets mUpdate and the event handlers act on this control; a
          // new control kind has to do the same.
          m_built.push_back(c.ident);
          break;
        }
        case Row::RADIO: {
          const RadioRow& c = m_table.radios[r.index];
          pel* e = at.mAddRadioButton(c.ident, ROW_SAME, c.text, c.group, 0);
          if (c.guide) e->mSetMessage(c.guide);
          m_built.push_back(c.ident);
          break;
        }
        case Row::NUMBER: {
          const NumberRow& n = m_table.numbers[r.index];
          pel* l = at.mAddLabel(n.label_ident, ROW_NEW, n.label);
          if (n.guide) l->mSetMessage(n.guide);
          // The long size serves rows without an upper limit and those reaching above 10: zoom
          // with 100 gets 9, the tool help delay with -1 below 0 gets 9, and the backups with 9
          // get 5, the size mShowNumber also uses for them.
          const int size = n.high < n.low || n.high > 10 ? kNumberSize : kBackupsSize;
          at.mAddTextInput(n.ident, ROW_SAME, m_texts[r.index].data(), size, kNumberVisible);
          shell_input_show(&m_dialog, n.ident, m_texts[r.index].data());
          m_built.push_back(n.ident);
          break;
        }
      }
    }
  }
  void mUpdate() override {
    pnl* p = m_dialog.mGetRecord();
    const Prefs& u = m_dialog.mEdited();
    for (const CheckRow& c : m_table.checks)
      if (mBuilt(c.ident)) panel_set_element_on(p, c.ident, c.get(u), true, false);
    // Only the button whose value equals the stored one is switched on, and none is switched off
    // here. A stored value that matches no entry therefore lights no button of its group.
    for (const RadioRow& c : m_table.radios)
      if (mBuilt(c.ident) && c.get(u) == c.value) panel_set_element_on(p, c.ident, true, true, true);
    // The guides' placement cannot be chosen by the one product that places
    // them itself.
    if (app_identity().application == 16)
      for (int32_t id : {PREFS_GUIDE_AUTO, PREFS_GUIDE_ALIGN, PREFS_GUIDE_LEFT, PREFS_GUIDE_RIGHT})
        if (mBuilt(id)) m_dialog.mEnableControl(id, false);
  }
  // A check box is read back from the dialog, while a radio button needs no reading, since its
  // event alone means that its fixed value was chosen. Idents from other pages or unbuilt rows
  // match nothing and change nothing.
  int mOnControl(ControlEvent& event, PlacementDesc&) override {
    Prefs& u = m_dialog.mEdited();
    for (const CheckRow& c : m_table.checks)
      if (c.ident == event.ident && mBuilt(c.ident)) c.set(u, m_dialog.mIsChecked(c.ident));
    for (const RadioRow& c : m_table.radios)
      if (c.ident == event.ident && mBuilt(c.ident)) c.set(u, c.value);
    return PANEL_GO_ON;
  }
  int mOnText(ControlEvent& event, PlacementDesc& placement) override {
    // Text is judged only on Return or commit; other text events leave the preference and the
    // buffer as they are, so a half-typed number raises no alert.
    if (event.kind != CE_TEXT_RETURN && event.kind != CE_TEXT_COMMIT) return PANEL_GO_ON;
    for (size_t i = 0; i < m_table.numbers.size(); ++i) {
      const NumberRow& n = m_table.numbers[i];
      if (n.ident != event.ident || !mBuilt(n.ident)) continue;
      char* text = m_texts[i].data();
      shell_input_take(&m_dialog, n.ident, text, static_cast<int>(m_texts[i].size()));
      // strtod sets errno on a range error but does not clear it on success, so an old error would
      // otherwise make a good number look bad.
      errno = 0;
      char* end = nullptr;
      const double v = std::strtod(text, &end);
      // The whole text has to be a number: for "12x" strtod stops at the x, the rest is not blank,
      // and the entry is refused. An empty box is refused by the first test, as strtod would
      // return 0 for it.
      const bool number = !str_blank(text) && errno == 0 && end && str_blank(end);
      // Written as high below low: with 0.0 and -1.0 the upper test is skipped and 250 passes,
      // while with 1.0 and 100.0 it is refused.
      const bool open_top = n.high < n.low;
      // Only this branch stores anything; the others just choose the alert. The open-ended case
      // must come before mWarnRange because those rows have null limit texts.
      if (number && v >= n.low && (open_top || v <= n.high)) {
        n.set(m_dialog.mEdited(), static_cast<float>(v));
      } else if (open_top) {
        app_commands().mAlert(ALERT_ALERT, PREFS_BAD_VALUE, "Must be greater than 0.", nullptr);
      } else if (n.ident == PREFS_LANES_BACKUPS) {
        app_commands().mAlert(ALERT_ALERT, "Backups may range from 0 to 9.", nullptr, nullptr);
      } else {
        m_dialog.mWarnRange(n.low_text, n.high_text, &placement);
      }
      // Runs after success and refusal alike, rewriting the buffer from the preference. A refused
      // entry thus falls back to the last good value, and an accepted "5" for the zoom comes back
      // as "5.0".
      mShowNumber(i);
      shell_input_show(&m_dialog, n.ident, text);
    }
    return PANEL_GO_ON;
  }

 private:
  // Searches the idents recorded by mBuild, so the answer is false for everything until the page
  // has been built.
  bool mBuilt(int32_t ident) const {
    for (int32_t id : m_built)
      if (id == ident) return true;
    return false;
  }
  void mShowNumber(size_t i) {
    const NumberRow& n = m_table.numbers[i];
    // The length is the same at each call, so the buffer stays where it is after the first one.
    // The text input was given its address, and mOnText keeps using its own pointer after calling
    // this method.
    m_texts[i].assign(kNumberSize + 1, '\0');
    const float v = n.get(m_dialog.mEdited());
    // The backup count is a whole number and is shown without a decimal: 3 appears as "3", not
    // "3.0".
    if (n.ident == PREFS_LANES_BACKUPS)
      std::snprintf(m_texts[i].data(), kBackupsSize, "%d", static_cast<int>(v));
    else
      std::snprintf(m_texts[i].data(), kNumberSize, "%.1f", static_cast<double>(v));
  }

  CSkelParamPrefs& m_dialog;
  // Held by reference, so the table must outlive the page; the three tables are function statics
  // and do.
  const PageTable& m_table;
  // One buffer for each entry of the numbers table, at the same index, including entries whose
  // rows are not built. The outer vector is sized once in the constructor and must not grow while
  // controls use the buffers.
  std::vector<std::vector<char>> m_texts;
  std::vector<int32_t> m_built;
};

// The default image type: raw scans, filtered images or Gaussian images.
int image_type(const Prefs& u) { return u.gel.show_gel_scans ? 0 : (u.gel.show_gel_images ? 1 : 2); }
// Type 2 has no flag of its own: it clears both, and image_type reads that state back as 2. Type 0
// sets the scans flag, which image_type tests first.
void set_image_type(Prefs& u, int t) {
  u.gel.show_gel_scans = t == 0;
  u.gel.show_gel_images = t == 1;
}

const PageTable& display_table() {
  // The lambda runs once, at the first call; later openings of the dialog reuse the same table.
  static const PageTable t = [] {
    PageTable p;
    p.numbers = {
        {2304, PREFS_DISPLAY_ZOOM, "Zoom %", nullptr, EVERY, 1.0, 100.0, "1.0", "100.0",
         [](const Prefs& u) { return u.display.percent_zoom; }, [](Prefs& u, float v) { u.display.percent_zoom = v; }},
        {2306, PREFS_DISPLAY_PAN, "Pan %", nullptr, EVERY, 1.0, 100.0, "1.0", "100.0",
         [](const Prefs& u) { return u.display.percent_pan; }, [](Prefs& u, float v) { u.display.percent_pan = v; }},
    };
    p.checks = {
        {PREFS_DISPLAY_IMITATE, "Auto 'Imitate Zoom'", nullptr, EVERY,
         [](const Prefs& u) { return u.display.auto_imitate_zoom; },
         [](Prefs& u, bool on) { u.display.auto_imitate_zoom = on; }},
        {PREFS_DISPLAY_AUTOSCALE, "AutoScale Annotations", nullptr, LANE_PRODUCTS,
         [](const Prefs& u) { return u.lanes.autoscale_annotations; },
         [](Prefs& u, bool on) { u.lanes.autoscale_annotations = on; }},
        {PREFS_DISPLAY_SOLID_LABELS, "Solid label background", nullptr, GEL_PRODUCTS,
         [](const Prefs& u) { return u.gel.solid_lbl_bkgd; }, [](Prefs& u, bool on) { u.gel.solid_lbl_bkgd = on; }},
        {PREFS_DISPLAY_ALL_SAME, "Auto 'All Same'", nullptr, GEL_PRODUCTS,
         [](const Prefs& u) { return u.display.auto_all_same; },
         [](Prefs& u, bool on) { u.display.auto_all_same = on; }},
        {PREFS_DISPLAY_FOCUS, "Click to focus subwindow", nullptr, GEL_PRODUCTS,
         [](const Prefs& u) { return u.display.click_to_focus; },
         [](Prefs& u, bool on) { u.display.click_to_focus = on; }},
        {PREFS_DISPLAY_SUBWINDOWS, "Save subwindow configuration", nullptr, GEL_PRODUCTS,
         [](const Prefs& u) { return u.display.save_subwin_config; },
         [](Prefs& u, bool on) { u.display.save_subwin_config = on; }},
        {PREFS_DISPLAY_NO_HW_ACCEL, "Disable hardware acceleration for 3D viewer", nullptr, EVERY,
         [](const Prefs& u) { return u.display.disable_hw_accel; },
         [](Prefs& u, bool on) { u.display.disable_hw_accel = on; }},
    };
    auto band = [](const Prefs& u) { return int(u.lanes.band_style); };
    auto set_band = [](Prefs& u, int v) { u.lanes.band_style = static_cast<int8_t>(v); };
    // Only the multiple bit is examined, so the answer is 1 whenever it is set, whatever else the
    // value holds.
    auto combined = [](const Prefs& u) { return (u.gel.deflt_disp_set & PREFS_DISP_SET_MULTIPLE_BIT) ? 1 : 0; };
    // Stores a complete new value instead of flipping one bit: the single bit is in both results,
    // the multiple bit is added for 1, and other bits are dropped.
    auto set_combined = [](Prefs& u, int v) {
      u.gel.deflt_disp_set = v ? PREFS_DISP_SET_SINGLE | PREFS_DISP_SET_MULTIPLE_BIT : PREFS_DISP_SET_SINGLE;
    };
    // The rows below refer to these by position: 0 and 1 are the band style, 2 to 4 the image
    // type, 5 and 6 the combined spots.
    p.radios = {
        {PREFS_DISPLAY_BRACKETS, "Brackets", nullptr, 2316, 0, LANE_PRODUCTS, band, set_band},
        {PREFS_DISPLAY_LINES, "Lines", nullptr, 2316, 1, LANE_PRODUCTS, band, set_band},
        {PREFS_DISPLAY_RAW, "Raw 2-D Images", nullptr, 2326, 0, GEL_PRODUCTS, image_type, set_image_type},
        {PREFS_DISPLAY_FILTERED, "Filtered Images", nullptr, 2326, 1, GEL_PRODUCTS, image_type, set_image_type},
        {PREFS_DISPLAY_GAUSSIAN, "Gaussian Images", nullptr, 2326, 2, GEL_PRODUCTS, image_type, set_image_type},
        {PREFS_DISPLAY_SINGLE, "As single spot", nullptr, 2331, 0, GEL_PRODUCTS, combined, set_combined},
        {PREFS_DISPLAY_MULTIPLE, "As multiple spots", nullptr, 2331, 1, GEL_PRODUCTS, combined, set_combined},
    };
    // Under product 1 this yields zoom, pan, checks 0 and 1, radios 0 and 1, and check 6, while
    // both gel frames are skipped whole. Check 6 follows the last END_FRAME and so stands on the
    // page itself, outside the frames.
    p.rows = {
        {Row::FRAME, 2301, nullptr, EVERY, 0},       {Row::NUMBER, 0, nullptr, EVERY, 0},
        {Row::NUMBER, 0, nullptr, EVERY, 1},         {Row::END_FRAME, 0, nullptr, EVERY, 0},
        {Row::FRAME, 2302, nullptr, EVERY, 0},       {Row::CHECK, 0, nullptr, EVERY, 0},
        {Row::LABEL, 2316, "Band Style", LANE_PRODUCTS, 0},
        {Row::RADIO, 0, nullptr, LANE_PRODUCTS, 0},  {Row::RADIO, 0, nullptr, LANE_PRODUCTS, 1},
        {Row::CHECK, 0, nullptr, LANE_PRODUCTS, 1},  {Row::CHECK, 0, nullptr, GEL_PRODUCTS, 2},
        {Row::CHECK, 0, nullptr, GEL_PRODUCTS, 3},   {Row::CHECK, 0, nullptr, GEL_PRODUCTS, 4},
        {Row::CHECK, 0, nullptr, GEL_PRODUCTS, 5},   {Row::END_FRAME, 0, nullptr, EVERY, 0},
        {Row::FRAME, PREFS_DISPLAY_TYPE_FRAME, "Default type", GEL_PRODUCTS, 0},
        {Row::RADIO, 0, nullptr, GEL_PRODUCTS, 2},   {Row::RADIO, 0, nullptr, GEL_PRODUCTS, 3},
        {Row::RADIO, 0, nullptr, GEL_PRODUCTS, 4},   {Row::END_FRAME, 0, nullptr, GEL_PRODUCTS, 0},
        {Row::FRAME, PREFS_DISPLAY_COMBINED_FRAME, "Display combined spots", GEL_PRODUCTS, 0},
        {Row::RADIO, 0, nullptr, GEL_PRODUCTS, 5},   {Row::RADIO, 0, nullptr, GEL_PRODUCTS, 6},
        {Row::END_FRAME, 0, nullptr, GEL_PRODUCTS, 0}, {Row::CHECK, 0, nullptr, EVERY, 6},
    };
    return p;
  }();
  return t;
}

const PageTable& guide_table() {
  static const PageTable t = [] {
    PageTable p;
    // The first entry has no text because mBuild supplies one for PREFS_GUIDE_AUTO according to
    // the product.
    p.checks = {
        {PREFS_GUIDE_AUTO, nullptr, "Show the Quick Guide automatically.", EVERY,
         [](const Prefs& u) { return u.guide.auto_quick_guide; },
         [](Prefs& u, bool on) { u.guide.auto_quick_guide = on; }},
        {PREFS_GUIDE_ALIGN, "Align Quick Guide with document", "Align Quick Guides with the top-most document.", EVERY,
         [](const Prefs& u) { return u.guide.align_quick_guide; },
         [](Prefs& u, bool on) { u.guide.align_quick_guide = on; }},
        {PREFS_GUIDE_ON_TOP, "Guides always on top", "Guides always float over image windows.", EVERY,
         [](const Prefs& u) { return u.guide.guide_always_on_top; },
         [](Prefs& u, bool on) { u.guide.guide_always_on_top = on; }},
    };
    // The placement fields are stored as int8_t, so the getters widen to int and the setters
    // narrow again; the values in the radio entries, 0 to 2, fit easily.
    auto guide = [](const Prefs& u) { return int(u.guide.guide_placement); };
    auto set_guide = [](Prefs& u, int v) { u.guide.guide_placement = static_cast<int8_t>(v); };
    auto bar = [](const Prefs& u) { return int(u.guide.toolbar_placement); };
    auto set_bar = [](Prefs& u, int v) { u.guide.toolbar_placement = static_cast<int8_t>(v); };
    auto mode = [](const Prefs& u) { return int(u.guide.placement_mode); };
    auto set_mode = [](Prefs& u, int v) { u.guide.placement_mode = static_cast<int8_t>(v); };
    auto orient = [](const Prefs& u) { return int(u.guide.palette_orient); };
    auto set_orient = [](Prefs& u, int v) { u.guide.palette_orient = static_cast<int8_t>(v); };
    // Positions 0 to 5 are three pairs, and 6 to 8 form the one group of three. Two groups use the
    // same captions "Left" and "Right", so only the group number and ident tell them apart.
    p.radios = {
        {PREFS_GUIDE_LEFT, "Left", nullptr, 2410, 0, EVERY, guide, set_guide},
        {PREFS_GUIDE_RIGHT, "Right", nullptr, 2410, 1, EVERY, guide, set_guide},
        {PREFS_TOOLBAR_LEFT, "Left", nullptr, 2413, 0, EVERY, bar, set_bar},
        {PREFS_TOOLBAR_RIGHT, "Right", nullptr, 2413, 1, EVERY, bar, set_bar},
        {PREFS_PLACEMENT_AUTO, "Always auto", nullptr, 2416, 0, EVERY, mode, set_mode},
        {PREFS_PLACEMENT_SAVED, "Save prior", nullptr, 2416, 1, EVERY, mode, set_mode},
        {PREFS_GUIDE_HORIZONTAL, "Horizontal", "Display palettes as a horizontal row of icons.", 2405, 0, EVERY, orient,
         set_orient},
        {PREFS_GUIDE_VERTICAL, "Vertical", "Display palettes as a vertical column of icons.", 2405, 1, EVERY, orient,
         set_orient},
        {PREFS_GUIDE_EXPANDED, "Guide (expanded)", "Display help information on palettes.", 2405, 2, EVERY, orient,
         set_orient},
    };
    // The high limit of -1.0 lies below the low one of 0.0, which marks both delays as having no
    // upper limit; their limit texts can therefore be null.
    p.numbers = {
        {2420, PREFS_GUIDE_DWELL, "Tool help delay (secs)", "Seconds to wait before displaying tool help.", EVERY, 0.0,
         -1.0, nullptr, nullptr, [](const Prefs& u) { return u.guide.tool_help_dwell; },
         [](Prefs& u, float v) { u.guide.tool_help_dwell = v; }},
        {2422, PREFS_GUIDE_PERSIST, "Persistence", "Seconds to display tool help.", EVERY, 0.0, -1.0, nullptr, nullptr,
         [](const Prefs& u) { return u.guide.tool_help_persist; },
         [](Prefs& u, float v) { u.guide.tool_help_persist = v; }},
    };
    // All rows are EVERY, so the page has the same controls in each product; product 16 differs
    // only in that mUpdate disables some of them.
    p.rows = {
        {Row::FRAME, 2401, nullptr, EVERY, 0},  {Row::CHECK, 0, nullptr, EVERY, 0},
        {Row::CHECK, 0, nullptr, EVERY, 1},     {Row::CHECK, 0, nullptr, EVERY, 2},
        {Row::END_FRAME, 0, nullptr, EVERY, 0}, {Row::FRAME, 2409, nullptr, EVERY, 0},
        {Row::LABEL, 2410, "Quick Guide placement", EVERY, 0},
        {Row::RADIO, 0, nullptr, EVERY, 0},     {Row::RADIO, 0, nullptr, EVERY, 1},
        {Row::LABEL, 2413, "Toolbar Placement", EVERY, 0},
        {Row::RADIO, 0, nullptr, EVERY, 2},     {Row::RADIO, 0, nullptr, EVERY, 3},
        {Row::LABEL, 2416, "Placement behavior", EVERY, 0},
        {Row::RADIO, 0, nullptr, EVERY, 4},     {Row::RADIO, 0, nullptr, EVERY, 5},
        {Row::LABEL, 2405, "Toolbar orientation", EVERY, 0},
        {Row::RADIO, 0, nullptr, EVERY, 6},     {Row::RADIO, 0, nullptr, EVERY, 7},
        {Row::RADIO, 0, nullptr, EVERY, 8},     {Row::END_FRAME, 0, nullptr, EVERY, 0},
        {Row::FRAME, 2419, nullptr, EVERY, 0},  {Row::NUMBER, 0, nullptr, EVERY, 0},
        {Row::NUMBER, 0, nullptr, EVERY, 1},    {Row::END_FRAME, 0, nullptr, EVERY, 0},
    };
    return p;
  }();
  return t;
}

// Every row is limited to the lane products. Elsewhere the page is still created but builds no
// control, so its updates and events find nothing to do.
const PageTable& lane_table() {
  static const PageTable t = [] {
    PageTable p;
    // The preference is a yes or no choice, mapped to 0 and 1 so that it can drive a pair of radio
    // buttons.
    auto of = [](const Prefs& u) { return u.lanes.percent_bands_only ? 1 : 0; };
    auto set_of = [](Prefs& u, int v) { u.lanes.percent_bands_only = v != 0; };
    auto rf = [](const Prefs& u) { return int(u.lanes.rf_calc); };
    auto set_rf = [](Prefs& u, int v) { u.lanes.rf_calc = static_cast<int8_t>(v); };
    p.radios = {
        {PREFS_LANES_OF_LANE, "% of Lane", nullptr, 2602, 0, LANE_PRODUCTS, of, set_of},
        {PREFS_LANES_OF_BANDS, "% of Bands in Lane", nullptr, 2602, 1, LANE_PRODUCTS, of, set_of},
        {PREFS_LANES_VERTICAL, "Vertical", nullptr, 2605, 0, LANE_PRODUCTS, rf, set_rf},
        {PREFS_LANES_FOLLOW, "Follow Lane", nullptr, 2605, 1, LANE_PRODUCTS, rf, set_rf},
    };
    // The count passes through float to fit NumberRow, and the setter cuts off any fraction: "2.7"
    // lies within 0 to 9, is stored as 2 and shown again as "2". "9.5" is above the limit and is
    // refused.
    p.numbers = {{2609, PREFS_LANES_BACKUPS, "Database Backups", "Number of backup database copies to keep.",
                  LANE_PRODUCTS, 0.0, 9.0, "0", "9",
                  [](const Prefs& u) { return static_cast<float>(u.lanes.backup_queue); },
                  [](Prefs& u, float v) { u.lanes.backup_queue = static_cast<int32_t>(v); }}};
    p.rows = {
        {Row::FRAME, 2601, nullptr, LANE_PRODUCTS, 0},
        {Row::LABEL, 2602, "Relative Quantity \nCalculation", LANE_PRODUCTS, 0},
        {Row::RADIO, 0, nullptr, LANE_PRODUCTS, 0},
        {Row::RADIO, 0, nullptr, LANE_PRODUCTS, 1},
        {Row::LABEL, 2605, "Relative Front \nCalculation", LANE_PRODUCTS, 0},
        {Row::RADIO, 0, nullptr, LANE_PRODUCTS, 2},
        {Row::RADIO, 0, nullptr, LANE_PRODUCTS, 3},
        {Row::END_FRAME, 0, nullptr, LANE_PRODUCTS, 0},
        {Row::FRAME, 2608, nullptr, LANE_PRODUCTS, 0},
        {Row::NUMBER, 0, nullptr, LANE_PRODUCTS, 0},
        {Row::END_FRAME, 0, nullptr, LANE_PRODUCTS, 0},
    };
    return p;
  }();
  return t;
}

// One new page per call, so each opening of the dialog starts with fresh text buffers and an empty
// record of built controls.
std::unique_ptr<PrefsPage> make_display(CSkelParamPrefs& d) { return std::make_unique<TablePage>(d, display_table()); }
std::unique_ptr<PrefsPage> make_guides(CSkelParamPrefs& d) { return std::make_unique<TablePage>(d, guide_table()); }
std::unique_ptr<PrefsPage> make_lanes(CSkelParamPrefs& d) { return std::make_unique<TablePage>(d, lane_table()); }

}  // namespace

// Calling this again is harmless to the list, since a maker with the same page and range start
// replaces the earlier one. The lane page goes on the Application tab under its own ident range,
// which keeps it apart from other makers there.
void prefs_add_view_pages() {
  prefs_add_page_maker({PREFS_PAGE_DISPLAY, PREFS_RANGE_DISPLAY, &make_display});
  prefs_add_page_maker({PREFS_PAGE_TOOLBARS, PREFS_RANGE_TOOLBARS, &make_guides});
  prefs_add_page_maker({PREFS_PAGE_APPLICATION, PREFS_RANGE_LANES, &make_lanes});
}
