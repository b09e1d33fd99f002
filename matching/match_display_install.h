// The match display's part in the start-up: its commands in the function table.
#pragma once

void match_display_install_commands();
