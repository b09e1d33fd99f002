// What a detection of one image needs of memory, so that a tool can size
// the large memory manager's pool from the image and refuse, with a clear
// message, an image that memory cannot hold, rather than fail half way.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct DetMemoryPlan {
  std::size_t pool_bytes = 0;  // the large memory manager's pool: the image twice, and room
  std::size_t work_bytes = 0;  // the detection's own planes, outside the pool
  std::size_t total() const { return pool_bytes + work_bytes; }
};

// For an image of width x height pixels of 1 or 2 bytes read into a scan
// and copied into a 16-bit image of its own. Sizes that overflow give the
// largest size_t (which no machine holds).
DetMemoryPlan det_memory_plan(uint32_t width, uint32_t height, int bytes_per_pixel);

// The memory the system can give now (MemAvailable of /proc/meminfo, else
// the free physical pages), 0 when it cannot tell.
std::size_t det_available_memory();

// Empty when `available` (0: unknown) holds the plan, else the refusal,
// e.g. "12000 x 12000 pixels need about 4,106 MB of memory; 2,048 MB are
// available".
std::string det_memory_refusal(const DetMemoryPlan& plan, std::size_t available, uint32_t width, uint32_t height);
