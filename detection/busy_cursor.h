// The busy cursor shown for as long as one object lives.
#pragma once

#include "window/graphics/cursors.h"

class GspBusyScope {
 public:
  GspBusyScope() { vgi_busy_cursor(); }
  ~GspBusyScope() { vgi_pop_cursor(); }
  GspBusyScope(const GspBusyScope&) = delete;
  GspBusyScope& operator=(const GspBusyScope&) = delete;
};
