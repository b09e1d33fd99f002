#!/usr/bin/env python3
"""Runs scripts/check-includes on small sources written to a temporary folder
and compares what it prints and its exit status with what each case expects.

    scripts/tests/check_includes_test.py
"""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "check-includes")

GTEST_CASE = 'TEST(Sum, Adds) {\n  EXPECT_EQ(1 + 1, 2);\n}\n'

# name, sources (path: text), the files checked, the lines expected on
# stdout, the exit status; "fix" runs --fix first and expects a clean check.
CASES = [
    ("a missing standard header",
     {"a.cpp": "std::vector<int> v;\n"}, ["a.cpp"], ["a.cpp: include <vector>"], 1),
    ("the header included",
     {"a.cpp": "#include <vector>\nstd::vector<int> v;\n"}, ["a.cpp"], [], 0),
    ("a header reached through one of ours",
     {"lib/b.h": "#pragma once\n#include <vector>\n",
      "a.cpp": '#include "lib/b.h"\nstd::vector<int> v;\n'}, ["a.cpp"], [], 0),
    ("a header that supplies another's names",
     {"a.cpp": "#include <vector>\nauto p = std::move(x);\nstd::size_t n;\n"}, ["a.cpp"], [], 0),
    ("names in comments and literals",
     {"a.cpp": '// std::vector\n/* std::map */\nconst char* t = "TEST(x) std::string";\n'},
     ["a.cpp"], [], 0),
    ("a test without GoogleTest",
     {"t.cpp": GTEST_CASE}, ["t.cpp"], ["t.cpp: include <gtest/gtest.h>"], 1),
    ("a test with GoogleTest",
     {"t.cpp": "#include <gtest/gtest.h>\n" + GTEST_CASE}, ["t.cpp"], [], 0),
    ("GoogleMock brings GoogleTest",
     {"t.cpp": "#include <gmock/gmock.h>\n" + GTEST_CASE +
      "TEST(Text, Has) { EXPECT_THAT(s, ::testing::HasSubstr(\"a\")); }\n"}, ["t.cpp"], [], 0),
    ("a matcher without GoogleMock",
     {"t.cpp": "#include <gtest/gtest.h>\nusing ::testing::HasSubstr;\n" + GTEST_CASE},
     ["t.cpp"], ["t.cpp: include <gmock/gmock.h>"], 1),
    ("a mock without GoogleMock",
     {"t.cpp": "#include <gtest/gtest.h>\nstruct M { MOCK_METHOD(int, f, ()); };\n"},
     ["t.cpp"], ["t.cpp: include <gmock/gmock.h>"], 1),
    ("a fixture base without GoogleTest",
     {"t.h": "#pragma once\nclass F : public ::testing::Test {};\n"}, ["t.h"], ["t.h: include <gtest/gtest.h>"], 1),
    ("a helper macro that skips, without GoogleTest",
     {"t.h": "#pragma once\n#define NEED(x) \\\n  if (!(x)) GTEST_SKIP() << \"no\";\n"}, ["t.h"],
     ["t.h: include <gtest/gtest.h>"], 1),
    ("GoogleTest reached through a shared test header",
     {"testing/fixture.h": "#pragma once\n#include <gtest/gtest.h>\n",
      "t.cpp": '#include "testing/fixture.h"\n' + GTEST_CASE}, ["t.cpp"], [], 0),
    ("a namespace of ours named testing",
     {"a.cpp": "int n = gv::testing::count();\n"}, ["a.cpp"], [], 0),
    ("several files, several headers",
     {"a.cpp": "std::map<int, int> m;\nstd::set<int> s;\n", "b.cpp": "#include <map>\nstd::map<int, int> m;\n",
      "t.cpp": "std::string s;\n" + GTEST_CASE},
     ["a.cpp", "b.cpp", "t.cpp"], ["a.cpp: include <map> <set>", "t.cpp: include <string> <gtest/gtest.h>"], 1),
    ("--fix adds what is missing",
     {"t.cpp": '#include "lib/b.h"\n\nstd::string s;\n' + GTEST_CASE, "lib/b.h": "#pragma once\n"},
     ["t.cpp"], "fix", 0),
]


def run(root, files, *options):
    return subprocess.run([sys.executable, SCRIPT, "--root=" + root, *options,
                           *[os.path.join(root, f) for f in files]],
                          capture_output=True, text=True, cwd=root)


def check(name, sources, files, expected, status):
    with tempfile.TemporaryDirectory() as root:
        for path, text in sources.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        if expected == "fix":
            run(root, files, "--fix")
            expected = []
        got = run(root, files)
        lines = got.stdout.splitlines()
        if lines != expected or got.returncode != status:
            return "%s: printed %r, status %d; expected %r, status %d\n%s" % (
                name, lines, got.returncode, expected, status, got.stderr)
    return None


def main():
    failures = [f for f in (check(*case) for case in CASES) if f]
    for f in failures:
        print("FAIL " + f)
    print("check-includes: %d of %d cases pass" % (len(CASES) - len(failures), len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
