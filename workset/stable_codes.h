// The stable-file error codes the workset tells apart.
#pragma once

namespace ws_sf {
constexpr int kNone = 0;
constexpr int kDiskFull = 4;
constexpr int kPermission = 5;
constexpr int kUnrecognized = 6;      // "Unrecognized file format."
constexpr int kMemoryFull = 9;
constexpr int kMemoryFullToo = 10;
constexpr int kNotFound = 13;         // "File not found."
constexpr int kCancelled = 29;
constexpr int kOldFormat = 30;        // "Old format file"
}  // namespace ws_sf
