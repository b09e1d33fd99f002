// This test binary run again, with a filter, inside a session bus of its
// own (dbus-run-session) where a gnome-keyring-daemon has created and
// unlocked a login keyring under a folder of the test: the desktop's
// Secret Service, real, for the tests of what the program keeps there. The
// child sees `childVariable` set; the test's own session, display and
// shards reach it not.
#pragma once
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "testing/command_output.h"
#include "testing/scoped_env.h"
#include "testing/temp_dir.h"
#include "testing/tool_run.h"

namespace gvtest {

struct KeyringSessionRun {
  // Empty when the child ran; else why it could not (a tool missing).
  std::string missing;
  ToolRun run;
};

inline KeyringSessionRun runInKeyringSession(const char* childVariable, const std::string& filter) {
  auto onPath = [](const std::string& name) {
    return command_output("command -v " + name + " 2>/dev/null | tr -d '\\n'");
  };
  const std::string session = onPath("dbus-run-session"), daemon = onPath("gnome-keyring-daemon");
  if (session.empty() || daemon.empty())
    return {"needs dbus-run-session and gnome-keyring-daemon (Debian packages dbus-daemon, gnome-keyring)", {}};
  TempDir dir("keyring_session");
  const std::string runtime = dir.mkdir("runtime");
  ::chmod(runtime.c_str(), 0700);
  ScopedEnv data("XDG_DATA_HOME", dir.mkdir("data"));
  ScopedEnv config("XDG_CONFIG_HOME", dir.mkdir("config"));
  ScopedEnv run("XDG_RUNTIME_DIR", runtime);
  ScopedEnv child(childVariable, std::string("1"));
  ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  ScopedEnv display("DISPLAY", std::nullopt);
  ScopedNoTestShards whole;
  // The daemon reads the new keyring's password from its input, unlocks it
  // and stays as the session's Secret Service until the bus ends.
  const std::string script =
      "printf %s 'keyring pass' | \"$1\" --unlock --components=secrets >/dev/null || exit 97\n"
      "exec \"$2\" --gtest_filter=\"$3\"\n";
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return {"", runTool(session, {"--", "/bin/sh", "-c", script, "sh", daemon, self, filter})};
}

// Runs the child case in a keyring session and expects it to have run and
// passed alone; skips where the session's tools are missing.
inline void expectPassesInKeyringSession(const char* childVariable, const std::string& filter) {
  const KeyringSessionRun r = runInKeyringSession(childVariable, filter);
  if (!r.missing.empty()) GTEST_SKIP() << r.missing;
  const std::string output = r.run.out + r.run.err;
  EXPECT_EQ(r.run.status, 0) << output;
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
  EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace gvtest
