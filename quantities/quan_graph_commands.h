// What opens quantity graph pages from elsewhere: a page of two columns of
// graphs on an image window for a list of master spots (the spot set
// graphs of the detection and the finders, the analysis sets' graphs), and
// the hook by which the spot tools below the quantities ask for it.
#pragma once
#include <memory>
#include <vector>

class Gvrwin;
class MatchSet;
class SpotQuanSource;

// The experiment's quantity source over its active graph configuration
// (normalised as the experiment is); null when the quantities cannot be
// read (the user has been told why).
std::unique_ptr<SpotQuanSource> quan_graph_active_source(MatchSet* experiment);

// Replaces the window's quantity graph page by a page of two columns over
// the experiment's active graph configuration showing the master spots,
// laid out for the window. The window owns the page from then on (it goes
// with the window's handlers). False, with nothing changed, when there is
// no experiment, no window, no spot, or the quantities cannot be read.
bool quan_graph_show_master_spots(MatchSet* experiment, Gvrwin* window, const std::vector<int>& masterSpots);

// Answers the spot tools' "graph these master spots" with the page above;
// runs at start-up after the experiment's services.
void quan_graph_pages_install();
void quan_graph_pages_uninstall();
