// The database node identifier and the experiment sequence number, each kept
// in a small text file in the directory of the preference "local path", and
// the per-user file names.
//
// The sequence number must never be handed out twice: every write goes to a
// temporary file renamed into place, a copy is kept in "msetseqn.bak", and a
// reader takes the larger of the two good values. A damaged file with no good
// copy is refused rather than read as 0.
#pragma once
#include <cstddef>
#include <string>

constexpr int SEQ_NODE_ID_LENGTH = 12;

// 0, or -1 when size <= 12 or the file cannot be read.
int seq_read_node_id(char* buffer, std::size_t size);
// At most 12 characters are kept. 0 or -1 (the old file is left as it was).
int seq_write_node_id(const char* identifier);
// The next number; 0 when no file exists; -1 when the files are damaged and
// no good copy is left (the debug log names the file).
int seq_read_mset_number();
// A number above 99,999 is stored as 0. 0 or -1 (the old files stay).
int seq_write_mset_number(int number);
// Takes the next experiment number: reads it (below 1 becomes 1) and stores
// the one after it. The number, or -1 when it cannot be read or the next one
// cannot be stored, so that no number is ever used twice.
int seq_take_mset_number();

// The file names, from the preference "local path".
std::string seq_file_path(const char* name);

// The user's name ("user" when blank), or with qualified "<user>_<short
// name>"; one static buffer.
const char* skel_user_qualified_name(const char* identity, bool qualified);
