# Helpers shared by every subsystem folder.

# Most of the cost of compiling a file here is parsing the standard library
# (and GoogleTest for a test file); parsing them once per batch of files makes
# a build from scratch about twice as fast. Batches suit builds from scratch
# (the test command and CI turn them on); with them, an edit compiles the
# whole batch again, and a file that lacks an include may still compile.
option(GELVARA_UNITY "Compile the files of each library and test binary in batches" OFF)
set(GELVARA_UNITY_BATCH 8 CACHE STRING "Most files compiled together in one batch")
# A file that forgets an include of ours still compiles in a batch when a
# file before it includes the header. The two batched builds of the test
# command make the same batches and write their files in opposite orders, so
# what a file borrows from the files before it in one build it must find in
# the files after it in the other: a file then compiles in both only when
# neighbours on both sides bring the header it lacks. The sanitized build of
# the test command writes them reversed.
option(GELVARA_UNITY_REVERSE "Write the files of each batch in the reverse order" OFF)

# Line tables instead of full debug information: backtraces and sanitizer
# reports keep their files and lines, the code is the same, and a build from
# scratch is about a quarter faster.
option(GELVARA_LINE_TABLES "Debug information of line tables only (-g1)" OFF)
if(GELVARA_LINE_TABLES)
  foreach(config DEBUG RELWITHDEBINFO)
    foreach(lang C CXX)
      string(REGEX REPLACE "(^| )-g( |$)" "\\1-g1\\2" CMAKE_${lang}_FLAGS_${config} "${CMAKE_${lang}_FLAGS_${config}}")
    endforeach()
  endforeach()
endif()

# gv_unity_batches(<target>) puts the C++ sources of target into batches of at
# most GELVARA_UNITY_BATCH files such that no two files of a batch declare the
# same name at file scope (top-level lines: the name a declaration, type or
# alias introduces). A file that includes X11 headers (or one of our headers
# that does), whose macros and type names would reach its neighbours, or that
# defines macros, stays on its own.
# Every library and test binary made by gv_library and gv_tests is batched
# this way, with the sources of its SUBDIRS, so a new folder or sub-folder
# needs nothing of its own. Should a clash slip past these rules, the folder
# keeps that file out of the batches with CMake's SKIP_UNITY_BUILD_INCLUSION.
# Called at the end of the folder, so that it sees sources added after the
# target was made; the batches follow the files' contents, so an edit of a
# batched file configures again.
# gv_header_brings_x11(<header> <out>): whether one of our headers includes
# the X11 headers, itself or through our headers it includes (remembered
# across the configuration).
function(gv_header_brings_x11 header out)
  string(MAKE_C_IDENTIFIER "${header}" key)
  get_property(known GLOBAL PROPERTY GV_X11_${key} SET)
  if(known)
    get_property(brings GLOBAL PROPERTY GV_X11_${key})
    set(${out} ${brings} PARENT_SCOPE)
    return()
  endif()
  # Marked first, so that headers that include each other end.
  set_property(GLOBAL PROPERTY GV_X11_${key} FALSE)
  set(brings FALSE)
  if(EXISTS ${PROJECT_SOURCE_DIR}/${header})
    file(STRINGS ${PROJECT_SOURCE_DIR}/${header} includes REGEX "^#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "<X11/")
        set(brings TRUE)
        break()
      elseif(line MATCHES "\"([^\"]+\\.h)\"")
        set(inner ${CMAKE_MATCH_1})
        gv_header_brings_x11(${inner} inner_brings)
        if(inner_brings)
          set(brings TRUE)
          break()
        endif()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY GV_X11_${key} ${brings})
  set(${out} ${brings} PARENT_SCOPE)
endfunction()

function(gv_unity_batches target)
  get_target_property(all_sources ${target} SOURCES)
  set(sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "\\.cpp$")
      get_filename_component(src ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
      list(APPEND sources ${src})
    endif()
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${sources})
  set(nbatches 0)
  foreach(src IN LISTS sources)
    file(STRINGS ${src} lines REGEX "^[A-Za-z_#]")
    set(names "")
    set(repeatable "")
    set(alone FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^#[ \t]*(define|include[ \t]*<X11/)")
        set(alone TRUE)
        break()
      endif()
      if(line MATCHES "^#[ \t]*include[ \t]*\"([^\"]+\\.h)\"")
        set(header ${CMAKE_MATCH_1})
        gv_header_brings_x11(${header} brings)
        if(brings)
          set(alone TRUE)
          break()
        endif()
      endif()
      if(line MATCHES "^(#|TEST|TYPED_TEST|INSTANTIATE_|REGISTER_|namespace|using[ \t]+namespace|extern[ \t]+\"C\"[ \t]*\\{|template|public|private|protected)")
        continue()
      endif()
      if(line MATCHES "^(struct|class|union|enum([ \t]+class)?)[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names ${CMAKE_MATCH_3})
      elseif(line MATCHES "^using[ \t]+(([A-Za-z_][A-Za-z0-9_]*)[ \t]*=|[A-Za-z_:][A-Za-z0-9_:]*::([A-Za-z_][A-Za-z0-9_]*)[ \t]*;?[ \t]*$)")
        # An alias or using-declaration may be repeated word for word in one
        # scope (file(STRINGS) has split the line at its ";" already). One
        # expression for both: if() tries every MATCHES of an OR, and one
        # that fails clears CMAKE_MATCH_<n>, as string(REGEX) sets them anew,
        # so the name is taken first.
        set(declared ${CMAKE_MATCH_2}${CMAKE_MATCH_3})
        string(REGEX REPLACE "[ \t;]" "" same "${line}")
        string(MD5 same "${same}")
        list(APPEND names ${declared})
        list(APPEND repeatable ${declared}@${same})
      elseif(line MATCHES "^using[ \t].*[: \t]([A-Za-z_][A-Za-z0-9_]*)[ \t]*;")
        list(APPEND names ${CMAKE_MATCH_1})
      else()
        # A variable or function: the last name before its initialiser,
        # parameters, size or end.
        string(REGEX REPLACE "[(=;{[].*$" "" head "${line}")
        if(head MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*$")
          list(APPEND names ${CMAKE_MATCH_1})
        endif()
        # Operators have no name of their own to tell them apart: files that
        # define any stay in different batches.
        if(head MATCHES "(^|[^A-Za-z0-9_])operator([^A-Za-z0-9_]|$)")
          list(APPEND names operator)
        endif()
        # Further names of the line's declarators ("int a = 1, b = 2;").
        string(REGEX MATCHALL ",[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*[=[]" more "${line}")
        foreach(m IN LISTS more)
          string(REGEX MATCH "[A-Za-z_][A-Za-z0-9_]*" m "${m}")
          list(APPEND names ${m})
        endforeach()
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    # The names this file declares other than by a repeatable line.
    set(others "")
    foreach(name IN LISTS names)
      if(NOT "${repeatable}" MATCHES "(^|;)${name}@")
        list(APPEND others ${name})
      endif()
    endforeach()
    # First fit into a batch that has room and none of these names.
    set(chosen "")
    set(b 0)
    while(b LESS nbatches)
      list(LENGTH batch_${b}_files count)
      if(count LESS GELVARA_UNITY_BATCH)
        set(clash FALSE)
        foreach(name IN LISTS names)
          if(name IN_LIST batch_${b}_names)
            # Unless both files declare it by the same alias or
            # using-declaration, and nothing else in the batch does otherwise.
            set(clash TRUE)
            foreach(entry IN LISTS repeatable)
              if(entry MATCHES "^${name}@" AND entry IN_LIST batch_${b}_repeatable AND
                 NOT name IN_LIST batch_${b}_other AND NOT name IN_LIST others)
                set(clash FALSE)
              endif()
            endforeach()
            if(clash)
              break()
            endif()
          endif()
        endforeach()
        if(NOT clash)
          set(chosen ${b})
          break()
        endif()
      endif()
      math(EXPR b "${b} + 1")
    endwhile()
    if(chosen STREQUAL "")
      set(chosen ${nbatches})
      math(EXPR nbatches "${nbatches} + 1")
    endif()
    list(APPEND batch_${chosen}_files ${src})
    list(APPEND batch_${chosen}_names ${names})
    list(APPEND batch_${chosen}_repeatable ${repeatable})
    list(APPEND batch_${chosen}_other ${others})
  endforeach()
  # Files without a batch are compiled on their own.
  set(b 0)
  while(b LESS nbatches)
    set_source_files_properties(${batch_${b}_files} PROPERTIES UNITY_GROUP "${target}_${b}")
    math(EXPR b "${b} + 1")
  endwhile()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  if(GELVARA_UNITY_REVERSE)
    # The same batches, each file of a batch after the ones it came before:
    # CMake writes a batch's files in the target's order of sources.
    get_target_property(ordered ${target} SOURCES)
    list(REVERSE ordered)
    set_target_properties(${target} PROPERTIES SOURCES "${ordered}")
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC takes a batched file for a header and warns of every fixture in its
    # unnamed namespace; in a file of its own that is what the namespace is for.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# A deferred call reads its arguments when it runs, so the name goes in now.
macro(gv_unity_batches_later target)
  cmake_language(EVAL CODE "cmake_language(DEFER CALL gv_unity_batches [[${target}]])")
endmacro()

# Precompiled headers: the standard headers most files use (and GoogleTest
# for the test binaries) are parsed once per target instead of once per file
# or batch. They stand in front of every file of the target, so a file that
# forgets one of them still compiles wherever the headers are precompiled;
# the project's own headers are never precompiled, so a missing include of
# ours fails every build.
# GCC 12 reports its own string functions as overflowing buffers once they
# come from a precompiled header (array-bounds, stringop-overflow), so GCC
# builds parse the headers in each file or batch as before.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(gv_pch_default ON)
else()
  set(gv_pch_default OFF)
endif()
option(GELVARA_PCH "Precompile the standard library (and GoogleTest) headers of each target" ${gv_pch_default})
# Those warnings come from the optimiser: test code that is not optimised
# (GELVARA_TEST_OPTIMIZE) gets no false ones, so GCC builds precompile the
# headers of the test binaries, where GoogleTest and GoogleMock are most of
# what a batch parses.
set(GELVARA_TEST_OPTIMIZE -O0 CACHE STRING "How far the optimised builds optimise the test code itself")
if(gv_pch_default OR GELVARA_TEST_OPTIMIZE STREQUAL "-O0")
  set(gv_test_pch_default ON)
else()
  set(gv_test_pch_default OFF)
endif()
option(GELVARA_TEST_PCH "Precompile the standard library and GoogleTest headers once for every test binary" ${gv_test_pch_default})
set(GELVARA_PCH_HEADERS_DEFAULT
  <algorithm> <array> <cerrno> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring>
  <functional> <limits> <map> <memory> <optional> <set> <string> <utility> <vector>)
set(GELVARA_TEST_PCH_HEADERS_DEFAULT ${GELVARA_PCH_HEADERS_DEFAULT}
  <filesystem> <fstream> <random> <sstream> <gtest/gtest.h> <gmock/gmock.h>)
set(GELVARA_PCH_HEADERS "${GELVARA_PCH_HEADERS_DEFAULT}" CACHE STRING "")
set(GELVARA_TEST_PCH_HEADERS "${GELVARA_TEST_PCH_HEADERS_DEFAULT}" CACHE STRING "")
# ccache caches a compile that reads a precompiled header only when it may
# take the header's macros and the compiler's time macros on trust
# (sloppiness pch_defines,time_macros; it sets CCACHE_SLOPPINESS for the
# compiles alone) and when clang leaves its time stamp out of the header it
# makes; without them a sanitized build from a warm cache compiles every file
# again. No source reads the time macros (the product identity's build date
# is a definition of its own, see shell/CMakeLists.txt).
if((GELVARA_PCH OR GELVARA_TEST_PCH) AND CCACHE_PROGRAM)
  find_program(GELVARA_ENV_PROGRAM env REQUIRED)
  foreach(lang C CXX)
    set(CMAKE_${lang}_COMPILER_LAUNCHER ${GELVARA_ENV_PROGRAM} CCACHE_SLOPPINESS=pch_defines,time_macros
        ${CCACHE_PROGRAM})
  endforeach()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_compile_options("$<$<COMPILE_LANGUAGE:CXX>:SHELL:-Xclang -fno-pch-timestamp>")
  endif()
endif()

# gv_computing_folder() marks a folder whose tests compute most (detection,
# matching, processing). In the sanitized build its code is optimised a
# little, which runs those tests several times faster; with the fuzz targets
# its libraries count only the edges they pass for the fuzzer, without the
# comparison and call tracing that cost those tests about a half more. The
# fuzz targets read files through the other folders' code.
macro(gv_computing_folder)
  add_compile_options(${GELVARA_SANITIZE_OPT_FLAGS})
  set(GV_COMPUTING_FOLDER ON)
endmacro()

# Shared libraries (the platform layer, whose registries the program and
# the rich-text library must share, and the rich-text library itself) are
# built into app/lib/ of the build folder, beside the program's app/bin/, as
# an installation has them in lib/ beside bin/. The program finds them through
# a RUNPATH relative to its own place ($ORIGIN/../lib), the same in both
# trees, so either can be moved as a whole; the test binaries through one
# relative to theirs.
set(GELVARA_SHARED_LIBRARY_DIR ${PROJECT_BINARY_DIR}/app/lib)
set(GELVARA_PROGRAM_RUNPATH "$ORIGIN/../lib")
set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
set(CMAKE_INSTALL_RPATH ${GELVARA_PROGRAM_RUNPATH})
# RUNPATH, not the older RPATH: LD_LIBRARY_PATH still comes first.
add_link_options(-Wl,--enable-new-dtags)

# gv_library(<target> [SHARED] [DEPS ...] [SUBDIRS ...]) builds one library
# from the *.cpp files of the calling folder and of the named sub-folders
# (the tests/ folder excluded) with the repository root on the include path:
# a static library, or with SHARED lib<target>.so in GELVARA_SHARED_LIBRARY_DIR.
function(gv_library target)
  cmake_parse_arguments(GV "SHARED" "" "DEPS;SUBDIRS" ${ARGN})
  list(TRANSFORM GV_SUBDIRS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM GV_SUBDIRS APPEND /*.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${GV_SUBDIRS})
  if(sources)
    if(GV_SHARED)
      add_library(${target} SHARED ${sources})
      # The shared libraries lie side by side in both trees.
      set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${GELVARA_SHARED_LIBRARY_DIR}
        BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
    else()
      add_library(${target} STATIC ${sources})
    endif()
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${GV_DEPS})
    if(GELVARA_FUZZ AND GV_COMPUTING_FOLDER)
      target_compile_options(${target} PRIVATE ${GELVARA_FUZZ_LIGHT_FLAGS})
    elseif(GELVARA_FUZZ)
      target_compile_options(${target} PRIVATE ${GELVARA_FUZZ_LIBRARY_FLAGS})
    endif()
    if(GELVARA_PCH AND GELVARA_PCH_HEADERS)
      target_precompile_headers(${target} PRIVATE ${GELVARA_PCH_HEADERS})
    endif()
    if(GELVARA_UNITY)
      gv_unity_batches_later(${target})
    endif()
  else()
    # A folder whose first sources have not landed yet still gives its target.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${GV_DEPS})
  endif()
endfunction()

# Registering every case as a test of its own starts a process per case, which
# under the sanitizers costs more than most cases themselves; the test command
# registers shards of a binary's cases instead (a failing shard's output names
# the failing cases: run them alone with the binary's --gtest_filter).
option(GELVARA_TEST_SHARDS "Register each test binary's cases with CTest in shards, not one by one" OFF)
set(GELVARA_TEST_SHARD_CASES 10 CACHE STRING "About how many cases one shard runs")
# The suites whose cases drive a real X server.
set(GELVARA_X11_SUITES "X11Test|X11CalibrationSteps|X11PlateImaging|X11WindowManager|X11ModalWindows|X11ManualExcision|X11CutList|X11Alignment|X11Wizards|X11AmbrovaSynch|StartupX11|GuidesX11|Program")
string(REPLACE "|" ".*:" GELVARA_X11_SUITES_FILTER "${GELVARA_X11_SUITES}.*")

# In the optimised builds the test code carries no debug information: a
# failing assertion names its own file and line, and the libraries under test
# keep their line tables for a backtrace. GCC spends about a fifth of a test
# batch's compile on the line tables. The sanitized build keeps them in the
# test code too, for its reports.
set(GELVARA_TEST_DEBUG -g0 CACHE STRING "Debug information of the test code itself in the optimised builds")

# gv_test_code_options(<target>): how the test code of a test binary is
# compiled (the precompiled headers' target below is compiled the same way).
function(gv_test_code_options target)
  # The folders that compute most build their libraries a little optimised
  # under the sanitizers; their tests mostly call into those libraries, and
  # optimising the test code as well would double its compile time.
  if(GELVARA_SANITIZE_OPT_FLAGS)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  # In the optimised builds the libraries under test are built as the program
  # is; the test code itself is not optimised, which compiles it about a
  # quarter faster.
  target_compile_options(${target} PRIVATE
    $<$<CONFIG:RelWithDebInfo,Release>:${GELVARA_TEST_OPTIMIZE}>
    $<$<CONFIG:RelWithDebInfo,Release>:${GELVARA_TEST_DEBUG}>)
  # The standard headers read _REENTRANT, which -pthread defines: most test
  # binaries have it from the libraries' packages, every one has it here, so
  # that they all read the precompiled headers the same way.
  target_compile_options(${target} PRIVATE -pthread)
endfunction()

# gv_test_headers(): the one target whose precompiled standard and GoogleTest
# headers every test binary takes (REUSE_FROM). A test binary has about four
# batches; a header of its own cost GCC as much as those batches saved by it.
# The test binaries are compiled alike (gv_test_code_options, the same
# sanitizers and position-independent code): only their own definitions
# differ, and a definition that the precompiled headers never read does not
# bar their use. Called once, before the first folder with tests.
function(gv_test_headers)
  if(NOT GELVARA_TESTS OR NOT GELVARA_TEST_PCH OR NOT GELVARA_TEST_PCH_HEADERS)
    return()
  endif()
  add_executable(gv_test_headers ${PROJECT_SOURCE_DIR}/testing/test_headers.cpp)
  target_link_libraries(gv_test_headers PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
  target_precompile_headers(gv_test_headers PRIVATE ${GELVARA_TEST_PCH_HEADERS})
  target_link_options(gv_test_headers PRIVATE -no-pie)
  gv_test_code_options(gv_test_headers)
endfunction()

# gv_optimised_test_sources(<file>...): test helpers that compute over whole
# screenshots (finding drawn text, comparing shots) again and again while a
# test waits for the screen, compiled optimised in the calling folder, as the
# libraries are (in the sanitized build as its computing folders are): not
# optimised they were most of the journeys' own processor time. They read
# the headers themselves, not the test code's precompiled ones, which were
# made unoptimised, and are kept out of the batches.
function(gv_optimised_test_sources)
  if(GELVARA_SANITIZE_OPT_FLAGS)
    set(level ${GELVARA_SANITIZE_OPT_FLAGS})
  else()
    set(level $<$<CONFIG:RelWithDebInfo,Release>:-O2>)
  endif()
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS "${level}"
    SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# gv_test_binary(<target>): a GoogleTest binary made otherwise than by
# gv_tests (the journeys) is compiled and linked as theirs are, with their
# precompiled headers.
function(gv_test_binary target)
  if(GELVARA_TEST_PCH AND GELVARA_TEST_PCH_HEADERS)
    target_precompile_headers(${target} REUSE_FROM gv_test_headers)
  endif()
  # CTest starts a test binary once per case or shard; a position-dependent
  # binary spares each start the relocation of the sanitizers' metadata.
  target_link_options(${target} PRIVATE -no-pie)
  gv_test_code_options(${target})
endfunction()

# gv_tests(<target> [DEPS ...]) builds one GoogleTest binary from tests/*.cpp of
# the calling folder and registers its cases with CTest.
# A test binary whose cases act as a user on a private X server through
# XTest (testing/x11_driver.h).
function(gv_tests_drive_x11 target)
  if(NOT TARGET ${target})
    return()
  endif()
  find_package(X11 REQUIRED)
  if(NOT X11_Xtst_FOUND)
    message(FATAL_ERROR "libXtst is missing: scripts/install-deps installs libxtst-dev")
  endif()
  if(NOT X11_xcb_FOUND)
    message(FATAL_ERROR "libxcb is missing: scripts/install-deps installs libxcb1-dev")
  endif()
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/testing/x11_driver.cpp)
  target_link_libraries(${target} PRIVATE X11::X11 X11::Xtst X11::xcb)
endfunction()

function(gv_tests target)
  if(NOT GELVARA_TESTS)
    return()
  endif()
  cmake_parse_arguments(GV "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${GV_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  if(GELVARA_UNITY)
    gv_unity_batches_later(${target})
  endif()
  gv_test_binary(${target})
  target_compile_definitions(${target} PRIVATE
    GV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    GV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    GV_TEST_OUTPUT_DIR="${PROJECT_BINARY_DIR}/test-output")
  # The cases that drive a real X server are tests of their own, labelled
  # x11: the test command runs them a few at a time after the rest.
  gtest_discover_tests(${target}
    TEST_FILTER "${GELVARA_X11_SUITES_FILTER}"
    PROPERTIES ENVIRONMENT "GELVARA_BACKEND=headless" LABELS x11
    DISCOVERY_TIMEOUT 60)
  if(NOT GELVARA_TEST_SHARDS)
    gtest_discover_tests(${target}
      TEST_FILTER "-${GELVARA_X11_SUITES_FILTER}"
      PROPERTIES ENVIRONMENT "GELVARA_BACKEND=headless"
      DISCOVERY_TIMEOUT 60)
    return()
  endif()
  # The other cases run in shards of about GELVARA_TEST_SHARD_CASES cases,
  # GoogleTest dealing the cases out in turn; the cases are counted from
  # their sources (a parameterised case counts once).
  set(cases 0)
  foreach(src IN LISTS sources)
    file(STRINGS ${src} heads REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    foreach(head IN LISTS heads)
      if(NOT head MATCHES "^[A-Z_]+\\([ \t]*(${GELVARA_X11_SUITES})[ \t]*,")
        math(EXPR cases "${cases} + 1")
      endif()
    endforeach()
  endforeach()
  if(cases EQUAL 0)
    return()
  endif()
  math(EXPR shards "(${cases} + ${GELVARA_TEST_SHARD_CASES} - 1) / ${GELVARA_TEST_SHARD_CASES}")
  math(EXPR last "${shards} - 1")
  foreach(i RANGE ${last})
    math(EXPR n "${i} + 1")
    add_test(NAME ${target}.shard${n}of${shards}
             COMMAND ${target} --gtest_filter=-${GELVARA_X11_SUITES_FILTER})
    set_tests_properties(${target}.shard${n}of${shards} PROPERTIES
      ENVIRONMENT "GELVARA_BACKEND=headless;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
