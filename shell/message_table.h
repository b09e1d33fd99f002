// The program's coded messages: the notes, warnings and errors that the
// detection and calibration commands show by number through the message
// line's table.
#pragma once
#include "window/commands/message_line.h"

// Row kinds of the table.
enum : int8_t { MSGKIND_NOTE = 1, MSGKIND_WARNING = 2, MSGKIND_ERROR = 3 };

constexpr int APP_MESSAGE_COUNT = 62;

// The rows in table order.
const MessageCode* app_message_table();
// Registers the table with the message line, and picks the main guide's
// variant for the mouse configuration mode. False: no quick guide chosen.
bool app_register_messages();
