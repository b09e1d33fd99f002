/*
 * Holds the tables that tie filters, kernel sizes and background methods to command codes and
 * names, and looks them up in both directions. A smoothing family stores just its 3x3 codes; the
 * other sizes are reached by adding the size's index, so a family's codes have to run on without
 * gaps. Filters, sizes and methods count from their FIRST constants and are turned into table
 * indexes here. Values outside the ranges give 0, false or an empty name rather than an error.
 */
#include "imaging/filter_commands.h"

#include <initializer_list>

namespace {

constexpr int kKernelCount = IMAGE_KERNEL_LAST - IMAGE_KERNEL_FIRST + 1;
constexpr int kFilterCount = IMAGE_FILTER_LAST_SMOOTHING - IMAGE_FILTER_FIRST_SMOOTHING + 1;

// The position in a name array is also the offset added to the 3x3 code: 5x5 is step_code + 1 and
// step_names[1]. The names must therefore stay in size order.
struct SmoothingFamily {
  const char* name;           // the filter's display name
  int32_t step_code;          // 3x3 of the program's steps
  const char* step_names[kKernelCount];
  int32_t wizard_code;        // 3x3 of the wizard's family
  const char* wizard_names[kKernelCount];
};

// By filter value, from 1.
const SmoothingFamily kFamilies[kFilterCount] = {
    {"Median", CMD_MEDIAN_3X3, {"Median: 3x3", "Median: 5x5", "Median: 7x7", "Median: 9x9"},
     CMD_FILTER_MEDIAN_3X3, {"Median (3X3)", "Median (5X5)", "Median (7X7)", "Median (9X9)"}},
    {"Weighted Mean", CMD_WEIGHTED_MEAN_3X3,
     {"Weighted Mean: 3x3", "Weighted Mean: 5x5", "Weighted Mean: 7x7", "Weighted Mean: 9x9"},
     CMD_FILTER_WEIGHTED_MEAN_3X3,
     {"Weighted Mean (3X3)", "Weighted Mean (5X5)", "Weighted Mean (7X7)", "Weighted Mean (9X9)"}},
    {"Power Mean", CMD_POWER_MEAN_3X3,
     {"PowerMean: 3x3", "PowerMean: 5x5", "PowerMean: 7x7", "PowerMean: 9x9"},
     CMD_FILTER_POWER_MEAN_3X3,
     {"Power Mean (3X3)", "Power Mean (5X5)", "Power Mean (7X7)", "Power Mean (9X9)"}},
    {"Contra Mean", CMD_CONTRA_MEAN_3X3,
     {"ContraMean: 3x3", "ContraMean: 5x5", "ContraMean: 7x7", "ContraMean: 9x9"},
     CMD_FILTER_CONTRA_MEAN_3X3,
     {"Contra Harmonic Mean (3X3)", "Contra Harmonic Mean (5X5)", "Contra Harmonic Mean (7X7)",
      "Contra Harmonic Mean (9X9)"}},
    {"Adaptive", CMD_ADAPTIVE_3X3,
     {"Adaptive: 3x3", "Adaptive: 5x5", "Adaptive: 7x7", "Adaptive: 9x9"},
     CMD_FILTER_ADAPTIVE_3X3,
     {"Adaptive (3X3)", "Adaptive (5X5)", "Adaptive (7X7)", "Adaptive (9X9)"}},
};

const char* const kKernelNames[kKernelCount] = {"3x3", "5x5", "7x7", "9x9"};
constexpr const char* kFilterDisabledName = "disabled";

struct BackgroundRow {
  const char* name;
  int32_t step_code;
  const char* step_name;
  int32_t menu_code;
};

// By method, from 1.
const BackgroundRow kBackgrounds[] = {
    {"Floater", CMD_BKGD_FLOATER, "Remove Bkgd: Floater", CMD_MENU_BKGD_FLOATING_BALL},
    {"Roller", CMD_BKGD_ROLLER, "Remove Bkgd: Roller", CMD_MENU_BKGD_ROLLER_BALL},
    {"Bi-Disk", CMD_BKGD_BI_DISK, "Remove Bkgd: Bi-Disk", CMD_MENU_BKGD_BI_DISK},
};
// A method added to the range without a row here, or the reverse, stops the build; the order of
// the rows is not checked.
static_assert(sizeof(kBackgrounds) / sizeof(kBackgrounds[0]) ==
              BKGD_METHOD_LAST - BKGD_METHOD_FIRST + 1);

bool valid_filter(int filter) {
  return filter >= IMAGE_FILTER_FIRST_SMOOTHING && filter <= IMAGE_FILTER_LAST_SMOOTHING;
}
bool valid_kernel(int kernel) { return kernel >= IMAGE_KERNEL_FIRST && kernel <= IMAGE_KERNEL_LAST; }
// Makes no check of its own: callers test the filter with valid_filter or take it from a bounded
// loop or id.
const SmoothingFamily& family(int filter) { return kFamilies[filter - IMAGE_FILTER_FIRST_SMOOTHING]; }
const BackgroundRow* background_row(int method) {
  if (method < BKGD_METHOD_FIRST || method > BKGD_METHOD_LAST) return nullptr;
  return &kBackgrounds[method - BKGD_METHOD_FIRST];
}

}  // namespace

// A kernel counts the pixels on either side of the centre: 1 gives 2 * 1 + 1 = 3, and 4 gives 9.
int image_kernel_width(int kernel) { return valid_kernel(kernel) ? 2 * kernel + 1 : 0; }

int filter_table_lookup(int filter, int kernel) {
  if (!valid_filter(filter) || !valid_kernel(kernel)) return 0;
  // Ids run through the sizes first and start at 1, so that 0 can mean none: the third size of the
  // second filter is 1 * 4 + 2 + 1 = 7.
  return (filter - IMAGE_FILTER_FIRST_SMOOTHING) * kKernelCount + (kernel - IMAGE_KERNEL_FIRST) + 1;
}

FilterCommandRow filter_command_row(int filter_id) {
  if (filter_id < 1 || filter_id > kFilterCount * kKernelCount) return {"", 0};
  // Undoes filter_table_lookup: for id 7, 6 / 4 = 1 picks the second filter and 6 % 4 = 2 the
  // third size.
  const int filter = (filter_id - 1) / kKernelCount + IMAGE_FILTER_FIRST_SMOOTHING;
  const int k = (filter_id - 1) % kKernelCount;
  const SmoothingFamily& f = family(filter);
  return {f.step_names[k], f.step_code + k};
}

int32_t smooth_filter_command(int filter, int kernel) {
  // An invalid pair becomes id 0, whose row has code 0, so no separate check is needed.
  return filter_command_row(filter_table_lookup(filter, kernel)).code;
}

int filter_code_lookup(int filter_class, int size) {
  if (!valid_filter(filter_class) || !valid_kernel(size)) return 0;
  return family(filter_class).wizard_code + (size - IMAGE_KERNEL_FIRST);
}

bool smooth_filter_of_command(int32_t code, int* filter, int* kernel) {
  for (int f = IMAGE_FILTER_FIRST_SMOOTHING; f <= IMAGE_FILTER_LAST_SMOOTHING; ++f) {
    const SmoothingFamily& row = family(f);
    for (int32_t first : {row.step_code, row.wizard_code}) {
      // The distance from the start of the range gives the size. Either output pointer may be
      // null, and neither is written when no range matches.
      if (code >= first && code < first + kKernelCount) {
        if (filter) *filter = f;
        if (kernel) *kernel = int(code - first) + IMAGE_KERNEL_FIRST;
        return true;
      }
    }
  }
  return false;
}

// Answers for wizard codes only; a step code gives an empty string, which request_of uses to fall
// back on the step's name.
const char* image_filter_name(int32_t code) {
  for (int f = IMAGE_FILTER_FIRST_SMOOTHING; f <= IMAGE_FILTER_LAST_SMOOTHING; ++f) {
    const SmoothingFamily& row = family(f);
    if (code >= row.wizard_code && code < row.wizard_code + kKernelCount)
      return row.wizard_names[code - row.wizard_code];
  }
  return "";
}

const char* smooth_filter_name(int filter) {
  if (filter == IMAGE_FILTER_NONE) return kFilterDisabledName;
  return valid_filter(filter) ? family(filter).name : "";
}

const char* kernel_size_name(int kernel) {
  return valid_kernel(kernel) ? kKernelNames[kernel - IMAGE_KERNEL_FIRST] : "";
}

const char* background_method_name(int method) {
  const BackgroundRow* row = background_row(method);
  return row ? row->name : "";
}

int32_t background_method_command(int method) {
  const BackgroundRow* row = background_row(method);
  return row ? row->step_code : 0;
}

const char* background_command_name(int method) {
  const BackgroundRow* row = background_row(method);
  return row ? row->step_name : "";
}

int background_method_of_command(int32_t code) {
  for (int m = BKGD_METHOD_FIRST; m <= BKGD_METHOD_LAST; ++m) {
    // The loop stays within the valid methods, so background_row cannot return null here.
    const BackgroundRow& row = *background_row(m);
    if (code == row.step_code || code == row.menu_code) return m;
  }
  return 0;
}
