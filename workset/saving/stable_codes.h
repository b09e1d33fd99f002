// The stable-file code of a cancelled operation ("Operation cancelled"),
// which the stable file's own names leave out; the workset marks an
// abandoned write with it.
#pragma once

namespace ws_sf {
constexpr int kCancelled = 29;
}  // namespace ws_sf
