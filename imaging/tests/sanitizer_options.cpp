// The tests ask for scratch blocks that cannot exist to see the quarter
// turns fail cleanly; under AddressSanitizer such a request should return
// null, as it does without it, instead of ending the test binary.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
