/*
 * Makes and checks yescrypt password hashes, each in a work area wiped on return, and reports a
 * library failure as an empty string or as false.
 */
#include "security/password_hash/password_hash.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <cstring>

namespace {

// crypt(3)'s work area: large, and holding the password while it hashes.
struct CryptArea {
  crypt_data data{};
  ~CryptArea() { OPENSSL_cleanse(&data, sizeof data); }
};

bool is_hash(const char* text) {
  return text && std::strncmp(text, PASSWORD_HASH_MARKER, std::strlen(PASSWORD_HASH_MARKER)) == 0;
}

}  // namespace

std::string password_hash_make(const char* password) {
  if (!password) return {};
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // No random bytes given: the library takes them from the system.
  if (!crypt_gensalt_rn(PASSWORD_HASH_MARKER, 0, nullptr, 0, setting, sizeof setting)) return {};
  CryptArea area;
  const char* hashed = crypt_rn(password, setting, &area.data, sizeof area.data);
  // The result lies inside the work area, so it is copied out before the area is wiped.
  return is_hash(hashed) ? std::string(hashed) : std::string();
}

bool password_hash_check(const std::string& stored, const char* password) {
  if (!password || !is_hash(stored.c_str())) return false;
  CryptArea area;
  // The stored hash serves as the setting, since it carries the salt and cost it was made with.
  const char* hashed = crypt_rn(password, stored.c_str(), &area.data, sizeof area.data);
  if (!is_hash(hashed)) return false;
  const size_t length = std::strlen(hashed);
  // The lengths must agree first, as the comparison reads that many bytes from both.
  return length == stored.size() && CRYPTO_memcmp(hashed, stored.data(), length) == 0;
}
