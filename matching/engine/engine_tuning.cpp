#include "matching/engine/engine_tuning.h"

namespace {

VessaTuning tuning_values;

bool tuning_cells_in_range(int32_t n) { return n >= kVessaGridCellsMin && n <= kVessaGridCellsMax; }

}  // namespace

VessaTuning& vessa_tuning() { return tuning_values; }

void vessa_reset_tuning() { tuning_values.mReset(); }

void vessa_set_grid_cells(int32_t nx, int32_t ny) {
  if (tuning_cells_in_range(nx)) tuning_values.vessa_grid_cells_x = nx;
  if (tuning_cells_in_range(ny)) tuning_values.vessa_grid_cells_y = ny;
}

// The linear congruential generator of the C standard's example rand(), so
// that the sequence is the same with every C library.
int32_t vessa_random() {
  tuning_values.random_state = tuning_values.random_state * 1103515245u + 12345u;
  return static_cast<int32_t>((tuning_values.random_state / 65536u) % 32768u);
}

void vessa_seed_random(uint32_t seed) { tuning_values.random_state = seed; }
