#include "experiment/match_set_data_dir.h"

#include <cstring>

#include "foundation/exceptions.h"
#include "foundation/file_utils.h"

std::string mset_data_dir_name(const std::string& file_name) {
  std::string base = file_name;
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos) base.erase(dot);
  if (base.size() > kMsetDataDirBaseMax) throw CTLException(MSET_DATA_DIR_TOO_LONG);
  return MSET_DATA_DIR_PREFIX + base + MSET_DATA_DIR_SUFFIX;
}

namespace {

std::string file_part(const std::string& path) {
  std::size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::string mset_data_file_path(const std::string& data_directory, const std::string& path) {
  return path_join(data_directory, file_part(path));
}

char* mset_data_file_path(char* buffer, std::size_t size, const std::string& data_directory,
                          const std::string& path) {
  std::string joined = mset_data_file_path(data_directory, path);
  if (!buffer || joined.size() + 1 > size) throw CTLException(MSET_DATA_DIR_TOO_LONG);
  std::memcpy(buffer, joined.c_str(), joined.size() + 1);
  return buffer;
}

void mset_run_companion_steps(const std::vector<MsetCompanionStep>& steps,
                              const std::function<void(const char*)>& progress) {
  for (const MsetCompanionStep& step : steps) {
    if (!step.run) continue;
    if (step.progress && progress) progress(step.progress);
    if (!step.save) continue;
    int code = step.save();
    if (code != 0) throw CTLWorksetException(step.failure ? step.failure : "", code);
  }
}
