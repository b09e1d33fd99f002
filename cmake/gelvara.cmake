# Helpers shared by every subsystem folder.

# Test files include GoogleTest and much of the standard library; parsing those
# once per batch of files instead of once per file is most of the cost of
# building a test binary. The test files of a binary are therefore compiled in
# batches of files whose file-scope names differ (see gv_unity_batches).
option(GELVARA_UNITY_TESTS "Compile the test files of each binary in batches" ON)
set(GELVARA_UNITY_BATCH 8 CACHE STRING "Most test files compiled together in one batch")
# Test files that only compile on their own: settings.h names a member
# LINE_MAX, which <limits.h> defines as a macro once any other file of a batch
# has included it.
set(GELVARA_UNITY_ALONE settings_test.cpp)

# gv_unity_batches(<target> <sources>...) puts the given sources of target
# into batches of at most GELVARA_UNITY_BATCH files such that no two files of
# a batch declare the same name at file scope (top-level lines: the name a
# declaration, type or alias introduces). A file that includes X11 headers,
# whose macros and type names would reach its neighbours, or that defines
# macros, stays on its own, and so does every source the function is not
# given. The batches follow the files' contents, so an edit of a test file
# configures again.
function(gv_unity_batches target)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGN})
  set(nbatches 0)
  foreach(src ${ARGN})
    get_filename_component(file_name ${src} NAME)
    if(file_name IN_LIST GELVARA_UNITY_ALONE)
      continue()
    endif()
    file(STRINGS ${src} lines REGEX "^[A-Za-z_#]")
    set(names "")
    set(alone FALSE)
    foreach(line IN LISTS lines)
      if(line MATCHES "^#[ \t]*(define|include[ \t]*<X11/)")
        set(alone TRUE)
        break()
      endif()
      if(line MATCHES "^(#|TEST|TYPED_TEST|INSTANTIATE_|REGISTER_|namespace|using[ \t]+namespace|extern[ \t]+\"C\"[ \t]*\\{|template|public|private|protected)")
        continue()
      endif()
      if(line MATCHES "^(struct|class|union|enum([ \t]+class)?)[ \t]+([A-Za-z_][A-Za-z0-9_]*)")
        list(APPEND names ${CMAKE_MATCH_3})
      elseif(line MATCHES "^using[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]*=")
        list(APPEND names ${CMAKE_MATCH_1})
      elseif(line MATCHES "^using[ \t].*[: \t]([A-Za-z_][A-Za-z0-9_]*)[ \t]*;")
        list(APPEND names ${CMAKE_MATCH_1})
      else()
        # A variable or function: the last name before its initialiser,
        # parameters, size or end.
        string(REGEX REPLACE "[(=;{[].*$" "" head "${line}")
        if(head MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*$")
          list(APPEND names ${CMAKE_MATCH_1})
        endif()
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    # First fit into a batch that has room and none of these names.
    set(chosen "")
    foreach(b RANGE ${nbatches})
      if(b EQUAL nbatches)
        break()
      endif()
      list(LENGTH batch_${b}_files count)
      if(count GREATER_EQUAL GELVARA_UNITY_BATCH)
        continue()
      endif()
      set(clash FALSE)
      foreach(name IN LISTS names)
        if(name IN_LIST batch_${b}_names)
          set(clash TRUE)
          break()
        endif()
      endforeach()
      if(NOT clash)
        set(chosen ${b})
        break()
      endif()
    endforeach()
    if(chosen STREQUAL "")
      set(chosen ${nbatches})
      math(EXPR nbatches "${nbatches} + 1")
    endif()
    list(APPEND batch_${chosen}_files ${src})
    list(APPEND batch_${chosen}_names ${names})
  endforeach()
  foreach(b RANGE ${nbatches})
    if(b EQUAL nbatches)
      break()
    endif()
    set_source_files_properties(${batch_${b}_files} PROPERTIES UNITY_GROUP "${target}_${b}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

# gv_library(<target> [DEPS ...]) builds one library from the *.cpp files of the
# calling folder (the tests/ folder excluded) with the repository root on the
# include path.
function(gv_library target)
  cmake_parse_arguments(GV "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${GV_DEPS})
  else()
    # A folder whose first sources have not landed yet still gives its target.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${GV_DEPS})
  endif()
endfunction()

# gv_tests(<target> [DEPS ...]) builds one GoogleTest binary from tests/*.cpp of
# the calling folder and registers its cases with CTest.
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
  if(GELVARA_UNITY_TESTS)
    gv_unity_batches(${target} ${sources})
  endif()
  # CTest starts a test binary once per test case; a position-dependent
  # binary spares each start the relocation of the sanitizers' metadata.
  target_link_options(${target} PRIVATE -no-pie)
  target_compile_definitions(${target} PRIVATE
    GV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    GV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "GELVARA_BACKEND=headless"
    DISCOVERY_TIMEOUT 60)
endfunction()
