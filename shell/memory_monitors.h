// The developer's windows over the two memory managers: "QVM Monitor" shows
// the large-block manager's statistics, "Smallmem Monitor" the small area's
// six counts. Each is drawn again around every command while it is open.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class Gvrwin;
struct CommandRecord;

enum : int32_t { CMD_MONITOR_QVM = 113, CMD_MONITOR_SMALLMEM = 114 };
// The monitors' font and sizes in its characters and lines.
constexpr int MEMMON_FONT = 16;
constexpr int MEMMON_QVM_COLUMNS = 70, MEMMON_QVM_LINES = 30;
constexpr int MEMMON_SMALL_COLUMNS = 30, MEMMON_SMALL_LINES = 20;
constexpr int MEMMON_BACKGROUND_TAG = 202, MEMMON_TEXT_TAG = 201;
constexpr std::size_t MEMMON_QVM_TEXT_SIZE = 8192;

// Commands 113 and 114: open the monitor, or raise the open one.
int memmon_open_qvm_monitor(CommandRecord* record);
int memmon_open_small_monitor(CommandRecord* record);
// The open monitors (null when closed).
Gvrwin* memmon_qvm_monitor();
Gvrwin* memmon_small_monitor();
// Draws the small monitor again when it is open.
void memmon_redraw_small_monitor();
// The lines each monitor shows.
std::vector<std::string> memmon_qvm_lines();
std::vector<std::string> memmon_small_lines();
void memmon_register_monitor_commands();
