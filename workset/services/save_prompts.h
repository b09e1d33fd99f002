// The few places where saving and closing talk to the user: the progress
// indicator, alerts and the questions before a file is replaced or a
// document closed. They use the panel toolkit's progress panel and alert
// boxes once it is installed, and the window layer's stand-ins (its
// progress calls, its alerts and message boxes) before.
#pragma once
#include <string>

class CProgressIndicator;
class Gvrwin;
class SaveQueryPanel;

// The one progress indicator: opened with a title (shown after delay
// seconds when above 0), its gauge set to done of total (true once its
// button was pressed), its two extra lines (0 and 1), closed.
void ws_ui_progress_open(const std::string& title, double delay);
bool ws_ui_progress_gauge(int done, int total);
void ws_ui_progress_line(int line, const std::string& text);
void ws_ui_progress_close();
// The toolkit's indicator that is open for the item operations (null with
// the window layer's stand-in or when none is open).
const CProgressIndicator* ws_ui_progress_panel();

// An alert of a kind (ALERT_...), centred on a window (null: the screen).
void ws_ui_alert(int kind, const char* message, const char* detail, Gvrwin* centre_on);

// The answers of a three-button question.
enum : int { WS_ANSWER_FIRST = 0, WS_ANSWER_SECOND = 1, WS_ANSWER_CANCEL = 2 };

// Installs the questions that ask the user (part of ws_install_services).
void ws_register_save_prompts();
