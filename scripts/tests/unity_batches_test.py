#!/usr/bin/env python3
"""Configures a small CMake project of sources written to a temporary folder
with gv_unity_batches (cmake/gelvara.cmake) and compares the batches it makes
with what each case expects: files that declare the same name at file scope
never share a batch, files that do not may.

    scripts/tests/unity_batches_test.py
"""
import os
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

# The project writes "file group" lines, the group empty for a file compiled
# on its own.
PROJECT = """cmake_minimum_required(VERSION 3.20)
project(batches CXX)
include({root}/cmake/gelvara.cmake)
add_library(batched STATIC {sources})
gv_unity_batches(batched)
set(out "")
foreach(src {sources})
  get_source_file_property(group ${{src}} UNITY_GROUP)
  if(NOT group)
    set(group "")
  endif()
  string(APPEND out "${{src}} ${{group}}\\n")
endforeach()
file(WRITE ${{CMAKE_BINARY_DIR}}/groups.txt "${{out}}")
"""

# name, sources (file: text), the pairs that must share a batch, the pairs
# that must not, the files that must stay on their own.
CASES = [
    ("different names share a batch",
     {"a.cpp": "int first() { return 1; }\n", "b.cpp": "int second() { return 2; }\n"},
     [("a.cpp", "b.cpp")], [], []),
    ("the same function name keeps two files apart",
     {"a.cpp": "int helper() { return 1; }\n", "b.cpp": "static int helper() { return 2; }\n"},
     [], [("a.cpp", "b.cpp")], []),
    ("a using-declaration and a variable of its name",
     {"a.cpp": "namespace ns { constexpr int kSpots = 3; }\nusing ns::kSpots;\n",
      "b.cpp": "constexpr int kSpots = 4;\n"},
     [], [("a.cpp", "b.cpp")], []),
    ("an alias and a class of its name",
     {"a.cpp": "using Row = int;\n", "b.cpp": "struct Row {\n  int n;\n};\n"},
     [], [("a.cpp", "b.cpp")], []),
    ("the same using-declaration word for word",
     {"a.cpp": "namespace ns { int kCount = 3; }\nusing ns::kCount;\n",
      "b.cpp": "using ns::kCount;\n"},
     [("a.cpp", "b.cpp")], [], []),
    ("a file that defines a macro stays on its own",
     {"a.cpp": "#define TWICE(x) ((x) * 2)\nint twice(int x) { return TWICE(x); }\n",
      "b.cpp": "int other() { return 2; }\n"},
     [], [], ["a.cpp"]),
]


def groups_of(sources):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src")
        os.makedirs(src)
        for name, text in sources.items():
            with open(os.path.join(src, name), "w") as f:
                f.write(text)
        with open(os.path.join(src, "CMakeLists.txt"), "w") as f:
            f.write(PROJECT.format(root=ROOT, sources=" ".join(sorted(sources))))
        build = os.path.join(tmp, "build")
        done = subprocess.run(["cmake", "-S", src, "-B", build, "-DGELVARA_UNITY=ON"],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise RuntimeError(done.stdout)
        groups = {}
        with open(os.path.join(build, "groups.txt")) as f:
            for line in f:
                name, _, group = line.rstrip("\n").partition(" ")
                groups[name] = group
        return groups


def main():
    failures = 0
    for name, sources, together, apart, alone in CASES:
        try:
            groups = groups_of(sources)
        except RuntimeError as e:
            print(f"FAIL {name}: cmake failed\n{e}")
            failures += 1
            continue
        wrong = []
        wrong += [f"{a} and {b} apart" for a, b in together if not groups[a] or groups[a] != groups[b]]
        wrong += [f"{a} and {b} in one batch" for a, b in apart if groups[a] and groups[a] == groups[b]]
        wrong += [f"{a} in a batch" for a in alone if groups[a]]
        if wrong:
            print(f"FAIL {name}: {'; '.join(wrong)} ({groups})")
            failures += 1
    print(f"unity_batches_test: {len(CASES) - failures} of {len(CASES)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
