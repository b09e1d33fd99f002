// The laboratory database client as the program starts it: its answers to
// the workset's database services (the adapter, the server's name, the
// unlock of a downloaded experiment when its item goes away) and the
// command File > Open Experiment from Server... (7663).
#pragma once

void database_install_services();
