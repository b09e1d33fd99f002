// Finding and opening the files of an experiment's members: each is taken
// where the member's path says, or for private members under its name in
// the data directory, and when it is not there (or carries another id) the
// user is asked to locate it, skip the member or remove it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class Wsitem;
class WsFileItem;

// What loading a member answers.
enum : int {
  MSET_LOCATE_FOUND = 0,      // found, or nothing more was needed
  MSET_LOCATE_SKIP = 1,       // the user chose Skip
  MSET_LOCATE_REMOVE = 2,     // the user chose Remove
  MSET_LOCATE_NOT_FOUND = 3,  // not found, neither chosen
};

// The warnings of the gel spots locator.
inline constexpr const char* kMsetMasterSourceWarning =
    "This is the member the master was made from.\nIf you load this file you have to edit the Experiment\n"
    "and choose a new master.\n\n";
inline constexpr const char* kMsetUnmatchedWarningFormat =
    "If you load this file the Experiment member '%s' will be unmatched.\n\n";
inline constexpr const char* kMsetMatchingDeletedWarningFormat =
    "If you load this file the matching of\nthe Experiment member '%s' will deleted.\n\n";
// The master's from_gsp_id once the gel it was made from was replaced.
constexpr int64_t kMsetMasterSourceReplaced = -2;

// The file exists and, for an id other than 0, its header carries the id.
bool mset_file_has_id(const std::string& path, int64_t id);
// The one file of the directory that matches the pattern ('*' matches any
// run of characters, nothing else is special). True only when exactly one
// matches; the first match goes into the output (when it has room).
bool mset_find_single_file(char* output, std::size_t size, const std::string& directory, const std::string& pattern);
// "name*v3*.gim" (plain: "name*3*.gim") of an item's name and version and
// the kind's default extension; into a buffer of the given size.
void mset_version_pattern(char* output, std::size_t size, int32_t type, int16_t subtype, const Wsitem* spotsItem,
                          bool plain);
// A file item of a kind named after the parent, for its default file name.
std::unique_ptr<WsFileItem> mset_related_file_item(int32_t type, int16_t subtype, const Wsitem* parent);
