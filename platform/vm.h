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

// Overcommit hides real commit failures, so tests inject them: the next
// `count` commits after `skip` successful ones fail (count < 0: all of them).
void vmInjectCommitFailures(int skip, int count);
void vmClearInjectedFailures();

}  // namespace plat
