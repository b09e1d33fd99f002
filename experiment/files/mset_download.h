// Opening an experiment kept on the laboratory server: its experiment file
// and member documents are downloaded into the client's local folder (the
// experiment locked on the server first), the experiment is opened from
// there through the ordinary open road as a database item, its member items
// become mirrors of their server documents, documents it does not open are
// listed as missing, scans added on the server become new members, and the
// user is offered their detection and matching.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "workset/services/database_adapter.h"

class MatchSet;
class WsMsetFileItem;

// What the layers above do for the download.
struct MsetDownloadHooks {
  // The detection and matching of the members added from the server, when
  // the user agrees.
  std::function<void(MatchSet& experiment)> processNewMembers;
  // Fills the experiment's sample database from the server's samples.
  std::function<void(MatchSet& experiment, const DBExperiment& record)> fillSamples;
  // Opens a scan the server added since the experiment was saved (no item
  // of the experiment has its name, nor its name in another format, as the
  // scan a member was made from has) as a new member, its alert shown when
  // it cannot; true when the member joined. Without it such a scan is
  // listed with the documents the download did not open.
  std::function<bool(WsServerAdapter& adapter, MatchSet& experiment, const std::string& dataDirectory,
                     const DBDocument& document)>
      openNewMember;
};

// Downloads the experiment of the record into the adapter's local folder
// and opens it (checking its documents out when asked). Returns the open
// experiment's item. Refusals and failures throw: an experiment without an
// experiment document, or whose experiment document's name is no plain file
// name, before anything is sent; a failed or cancelled download after the
// lock unlocks the experiment again (when this download locked it) and
// deletes the item when it was made. Member documents whose names are no
// plain file names are not downloaded: they are listed with the missing
// member documents, once per server key.
WsMsetFileItem* mset_download_experiment(WsServerAdapter& adapter, const DBExperiment& record, bool checkOut,
                                         const MsetDownloadHooks& hooks);

// The question after new members came from the server: "New member added to
// Experiment." (or "New members ..."), the names a line each, then
// "\nProceed to detect spots and match?".
std::string mset_new_members_detail(const std::vector<std::string>& names);
