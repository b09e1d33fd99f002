// The matchers the matching commands run beside the neighbour-list
// matcher: propagation from the landmarks of a pair (or of every pair of
// an experiment), propagation from one pair the user just matched, and the
// colony (two-point) match from the landmarks alone. Each answers the
// number of matches made (-1 when the colony match could not run).
#pragma once

class GelSpots;
class Gvrwin;
class MatchSet;
class SpotMatchList;

int mcmd_propagate_pair(MatchSet* experiment, GelSpots* master, GelSpots* member, SpotMatchList* list);
int mcmd_propagate_all_pairs(MatchSet* experiment);
int mcmd_propagate_from(MatchSet* experiment, SpotMatchList* list, GelSpots* master, int master_spot,
                        GelSpots* member, int member_spot, Gvrwin* master_window, Gvrwin* member_window);
int mcmd_colony_match(GelSpots* master, GelSpots* member, SpotMatchList* list);
