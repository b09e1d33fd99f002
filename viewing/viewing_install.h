// The viewing tools' part of the program's start-up: their commands.
#pragma once

void viewing_install_services();
