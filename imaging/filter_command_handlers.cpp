/*
 * Runs the filter commands on the image in a window, all through the one handler cmd_image_filter.
 * request_of turns the command's code, argument and any dialog answers into a FilterRequest;
 * operation_of wraps that as a pixel operation; run_on_item claims the pixels, runs it and reports
 * the result. Questions about size, radius and the like come before the claim, so a cancelled
 * dialog leaves the image untouched. A bad argument or answer is reported where it is found, and
 * the callers above just pass the failure up as false or -1.
 */
#include "imaging/filter_command_handlers.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/exceptions.h"
#include "imaging/background_subtraction.h"
#include "imaging/filter_commands.h"
#include "imaging/image_filters.h"
#include "imaging/imaging_dialogs.h"
#include "panels/alert_panel.h"
#include "shell/context_check.h"
#include "window/commands/command_table.h"
#include "window/services/app_services.h"
#include "window/services/security_services.h"
#include "workset/gel_images/gel_image.h"
#include "workset/items/wsitem.h"
#include "workset/scans/image_access.h"

namespace {

// Technicians may filter images; the cutter's restriction of commands to
// those open to guests (0x10) or mouse tools (0x1000) lists these by code.
constexpr uint32_t kFilterCommandFlags = CFR_TECH_OK;
constexpr int kNumberEntryLength = 16;
constexpr const char* kSizeNames[] = {"3x3", "5x5", "7x7", "9x9", "Cancel"};
// Also the index of Cancel in kSizeNames, so ask_filter takes a choice at or beyond it as a
// cancel.
constexpr int kSizeChoices = IMAGE_KERNEL_LAST - IMAGE_KERNEL_FIRST + 1;
constexpr const char* kSizeDetail =
    "Choose the size of the filter: larger than the specks of noise it is to take out,\nsmaller "
    "than the spots.";
constexpr const char* kSpeckleTitle = "Ruby Speckles";
constexpr const char* kVerticalTitle = "Remove Vert. Streaks";
constexpr const char* kHorizontalTitle = "Remove Horiz. Streaks";
constexpr const char* kRadiusLabel = "Radius (pixels):";
// What the command table names a code without a menu text.
constexpr const char* kUnknownCommandName = "<Unknown Command>";

enum class FilterKind { kSmooth, kSpeckles, kStreaks, kBackground };

// Apart from kind and title, only the fields the kind needs are filled in; the rest keep their
// defaults, among them a threshold of 50 / 150, about 0.33.
struct FilterRequest {
  FilterKind kind = FilterKind::kSmooth;
  int filter = 0, kernel = 0;
  double exponent = 0;
  double threshold = kSpeckleSensitivityScale / kSpeckleDefaultSensitivity;
  bool vertical = true;
  int method = 0;
  int radius = kFilterDefaultRadius;
  std::string title;
};

// The image menus' filter dialogs, by code: the filter each runs.
struct MenuFilter {
  int32_t code;
  int filter;
};
constexpr MenuFilter kMenuFilters[] = {
    {CMD_MENU_WEIGHTED_MEAN, IMAGE_FILTER_WEIGHTED_MEAN}, {CMD_MENU_MEDIAN, IMAGE_FILTER_MEDIAN},
    {CMD_MENU_POWER_MEAN, IMAGE_FILTER_POWER_MEAN},       {CMD_MENU_CONTRA_MEAN, IMAGE_FILTER_CONTRA_MEAN},
    {CMD_MENU_ADAPTIVE, IMAGE_FILTER_ADAPTIVE},
};

// from_menu decides whether a missing radius is asked for or defaulted, since both pairs of
// commands lead to the same filter.
struct StreakCommand {
  int32_t code;
  bool vertical;
  bool from_menu;
};
constexpr StreakCommand kStreakCommands[] = {
    {CMD_REMOVE_VERT_STREAKS, true, false},
    {CMD_REMOVE_HORIZ_STREAKS, false, false},
    {CMD_MENU_BKGD_VERT_DISK, true, true},
    {CMD_MENU_BKGD_HORIZ_DISK, false, true},
};

const int32_t kProgramBackgrounds[] = {CMD_BKGD_FLOATER, CMD_BKGD_ROLLER, CMD_BKGD_BI_DISK};

bool is_program_background(int32_t code) {
  for (int32_t c : kProgramBackgrounds)
    if (c == code) return true;
  return false;
}

// The menu text of a code, which the user chose it by, else the name of the
// program's step.
std::string command_title(int32_t code, const char* step_name) {
  char name[FUN_NAME_SIZE];
  fun_command_name(code, name, sizeof name);
  // The table's placeholder is told apart by its text alone, so kUnknownCommandName has to match
  // it exactly.
  return std::strcmp(name, kUnknownCommandName) == 0 ? step_name : name;
}

std::string number_text(double v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%g", v);
  return buffer;
}

void unable(const CommandContext* c, const std::string& detail) {
  imaging_dialogs().mAlert(ALERT_KIND_ERROR, kFilterUnableToProceed, detail.c_str(),
                           c ? c->placement : nullptr);
}

// The argument text as a refusal names it: without its brackets and blanks.
std::string argument_shown(const char* text) {
  // Unlike filter_argument this accepts any text, so that a bad argument can be quoted: "( abc )"
  // is shown as abc.
  std::string t = text ? text : "";
  auto trim = [&t] {
    const size_t a = t.find_first_not_of(" \t");
    const size_t b = t.find_last_not_of(" \t");
    t = a == std::string::npos ? std::string() : t.substr(a, b - a + 1);
  };
  trim();
  if (t.size() >= 2 && t.front() == '(' && t.back() == ')') {
    t = t.substr(1, t.size() - 2);
    trim();
  }
  return t;
}

// A number typed into an entry, whole text only.
bool parse_number(const std::string& text, double* value) {
  bool present = false;
  return filter_argument(text.c_str(), value, &present);
}

bool radius_from(double v, int* radius) {
  // The limits are tested before the cast, so the value is known to be in range when it becomes an
  // int. The comparison with floor turns away fractions such as 35.5, and a NaN too.
  if (v != std::floor(v) || v < BKGD_RADIUS_MIN || v > BKGD_RADIUS_MAX) return false;
  *radius = int(v);
  return true;
}

std::string radius_refusal(const std::string& text) {
  return "The radius (" + text + ") must be a whole number of pixels from " +
         std::to_string(BKGD_RADIUS_MIN) + " to " + std::to_string(BKGD_RADIUS_MAX) + ".";
}

// The radius of a background or streak command: its argument, or from the
// user for a menu command, or the default for a program step. False when
// refused (shown) or cancelled.
bool take_radius(CommandRecord* record, const CommandContext* c, bool from_menu, const char* title,
                 int* radius) {
  double v = 0;
  bool present = false;
  // Three cases: a readable number is used or refused, text that is present but unreadable is
  // refused, and only a missing argument goes on to the default or the dialog. A menu command
  // given a radius therefore asks nothing.
  if (filter_argument(record->string, &v, &present)) {
    if (radius_from(v, radius)) return true;
    unable(c, radius_refusal(argument_shown(record->string)));
    return false;
  }
  if (present) {
    unable(c, radius_refusal(argument_shown(record->string)));
    return false;
  }
  if (!from_menu) {
    *radius = kFilterDefaultRadius;
    return true;
  }
  std::string answer;
  if (!imaging_dialogs().mEntry(title, kRadiusLabel, std::to_string(kFilterDefaultRadius).c_str(),
                                kNumberEntryLength, c->placement, &answer))
    return false;
  if (parse_number(answer, &v) && radius_from(v, radius)) return true;
  unable(c, radius_refusal(answer));
  return false;
}

bool take_threshold(CommandRecord* record, const CommandContext* c, double* threshold) {
  double v = 0;
  bool present = false;
  // Zero and negative numbers drop out of this branch to the refusal at the end, as does
  // unreadable text; only a missing argument takes the default.
  if (filter_argument(record->string, &v, &present)) {
    if (std::isfinite(v) && v > 0) {
      *threshold = v;
      return true;
    }
  } else if (!present) {
    *threshold = kSpeckleSensitivityScale / kSpeckleDefaultSensitivity;
    return true;
  }
  unable(c, "The speckle threshold (" + argument_shown(record->string) + ") must be a number above 0.");
  return false;
}

// A filter dialog of the menus: the size, and for the power and
// contra-harmonic means their exponent.
bool ask_filter(const CommandContext* c, int filter, FilterRequest* r) {
  ImagingDialogs& d = imaging_dialogs();
  const int choice = d.mChoose(smooth_filter_name(filter), kSizeDetail, kSizeNames,
                               int(std::size(kSizeNames)), 0, c->placement);
  // A negative choice or the last name, Cancel, ends the command without an alert.
  if (choice < 0 || choice >= kSizeChoices) return false;
  r->filter = filter;
  r->kernel = IMAGE_KERNEL_FIRST + choice;
  r->exponent = filter == IMAGE_FILTER_CONTRA_MEAN ? kContraHarmonicOrder : kPowerMeanExponent;
  r->title = image_filter_name(filter_code_lookup(filter, r->kernel));
  const char* label = nullptr;
  if (filter == IMAGE_FILTER_POWER_MEAN) label = "Power (1 the arithmetic, 0 the geometric, -1 the harmonic mean):";
  if (filter == IMAGE_FILTER_CONTRA_MEAN) label = "Order (above 0 takes out dark specks, below 0 light ones):";
  if (!label) return true;
  std::string answer;
  if (!d.mEntry(smooth_filter_name(filter), label, number_text(r->exponent).c_str(), kNumberEntryLength,
                c->placement, &answer))
    return false;
  double v = 0;
  if (parse_number(answer, &v) && std::isfinite(v) && std::fabs(v) <= kFilterExponentLimit) {
    r->exponent = v;
    return true;
  }
  unable(c, "The exponent (" + answer + ") must be a number from " + number_text(-kFilterExponentLimit) +
                " to " + number_text(kFilterExponentLimit) + ".");
  return false;
}

// What the command asks for; false when it was refused or cancelled.
bool request_of(CommandRecord* record, const CommandContext* c, FilterRequest* r) {
  const int32_t code = record->code;
  int filter = 0, kernel = 0;
  // Step and wizard codes carry their size, so nothing is asked and the argument is not looked at.
  // The menu codes handled next name just a filter and need the dialog.
  if (smooth_filter_of_command(code, &filter, &kernel)) {
    r->kind = FilterKind::kSmooth;
    r->filter = filter;
    r->kernel = kernel;
    r->exponent = filter == IMAGE_FILTER_CONTRA_MEAN ? kContraHarmonicOrder : kPowerMeanExponent;
    const char* wizard_name = image_filter_name(code);
    // image_filter_name knows wizard codes only: the wizard's 5x5 median is titled "Median (5X5)",
    // while the program step's code gives an empty name and takes "Median: 5x5" from the table.
    r->title = *wizard_name ? wizard_name : filter_command_row(filter_table_lookup(filter, kernel)).name;
    return true;
  }
  for (const MenuFilter& m : kMenuFilters)
    if (m.code == code) {
      r->kind = FilterKind::kSmooth;
      return ask_filter(c, m.filter, r);
    }
  if (code == CMD_RUBY_SPECKLES || code == CMD_MENU_RUBY) {
    r->kind = FilterKind::kSpeckles;
    r->title = command_title(code, kSpeckleTitle);
    return take_threshold(record, c, &r->threshold);
  }
  for (const StreakCommand& s : kStreakCommands)
    if (s.code == code) {
      r->kind = FilterKind::kStreaks;
      r->vertical = s.vertical;
      // The title is set before the radius is taken because it also heads the entry dialog.
      r->title = command_title(code, s.vertical ? kVerticalTitle : kHorizontalTitle);
      return take_radius(record, c, s.from_menu, r->title.c_str(), &r->radius);
    }
  if (const int method = background_method_of_command(code)) {
    r->kind = FilterKind::kBackground;
    r->method = method;
    r->title = command_title(code, background_command_name(method));
    // background_method_of_command answers for step and menu codes alike, so the step codes are
    // told apart here: they run with the default radius where a menu command asks.
    return take_radius(record, c, !is_program_background(code), r->title.c_str(), &r->radius);
  }
  return false;
}

// The request is captured by value, so the operation does not depend on the caller's r staying
// alive. spots_high goes to the speckle, streak and background work; smoothing takes no such
// argument.
PixelOperation operation_of(const FilterRequest& r, bool spots_high) {
  switch (r.kind) {
    case FilterKind::kSmooth:
      return [r](const PixelBlock& b, const PixelProgress& p) {
        return smooth_pixels(b, r.filter, r.kernel, r.exponent, p);
      };
    case FilterKind::kSpeckles:
      return [r, spots_high](const PixelBlock& b, const PixelProgress& p) {
        return remove_speckles(b, r.threshold, spots_high, p);
      };
    case FilterKind::kStreaks:
      return [r, spots_high](const PixelBlock& b, const PixelProgress& p) {
        return remove_streaks(b, r.vertical, r.radius, spots_high, p);
      };
    case FilterKind::kBackground:
      break;
  }
  return [r, spots_high](const PixelBlock& b, const PixelProgress& p) {
    return subtract_background(b, r.method, r.radius, spots_high, p);
  };
}

// The pixels of the scan or gel image of an item, claimed for writing for
// as long as the object lives; released as changed only when asked.
class ItemPixels {
 public:
  // Either branch fills m_block only after its claim, since the pixel pointer is read from the
  // claimed image. The block is meant for use while the claim lasts, and the caller has to call
  // mRelease(true) itself for a change to be reported.
  ItemPixels(Wsitem* item, bool scan) : m_item(item) {
    if (scan) {
      m_access = std::make_unique<ImageAccess>(item);
      m_access->mClaimBuffer(ACCESS_WRITE);
      m_block = {m_access->mPixels(), m_access->mIsSixteenBit() ? 2 : 1,
                 int(m_access->mPixelCounts().m_width), int(m_access->mPixelCounts().m_height),
                 m_access->mPixelRangeTop()};
    } else {
      m_gel = item->mGetGelImage();
      if (!m_gel || m_gel->mClaimPixels(true) != 0 || !m_gel->pixels)
        throw CTLException("The gel image's pixels cannot be read.");
      // A gel image's values lie within the mask of its display tables.
      m_block = {m_gel->pixels, 2, int(m_gel->h.nxpix), int(m_gel->h.nypix), gim_table_mask(m_gel)};
    }
    m_claimed = true;
  }
  // Covers the way out by an exception: mRelease has then not run, and the claim is given back as
  // unchanged. An exception leaving a destructor would end the program, hence the catch. After an
  // earlier mRelease this does nothing.
  ~ItemPixels() {
    try {
      mRelease(false);
    } catch (...) {
      // Released unchanged: the pixels are as they were.
    }
  }
  ItemPixels(const ItemPixels&) = delete;
  ItemPixels& operator=(const ItemPixels&) = delete;

  const PixelBlock& mBlock() const { return m_block; }
  void mRelease(bool changed) {
    if (!m_claimed) return;
    // Cleared before the release, so that if releasing throws, the destructor does not release a
    // second time.
    m_claimed = false;
    if (m_access) {
      m_access->mReleaseBuffer(changed);
      if (changed) m_access->mImageChanged(true);
    } else if (m_gel) {
      m_gel->mReleasePixels(changed, true);
      if (changed) m_item->mImageChanged();
    }
  }

 private:
  Wsitem* m_item;
  std::unique_ptr<ImageAccess> m_access;
  GelImage* m_gel = nullptr;
  PixelBlock m_block;
  bool m_claimed = false;
};

int run_on_item(const CommandContext* c, const FilterRequest& r) {
  const int32_t type = ctx_workset_services().mItemType(c->item);
  const bool scan = type == CTX_KIND_SCAN;
  // A scan holds the data as scanned; a gel image is made from it to be
  // worked on.
  if (scan && !imaging_dialogs().mAskYesNo(kFilterModifyQuestion, nullptr, c->placement)) return -1;
  int result = PIXOP_OK;
  try {
    // The object lives inside the try, so its claim is gone before the handler shows an alert.
    ItemPixels pixels(c->item, scan);
    const PixelBlock& block = pixels.mBlock();
    // The direction of the spots is worked out from the pixels before the operation starts to
    // change them.
    result = run_pixel_operation(block, r.title.c_str(), operation_of(r, pixels_spots_high(block)));
    // Only a completed run counts as a change; a cancelled or failed one is released as unchanged
    // and ends in -1 below.
    pixels.mRelease(result == PIXOP_OK);
  } catch (const CTLException& e) {
    unable(c, *e.text() ? e.text() : "Unknown error.");
    return -1;
  }
  if (result == PIXOP_CANCELLED) return -1;
  if (result != PIXOP_OK) {
    unable(c, pixop_error_text(result));
    return -1;
  }
  // The item's windows hear of the change and draw the new pixels: an
  // expose alone would put back the image they kept.
  c->item->mMarkChanged(true);
  return 0;
}

int cmd_image_filter(CommandRecord* record) {
  CommandContext* c = fun_check_context(record, CTX_SCAN_OR_FILTERED);
  if (!c || !c->item) return -1;
  FilterRequest r;
  if (!request_of(record, c, &r)) return -1;
  return run_on_item(c, r);
}

}  // namespace

// Writes *value only on success, so a caller's default survives a bad text, while present tells a
// bad argument from a missing one. "(40)", "( 40 )" and "40" give 40; "(40" and "40 px" give false
// with present true.
bool filter_argument(const char* text, double* value, bool* present) {
  *present = false;
  if (!text) return false;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (!*p) return false;
  *present = true;
  const bool bracketed = *p == '(';
  if (bracketed) ++p;
  // strtod sets errno on a range error but does not clear it, so an old ERANGE would refuse a good
  // number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(p, &end);
  // end == p means that no number was read, as in "()". 1e999 is out of range, and the last test
  // stops "inf" and "nan", which strtod accepts.
  if (end == p || errno == ERANGE || !std::isfinite(v)) return false;
  p = end;
  while (*p == ' ' || *p == '\t') ++p;
  if (bracketed) {
    if (*p != ')') return false;
    ++p;
    while (*p == ' ' || *p == '\t') ++p;
  }
  if (*p) return false;
  *value = v;
  return true;
}

void imaging_install_filter_commands() {
  auto add = [](int32_t code) { skel_add_command_handler({code, &cmd_image_filter, kFilterCommandFlags}); };
  for (int f = IMAGE_FILTER_FIRST_SMOOTHING; f <= IMAGE_FILTER_LAST_SMOOTHING; ++f)
    for (int k = IMAGE_KERNEL_FIRST; k <= IMAGE_KERNEL_LAST; ++k) {
      add(smooth_filter_command(f, k));
      add(filter_code_lookup(f, k));
    }
  for (const MenuFilter& m : kMenuFilters) add(m.code);
  add(CMD_RUBY_SPECKLES);
  add(CMD_MENU_RUBY);
  for (const StreakCommand& s : kStreakCommands) add(s.code);
  for (int m = BKGD_METHOD_FIRST; m <= BKGD_METHOD_LAST; ++m) {
    add(background_method_command(m));
    // The method lookups give only the step code, so the menu codes are tried in turn to find the
    // one that leads back to this method.
    for (int32_t menu : {CMD_MENU_BKGD_FLOATING_BALL, CMD_MENU_BKGD_ROLLER_BALL, CMD_MENU_BKGD_BI_DISK})
      if (background_method_of_command(menu) == m) add(menu);
  }
}
