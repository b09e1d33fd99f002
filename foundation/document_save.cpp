#include "foundation/document_save.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>

#include "foundation/date_time.h"
#include "foundation/drives_backups.h"
#include "foundation/exceptions.h"
#include "foundation/file_transaction.h"
#include "foundation/file_utils.h"
#include "foundation/stable_file.h"

namespace {

[[noreturn]] void save_failed(const std::string& path, int error) {
  throw CTLSFileException(sfb_errno_code(error), path.c_str(), error);
}

// The name, base and extension of a path ("set.gasd": "set", "gasd").
void split_name(const std::string& path, std::string* directory, std::string* base, std::string* extension) {
  path_split_std(path, *directory, *base);
  extension->clear();
  if (const std::size_t dot = base->rfind('.'); dot != std::string::npos && dot > 0) {
    *extension = base->substr(dot + 1);
    base->erase(dot);
  }
}

}  // namespace

DocumentCopies document_dated_copies(const std::string& path, int keep) {
  std::string directory, base, extension;
  split_name(path, &directory, &base, &extension);
  DocumentCopies copies;
  copies.name = [=] { return file_backup_name(directory.c_str(), base.c_str(), extension.c_str()); };
  copies.prune = [=] { file_backup_prune(directory.c_str(), base.c_str(), extension.c_str(), keep); };
  return copies;
}

void document_save(const std::string& path, const std::function<void(const std::string& temporary)>& write,
                   const DocumentCopies& copies) {
  file_replace_state state;
  FileTransaction* tx = file_transaction_active();
  // Within a transaction the temporary is noted before it exists, so that
  // a save that dies leaves nothing the recovery does not know of.
  auto note = [tx](const std::string& target, const std::string& temporary) {
    return tx->stage(target, temporary);
  };
  if (!(tx ? file_replace_open(&state, path.c_str(), note) : file_replace_open(&state, path.c_str())))
    save_failed(path, errno);
  try {
    write(state.temp_path);
  } catch (...) {
    file_replace_abort(&state);
    throw;
  }
  const std::string copy = copies.name && file_exists(state.path.c_str()) ? copies.name() : std::string();
  if (tx) {
    // The transaction puts the file in place at its commit; the copy is
    // made now, while the old file is still the current one.
    if (file_replace_finish(&state) != 0) save_failed(path, errno);
    if (!copy.empty() && !tx->keepCopy(state.path, copy)) save_failed(copy, errno);
    if (copies.prune) tx->afterCommit(copies.prune);
    return;
  }
  if (!copy.empty() && file_keep_copy(state.path.c_str(), copy.c_str()) != 0) {
    const int error = errno;
    file_replace_abort(&state);
    save_failed(copy, error);
  }
  if (file_replace_commit(&state) != 0) {
    const int error = errno;
    // The copy was a second name of the file that stays.
    if (!copy.empty()) std::remove(copy.c_str());
    save_failed(path, error);
  }
  if (copies.prune) copies.prune();
}

void document_save_bytes(const std::string& path, const std::string& bytes, const DocumentCopies& copies) {
  document_save(
      path,
      [&](const std::string& temporary) {
        FILE* f = std::fopen(temporary.c_str(), "wb");
        if (!f) save_failed(path, errno);
        const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
        const int error = errno;
        if (std::fclose(f) != 0 || !written) save_failed(path, written ? errno : error);
      },
      copies);
}

void stable_document_save(const std::string& path, int blocks, const char* description, bool regulated,
                          const std::function<void(SFB_Handle* handle, const std::string& temporary)>& write,
                          const DocumentCopies& copies) {
  document_save(
      path,
      [&](const std::string& temporary) {
        SFB_HandlePtr handle = sfb_create(temporary.c_str(), blocks, description, regulated, false);
        write(handle.get(), temporary);
        handle->mClose();
      },
      copies);
}

namespace {

// The name a file that cannot be read is kept under: file_aside_path's, or
// when that is taken (a second file of the same second) the same numbered
// before ".unreadable"; made by `keep` (a second name of the file, made
// only when the name is free). Empty (errno set) when no name could be made.
std::string keep_aside(const std::string& path, const std::function<bool(const std::string&)>& keep) {
  const std::string first = file_aside_path(path, tm_now());
  const std::string stem = first.substr(0, first.size() - std::strlen(".unreadable"));
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? first : stem + "-" + std::to_string(n) + ".unreadable";
    if (keep(aside)) return aside;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

}  // namespace

std::string document_keep_unreadable(const std::string& path) {
  const std::string aside = keep_aside(path, [&](const std::string& name) {
    if (file_exists(name.c_str())) {
      errno = EEXIST;
      return false;
    }
    return file_keep_copy(path.c_str(), name.c_str()) == 0;
  });
  if (aside.empty())
    throw CTLException(("The unreadable file " + path + " could not be kept aside: " + std::strerror(errno)).c_str());
  return aside;
}

std::string document_set_aside(const std::string& path) {
  // A second name first, then the old one goes: a file kept aside before
  // is never written over.
  const std::string aside = keep_aside(path, [&](const std::string& name) {
    return ::link(os_path(path.c_str()).c_str(), os_path(name.c_str()).c_str()) == 0;
  });
  if (aside.empty()) return {};
  if (::unlink(os_path(path.c_str()).c_str()) != 0) {
    const int e = errno;
    ::unlink(os_path(aside.c_str()).c_str());
    errno = e;
    return {};
  }
  file_sync_folder_of(aside.c_str());
  return aside;
}

int document_remove(const std::string& path) {
  if (!file_exists(path.c_str())) return 0;
  if (FileTransaction* tx = file_transaction_active()) return tx->removeAtCommit(path) ? 0 : -1;
  return file_delete_regular(path.c_str()) == 0 ? 0 : -1;
}
