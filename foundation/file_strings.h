// The file-system functions for paths held in string objects, reporting
// failures as CTLException with the file-error texts; plus time-stamped unique
// names, universal names, whole files as Base64 text and one-directory searches.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/file_utils.h"

bool file_exists(const std::string& path);
int64_t file_size(const std::string& path);
void file_copy_over_std(const std::string& source, const std::string& target, bool overwrite);
void dir_delete_tree_std(const std::string& directory);
void file_delete_std(const std::string& path);
void dir_create_path_std(const std::string& path, bool secure);
// path_join(const std::string&, const std::string&) is declared in file_utils.h.
std::string path_universal(const std::string& path);
std::string file_versioned_name(const std::string& directory, const std::string& base,
                                const std::string& extension, bool create_directory);
std::string file_read_base64(const std::string& path);
void file_write_base64(const std::string& text, const std::string& path);
// kind: 0 files, 1 directories, anything else both.
void file_search(std::vector<std::string>& names, const std::string& directory, const std::string& pattern,
                 int kind, bool strip_extension);
