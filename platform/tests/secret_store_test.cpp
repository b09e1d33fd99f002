// The Secret Service keeper outside a desktop session: it says so, and keeps
// nothing rather than start a message bus of its own. (A real service is
// driven through the identification service login's tests.)
#include "platform/secret_store.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/scoped_env.h"

TEST(SecretStore, WithoutASessionBusNothingIsKeptOrFound) {
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  std::unique_ptr<plat::SecretKeeper> keeper =
      plat::secretServiceKeeper("org.gelvara.Test", "Gelvara test", {"host", "user"});
  const plat::SecretAttributes item = {{"host", "h"}, {"user", "u"}};
  EXPECT_FALSE(keeper->available());
  EXPECT_FALSE(keeper->store(item, "secret"));
  std::string found = "untouched";
  EXPECT_FALSE(keeper->lookup(item, &found));
  EXPECT_EQ(found, "untouched");
  keeper->clear(item);
}
