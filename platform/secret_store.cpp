/*
 * Stores, finds and removes passwords through libsecret's blocking calls, and overwrites strings
 * that held one. Each keeper operation first checks that a session bus address is set, then builds
 * a temporary attribute table, makes one library call with the schema built in the constructor,
 * and hands any error to an owner that frees it. Calls share no state beyond the schema, label and
 * probe attributes, which are fixed at construction.
 */
#include "platform/secret_store.h"

#include <libsecret/secret.h>
#include <string.h>

#include <cstdlib>

namespace plat {
namespace {

// The environment of a desktop session that can reach a Secret Service.
constexpr const char* kSecretSessionBusVariable = "DBUS_SESSION_BUS_ADDRESS";

struct SecretTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using SecretTable = std::unique_ptr<GHashTable, SecretTableUnref>;

struct SecretSchemaUnref {
  void operator()(SecretSchema* s) const { secret_schema_unref(s); }
};

struct SecretErrorFree {
  void operator()(GError* e) const {
    if (e) g_error_free(e);
  }
};
using OwnedGError = std::unique_ptr<GError, SecretErrorFree>;

// A table that borrows the strings it points to.
SecretTable secret_attribute_table(const SecretAttributes& attributes) {
  SecretTable t(g_hash_table_new(g_str_hash, g_str_equal));
  // The loop binds by reference because the table keeps bare pointers: copies would die with each
  // iteration. The map must therefore outlive the table and stay unchanged meanwhile.
  for (const auto& [name, value] : attributes)
    g_hash_table_insert(t.get(), const_cast<char*>(name.c_str()), const_cast<char*>(value.c_str()));
  return t;
}

// Errors that say no service answered, as against one that answered with a
// refusal of its own.
bool secret_no_service(const GError* e) { return e && (e->domain == G_DBUS_ERROR || e->domain == G_IO_ERROR); }

class SecretServiceKeeper : public SecretKeeper {
 public:
  SecretServiceKeeper(const std::string& schema, const std::string& label, const std::vector<std::string>& names)
      : label_(label) {
    // Maps each attribute name to its type, packed into the pointer value itself, so there is
    // nothing to free per entry.
    SecretTable types(g_hash_table_new(g_str_hash, g_str_equal));
    for (const std::string& n : names)
      g_hash_table_insert(types.get(), const_cast<char*>(n.c_str()), GINT_TO_POINTER(SECRET_SCHEMA_ATTRIBUTE_STRING));
    schema_.reset(secret_schema_newv(schema.c_str(), SECRET_SCHEMA_NONE, types.get()));
    for (const std::string& n : names) probe_[n] = std::string();
  }

  // Probes with a real lookup, since a bus address alone doesn't prove that a service answers. No
  // match leaves the error null and counts as available; so does an error outside the D-Bus and
  // I/O domains.
  bool available() override {
    if (!reachable()) return false;
    // GLib requires the error pointer to be null before the call.
    GError* raw = nullptr;
    SecretTable t = secret_attribute_table(probe_);
    gchar* found = secret_password_lookupv_sync(schema_.get(), t.get(), nullptr, &raw);
    OwnedGError error(raw);
    if (found) secret_password_free(found);
    return !secret_no_service(error.get());
  }

  bool store(const SecretAttributes& attributes, const std::string& secret) override {
    if (!reachable()) return false;
    GError* raw = nullptr;
    SecretTable t = secret_attribute_table(attributes);
    const gboolean ok = secret_password_storev_sync(schema_.get(), t.get(), SECRET_COLLECTION_DEFAULT,
                                                    label_.c_str(), secret.c_str(), nullptr, &raw);
    OwnedGError error(raw);
    // Success needs both a true result and no error set.
    return ok && !error;
  }

  bool lookup(const SecretAttributes& attributes, std::string* secret) override {
    if (!reachable()) return false;
    GError* raw = nullptr;
    SecretTable t = secret_attribute_table(attributes);
    gchar* found = secret_password_lookupv_sync(schema_.get(), t.get(), nullptr, &raw);
    OwnedGError error(raw);
    // A missing item and a failed call both end here, with the caller's string untouched.
    if (!found) return false;
    *secret = found;
    secret_password_free(found);  // wipes it
    return true;
  }

  void clear(const SecretAttributes& attributes) override {
    if (!reachable()) return;
    GError* raw = nullptr;
    SecretTable t = secret_attribute_table(attributes);
    secret_password_clearv_sync(schema_.get(), t.get(), nullptr, &raw);
    // Takes ownership only to free the error; the caller isn't told of a failure.
    OwnedGError error(raw);
  }

 private:
  // Without a session bus the library would try to start one.
  static bool reachable() {
    const char* bus = std::getenv(kSecretSessionBusVariable);
    // An empty variable counts as unset.
    return bus && *bus;
  }

  std::string label_;
  std::unique_ptr<SecretSchema, SecretSchemaUnref> schema_;
  // Every attribute empty: a lookup that finds nothing, or fails when no
  // service answers.
  SecretAttributes probe_;
};

}  // namespace

std::unique_ptr<SecretKeeper> secretServiceKeeper(const std::string& schema, const std::string& label,
                                                  const std::vector<std::string>& attributeNames) {
  return std::make_unique<SecretServiceKeeper>(schema, label, attributeNames);
}

void wipeSecret(std::string& text) {
  // A plain memset could be optimised away before the clear. Only the current size is overwritten,
  // so this must run before the text is shortened.
  if (!text.empty()) ::explicit_bzero(text.data(), text.size());
  text.clear();
}

}  // namespace plat
