// yescrypt through libxcrypt's crypt(3). Built apart from the rest of the
// folder: minizip, which the lower folders put on every include path, ships
// a "crypt.h" of its own that would hide the system's.
#pragma once
#include <string>

// The marker that starts every yescrypt setting and hash.
constexpr const char* PASSWORD_HASH_MARKER = "$y$";

// A hash of the password with a fresh random salt at the library's default
// cost; "" when the library cannot make one.
std::string password_hash_make(const char* password);
// Whether the password hashes to the stored "$y$" value (compared in time
// that does not depend on where they differ).
bool password_hash_check(const std::string& stored, const char* password);
