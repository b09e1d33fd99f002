// The experiment's side of the standard spot numbers: numbering a new
// master, and the audit line that names a spot by its number.
#pragma once
#include "workset/items/wsitem.h"

class GelSpots;

// "SSP " and the spot's written number.
void mset_lines_add_ssp(WsAuditDetails& lines, const GelSpots* spots, int spot);
