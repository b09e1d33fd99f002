// The point-pattern engine's tuning values. They are process-wide: one value
// for every matcher object and every part of the engine, the last writer wins.
// They live apart from the engine facade so that every engine part can read
// them without it. Only one matching may run at a time; a caller sets the
// parameters right before each run.
#pragma once
#include <cstdint>

// Window modes of the global pattern matcher.
inline constexpr int32_t kVessaWindowWhole = 0;         // every cell searches the whole member frame
inline constexpr int32_t kVessaWindowProportional = 2;  // a window proportional to the cell

// The bounds of the scoring grid cells in either axis.
inline constexpr int32_t kVessaGridCellsMin = 10;
inline constexpr int32_t kVessaGridCellsMax = 70;

// The largest value of the engine's own pseudo-random source.
inline constexpr int32_t kVessaRandomMax = 32767;

// All mutable state of the engine's process-wide settings, with one reset.
struct VessaTuning {
  // Set through the facade.
  int32_t vessa_window_mode = kVessaWindowProportional;
  double vessa_length_tolerance = 1.2;
  double vessa_slope_tolerance = 0.2;  // radians
  int32_t vessa_similarity_stiffness = 25;
  double vessa_liberty_fraction = 0.4;
  bool vessa_forced_pairs = false;
  bool vessa_alt_similarity = false;
  bool vessa_map_reverse = false;  // pair lists work on their member side while on
  int32_t vessa_pattern_size = 12;
  int32_t vessa_scoring_grid_base = 30;
  int32_t vessa_debug_level = 0;  // 0 writes no debug log

  // Of the local pattern matcher.
  int32_t vessa_scale_levels = 2;
  double vessa_scale_step = 1.2;
  double vessa_pass_scale_step = 1.2;
  int32_t vessa_level_weight = 2;
  int32_t vessa_level_slack = 1;
  int32_t vessa_grid_cells_x = 40;
  int32_t vessa_grid_cells_y = 40;

  // State of the engine's own pseudo-random source (the start triangles of
  // mesh location), so that results do not depend on the C library and are
  // the same from run to run.
  uint32_t random_state = 1;

  // Every value back to its value at program start, the random source too.
  void mReset() { *this = VessaTuning(); }
};

// The one record of the process.
VessaTuning& vessa_tuning();

// Same as vessa_tuning().mReset().
void vessa_reset_tuning();

// Sets each count only when it lies in 10..70; a count outside leaves its own
// value unchanged.
void vessa_set_grid_cells(int32_t nx, int32_t ny);

// The next value 0..32767 of the engine's pseudo-random source.
int32_t vessa_random();

// Restarts the pseudo-random source.
void vessa_seed_random(uint32_t seed);
