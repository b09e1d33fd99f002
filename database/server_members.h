// What the layers above the experiment download do for an experiment that
// comes from the laboratory server (experiment/files/mset_download.h): the
// server's samples, attributes and sample/image assignments copied into the
// experiment's sample database, and the detection and matching of the scans
// the server added since the experiment was saved.
#pragma once
#include "experiment/files/mset_download.h"

class MatchSet;
class SampleDatabase;
class WsItemList;
struct DBExperiment;

// Samples matched by name (a new one appended when none has it), attribute
// values set where the sample lacks them, and each open item whose server
// document key is one of the sample's gel image documents given to the
// sample as an image. Nothing is ever removed, so filling twice adds
// nothing the second time.
void db_fill_sample_database(SampleDatabase& database, const DBExperiment& record);

// The gels of the loaded members that have a scan but no spots yet (each
// scan's nearest version ancestor), open in a window or not; when nothing
// is collected, "No items available for re-detect." is said over the
// experiment's window (false).
bool db_list_items_for_redetect(MatchSet& experiment, WsItemList* items);

// The download's hooks: the samples above, and, when the user agrees to
// detect the new members, their detection and matching.
MsetDownloadHooks db_download_hooks();
