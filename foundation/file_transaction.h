// One save of a document made of several files (an experiment: its file,
// its members' files and its companions) as one transaction: every new file
// is written beside the old one and made durable, then a single commit
// makes the whole new set current; until then the old set is kept, and a
// save that dies at any moment leaves one of the two sets, never a mixture.
//
// The record of a transaction lies beside the document's main file and is
// held locked while the save goes on. It is a list of lines, each checked
// by its CRC-32 ("%08x <kind> <path>\n"), appended and synced before the
// step it names is taken:
//   GVTX1 <generation>             the head (the generation in hex)
//   S <target>\t<temporary>        target's new contents lie in temporary
//   H <file>                       file was saved in place; its stable-file
//                                  journal keeps the old bytes
//   L <copy>                       a dated copy made by this save
//   R <file>                       file goes at the commit
//   C                              the commit
// A line that is incomplete or fails its check ends the list: it was being
// written when the process died. Paths inside the record's folder are
// written relative to it, so that a copied folder recovers its own files.
//
// Without C, recovery rolls back: temporaries and dated copies are removed
// and journals applied. With C it rolls forward: temporaries take their
// targets' places, journals and removed files go. The record goes last.
//
// A stable-file save in place that ends while a transaction is active keeps
// its journal, marked as held by the transaction (stable_file_journal.h):
// whoever opens such a file first asks the record whether the save was
// committed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What the record of a transaction says about it.
enum class FileTxState {
  Missing,     // no record (of that generation)
  Active,      // this process's active transaction
  InProgress,  // another live process holds the record
  Committed,   // the commit line is there
  Abandoned,   // the saver died before the commit
};

class FileTransaction;
int file_transaction_recover(const std::string& record);

class FileTransaction {
 public:
  // The record that belongs to a document's main file.
  static std::string recordFor(const std::string& mainFile);

  // Begins a transaction recorded at `record` and makes it the process's
  // active one. Null (errno set) when the record cannot be made, another
  // transaction is active (EBUSY), or a record is already there (EEXIST:
  // recover it first).
  static std::unique_ptr<FileTransaction> begin(const std::string& record);
  // A transaction that was neither committed nor rolled back rolls back.
  ~FileTransaction();
  FileTransaction(const FileTransaction&) = delete;
  FileTransaction& operator=(const FileTransaction&) = delete;

  const std::string& record() const { return record_; }
  uint64_t generation() const { return generation_; }

  // Notes that target's new contents are being written at temporary (made
  // already, beside target); it takes target's place at the commit.
  bool stage(const std::string& target, const std::string& temporary);
  // Whether path is one of the temporaries.
  bool isStaged(const std::string& path) const;
  // Notes that file is saved in place with its journal held.
  bool hold(const std::string& file);
  // Makes a dated copy of file (a hard link, or a copy where links are not
  // possible); a rollback removes it again.
  bool keepCopy(const std::string& file, const std::string& copy);
  // file is removed at the commit (a rollback leaves it).
  bool removeAtCommit(const std::string& file);
  // Runs after a successful commit (pruning old copies, freeing memory).
  void afterCommit(std::function<void()> step);

  // The commit line is written and synced: from here on the new set is
  // the document. Then the temporaries are put in place, held journals and
  // removed files go and the record is deleted. False (errno set) when the
  // commit line could not be written: the transaction is rolled back.
  bool commit();
  // Puts the old set back and removes the record.
  void rollback();
  bool committed() const { return committed_; }

 private:
  struct Entry {
    char kind;
    std::string path;
    std::string temporary;
  };
  friend int file_transaction_recover(const std::string& record);
  FileTransaction() = default;
  bool append(char kind, const std::string& path, const std::string& temporary = {});
  void finish(bool forward);

  std::string record_;
  std::string folder_;
  uint64_t generation_ = 0;
  int fd_ = -1;
  bool committed_ = false;
  bool done_ = false;
  std::vector<Entry> entries_;
  std::vector<std::function<void()>> after_;
};

// The process's active transaction, or null.
FileTransaction* file_transaction_active();

// What the record at `record` says of the transaction `generation`.
FileTxState file_transaction_state(const std::string& record, uint64_t generation);

// Finishes the transaction a record describes, as its commit line says, and
// removes the record. 0 when there was none or it was finished; EBUSY when a
// live save holds it; otherwise the errno of the failure (the record stays
// for the next attempt).
int file_transaction_recover(const std::string& record);

// The files a record names (targets, temporaries, held files, copies), for
// tests and diagnostics; empty when there is no record.
std::vector<std::string> file_transaction_files(const std::string& record);
