#include "shell/text_inputs.h"

#include <cstdio>

#include "panels/panel_base.h"
#include "window/panels/panel_element_state.h"

void shell_input_show(CPanel* panel, int32_t ident, const char* buffer) {
  pnl* p = panel ? panel->mGetRecord() : nullptr;
  pel* e = p ? panel_find_pel(p, ident) : nullptr;
  if (!e) return;
  e->mSetText(buffer ? buffer : "");
  panel_redraw_element(p, ident);
}

bool shell_input_take(CPanel* panel, int32_t ident, char* buffer, int size) {
  pnl* p = panel ? panel->mGetRecord() : nullptr;
  const pel* e = p ? panel_find_pel(p, ident) : nullptr;
  // An input without a text of its own edits the buffer itself.
  if (!e || !e->text || !buffer || size <= 0) return false;
  std::snprintf(buffer, static_cast<size_t>(size), "%s", e->text);
  return true;
}
