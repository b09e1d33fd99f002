// Where the exchange logs of the HTTP and SOAP clients and the dumps of
// server documents go, and how secrets are kept out of them.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

class XMLDocNode;

// The user's state folder: $XDG_STATE_HOME/gelvara, else
// ~/.local/state/gelvara.
std::string user_state_directory();
// The user's log directory: $GELVARA_LOG_DIR when set (tests), else the
// state folder.
std::string user_log_directory();

// Where a log or dump directory named by the program lies: an empty name is
// the user's log directory itself, a relative one or one under the old fixed
// "c:\tmp" lies inside it, an absolute one stays as it is.
std::string log_location(const std::string& directory);

using ExchangeFile = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Creates a new, time-stamped file "<stamp>_v<n>_<base>.<extension>" in
// directory (made when missing, private to the user) and opens it for
// writing; null when it cannot be made. *path gets its name.
ExchangeFile exchange_file_create(const std::string& directory, const std::string& base,
                                  const std::string& extension, std::string* path);

// Writes text into a new log file; a log that cannot be written is skipped.
void exchange_log_write(const std::string& directory, const std::string& base, const std::string& text);

// The text with the credentials of an "Authorization:" line and the values of
// password attributes (plain or escaped inside a payload) replaced by
// asterisks.
std::string mask_credentials(const std::string& text);

// Replaces the values of attributes named "password" (any case) in the tree.
void mask_password_attributes(XMLDocNode* element);

extern const char* const kMaskedSecret;
