// The master spots a member gel shares, or does not share, with the
// internal standard of its multichannel gel. The marks are the caller's
// own array, one byte per master spot: the set word's bits are not used,
// since the spots a quantity graph page selects are kept there.
#pragma once
#include <cstdint>
#include <vector>

class MatchSet;

// For every valid spot of the member matched to a valid master spot mm
// (master spot 0 included): with present, mm is marked when the standard
// has a valid spot matched to it too; without, when it has none. marks is
// sized to the master's spots first (never cleared here). True when a spot
// was marked; false, marking nothing, when either gel or the master's spots
// are missing.
bool mset_mark_spots_for_standard(const MatchSet& set, int standard, int member, bool present,
                                  std::vector<uint8_t>& marks);
// The marked master spots in index order.
std::vector<int32_t> mset_marked_spots(const std::vector<uint8_t>& marks);
