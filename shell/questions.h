// Questions the shell puts to the user, answered Yes or No. They show as the
// window layer's message boxes, over the main window, until the panel
// toolkit gives alerts of its own.
#pragma once

// True for Yes. The detail, when given, stands under the message.
bool shell_ask_yes_no(const char* message, const char* detail);

// Asks for a text of up to size - 1 characters in a small modal panel under
// the prompt; buffer holds the starting text and, after OK, the answer.
// False for Cancel (the buffer is left as it was).
bool shell_ask_text(const char* prompt, char* buffer, int size);
