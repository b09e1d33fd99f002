/*
 * Stores an identifier and a running number as small text files, and forms a user's name for file
 * names. Reads take a bounded number of bytes through read_head; writes go through
 * write_replacing, which puts a finished file in place or leaves the old one. Taking a number
 * combines the main file and its backup, then stores the successor before the caller gets the
 * value. The backup must be written ahead of the main file, because the reader trusts whichever of
 * the two is larger.
 */
#include "window/commands/sequence_files.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/debug_log.h"
#include "foundation/text_utils.h"
#include "platform/stdio_file.h"
#include "window/commands/replaced_file.h"
#include "window/services/shell_services.h"

namespace {

constexpr const char* kNodeIdFile = "dbnodeid";
constexpr const char* kSeqFile = "msetseqn";
constexpr const char* kOldSeqFile = "msetseqno";
constexpr const char* kSeqBackup = "msetseqn.bak";

// Reads up to n bytes of a file; false when it cannot be opened.
bool read_head(const std::string& path, char* buffer, std::size_t n, std::size_t* got) {
  plat::StdioFile f = plat::openStdio(path, "rb");
  if (!f) return false;
  *got = std::fread(buffer, 1, n, f.get());
  return true;
}

int write_replacing(const std::string& path, const char* text) {
  ReplacedFile f(path);
  if (!f) {
    dbg_printf("Cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  // fputs may only fill the stream's buffer, so a full disk can show up as late as commit(); both
  // results are checked.
  if (std::fputs(text, f.get()) < 0) {
    f.abort();
    dbg_printf("Cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  if (f.commit() != 0) {
    dbg_printf("Cannot write '%s': %s\n", path.c_str(), std::strerror(errno));
    return -1;
  }
  return 0;
}

// Both codes are negative, so a number that was read, 0 to 99999, compares greater than either.
enum { SEQ_MISSING = -2, SEQ_DAMAGED = -1 };

// A sequence file holds five digits and a line end. Anything else is damage:
// reading it as its leading digits could hand out a number again.
int read_seq_file(const std::string& path) {
  // Seven bytes hold five digits and a two-byte line end; the eighth stays zero.
  char buffer[8] = {};
  std::size_t got = 0;
  if (!read_head(path, buffer, 7, &got)) return SEQ_MISSING;
  if (got < 5) return SEQ_DAMAGED;
  for (int i = 0; i < 5; ++i)
    if (!std::isdigit(static_cast<unsigned char>(buffer[i]))) return SEQ_DAMAGED;
  // Five digits without a line end pass, but "000123" is refused: its sixth character is a digit,
  // and cutting it would give 12.
  if (got > 5 && buffer[5] != '\n' && buffer[5] != '\r') return SEQ_DAMAGED;
  buffer[5] = '\0';
  return std::atoi(buffer);
}

}  // namespace

std::string seq_file_path(const char* name) {
  return skel_config_path("local path", name);
}

int seq_read_node_id(char* buffer, std::size_t size) {
  if (!buffer || size <= SEQ_NODE_ID_LENGTH) return -1;
  std::size_t got = 0;
  if (!read_head(seq_file_path(kNodeIdFile), buffer, SEQ_NODE_ID_LENGTH, &got)) {
    buffer[0] = '\0';
    return -1;
  }
  buffer[got] = '\0';
  buffer[std::strcspn(buffer, "\r\n")] = '\0';
  return 0;
}

int seq_write_node_id(const char* identifier) {
  // Twelve characters, the line end and the closing zero.
  char text[SEQ_NODE_ID_LENGTH + 2];
  str_ncopy(text, identifier ? identifier : "", SEQ_NODE_ID_LENGTH + 1);
  std::strcat(text, "\n");
  return write_replacing(seq_file_path(kNodeIdFile), text);
}

int seq_read_mset_number() {
  std::string main_path = seq_file_path(kSeqFile);
  int main_value = read_seq_file(main_path);
  int backup_value = read_seq_file(seq_file_path(kSeqBackup));
  // The older file counts only while neither newer file can be opened.
  if (main_value == SEQ_MISSING && backup_value == SEQ_MISSING) {
    int old = read_seq_file(seq_file_path(kOldSeqFile));
    return old >= 0 ? old : 0;
  }
  if (main_value >= 0 || backup_value >= 0) {
    if (main_value == SEQ_DAMAGED)
      dbg_printf("'%s' is damaged; the sequence number is taken from its backup.\n",
                 main_path.c_str());
    // With 41 in the main file and 42 in the backup the result is 42. A missing or damaged file
    // loses through its negative code.
    return main_value > backup_value ? main_value : backup_value;
  }
  dbg_printf("'%s' is damaged and has no usable backup: no experiment number can be given.\n",
             main_path.c_str());
  return -1;
}

int seq_write_mset_number(int number) {
  // Keeps the text at the five digits read_seq_file accepts.
  if (number > 99999 || number < 0) number = 0;
  char text[16];
  std::snprintf(text, sizeof text, "%05d\n", number);
  // The copy goes first: should the main write then fail, a reader still
  // finds the newer number in it.
  if (write_replacing(seq_file_path(kSeqBackup), text) != 0) return -1;
  return write_replacing(seq_file_path(kSeqFile), text);
}

int seq_take_mset_number() {
  int number = seq_read_mset_number();
  if (number < 0) return -1;
  if (number < 1) number = 1;
  // With 41 on file, 42 is stored and 41 returned. If only the backup could be written, the caller
  // gets -1 and 41 is skipped.
  if (seq_write_mset_number(number + 1) != 0) return -1;
  return number;
}

const char* skel_user_qualified_name(const char* identity, bool qualified) {
  // The next call overwrites the text returned by this one.
  static char buffer[256];
  const char* name = identity;
  while (name && *name == ' ') ++name;
  if (!name || !*name) name = "user";
  if (qualified) {
    // The program's short name: its product title in lower case.
    std::string shortName = str_lower(app_shell().mProductTitle());
    std::snprintf(buffer, sizeof buffer, "%s_%s", name, shortName.c_str());
  }
  else
    str_ncopy(buffer, name, sizeof buffer);
  return buffer;
}
