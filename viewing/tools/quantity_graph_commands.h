// The image-window commands that show quantity graphs: a graph that pops
// up beside a spot, a margin page to which clicked spots are added, a
// column page of every spot visible in the window, and paging through
// such a page. The pages themselves are the quantities' (quan_graph_page.h).
#pragma once
#include <cstdint>

struct CommandRecord;

enum : int32_t {
  QGC_CMD_COLUMN_GRAPH = 6002,   // "Column Graph"
  QGC_CMD_MARGIN_GRAPH = 6003,   // "Margin Graph"
  QGC_CMD_GRAPH_RETREAT = 6004,  // "Graph Retreat"
  QGC_CMD_GRAPH_ADVANCE = 6005,  // "Graph Advance"
  QGC_CMD_POPUP_GRAPH = 6006,    // "Pop-up Graph"
};

int cmd_column_graph(CommandRecord* record);
int cmd_margin_graph(CommandRecord* record);
int cmd_graph_retreat(CommandRecord* record);
int cmd_graph_advance(CommandRecord* record);
int cmd_popup_graph(CommandRecord* record);
// Before "Margin Graph" runs, the column page of its window goes (so that
// a fresh margin page takes its place), and the hook with it.
int column_graph_hook(CommandRecord* record, void* user);

void quantity_graph_commands_install();
