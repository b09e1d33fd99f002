// Secrets kept in the desktop session's Secret Service (libsecret), for
// passwords that must not go into the program's own files. A kind of
// secret is a schema: its name, the label the keyring shows, and the names
// of the string attributes that pick one item.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace plat {

// Attribute name -> value; the names are those of the schema.
using SecretAttributes = std::map<std::string, std::string>;

class SecretKeeper {
 public:
  virtual ~SecretKeeper() = default;
  // True when a keeper answers; without one nothing is stored.
  virtual bool available() = 0;
  // False when the secret could not be stored.
  virtual bool store(const SecretAttributes& attributes, const std::string& secret) = 0;
  // False when none is kept or no keeper answered.
  virtual bool lookup(const SecretAttributes& attributes, std::string* secret) = 0;
  virtual void clear(const SecretAttributes& attributes) = 0;
};

// The Secret Service of the session. It answers only inside a session with
// a message bus (DBUS_SESSION_BUS_ADDRESS); none is started for it.
std::unique_ptr<SecretKeeper> secretServiceKeeper(const std::string& schema, const std::string& label,
                                                  const std::vector<std::string>& attributeNames);

// Overwrites a text that held a secret, then empties it.
void wipeSecret(std::string& text);

}  // namespace plat
