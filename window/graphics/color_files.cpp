// Colour files: keyword parameter files with one entry per colour tag and
// nine "image break" entries for the stops of the image colour ramp.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "foundation/debug_log.h"
#include "foundation/keyword_params.h"
#include "foundation/small_memory.h"
#include "platform/stdio_file.h"
#include "window/graphics/color_files.h"
#include "window/graphics/color_table.h"

namespace {

// Allocation tag of the keyword table; each block is freed under the tag it was allocated with,
// which for the value strings is "prm_scan" instead.
const char* const kListTag = "HA";
constexpr int kListEntries = COLOR_TAG_COUNT + COLOR_RAMP_STOPS;

struct ReadContext {
  ColorPrefSet* set;
  const char* path;
  int bad;
};

// A null string counts as blank, so a row without a key is caught as well.
bool isBlank(const char* s) {
  for (; s && *s; ++s)
    if (*s != ' ' && *s != '\t') return false;
  return true;
}

// Reads n whole numbers of 0 ... 255 from text; false when any is missing
// or out of range.
bool readChannels(const char* text, int n, int* out) {
  for (int i = 0; i < n; ++i) {
    while (*text == ' ' || *text == '\t') ++text;
    // A digit or sign must stand here before parse_int runs, so a missing number fails at once. A
    // minus sign gets through only for the range test to reject a negative value. Text after the
    // last number is not looked at.
    if (!(*text >= '0' && *text <= '9') && *text != '+' && *text != '-') return false;
    text = parse_int(&out[i], text);
    if (out[i] < 0 || out[i] > 255) return false;
  }
  return true;
}

// The keyword reader matches a keyword against any line that starts with it
// ("sel_text" against a "sel_text_bkgd" line), so every line is resolved here
// by its exact keyword instead of by the entry the reader chose.
int readEntry(prm_table* table, prm_keyword*, const char* content, const char*) {
  auto* ctx = static_cast<ReadContext*>(table->user);
  std::string line(content, std::strcspn(content, "\r\n"));
  std::string value;
  int index = -1;
  for (int i = 0; i < kListEntries && index < 0; ++i) {
    const char* key = table->entries[i].keyword;
    size_t kl = std::strlen(key);
    // The keyword must be followed by a blank or the end of the line. In "sel_text_bkgd 0 0 140"
    // the key "sel_text" fits the first eight characters, but the '_' after them rejects it.
    if (line.compare(0, kl, key) == 0 &&
        (line.size() == kl || line[kl] == ' ' || line[kl] == '\t')) {
      index = i;
      value = line.substr(kl);
    }
  }
  if (index < 0) return 0;
  const char* key = table->entries[index].keyword;
  int rgb[3];
  if (std::strncmp(key, "image break ", 12) == 0) {
    // Files count the stops from 1, so "image break 3" goes to ramp[2].
    int stop = std::atoi(key + 12) - 1;
    const char* text = value.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it on success, so an old error would
    // make a good value look bad.
    errno = 0;
    double position = std::strtod(text, &end);
    // Nothing is stored until the position and all three channels have passed, so a bad line
    // cannot leave a half-changed stop. The negated range test also turns away NaN.
    if (stop < 0 || stop >= COLOR_RAMP_STOPS || end == text || errno ||
        !(position >= 0 && position <= 1) || !readChannels(end, 3, rgb)) {
      dbg_printf("%s: bad colour value \"%s\" for %s; the default is kept.\n", ctx->path,
                 value.c_str(), key);
      ++ctx->bad;
      return 0;
    }
    ColorRampStop& s = ctx->set->ramp[stop];
    s.position = float(position);
    s.red = uint8_t(rgb[0]);
    s.green = uint8_t(rgb[1]);
    s.blue = uint8_t(rgb[2]);
    return 0;
  }
  if (!readChannels(value.c_str(), 3, rgb)) {
    dbg_printf("%s: bad colour value \"%s\" for %s; the default is kept.\n", ctx->path,
               value.c_str(), key);
    ++ctx->bad;
    return 0;
  }
  // The list takes its keys from the current set, so the row in ctx->set is looked up by key and
  // not by index. A repeated keyword overwrites the earlier colour.
  for (ColorTagRow& row : ctx->set->tags)
    if (row.key && std::strcmp(row.key, key) == 0) {
      row.red = uint8_t(rgb[0]);
      row.green = uint8_t(rgb[1]);
      row.blue = uint8_t(rgb[2]);
      break;
    }
  return 0;
}

// Only the last dot of the last path part counts: "/a.b/night.v2.clr" gives "night.v2".
std::string baseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  std::string name = slash ? slash + 1 : path;
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  return name;
}

// The keyword table of a colour file, freed however the read or write ends.
struct TagListDeleter {
  void operator()(prm_table* list) const { skel_free_color_tag_list(list); }
};
using TagList = std::unique_ptr<prm_table, TagListDeleter>;

}  // namespace

// Tags take entries 0 to 50 and the ramp stops 51 to 59. Each entry's variable points into one
// zeroed array of strings, which table->user holds; skel_write_colorprefs fills that array and
// skel_free_color_tag_list frees it.
prm_table* skel_color_tag_list() {
  auto* table = static_cast<prm_table*>(sm_calloc(1, sizeof(prm_table), kListTag));
  table->entries = static_cast<prm_keyword*>(sm_calloc(kListEntries, sizeof(prm_keyword), kListTag));
  table->count = kListEntries;
  auto** values = static_cast<char**>(sm_calloc(kListEntries, sizeof(char*), kListTag));
  table->user = values;
  const ColorPrefSet* set = skel_current_colors();
  for (int i = 0; i < kListEntries; ++i) {
    char* key = nullptr;
    if (i < COLOR_TAG_COUNT) {
      const char* k = set->tags[i].key;
      if (isBlank(k)) {
        dbg_printf("%s(): Blank tag at %d.\n", "skel_color_tag_list", i);
        k = "blank";
      }
      sm_strdup(&key, k, kListTag);
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "image break %1d", i - COLOR_TAG_COUNT + 1);
      sm_strdup(&key, text, kListTag);
    }
    prm_keyword& e = table->entries[i];
    e.keyword = key;
    e.variable = &values[i];
    e.type = PRM_STRING;
  }
  return table;
}

// list->user must hold the value array when this runs, because it is freed here as a heap block;
// anyone who borrows the field has to put the array back first.
void skel_free_color_tag_list(prm_table* list) {
  if (!list) return;
  auto** values = static_cast<char**>(list->user);
  prm_free_strings(list);
  for (int i = 0; i < list->count; ++i) {
    char** slot = static_cast<char**>(list->entries[i].variable);
    if (slot && *slot) sm_free(*slot, "prm_scan");
    sm_free(const_cast<char*>(list->entries[i].keyword), kListTag);
  }
  sm_free(values, kListTag);
  sm_free(list->entries, kListTag);
  sm_free(list, kListTag);
}

int skel_write_colorprefs(const ColorPrefSet* set, const char* path) {
  if (!set || !path) return -1;
  TagList owned(skel_color_tag_list());
  prm_table* list = owned.get();
  auto** values = static_cast<char**>(list->user);
  for (int i = 0; i < kListEntries; ++i) {
    char text[64];
    if (i < COLOR_TAG_COUNT) {
      const ColorTagRow& r = set->tags[i];
      std::snprintf(text, sizeof text, "%1d %1d %1d", r.red, r.green, r.blue);
    } else {
      const ColorRampStop& s = set->ramp[i - COLOR_TAG_COUNT];
      // Positions keep three decimals, so 0.3333 is read back as 0.333.
      std::snprintf(text, sizeof text, "%6.3f %1d %1d %1d", s.position, s.red, s.green, s.blue);
    }
    sm_strdup(&values[i], text, "prm_scan");
  }
  // Written beside the old file and put in its place only when complete, so
  // a failed save leaves the previous colours intact.
  std::string temp = std::string(path) + ".new";
  plat::StdioFile f = plat::openStdio(temp, "wb");
  int result = -1;
  if (f) {
    bool ok = prm_write(f.get(), list) == 0 && !std::ferror(f.get());
    // The close stands first in the expression so that it runs even after a failed write; a failed
    // close also prevents the rename.
    ok = plat::closeStdio(f) && ok;
    if (ok && std::rename(temp.c_str(), path) == 0)
      result = 0;
    else
      std::remove(temp.c_str());
  }
  return result;
}

int skel_read_colorprefs(ColorPrefSet* set, const char* path) {
  if (!set || !path) return -1;
  char name[COLOR_SET_NAME_SIZE];
  // mCopy brings the default set's name along, so the set's own name is saved around it. If the
  // file then cannot be opened, the set is left with the default colours under its old name.
  std::memcpy(name, set->name, sizeof name);
  ColorPrefSet::mCopy(set, skel_default_colors());
  std::memcpy(set->name, name, sizeof name);
  plat::StdioFile f = plat::openStdio(path, "rb");
  if (!f) return -1;
  TagList owned(skel_color_tag_list());
  prm_table* list = owned.get();
  auto** values = static_cast<char**>(list->user);
  ReadContext ctx{set, path, 0};
  list->hook = readEntry;
  // The reader may choose any entry whose keyword is a prefix of the line, so all of them must
  // lead to the hook.
  for (int i = 0; i < kListEntries; ++i) list->entries[i].flags = PRM_CALL_HOOK;
  list->user = &ctx;
  // The entries' values go back in place whatever the read does, so that
  // the list frees them.
  struct RestoreValues {
    // Being declared after owned, this is destroyed first, so list->user is the array again by the
    // time the list's deleter runs.
    prm_table* list;
    char** values;
    ~RestoreValues() { list->user = values; }
  } restore{list, values};
  int result = prm_read(list, f.get());
  f.reset();
  if ((result & 1) && list->messages && *list->messages)
    dbg_printf("%s:\n%s", path, list->messages);
  std::string base = baseName(path);
  std::snprintf(set->name, sizeof set->name, "%s", base.c_str());
  return 0;
}
