// A record with a field of every kind a key-value configuration file holds,
// and its row table: the tests and the fuzz target of config_files read and
// write it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/config_files.h"

namespace kvtest {

struct Preferences {
  int8_t tiny;
  int16_t small;
  int32_t number;
  int64_t big;
  float ratio;
  double precise;
  char name[12];
  char* path;
  char* label;
  bool flag;
};

inline const prm_kventry kRows[] = {
    {"tiny", offsetof(Preferences, tiny), PRM_KV_INT8, 0},
    {"small", offsetof(Preferences, small), PRM_KV_INT16, 0},
    {"number", offsetof(Preferences, number), PRM_KV_INT32, 0},
    {"big", offsetof(Preferences, big), PRM_KV_INT64, 0},
    {"ratio", offsetof(Preferences, ratio), PRM_KV_FLOAT, 0},
    {"precise", offsetof(Preferences, precise), PRM_KV_DOUBLE, 0},
    {"name", offsetof(Preferences, name), PRM_KV_TEXT, 12},
    {"local path", offsetof(Preferences, path), PRM_KV_SM_STRING, 0},
    {"label", offsetof(Preferences, label), PRM_KV_NEW_STRING, 0},
    {"flag", offsetof(Preferences, flag), PRM_KV_BOOL, 0},
};

}  // namespace kvtest
