// The function codes of the image filter and background commands, and the
// tables that turn a smoothing filter and kernel size, or a background
// method, into the command that runs it (what detection parameters, the
// filter wizard and the processing steps of an experiment look up).
//
// Two families run the same filters: the program's own steps (3070-3123,
// named "Median: 3x3", "Remove Bkgd: Floater", ...) and the commands of the
// filter wizard and the image menus (4093-4153, named "Median (3X3)", ...).
// Both take an optional argument text "(N)": the radius of a background or
// streak command, the threshold of speckle removal.
#pragma once
#include <cstdint>

// Smoothing filters: the filter value of detection parameters and of the
// filter tables (1 to 5), which is also the filter type of
// ImageAccess::mApplyFilter. Types 6 to 8 are the other filters that
// mApplyFilter runs.
enum : int {
  IMAGE_FILTER_NONE = 0,
  IMAGE_FILTER_MEDIAN = 1,
  IMAGE_FILTER_WEIGHTED_MEAN = 2,
  IMAGE_FILTER_POWER_MEAN = 3,
  IMAGE_FILTER_CONTRA_MEAN = 4,
  IMAGE_FILTER_ADAPTIVE = 5,
  // Parameter: the speckle threshold (the relative height above the
  // neighbourhood at which a pixel is a speckle).
  IMAGE_FILTER_SPECKLES = 6,
  // Parameter: the radius of the disk rolled along every column (vertical
  // streaks) or every row (horizontal streaks).
  IMAGE_FILTER_VERTICAL_STREAKS = 7,
  IMAGE_FILTER_HORIZONTAL_STREAKS = 8,
};
constexpr int IMAGE_FILTER_FIRST_SMOOTHING = IMAGE_FILTER_MEDIAN;
constexpr int IMAGE_FILTER_LAST_SMOOTHING = IMAGE_FILTER_ADAPTIVE;

// Kernel sizes of the smoothing filters: 1 "3x3", 2 "5x5", 3 "7x7", 4 "9x9"
// (the half width of the square; the parameter of mApplyFilter for the
// smoothing filters).
constexpr int IMAGE_KERNEL_FIRST = 1;
constexpr int IMAGE_KERNEL_LAST = 4;
// The side of a kernel size's square (3 for 1), 0 outside 1..4.
int image_kernel_width(int kernel);

// Background methods (the background method of detection parameters):
// 1 the floating ball, 2 the roller ball, 3 disks rolled along rows and
// columns. The radius counts pixels.
enum : int {
  BKGD_METHOD_NONE = 0,
  BKGD_METHOD_FLOATER = 1,
  BKGD_METHOD_ROLLER = 2,
  BKGD_METHOD_BI_DISK = 3,
};
constexpr int BKGD_METHOD_FIRST = BKGD_METHOD_FLOATER;
constexpr int BKGD_METHOD_LAST = BKGD_METHOD_BI_DISK;
// The radii a background or streak command accepts.
constexpr int BKGD_RADIUS_MIN = 1;
constexpr int BKGD_RADIUS_MAX = 1000;

// Function codes.
enum : int32_t {
  // The program's steps, 3x3 first, then 5x5, 7x7 and 9x9.
  CMD_WEIGHTED_MEAN_3X3 = 3070,
  CMD_MEDIAN_3X3 = 3074,
  CMD_POWER_MEAN_3X3 = 3078,
  CMD_CONTRA_MEAN_3X3 = 3082,
  CMD_ADAPTIVE_3X3 = 3086,
  CMD_RUBY_SPECKLES = 3090,
  CMD_REMOVE_VERT_STREAKS = 3105,
  CMD_REMOVE_HORIZ_STREAKS = 3107,
  CMD_BKGD_FLOATER = 3121,
  CMD_BKGD_ROLLER = 3122,
  CMD_BKGD_BI_DISK = 3123,
  // The gel image of the scan in the window, without questions.
  CMD_MAKE_GEL_IMAGE_BATCH = 5501,

  // The filter wizard's commands, 3x3 first.
  CMD_FILTER_WEIGHTED_MEAN_3X3 = 4093,
  CMD_FILTER_MEDIAN_3X3 = 4101,
  CMD_FILTER_POWER_MEAN_3X3 = 4117,
  CMD_FILTER_CONTRA_MEAN_3X3 = 4121,
  CMD_FILTER_ADAPTIVE_3X3 = 4150,

  // The image menus: the filter dialogs (a kernel size, and for the power
  // and contra-harmonic means their exponent), speckles, backgrounds.
  CMD_MENU_WEIGHTED_MEAN = 4125,
  CMD_MENU_MEDIAN = 4127,
  CMD_MENU_POWER_MEAN = 4131,
  CMD_MENU_CONTRA_MEAN = 4132,
  CMD_MENU_ADAPTIVE = 4154,
  CMD_MENU_RUBY = 4160,
  CMD_MENU_BKGD_FLOATING_BALL = 4139,
  CMD_MENU_BKGD_ROLLER_BALL = 4140,
  CMD_MENU_BKGD_BI_DISK = 4144,
  CMD_MENU_BKGD_VERT_DISK = 4012,
  CMD_MENU_BKGD_HORIZ_DISK = 4014,
};

// ---- smoothing ----

// A command of the program's steps: its name ("Median: 3x3") and code.
struct FilterCommandRow {
  const char* name;
  int32_t code;
};

// The filter id of a smoothing filter (1-5) and kernel size (1-4): 1 to 20,
// 0 for a pair that is not in the table.
int filter_table_lookup(int filter, int kernel);
// The command of a filter id; {"", 0} for an id outside the table.
FilterCommandRow filter_command_row(int filter_id);
// The function code of the program's step for a filter and kernel size
// (CMD_POWER_MEAN_3X3 for 3 and 1), 0 for none.
int32_t smooth_filter_command(int filter, int kernel);

// The filter wizard's table: the code of a filter class (the filter value)
// and size (the kernel size), 0 for a pair not in it.
int filter_code_lookup(int filter_class, int size);
// The name of a code of the wizard's family ("Median (3X3)"); "" for any
// other code.
const char* image_filter_name(int32_t code);

// Display names: "disabled", "Median", "Weighted Mean", "Power Mean",
// "Contra Mean", "Adaptive" for filter values 0 to 5, and "3x3" to "9x9"
// for kernel sizes 1 to 4; "" for values outside.
const char* smooth_filter_name(int filter);
const char* kernel_size_name(int kernel);

// The filter and kernel size a smoothing code of either family runs; false
// for any other code.
bool smooth_filter_of_command(int32_t code, int* filter, int* kernel);

// ---- background ----

// "Floater", "Roller", "Bi-Disk" for methods 1 to 3, "" for others.
const char* background_method_name(int method);
// The function code of the program's step of a method (CMD_BKGD_FLOATER for
// 1), 0 for none; its command name ("Remove Bkgd: Floater"), "" for none.
int32_t background_method_command(int method);
const char* background_command_name(int method);
// The method a background code runs (either family); 0 for any other code.
int background_method_of_command(int32_t code);
