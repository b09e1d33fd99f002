// Experiments of the first versions were directories with a text
// descriptor ("descript", else "descriptor") of tag and value lines. They
// are still read, and converted when saved.
#pragma once
#include <string>

class MatchSet;

inline constexpr const char* kMsetDescriptorName = "descript";
inline constexpr const char* kMsetDescriptorOldName = "descriptor";
inline constexpr const char* kMsetUnknownDescriptorTag = "Experiment descriptor contains unknown tag:";

// Applies the descriptor's lines to the experiment; the paths in it are
// relative to the experiment directory. 0.
int parseExperimentDescriptor(MatchSet& set, const char* text, const std::string& directory);
// The "Lvl = " value of a directory's descriptor; -1 when the path is no
// directory, has no descriptor or the descriptor has no level.
int mset_descriptor_level(const std::string& path);
