// Saving a document file without risking the one it replaces: the new file
// is written whole beside the old one and made durable; only then does it
// take the old one's place (at once, or within a file transaction at its
// commit: file_transaction.h). The old file is never moved away or deleted
// before: a save that fails or dies leaves it as it was. Dated copies of the
// old file are second names of it, made before it is replaced.
//
// Every document of an experiment's data directory is saved through here.
#pragma once
#include <functional>
#include <string>

class SFB_Handle;

// The older copies a save keeps of the file it replaces.
struct DocumentCopies {
  // The path of the copy to make of the file being replaced (asked only
  // when it exists); empty for none.
  std::function<std::string()> name;
  // Deletes the copies beyond those kept, once the new file is in place.
  std::function<void()> prune;
};
// The foundation's dated copies (file_backup_name, file_backup_prune) of
// path, the keep newest of them kept.
DocumentCopies document_dated_copies(const std::string& path, int keep);

// Writes path anew: write(temporary) makes the whole new file at temporary,
// a file beside path. Throws CTLSFileException naming path (or what write
// threw) when the new file cannot be made; the old file is then as it was.
void document_save(const std::string& path, const std::function<void(const std::string& temporary)>& write,
                   const DocumentCopies& copies = {});
// The same for a document of a few bytes (a text file).
void document_save_bytes(const std::string& path, const std::string& bytes, const DocumentCopies& copies = {});
// The same for a stable file: write fills the new file's handle (made with
// the block count, description and format given) and the handle is closed
// after it; temporary is the file's path while it is written.
void stable_document_save(const std::string& path, int blocks, const char* description, bool regulated,
                          const std::function<void(SFB_Handle* handle, const std::string& temporary)>& write,
                          const DocumentCopies& copies = {});

// Keeps a file that could not be read under its ".unreadable" name
// (file_aside_path) before a save writes over it; the file itself stays
// until the save replaces it. The name kept; throws CTLException naming it
// when it cannot be kept.
std::string document_keep_unreadable(const std::string& path);

// Moves a file that cannot be read to its ".unreadable" name, so that it is
// neither read again nor written over; the name it has now, or empty (errno
// set) when it could not be moved.
std::string document_set_aside(const std::string& path);

// Removes a document file; within a transaction only at its commit. 0, or
// -1 (errno set); a file that is not there counts as removed.
int document_remove(const std::string& path);
