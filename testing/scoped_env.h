// An environment variable set (or removed) for one test and put back as it
// was afterwards.
#pragma once
#include <cstdlib>
#include <optional>
#include <string>

class ScopedEnv {
 public:
  // A value of nullopt removes the variable for the scope.
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value) const {
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A test that runs cases of its own binary in a child process hands the child
// none of GoogleTest's shard settings: the child runs the cases it is named,
// not its share of a sharded run, which may be none of them.
inline bool isTestShardSetting(const std::string& entry) {
  for (const char* name : {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_SHARD_STATUS_FILE="})
    if (entry.rfind(name, 0) == 0) return true;
  return false;
}

// The shard settings removed for one scope (a child started meanwhile
// inherits none).
class ScopedNoTestShards {
 public:
  ScopedNoTestShards() = default;

 private:
  ScopedEnv total_{"GTEST_TOTAL_SHARDS", std::nullopt};
  ScopedEnv index_{"GTEST_SHARD_INDEX", std::nullopt};
  ScopedEnv status_{"GTEST_SHARD_STATUS_FILE", std::nullopt};
};
