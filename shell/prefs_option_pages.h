// The shell's own pages of the Preferences dialog: the identification web
// service ("Ambrova"), the experiment naming ("Application") and the memory
// and window settings ("Misc"), each over the dialog's copy of the
// preferences.
#pragma once
#include <cstdint>
#include <string>

#include "shell/prefs_pages.h"

// Ambrova tab.
enum : int32_t {
  PREFS_AMBROVA_ENABLE = 2201, PREFS_AMBROVA_FRAME = 2202, PREFS_AMBROVA_SITE_LABEL = 2203,
  PREFS_AMBROVA_SITE = 2204, PREFS_AMBROVA_URL_LABEL = 2205, PREFS_AMBROVA_URL = 2206,
  PREFS_AMBROVA_TEST_FRAME = 2209, PREFS_AMBROVA_TEST = 2218,
};
// Experiment naming on the Application tab.
enum : int32_t {
  PREFS_NAMING_FRAME = 2701, PREFS_NAMING_PREFIX_LABEL = 2702, PREFS_NAMING_PREFIX = 2703,
  PREFS_NAMING_SEQUENCE_LABEL = 2704, PREFS_NAMING_SEQUENCE = 2705, PREFS_NAMING_OPTIONS = 2706,
  PREFS_NAMING_AUTO_MATCH = 2708, PREFS_NAMING_UNBIASED = 2709, PREFS_NAMING_WARPED = 2710,
  PREFS_NAMING_PH_LABEL = 2711, PREFS_NAMING_ACID_BASE = 2712, PREFS_NAMING_BASE_ACID = 2713,
};
// Misc tab.
enum : int32_t {
  PREFS_MISC_FRAME = 2001, PREFS_MISC_MEMORY_LABEL = 2002, PREFS_MISC_MEMORY = 2003,
  PREFS_MISC_WINDOW_FRAME = 2006, PREFS_MISC_MOUSE_FRAME = 2007, PREFS_MISC_MAXIMIZED = 2013,
  PREFS_MISC_MOUSE_MODE = 2014,
};

constexpr int PREFS_URL_SIZE = 257;
constexpr int PREFS_URL_PART_MAX = 256;
constexpr int PREFS_PORT_MAX = 16;
constexpr int PREFS_PREFIX_SIZE = 14;
constexpr int PREFS_PREFIX_KEPT = 9;
constexpr int PREFS_SEQUENCE_SIZE = 7;
constexpr int PREFS_DEFAULT_HTTP_PORT = 80;
constexpr const char* PREFS_DEFAULT_PREFIX = "EXP";
constexpr const char* PREFS_BAD_VALUE = "Bad value.";
constexpr const char* PREFS_TEST_FAILED = "Test failed.";

// The web service's address as one URL and back.
struct ServiceUrl {
  std::string host, port, path;
};
// "http://host/path" for port 80, else "http://host:port/path".
std::string prefs_join_service_url(const ServiceUrl& url);
// False (nothing changed) without "//". The host runs to the first ':' or
// '/'; a ':' before the path gives the port (else "80"); the path is the
// rest from the first '/' (else empty). Host and path are cut to 256
// characters, the port to 16.
bool prefs_split_service_url(const char* text, ServiceUrl* url);
// Whether an experiment name prefix holds none of the signs that file and
// server names cannot take.
bool prefs_prefix_allowed(const char* prefix);

// What "Test..." hands the identification service's client, which reports
// the outcome itself. Until the client registers, the answer is "Test
// failed.".
struct ServiceTestRequest {
  std::string host, port, path, soap_namespace, service_name, argument_name;
  bool use_authorization = false;
};
using prefs_service_tester = void (*)(const ServiceTestRequest& request);
void prefs_set_service_tester(prefs_service_tester tester);  // null: the stand-in

// Registers the three pages (once per program; again after prefs_pages_reset).
void prefs_add_shell_pages();
