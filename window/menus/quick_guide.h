// The printed quick guide: the PostScript file "guide.ps" of the
// installation directory, sent to the printer the user chooses.
#pragma once
#include <string>

struct GuideDesc;
struct GuideState;

// The guide file's place in the installation directory; empty when the
// guide has no file.
std::string quick_guide_file_path(const GuideDesc* guide);

// Asks for a printer ("Print Quick Guide") and sends the guide's file to it
// as a job named after the file. 0 sent or cancelled, -1 when the file is
// missing (after the alert "Guide File Not Found") or could not be sent.
int skel_print_quick_guide(GuideState* state);

// Queues a PostScript file on a printer through the print program with an
// argument vector (no shell); for the "PDF file" printer converts it into a
// PDF file that the save dialog names (0 as well when that is cancelled).
// 0, or -1 with a message in error.
int quick_guide_send_file(const std::string& printer, const std::string& path,
                          const std::string& job_name, std::string* error);
