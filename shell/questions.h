// Questions the shell puts to the user: Yes/No questions are the toolkit's
// alerts; a text is asked for in a small modal panel.
#pragma once

// True for Yes. The detail, when given, stands under the message.
bool shell_ask_yes_no(const char* message, const char* detail);

// Asks for a text of up to size - 1 characters in a small modal panel under
// the prompt; buffer holds the starting text and, after OK, the answer.
// False for Cancel (the buffer is left as it was).
bool shell_ask_text(const char* prompt, char* buffer, int size);
