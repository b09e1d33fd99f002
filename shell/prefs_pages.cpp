/*
 * Keeps the registered page makers and settings readers in g_pages, in order of registration, for
 * the dialog and the start-up to walk.
 */
#include "shell/prefs_pages.h"

#include <algorithm>

#include "window/startup/module_state.h"

namespace {

struct PrefsPagesState {
  std::vector<PrefsPageMaker> makers;
  std::vector<prefs_settings_reader> readers;
};
PrefsPagesState g_pages;

}  // namespace

void prefs_add_page_maker(const PrefsPageMaker& maker) {
  // Only the first ident of the range is compared; a match is overwritten where it stands.
  for (PrefsPageMaker& m : g_pages.makers)
    if (m.page == maker.page && m.range.first == maker.range.first) {
      m = maker;
      return;
    }
  g_pages.makers.push_back(maker);
}

const std::vector<PrefsPageMaker>& prefs_page_makers() { return g_pages.makers; }

void prefs_add_settings_reader(prefs_settings_reader reader) {
  if (std::find(g_pages.readers.begin(), g_pages.readers.end(), reader) == g_pages.readers.end())
    g_pages.readers.push_back(reader);
}

int prefs_read_added_settings() {
  // The first nonzero result ends the loop, so later readers do not run.
  for (prefs_settings_reader r : g_pages.readers)
    if (r() != 0) return -1;
  return 0;
}

void prefs_pages_reset() { reset_module_state(g_pages); }
