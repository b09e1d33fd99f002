// The experiment's spot data as delimited text: "Basic Export Experiment..."
// (6021) writes one kind of spot value as a matrix of master spots by member
// gels; "Export (Text) Experiment..." (6022) opens the export panel, which
// writes one line per master spot and member gel or replicate group.
#pragma once

struct CommandRecord;

// Function codes of the two commands.
constexpr int kCmdBasicExport = 6021;
constexpr int kCmdExportText = 6022;

int cmd_basic_export(CommandRecord* record);
int cmd_export_text(CommandRecord* record);

// Registers both command handlers.
void experiment_text_export_install_commands();
