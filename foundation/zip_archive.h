// ZIP archives of an experiment's files: create, restore and list.
// Failures throw CTLException with a text naming what failed; a cancel from
// the progress callback throws CTLCanceledException.
#pragma once
#include <string>
#include <vector>

// (entry index from 0, number of entries, entry name) -> true to cancel.
using archive_progress = bool (*)(int index, int count, const char* name, void* user);

void archive_create(const std::string& archive_path, const std::string& base_directory,
                    const std::vector<std::string>& names, archive_progress progress = nullptr,
                    void* user = nullptr);
// Restores every entry under destination, which also becomes the current
// directory. Entries are unpacked beside the destination first and moved into
// place only when the whole archive has been read, so a damaged archive
// leaves existing files as they were.
void archive_extract(const std::string& archive_path, const std::string& destination,
                     archive_progress progress = nullptr, void* user = nullptr);
std::vector<std::string> archive_list(const std::string& archive_path);
