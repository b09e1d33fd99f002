#include "shell/text_inputs.h"

#include <cstdio>

#include "panels/panel_base.h"
#include "panels/text_fields.h"
#include "window/panels/panel_element_state.h"
#include "window/panels/panel_input.h"

namespace {

// The buffer state of an input that the toolkit's text fields edit; null
// when the window layer's plain typing edits the element's own text.
TextEditState* shell_input_edited_buffer(const pel* e) {
  return panel_text_hooks().key ? textfield_state(e) : nullptr;
}

}  // namespace

void shell_input_show(CPanel* panel, int32_t ident, const char* buffer) {
  pnl* p = panel ? panel->mGetRecord() : nullptr;
  pel* e = p ? panel_find_pel(p, ident) : nullptr;
  if (!e) return;
  // With the toolkit's text fields the input edits a buffer and keeps no
  // text of its own: the buffer's text goes there, the caret at its end.
  if (TextEditState* st = shell_input_edited_buffer(e)) {
    if (st->buffer != buffer) std::snprintf(st->buffer, static_cast<size_t>(st->capacity) + 1, "%s", buffer ? buffer : "");
    textfield_set_caret(st, textfield_length(st));
    panel_redraw_element(p, ident);
    return;
  }
  e->mSetText(buffer ? buffer : "");
  panel_redraw_element(p, ident);
}

bool shell_input_take(CPanel* panel, int32_t ident, char* buffer, int size) {
  pnl* p = panel ? panel->mGetRecord() : nullptr;
  const pel* e = p ? panel_find_pel(p, ident) : nullptr;
  if (!e || !buffer || size <= 0) return false;
  // The toolkit's text fields type into a buffer: the caller's own one
  // holds the text already.
  if (const TextEditState* st = shell_input_edited_buffer(e)) {
    if (st->buffer != buffer) std::snprintf(buffer, static_cast<size_t>(size), "%s", st->buffer);
    return true;
  }
  // An input without a text of its own edits the buffer itself.
  if (!e->text) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", e->text);
  return true;
}
