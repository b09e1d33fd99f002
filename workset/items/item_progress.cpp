/*
 * Runs the progress indicator of a batch of work and the reports of file items that may share it.
 * progress_begin opens the indicator on its first use and counts the later ones; steps and texts
 * go to the window layer while it is open, and the progress_end that brings the count to 0 closes
 * it and clears the record. An item asks that same record at its first begin whether to borrow the
 * batch's gauge or open its own.
 */
#include "workset/items/item_progress.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/exceptions.h"
#include "workset/items/file_item.h"
#include "workset/services/save_prompts.h"

namespace {

ProgressState& progress_record() {
  static ProgressState s;
  return s;
}

// vsnprintf cuts at 2047 characters and ends the text with a zero; the second cut then brings the
// line to the 40 an indicator shows.
std::string progress_format(const char* format, va_list args) {
  char buffer[kProgressTextSize];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  std::string text(buffer);
  if (text.size() > kProgressLineChars) text.resize(kProgressLineChars);
  return text;
}

// The exception leaves with the nesting counts as they were, so the code that catches it must
// still pair each begin with an end.
void progress_show(int done, int total) {
  if (ws_ui_progress_gauge(done, total)) throw CTLCanceledException();
}

}  // namespace

const ProgressState& progress_state() { return progress_record(); }

void progress_reset() {
  if (progress_record().open) ws_ui_progress_close();
  progress_record() = ProgressState{};
}

// Only the call that opens the indicator uses its title and delay; a nested one just raises the
// count.
void progress_begin(const char* title, double delay) {
  ProgressState& s = progress_record();
  if (!s.open) {
    ws_ui_progress_open(title ? title : "", delay);
    s.open = true;
  }
  ++s.nesting;
}

// The step goes back to 0, so a new total always starts an empty gauge.
void progress_set_total(int total) {
  ProgressState& s = progress_record();
  s.total = total;
  s.step = 0;
}

void progress_step() {
  ProgressState& s = progress_record();
  if (!s.open) return;
  ++s.step;
  // A total of 0 shows an empty gauge.
  progress_show(s.total > 0 ? s.step : 0, s.total);
}

void progress_text(const char* format, ...) {
  if (!progress_record().open) return;
  va_list args;
  va_start(args, format);
  std::string text = progress_format(format, args);
  va_end(args);
  ws_ui_progress_line(PROGRESS_LINE_TEXT, text);
}

void progress_subtext(const char* format, ...) {
  if (!progress_record().open) return;
  va_list args;
  va_start(args, format);
  std::string text = progress_format(format, args);
  va_end(args);
  ws_ui_progress_line(PROGRESS_LINE_SUBTEXT, text);
}

void progress_end() {
  ProgressState& s = progress_record();
  if (s.nesting > 0) --s.nesting;
  if (s.nesting > 0) return;
  if (s.open) ws_ui_progress_close();
  s = ProgressState{};
}

// With a batch at step 2 of 4 and an item at step 3 of 10, done is 3 + 10 * 2 = 23 and total 10 *
// 4 = 40. If either total is 0 the gauge stays empty.
void progress_item_gauge(const WsItemProgress& p, int i, int* done, int* total) {
  if (p.owned) {
    *done = p.total > 0 ? i : 0;
    *total = p.total;
    return;
  }
  const ProgressState& s = progress_record();
  *done = i + p.total * s.step;
  *total = p.total * s.total;
  if (*total <= 0) *done = 0;
}

// ---------------------------------------------------------------------------
// The progress of one file item

int WsFileItem::mBeginProgress(const char* title, double delay) {
  // Borrowing or owning is settled once, at the first begin.
  if (!m_progress.held) {
    if (progress_record().open) {
      m_progress.owned = false;
    } else {
      std::string text = std::string(title ? title : "") + " " + mDisplayName();
      ws_ui_progress_open(text, delay);
      m_progress.owned = true;
    }
    m_progress.held = true;
  }
  return ++m_progress.nesting;
}

void WsFileItem::mProgressStep(int i) {
  if (!m_progress.held) return;
  int done = 0, total = 0;
  progress_item_gauge(m_progress, i, &done, &total);
  progress_show(done, total);
}

void WsFileItem::mProgressText(const char* format, ...) {
  if (!m_progress.held) return;
  va_list args;
  va_start(args, format);
  std::string text = progress_format(format, args);
  va_end(args);
  ws_ui_progress_line(PROGRESS_LINE_TEXT, text);
}

void WsFileItem::mProgressSubtext(const char* format, ...) {
  if (!m_progress.held) return;
  va_list args;
  va_start(args, format);
  std::string text = progress_format(format, args);
  va_end(args);
  ws_ui_progress_line(PROGRESS_LINE_SUBTEXT, text);
}

void WsFileItem::mEndProgress() {
  if (m_progress.nesting > 0) --m_progress.nesting;
  if (m_progress.nesting > 0) return;
  if (m_progress.held && m_progress.owned) ws_ui_progress_close();
  // The item's step total outlives the reset; the other fields start afresh.
  int total = m_progress.total;
  m_progress = WsItemProgress{};
  m_progress.total = total;
}

void WsFileItem::mSetProgress() {
  // An indicator of the item's own goes first; the batch's is borrowed.
  if (m_progress.held && m_progress.owned) ws_ui_progress_close();
  // Without an open batch the item holds nothing, and its steps and texts are dropped.
  m_progress.held = progress_record().open;
  m_progress.owned = false;
}
