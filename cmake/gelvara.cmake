# Helpers shared by every subsystem folder.
#
# gv_library(<target> [DEPS ...] [SUBDIRS ...]) builds one library from the *.cpp
# files of the calling folder and of the named sub-folders (the tests/ folder
# excluded) with the repository root on the include path.
function(gv_library target)
  cmake_parse_arguments(GV "" "" "DEPS;SUBDIRS" ${ARGN})
  list(TRANSFORM GV_SUBDIRS PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  list(TRANSFORM GV_SUBDIRS APPEND /*.cpp)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${GV_SUBDIRS})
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
  target_compile_definitions(${target} PRIVATE
    GV_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    GV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    GV_TEST_OUTPUT_DIR="${PROJECT_BINARY_DIR}/test-output")
  gtest_discover_tests(${target}
    PROPERTIES ENVIRONMENT "GELVARA_BACKEND=headless"
    DISCOVERY_TIMEOUT 60)
endfunction()
