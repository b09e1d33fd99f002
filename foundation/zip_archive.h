// ZIP archives of an experiment's files: create, restore and list.
// Failures throw CTLException with a text naming what failed; a cancel from
// the progress callback throws CTLCanceledException.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What one restore may unpack at most, whatever the archive says; an entry
// that would go beyond it, or beyond the free space of the destination's
// disk, is refused ("Unable to restore " and its name) before it is written.
constexpr uint64_t ZIP_RESTORE_LIMIT_DEFAULT = 64ull << 30;  // 64 GiB
void archive_set_restore_limit(uint64_t bytes);
uint64_t archive_restore_limit();
// Back to the defaults above.
void archive_reset_settings();

// (entry index from 0, number of entries, entry name) -> true to cancel.
using archive_progress = bool (*)(int index, int count, const char* name, void* user);

// The archive is written beside its path and put in place once complete, so a
// failure leaves no archive (and an older file of that name as it was); a
// cancel keeps the closed archive of the files added so far.
void archive_create(const std::string& archive_path, const std::string& base_directory,
                    const std::vector<std::string>& names, archive_progress progress = nullptr,
                    void* user = nullptr);
// Restores every entry under destination, which also becomes the current
// directory. Entries are unpacked beside the destination first and moved into
// place only when the whole archive has been read, so a damaged archive
// leaves existing files as they were. An entry whose folders below the
// destination pass a symbolic link (which the move would write through) is
// refused ("Unable to restore " and its name) before anything moves.
void archive_extract(const std::string& archive_path, const std::string& destination,
                     archive_progress progress = nullptr, void* user = nullptr);
std::vector<std::string> archive_list(const std::string& archive_path);
