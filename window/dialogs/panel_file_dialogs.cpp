/*
 * Shows the open, save and folder dialogs as one kind of modal panel driven by a single Dialog
 * state object. The public entry points fill a Dialog and hand it to run, which builds and opens
 * the panel, lists the start folder and loops until done is set. Events reach the list's own
 * handling before the panel's; the resulting control events go to handle, which changes the state
 * and then redraws it through show. An answer is written only by finish, so leaving any other way
 * returns it unfilled. File names are held in UTF-8 and turned into cp1252 only for display, so
 * typed text has to be converted back.
 */
#include "window/dialogs/panel_file_dialogs.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "foundation/debug_log.h"
#include "foundation/drives_backups.h"
#include "foundation/string_utils.h"
#include "foundation/text_utils.h"
#include "platform/system.h"
#include "platform/system_error.h"
#include "window/commands/keysyms.h"
#include "window/dialogs/file_dialogs.h"
#include "window/graphics/text.h"
#include "window/panels/icon_table.h"
#include "window/panels/panel_layout.h"
#include "window/panels/panel_drawing.h"
#include "window/panels/panel_lifecycle.h"
#include "window/services/command_services.h"
#include "window/startup/module_state.h"
#include "window/windows/event_routing.h"
#include "window/windows/gfxwin.h"
#include "window/windows/gvrwin.h"
#include "window/windows/panel_event.h"

namespace {

// Folder lists no files and answers with a directory alone; Open is the only kind that can take
// several names or question a missing file.
enum class Kind { Open, Save, Folder };

// Keysyms the list takes before the path input sees them.
constexpr uint32_t kShift = 0x1, kControl = 0x4;
constexpr int kWheelRows = 3;

// Colour tags of the list rows: white, and the highlight of chosen rows.
constexpr int kRowTag = TAG_LIGHT_BG, kChosenTag = TAG_HIGHLIGHT_BG, kMessageTag = TAG_FIXED_RED;

// Works on the text alone, without asking the disk: "/a/b/../c/" becomes "/a/c", and a link before
// ".." is not followed. The trailing slash goes because parent_of and leaf_of cut at the last
// slash and paths are compared as strings. An empty path becomes the root.
std::string normal_path(const std::string& path) {
  std::string s = std::filesystem::path(path).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "/" : s;
}

std::string join(const std::string& dir, const std::string& name) {
  return normal_path(dir == "/" ? "/" + name : dir + "/" + name);
}

// Expects a path without a trailing slash: "/a/b" gives "/a", while "/a", "/" and a bare name all
// give "/".
std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

// The root has no leaf and gives an empty string.
std::string leaf_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// stat follows links, so a link to a folder counts as one; a path that cannot be queried does not.
bool is_directory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool has_wildcards(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Falls back to the root when the working directory cannot be had, so callers always get an
// absolute path.
std::string working_directory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

// Where a dialog opens: the given folder, relative ones below the working
// directory, else the working directory.
std::string start_folder(const std::string& given) {
  if (given.empty()) return normal_path(working_directory());
  return given.front() == '/' ? normal_path(given) : join(working_directory(), given);
}

// The program's texts are cp1252, file names UTF-8.
std::string shown(const std::string& name) { return plat::utf8ToCp1252(name); }

// The whole state of one running dialog. The numbers in chosen and anchor index entries, so
// whoever replaces entries must clear them too, as enter does. p is null until run has built the
// panel and again once the dialog has ended.
struct Dialog {
  Kind kind = Kind::Open;
  std::vector<plat::FileFilter> filters;
  int filter = 0;
  bool multiple = false, must_exist = false, prompt_create = false;
  std::string offered;        // the name the save dialog offers
  std::string dir;
  std::string typed_pattern;  // a pattern typed into the input stands for the type's
  std::vector<FileDialogEntry> entries;
  int first = 0;              // the entry in the top row
  std::vector<int> chosen;    // entries in the order chosen
  int anchor = -1;            // where a Shift range starts
  std::string chosen_text;    // what the input showed for the chosen entries
  uint32_t press_state = 0;   // modifiers of the last press in the list
  pnl* p = nullptr;
  bool done = false;
  plat::DialogAnswer answer;

  int size() const { return static_cast<int>(entries.size()); }
  pel* find(int ident) const { return pnl_find(p, ident); }
  // The typed pattern goes before the chosen file type. With neither, the result is blank, which
  // file_dialog_matches takes as every name; the range check also covers a dialog without filters,
  // where filter is 0.
  std::string patterns() const {
    if (!typed_pattern.empty()) return typed_pattern;
    if (filter >= 0 && filter < static_cast<int>(filters.size())) return filters[filter].patterns;
    return {};
  }
  // ".." is turned into the parent here, so a listed row and a typed path lead to the same normal
  // form: in "/home/a" it gives "/home".
  std::string entry_path(int i) const {
    const FileDialogEntry& e = entries[i];
    return e.name == ".." ? parent_of(dir) : join(dir, e.name);
  }
  // The text is cp1252 as the element holds it; a missing element or a null text reads as blank.
  std::string input_text() const {
    pel* e = find(FDLG_NAME);
    return e && e->text ? e->text : "";
  }
  void set_text(int ident, const std::string& text) {
    if (pel* e = find(ident)) e->mSetText(text.c_str());
  }
  void set_input(const std::string& text) { set_text(FDLG_NAME, text); }
  void set_message(const std::string& text) { set_text(FDLG_MESSAGE, text); }
};

// The dialog panel open now (nested dialogs restore the one before).
struct DialogPanelState {
  pnl* current = nullptr;
};
// Shared by nested dialogs: OpenPanel saves the value and puts it back, so current is the
// innermost dialog's panel.
DialogPanelState g_dialog_panels;

struct Icons {
  int folder, file, up;
};
// Looked up on first use and then kept for the life of the process.
const Icons& icons() {
  static const Icons i{icon_number("FolderIcon"), icon_number("FileIcon"), icon_number("PrevDirIcon")};
  return i;
}

void set_disabled(pel* e, bool off) {
  if (!e) return;
  if (off) e->state |= PEL_DISABLED_BITS;
  else e->state &= ~PEL_DISABLED_BITS;
}

// Copies the state into the elements and redraws the panel. Changing the state alone shows
// nothing, so this has to follow every change to the entries, the top row or the choice.
void show(Dialog& d) {
  for (int i = 0; i < FDLG_ROWS; ++i) {
    pel* r = d.find(FDLG_ROW_FIRST + i);
    if (!r) continue;
    int idx = d.first + i;
    if (idx < d.size()) {
      const FileDialogEntry& e = d.entries[idx];
      r->mSetText(shown(e.name).c_str());
      r->image[0] = e.name == ".." ? icons().up : e.folder ? icons().folder : icons().file;
    } else {
      // Rows past the end of the list are blanked, or they would keep the name and icon of the
      // folder shown before.
      r->mSetText("");
      r->image[0] = 0;
    }
    bool chosen = std::find(d.chosen.begin(), d.chosen.end(), idx) != d.chosen.end();
    if (chosen) r->state |= PEL_MARKED;
    else r->state &= ~PEL_MARKED;
  }
  set_disabled(d.find(FDLG_PAGE_UP), d.first == 0);
  set_disabled(d.find(FDLG_PAGE_DOWN), d.first + FDLG_ROWS >= d.size());
  std::string page;
  // The page text appears only when the list does not fit. With 30 entries and first at 12 it
  // reads "13-24 of 30"; with 12 or fewer it stays blank.
  if (d.size() > FDLG_ROWS)
    page = std::to_string(d.first + 1) + "-" + std::to_string(std::min(d.size(), d.first + FDLG_ROWS)) +
           " of " + std::to_string(d.size());
  d.set_text(FDLG_PAGE_TEXT, page);
  d.set_text(FDLG_FOLDER, shown(d.dir));
  if (pel* t = d.find(FDLG_TYPE))
    if (d.filter < static_cast<int>(d.filters.size())) t->mSetText(d.filters[d.filter].name.c_str());
  panel_draw_all(d.p);
}

void scroll_to(Dialog& d, int first) {
  // Keeps the last page full: with 30 entries first stops at 18, so paging down from 12 moves to
  // 18 and not 24. A list shorter than the rows stays at 0.
  d.first = std::clamp(first, 0, std::max(0, d.size() - FDLG_ROWS));
}

// The input shows the chosen entries: a name, several names in quotes, or
// for the folder chooser the folder's path.
void show_chosen(Dialog& d) {
  std::string text;
  if (d.kind == Kind::Folder && d.chosen.size() == 1) {
    text = shown(d.entry_path(d.chosen[0]));
  } else if (d.chosen.size() == 1) {
    text = shown(d.entries[d.chosen[0]].name);
  } else {
    for (int i : d.chosen) text += (text.empty() ? "\"" : " \"") + shown(d.entries[i].name) + "\"";
  }
  // Remembered so that accept can tell an untouched input from one the user has edited since
  // choosing.
  d.chosen_text = text;
  d.set_input(text);
}

// Lists into a local vector first and changes the dialog only on success, so a folder that cannot
// be read leaves the old list and choice in place with a message. patterns() is read here, so a
// new filter or typed pattern must be set before the call. The input is left alone; entered resets
// it where that is wanted.
bool enter(Dialog& d, const std::string& path) {
  std::vector<FileDialogEntry> list;
  std::string error;
  std::string target = normal_path(path);
  if (!file_dialog_list(target, d.patterns(), d.kind == Kind::Folder, &list, &error)) {
    d.set_message("\"" + shown(target) + "\" cannot be read: " + error);
    return false;
  }
  d.dir = target;
  d.entries = std::move(list);
  d.first = 0;
  d.chosen.clear();
  d.anchor = -1;
  d.chosen_text.clear();
  d.set_message("");
  return true;
}

// The only place that fills the answer. For a folder, dir is the chosen folder itself and names is
// empty; for files, dir is the folder all the names lie in.
void finish(Dialog& d, const std::string& dir, std::vector<std::string> names) {
  d.answer.ok = true;
  d.answer.directory = dir;
  d.answer.names = std::move(names);
  d.answer.filterIndex = d.filter;
  d.done = true;
}

// A folder the user went into: the input starts afresh.
void entered(Dialog& d) {
  if (d.kind == Kind::Folder) d.set_input(shown(d.dir));
  else d.set_input(d.kind == Kind::Save ? shown(d.offered) : "");
}

// A named file that is not there: refused, confirmed or taken as it is.
bool missing_file_allowed(Dialog& d, const std::string& path) {
  // A file to be saved need not exist yet.
  if (d.kind != Kind::Open) return true;
  // Tested before prompt_create, so when both are set the file is refused without a question.
  if (d.must_exist) {
    d.set_message("\"" + shown(path) + "\" does not exist.");
    return false;
  }
  if (d.prompt_create) {
    Gvrwin* w = d.p->window;
    const std::string question = "\"" + shown(path) + "\" does not exist.";
    // An installed hook asks in place of the platform's message box; its answer 0 means yes.
    if (toolkit_dialog_hooks().ask_yes_no)
      return toolkit_dialog_hooks().ask_yes_no(question.c_str(), "Create it?", w) == 0;
    int a = plat::messageBox(w && w->win ? w->win->handle : nullptr,
                             "\"" + shown(path) + "\" does not exist.\nCreate it?",
                             d.p->title ? d.p->title->c_str() : "", plat::mb::YesNo | plat::mb::IconQuestion);
    return a == plat::answer::Yes;
  }
  return true;
}

// Several quoted names typed into the open dialog: those in the folder of
// the first are taken, in the order typed.
void accept_names(Dialog& d, const std::vector<std::string>& typed) {
  std::string dir;
  std::vector<std::string> names;
  for (const std::string& t : typed) {
    // Relative names are taken from the folder on show, not from the folder of the first name.
    std::string full = t.front() == '/' ? normal_path(t) : join(d.dir, t);
    if (dir.empty()) dir = parent_of(full);
    // The answer carries one directory for all its names. After "/a/x.gel", a typed "/b/y.gel" is
    // passed over and only x.gel is returned.
    if (parent_of(full) != dir) continue;
    // One refused name ends the whole attempt; the dialog stays open and nothing is returned.
    if (::access(full.c_str(), F_OK) != 0 && !missing_file_allowed(d, full)) return;
    names.push_back(leaf_of(full));
  }
  if (!names.empty()) finish(d, dir, names);
}

// Makes an absolute, normalised path from typed text, which must not be empty. Backslashes count
// as slashes, and only a lone "~" or a leading "~/" stands for the home folder, or the root when
// HOME is unset or blank. With "/data" on show, "..\x.gel" becomes "/x.gel".
std::string resolve(const Dialog& d, std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text == "~" || text.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    text = std::string(home && *home ? home : "/") + text.substr(1);
  }
  return text.front() == '/' ? normal_path(text) : join(d.dir, text);
}

// Decides what typed text means, in this order: quoted names, a pattern, a folder, a file. The
// text must not be empty, which accept makes sure of. Whatever is refused leaves a message and the
// dialog open.
void accept_typed(Dialog& d, const std::string& typed) {
  std::string text = plat::cp1252ToUtf8(typed);
  if (text.front() == '"') {
    // Names in quotes, as the input shows several chosen files.
    std::vector<std::string> names = slf_split_command_line(text.c_str());
    if (names.empty()) return;
    if (d.kind == Kind::Open && d.multiple) {
      accept_names(d, names);
      return;
    }
    // Where a single name is wanted, the first of the quoted ones stands for all.
    text = names.front();
  }
  std::string full = resolve(d, text);
  struct stat st;
  bool exists = ::stat(full.c_str(), &st) == 0;
  // An existing file whose name holds "*" or "?" is taken as that file; only otherwise is the name
  // read as a pattern.
  if (d.kind != Kind::Folder && !exists && has_wildcards(leaf_of(full))) {
    // A pattern lists the matching files in its folder instead of the type's.
    std::string old = d.typed_pattern;
    // Set before enter, which lists by it, and put back if the folder cannot be read, so the
    // pattern still fits the list on show.
    d.typed_pattern = leaf_of(full);
    if (!enter(d, parent_of(full))) d.typed_pattern = old;
    return;
  }
  if (exists && S_ISDIR(st.st_mode)) {
    // Naming the folder already on show selects it; another folder is only entered, and since
    // entered writes its path to the input, accepting once more selects it.
    if (d.kind == Kind::Folder && full == d.dir) {
      finish(d, full, {});
    } else if (enter(d, full)) {
      entered(d);
    }
    return;
  }
  if (d.kind == Kind::Folder) {
    d.set_message("\"" + shown(full) + "\" " + (exists ? "is not a folder." : "does not exist."));
    return;
  }
  std::string parent = parent_of(full);
  // Checked before the file itself, so nobody is asked to create a file in a folder that is not
  // there.
  if (!is_directory(parent)) {
    d.set_message("\"" + shown(parent) + "\" does not exist.");
    return;
  }
  if (!exists && !missing_file_allowed(d, full)) return;
  finish(d, parent, {leaf_of(full)});
}

void activate_entry(Dialog& d, int idx) {
  const FileDialogEntry& e = d.entries[idx];
  if (e.folder) {
    // enter replaces entries, so e must not be used after this call.
    if (enter(d, d.entry_path(idx))) entered(d);
    return;
  }
  finish(d, d.dir, {e.name});
}

// If the input still shows what the choice put there, the entries themselves are used. This keeps
// their UTF-8 names, which a trip through cp1252 could alter. Edited text wins over the choice and
// is read as typed.
void accept(Dialog& d) {
  std::string text = str_trim_std(d.input_text());
  if (!d.chosen.empty() && text == d.chosen_text) {
    if (d.kind == Kind::Folder) {
      // Accepting selects the chosen folder, whereas a double click goes into it.
      finish(d, d.entry_path(d.chosen[0]), {});
    } else if (d.chosen.size() == 1) {
      activate_entry(d, d.chosen[0]);
    } else {
      std::vector<std::string> names;
      for (int i : d.chosen) names.push_back(d.entries[i].name);
      finish(d, d.dir, names);
    }
  } else if (text.empty()) {
    app_commands().mBeep();
  } else {
    accept_typed(d, text);
  }
}

// Applies a click or an arrow key to the choice, using the modifiers in press_state. Blank rows
// below the last entry are ignored.
void choose_row(Dialog& d, int idx) {
  if (idx < 0 || idx >= d.size()) return;
  const FileDialogEntry& e = d.entries[idx];
  // Adding needs an open dialog for several files, a file row and a choice that already starts
  // with a file. Otherwise the row replaces the choice, so folders and files are never chosen
  // together.
  bool adding = d.kind == Kind::Open && d.multiple && !e.folder && (d.press_state & (kShift | kControl)) &&
                !d.chosen.empty() && !d.entries[d.chosen[0]].folder;
  if (adding && (d.press_state & kShift) && d.anchor >= 0) {
    // A range in list order from the anchor towards the row, files only.
    d.chosen.clear();
    // The anchor stays put, so a further Shift click spans from the same entry. From anchor 5 to
    // row 3 the order is 5, 4, 3, and that is the order of the names in the answer.
    int step = idx >= d.anchor ? 1 : -1;
    for (int i = d.anchor;; i += step) {
      if (!d.entries[i].folder) d.chosen.push_back(i);
      if (i == idx) break;
    }
  } else if (adding) {
    // Choosing an entry again takes it out; if that empties the choice, the next click starts a
    // new one.
    auto it = std::find(d.chosen.begin(), d.chosen.end(), idx);
    if (it != d.chosen.end()) d.chosen.erase(it);
    else d.chosen.push_back(idx);
    d.anchor = idx;
  } else {
    d.chosen = {idx};
    d.anchor = idx;
  }
  show_chosen(d);
}

void next_filter(Dialog& d) {
  if (d.filters.empty()) return;
  d.filter = (d.filter + 1) % static_cast<int>(d.filters.size());
  // A typed pattern would hide the new type's patterns, so it is dropped before the folder is
  // listed again.
  d.typed_pattern.clear();
  enter(d, d.dir);
}

// What the list takes before the panel sees it: double clicks on rows, the
// wheel, and the arrow and page keys. True when the event was used.
bool list_event(Dialog& d, const PanelEvent& e) {
  if (e.type == PE_BUTTON_PRESS) {
    pel* h = panel_hit(d.p, e.x, e.y);
    int row = h ? h->ident - FDLG_ROW_FIRST : -1;
    if (row < 0 || row >= FDLG_ROWS) return false;
    // Kept for choose_row, which runs later from the panel's action; handle passes on only the
    // row. The press itself still goes to the panel unless it is a double click.
    d.press_state = e.state;
    if (!e.mIsDoubleClick() || e.mIsRightButton()) return false;
    int idx = d.first + row;
    if (idx < d.size()) {
      // A double click acts on this one entry, whatever was chosen before. It counts as used even
      // on a blank row, so the panel does not see it.
      d.chosen = {idx};
      d.anchor = idx;
      show_chosen(d);
      activate_entry(d, idx);
      if (!d.done) show(d);
    }
    return true;
  }
  if (e.type == PE_WHEEL) {
    scroll_to(d, d.first + (e.wheel_delta > 0 ? -kWheelRows : kWheelRows));
    show(d);
    return true;
  }
  if (e.type != PE_KEY_PRESS) return false;
  if (e.keysym == uint32_t(XK_Prior) || e.keysym == uint32_t(XK_Next)) {
    scroll_to(d, d.first + (e.keysym == uint32_t(XK_Prior) ? -FDLG_ROWS : FDLG_ROWS));
    show(d);
    return true;
  }
  if ((e.keysym == uint32_t(XK_Up) || e.keysym == uint32_t(XK_Down)) && d.size() > 0) {
    // Moves on from the entry chosen last. With none chosen, Down starts at -1 and reaches entry
    // 0, and Up starts at the size and reaches the last entry.
    int at = d.chosen.empty() ? (e.keysym == uint32_t(XK_Down) ? -1 : d.size()) : d.chosen.back();
    int idx = std::clamp(at + (e.keysym == uint32_t(XK_Down) ? 1 : -1), 0, d.size() - 1);
    // Arrow keys choose a single entry; modifiers left over from an earlier mouse press would
    // otherwise extend the choice.
    d.press_state = 0;
    choose_row(d, idx);
    if (idx < d.first) scroll_to(d, idx);
    // Scrolls just far enough to show the entry in the bottom row: with 12 rows and first at 0,
    // entry 12 moves first to 1.
    if (idx >= d.first + FDLG_ROWS) scroll_to(d, idx - FDLG_ROWS + 1);
    show(d);
    return true;
  }
  return false;
}

// Carries out one control event from the panel's queue. Cancel and the escapes only set done,
// leaving the answer unfilled; kinds not named here change nothing and cause no redraw.
void handle(Dialog& d, const ControlEvent& c) {
  switch (c.kind) {
    case CE_ACTION:
      if (c.ident >= FDLG_ROW_FIRST && c.ident < FDLG_ROW_FIRST + FDLG_ROWS) {
        choose_row(d, d.first + c.ident - FDLG_ROW_FIRST);
      } else if (c.ident == FDLG_PAGE_UP || c.ident == FDLG_PAGE_DOWN) {
        scroll_to(d, d.first + (c.ident == FDLG_PAGE_UP ? -FDLG_ROWS : FDLG_ROWS));
      } else if (c.ident == FDLG_TYPE) {
        next_filter(d);
      } else if (c.ident == FDLG_ACCEPT) {
        accept(d);
      } else if (c.ident == FDLG_CANCEL) {
        d.done = true;
      }
      break;
    case CE_TEXT_RETURN:
      accept(d);
      break;
    case CE_ESCAPE:
    case CE_TEXT_ESCAPE:
    case CE_QUIT:
      d.done = true;
      break;
    default:
      return;
  }
  if (!d.done) show(d);
}

// The panel's own loop with the list's events taken first; false when the
// program is quitting.
bool next_entry(Dialog& d) {
  pnl* p = d.p;
  // The list may finish the dialog without queuing anything, so done is tested as well as the
  // queue.
  while (p->queue_count == 0 && !d.done) {
    PanelEvent e{};
    int t = skel_next_event(p->window, &e, 2);
    if (t == -2) return false;
    if (t < 0) continue;
    // The dialog is modal: presses and keys meant for other windows only beep, while their
    // remaining events are still dispatched, so those windows can go on handling them.
    if (e.window == p->window) {
      if (!list_event(d, e)) panel_handle_event(p, &e);
    } else if (e.type == PE_BUTTON_PRESS || e.type == PE_KEY_PRESS) {
      app_commands().mBeep();
    } else if (e.window) {
      skel_dispatch_event(e.window, &e);
    }
  }
  if (d.done) return true;
  // The queue holds an entry now: the panel's loop only moves it to frame 0.
  return panel_run_modal(p) == 0;
}

// Collects the panel description. el starts an element, and the attributes that follow it belong
// to that element until the next el. Texts are passed on as pointers, so they must outlive the
// creation of the panel.
struct Rows {
  std::vector<panel_desc_row> rows;
  void el(int16_t ident, int32_t type, const char* text = nullptr) {
    rows.push_back({ident, PD_TYPE, type, nullptr});
    if (text) rows.push_back({PD_SAME, PD_TEXT, 0, text});
  }
  void at(uint32_t attribute, int32_t value) { rows.push_back({PD_SAME, attribute, value, nullptr}); }
  void same_row() { at(PD_ROW, -2); }
};

constexpr uint32_t kVisible = 35, kAlign1 = 43, kMarginTop = 61, kSetState = 68;
constexpr uint32_t kBackground = 48, kPressed = 49, kMarked = 50, kTextColor = 53;
constexpr int kListWidth = 480, kFolderLabelWidth = 70, kTypeLabelWidth = 110, kPageTextWidth = 160,
              kButtonWidth = 90;
// The folder's path field, in characters (a field is as wide as it shows).
constexpr int kFolderChars = 64;

// The room the texts and icons need that arrive after the layout (the
// rows, the folder, the page count, the type and the message are blank
// when the panel is laid out), and the widths a description cannot give
// (its width attribute sizes graphics frames only).
void make_room(pnl* p) {
  // Room for one line of the element's own font with its inset above and below.
  auto text_height = [](const pel* e) { return gfx_font_height(pel::mGetFont(e)) + 2 * pel_inset(e); };
  auto room = [&](int ident, int width) {
    pel* e = pnl_find(p, ident);
    if (!e) return;
    e->min_width = width;
    e->min_height = text_height(e);
  };
  const IconImage* folder = icon_image(icons().folder);
  const int icon_height = folder ? folder->height : 0;
  for (int i = 0; i < FDLG_ROWS; ++i)
    if (pel* e = pnl_find(p, FDLG_ROW_FIRST + i)) {
      e->min_width = kListWidth;
      // The taller of text and icon decides, so a row keeps its height when an icon arrives: a 16
      // high icon with an inset of 2 needs 20.
      e->min_height = std::max(text_height(e), icon_height + 2 * pel_inset(e));
    }
  // The field takes what its label leaves of the list's width, 480 - 70 = 410; the type below gets
  // 480 - 110 = 370.
  room(FDLG_FOLDER, kListWidth - kFolderLabelWidth);
  room(FDLG_PAGE_TEXT, kPageTextWidth);
  room(FDLG_TYPE, kListWidth - kTypeLabelWidth);
  room(FDLG_MESSAGE, kListWidth);
  room(FDLG_ACCEPT, kButtonWidth);
  room(FDLG_CANCEL, kButtonWidth);
}

// Describes the elements from top to bottom and creates the panel from them; null when that fails.
// The texts that change while the dialog runs start blank and are filled by run and show.
pnl* build(const Dialog& d, const std::string& caption) {
  Rows r;
  const char* blank = "";
  r.el(FDLG_CAPTION, 7, caption.c_str());
  if (caption.empty()) r.at(kSetState, PEL_HIDDEN);
  r.el(FDLG_FOLDER_LABEL, 7, "Folder:");
  r.el(FDLG_FOLDER, 20, blank);
  r.same_row();
  r.at(kVisible, kFolderChars);
  r.at(kAlign1, 2);
  r.el(FDLG_LIST, 1);
  for (int i = 0; i < FDLG_ROWS; ++i) {
    r.el(static_cast<int16_t>(FDLG_ROW_FIRST + i), 26);
    r.at(PD_PARENT, FDLG_LIST);
    r.at(kAlign1, 2);
    r.at(kBackground, kRowTag);
    r.at(kPressed, kChosenTag);
    r.at(kMarked, kChosenTag);
  }
  r.el(FDLG_PAGE_UP, 25, "Up");
  r.at(kMarginTop, 2);
  r.el(FDLG_PAGE_DOWN, 25, "Down");
  r.same_row();
  r.at(kMarginTop, 2);
  r.el(FDLG_PAGE_TEXT, 7, blank);
  r.same_row();
  r.el(FDLG_NAME_LABEL, 7, d.kind == Kind::Folder ? "Folder name:" : "File name:");
  r.el(FDLG_NAME, 16, blank);
  r.at(PD_PARENT, PD_ROOT);
  r.same_row();
  r.at(kVisible, 44);
  // White as the rows are: a grey input reads as one that takes no typing.
  r.at(kBackground, kRowTag);
  r.el(FDLG_TYPE_LABEL, 7, "Files of type:");
  // Without file types the label and the button are hidden rather than left out, so the idents
  // exist in every dialog.
  if (d.filters.empty()) r.at(kSetState, PEL_HIDDEN);
  r.el(FDLG_TYPE, 25, blank);
  r.same_row();
  r.at(kMarginTop, 2);
  if (d.filters.empty()) r.at(kSetState, PEL_HIDDEN);
  r.el(FDLG_MESSAGE, 7, blank);
  r.at(kAlign1, 2);
  r.at(kTextColor, kMessageTag);
  r.el(FDLG_ACCEPT, 25, d.kind == Kind::Open ? "Open" : d.kind == Kind::Save ? "Save" : "Select");
  r.el(FDLG_CANCEL, 25, "Cancel");
  r.same_row();
  r.rows.push_back({0, PD_END, 0, nullptr});
  // Points into r, so no row may be added from here on and r must last until the panel is created.
  panel_desc desc{r.rows.data(), static_cast<int32_t>(r.rows.size())};
  int32_t row = 0;
  pnl* p = panel_create_from_desc(&desc, &row);
  if (p) {
    p->default_ident = FDLG_ACCEPT;
    p->cancel_ident = FDLG_CANCEL;
    make_room(p);
  }
  return p;
}

// Closes the panel however the dialog ends (a test's starved script throws).
struct OpenPanel {
  // Read when the guard is made, which must therefore happen before run stores its own panel as
  // current.
  pnl* previous = g_dialog_panels.current;
  Dialog& d;
  explicit OpenPanel(Dialog& dialog) : d(dialog) {}
  ~OpenPanel() {
    if (d.p) panel_close(d.p);
    d.p = nullptr;
    g_dialog_panels.current = previous;
  }
};

// Owns the panel from creation to close. The guard is made before the panel is opened, so each
// return after it, and an exception, restores the outer dialog's panel. A panel that cannot be
// created or shown gives a default answer.
plat::DialogAnswer run(Dialog& d, const std::string& title, const std::string& caption,
                       const std::string& start, const std::string& input) {
  d.p = build(d, caption);
  if (!d.p) return {};
  panel_set_title(d.p, title.c_str());
  OpenPanel guard(d);
  if (panel_open(d.p, nullptr, nullptr, 0x20) != 0) {
    dbg_printf("%s(): the dialog \"%s\" cannot be shown.\n", dbg_default_tag, title.c_str());
    pnl_free(d.p);
    // Already freed, so the guard must not close it again.
    d.p = nullptr;
    return {};
  }
  g_dialog_panels.current = d.p;
  // Typing goes to the path input at once; the arrow and page keys still work because list_event
  // sees them first.
  d.p->focus = d.find(FDLG_NAME);
  std::string dir = start_folder(start);
  if (!enter(d, dir)) {
    // The list offers the way up, so the dialog stays usable.
    d.dir = dir;
    d.entries.clear();
    if (dir != "/") d.entries.push_back({"..", true});
  }
  // Set after the first listing, which does not touch the input, so the offered name or start
  // folder shows even when that folder could not be read.
  d.set_input(input);
  show(d);
  while (!d.done && next_entry(d)) handle(d, d.p->frames[0]);
  return d.answer;
}

// A dialog over file types; an index outside the list starts at the first.
Dialog typed_dialog(Kind kind, const std::vector<plat::FileFilter>& filters, int index) {
  Dialog d;
  d.kind = kind;
  d.filters = filters;
  // 0 also stands when there are no filters at all; patterns() checks the range before using it.
  d.filter = index >= 0 && index < static_cast<int>(filters.size()) ? index : 0;
  return d;
}

}  // namespace

bool file_dialog_matches(const std::string& patterns, const std::string& name) {
  std::string all = str_trim_std(patterns);
  if (all.empty()) return true;
  size_t start = 0;
  // "*.gel; *.tif" is tried as "*.gel" and then, with its blank trimmed, "*.tif". A closing ';'
  // leaves one empty piece, which is skipped.
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    std::string one = str_trim_std(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Taken as every name, since fnmatch would want a dot for "*.*" and miss a file such as
    // README.
    if (one == "*.*" || one == "*") return true;
    if (!one.empty() && ::fnmatch(one.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

bool file_dialog_list(const std::string& directory, const std::string& patterns, bool folders_only,
                      std::vector<FileDialogEntry>* out, std::string* error) {
  out->clear();
  // The listing below cannot tell an empty folder from one that cannot be
  // read, so the folder is opened once first.
  DIR* probe = ::opendir(directory.c_str());
  if (!probe) {
    // errno is read right after opendir, before another call can change it. Callers may pass null
    // for error.
    if (error) *error = plat::errorText(errno);
    return false;
  }
  ::closedir(probe);
  if (directory != "/") out->push_back({"..", true});
  int count = 0;
  int32_t* kinds = nullptr;
  char** names = dir_list(directory.c_str(), &kinds, &count, LIST_BOTH, nullptr);
  // Files are held back and added last, so all folders come first; within both groups the order is
  // the one dir_list gave.
  std::vector<FileDialogEntry> files;
  for (int i = 0; i < count; ++i) {
    if (names[i][0] == '.') continue;
    if (kinds[i] == LIST_DIRECTORIES) out->push_back({names[i], true});
    else if (!folders_only && file_dialog_matches(patterns, names[i])) files.push_back({names[i], false});
  }
  // The entries hold their own copies of the names, so the list can go now.
  str_array_free(names, kinds, count);
  out->insert(out->end(), files.begin(), files.end());
  return true;
}

pnl* panel_file_dialog_panel() { return g_dialog_panels.current; }
void panel_file_dialogs_reset() { reset_module_state(g_dialog_panels); }

plat::DialogAnswer PanelFileDialogs::openFiles(const plat::OpenFileRequest& request) {
  Dialog d = typed_dialog(Kind::Open, request.filters, request.filterIndex);
  d.multiple = request.multiple;
  d.must_exist = request.mustExist;
  d.prompt_create = request.promptCreate;
  return run(d, request.title.empty() ? "Open" : request.title, "", request.initialDirectory, "");
}

plat::DialogAnswer PanelFileDialogs::saveFile(const plat::SaveFileRequest& request) {
  Dialog d = typed_dialog(Kind::Save, request.filters, request.filterIndex);
  // Kept beside the input's text so that entered can offer the name again after the user goes into
  // another folder.
  d.offered = request.fileName;
  return run(d, request.title.empty() ? "Save As" : request.title, "", request.initialDirectory,
             shown(request.fileName));
}

plat::DialogAnswer PanelFileDialogs::chooseFolder(const plat::FolderRequest& request) {
  Dialog d;
  d.kind = Kind::Folder;
  // Resolved here so that the input shows the very path that is listed. Pressing Select at once
  // then finds it equal to the current folder and accepts it.
  std::string start = start_folder(request.initialDirectory);
  return run(d, "Select Folder", request.title, start, shown(start));
}

void panel_file_dialogs_register() {
  // Static because the platform layer is given its address. Dialogs already registered there are
  // not replaced.
  static PanelFileDialogs dialogs;
  if (!plat::interactiveDialogs()) plat::registerInteractiveDialogs(&dialogs);
}
