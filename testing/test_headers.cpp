// The target the test binaries' precompiled headers are made for (see
// gv_test_headers in cmake/gelvara.cmake): a GoogleTest binary of one case.
#include <gtest/gtest.h>

TEST(TestHeaders, GoogleTestRuns) { SUCCEED(); }
