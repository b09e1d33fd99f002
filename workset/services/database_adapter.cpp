/*
 * Gives the DatabaseAdapter requests defined here one common answer: whatever the arguments, which
 * go unread, the call ends in the same CTLException.
 */
#include "workset/services/database_adapter.h"

#include "foundation/exceptions.h"

namespace {

// Being [[noreturn]], it lets mLocalFolder, which has to give back a string, end in this call
// without a return statement.
[[noreturn]] void db_not_available() { throw CTLException("Not available from this client."); }

}  // namespace

void DatabaseAdapter::mGetExperimentInfo(DBExperiment*, const std::string&, bool) { db_not_available(); }
void DatabaseAdapter::mLockExperiment(const std::string&) { db_not_available(); }
void DatabaseAdapter::mUnlockExperiment(const std::string&) { db_not_available(); }
void DatabaseAdapter::mGetDocument(const std::string&, const DBDocument&, bool) { db_not_available(); }
void DatabaseAdapter::mCancelCheckout(const std::string&) { db_not_available(); }
void DatabaseAdapter::mListProjects(std::vector<DBNamePk>*) { db_not_available(); }
void DatabaseAdapter::mListExperiments(std::vector<DBNamePk>*, const std::string&) { db_not_available(); }
std::string DatabaseAdapter::mLocalFolder(const std::string&) { db_not_available(); }
