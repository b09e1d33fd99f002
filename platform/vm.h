// Virtual memory: reserve an address range once, then commit and decommit
// pages inside it. The range never moves, so addresses inside it stay valid.
#pragma once
#include <cstddef>

namespace plat {

// Reserves size bytes of inaccessible address space; nullptr on failure.
void* vmReserve(std::size_t size);
// Makes [addr, addr+size) readable and writable. False on failure.
bool vmCommit(void* addr, std::size_t size);
// Returns the pages to the system and makes them inaccessible again.
bool vmDecommit(void* addr, std::size_t size);
// Gives the whole reservation back.
bool vmRelease(void* addr, std::size_t size);
std::size_t vmPageSize();

// The size of a large page (2 MB on x86-64), 0 where the system has none.
std::size_t vmLargePageSize();
// Asks the system to back [addr, addr+size) with large pages where it can,
// so that a large buffer written for the first time takes one fault per
// large page rather than one per page. Only advice: false when refused,
// and the memory works either way.
bool vmAdviseLargePages(void* addr, std::size_t size);

// Overcommit hides real commit failures, so tests inject them: the next
// `count` commits after `skip` successful ones fail (count < 0: all of them).
void vmInjectCommitFailures(int skip, int count);
void vmClearInjectedFailures();

}  // namespace plat
