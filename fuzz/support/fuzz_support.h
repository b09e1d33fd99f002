// What every fuzz target shares around its entry point: the environment the
// foundation reads set to harmless values before the first input (done by
// the LLVMFuzzerInitialize of fuzz_support.cpp), a scratch folder of its own
// for the inputs that have to be files, and the failure of a property.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Made before the first input; removed when the process ends normally (a
// crashed run leaves it for the post-mortem).
const std::string& scratchDir();
// The folder the fuzzer started in: its own paths may be relative to it.
const std::string& startFolder();
// Writes the input to a file of that name in the scratch folder.
std::string writeInput(const std::string& name, const uint8_t* data, std::size_t size);

// The large memory manager with its smallest pool in the scratch folder,
// set up on the first call (the image readers keep their pixels there).
void setupLargeMemory();

// A property of the code under test that an input broke: reported as a
// crash so that the fuzzer keeps the input.
[[noreturn]] void fail(const char* what);

// Allocation through malloc for the tables that take an allocator.
void* allocate(std::size_t size, const char* tag);
void* release(void* block, const char* tag);

}  // namespace fuzz
