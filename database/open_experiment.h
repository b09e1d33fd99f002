// Opening an experiment that lives on the laboratory server (command 7663,
// "Open Experiment from Server..."): the user picks the project and the
// experiment from the server's lists and says whether the files are opened
// to change them (checked out) or to view them; the experiment's record is
// checked (samples, the lock, other users' claims) and the experiment is
// downloaded and opened (experiment/files/mset_download.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "workset/services/database_records.h"

class DatabaseAdapter;
class WsMsetFileItem;
struct CommandRecord;

enum : int32_t { DB_CMD_OPEN_EXPERIMENT = 7663 };

// The checks before the download; the opened item, or null when a check
// stopped it (its alert shown). Request failures throw.
WsMsetFileItem* db_open_experiment_checked(DatabaseAdapter& adapter, const std::string& experiment,
                                           bool allowChanges);

int db_open_experiment_command(CommandRecord* record);
