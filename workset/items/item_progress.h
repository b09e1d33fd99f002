// Progress of long work on workset items. One indicator at most runs for a
// batch of work (opening a list of files, a transfer); an item that reports
// its own progress while a batch runs folds its steps into one step of the
// batch instead of opening a second indicator. Both are nested by use
// counts, and a press of the indicator's button ends the work at its next
// step with CTLCanceledException.
#pragma once
#include <string>

// The characters of one formatted line of text.
constexpr int kProgressTextSize = 2048;
// What the extra lines of an indicator show at most.
constexpr int kProgressLineChars = 40;
// The extra lines.
enum : int { PROGRESS_LINE_TEXT = 0, PROGRESS_LINE_SUBTEXT = 1 };

void progress_begin(const char* title, double delay);
void progress_set_total(int total);
void progress_step();
void progress_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
void progress_subtext(const char* format, ...) __attribute__((format(printf, 1, 2)));
void progress_end();

// The batch's state, for the items that fold into it (and for tests).
struct ProgressState {
  bool open = false;
  int total = 0;
  int step = 0;
  int nesting = 0;
};
const ProgressState& progress_state();
void progress_reset();

// The progress of one item: whether it holds an indicator, whether it made
// that indicator itself (else it borrowed the batch's), its step total and
// its nesting count.
struct WsItemProgress {
  bool held = false;
  bool owned = false;
  int total = 0;
  int nesting = 0;
};

// The gauge fraction an item's step i shows: of its own total, or of the
// batch when borrowed (the item's steps fill one step of the batch).
void progress_item_gauge(const WsItemProgress& p, int i, int* done, int* total);
