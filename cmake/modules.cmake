# Every module is a static library made of all the sources in its folder, so adding a
# file never means editing a build file; a folder that holds two modules passes each its
# SOURCES. A module without sources yet is an interface library, so the dependency chain
# stays in place from the first commit.
function(qv_module name)
  cmake_parse_arguments(arg "" "" "DEPS;SOURCES" ${ARGN})
  if(DEFINED arg_SOURCES)
    set(sources ${arg_SOURCES})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${arg_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src ${PROJECT_BINARY_DIR}/generated)
    target_link_libraries(${name} INTERFACE ${arg_DEPS})
  endif()
  add_library(qv::${name} ALIAS ${name})
endfunction()

option(QV_TEST_BATCHES "Compile the test programs' files in batches" ON)
# Sixteen: a batch costs under 1 GB per compiler and the test programs build in half the
# CPU time of one file at a time (eight: 0.48 of it, sixteen: 0.40).
set(QV_TEST_BATCH_SIZE 16 CACHE STRING "Test files compiled together in one batch")

# One GoogleTest program per folder of tests; LABEL marks the environment it needs.
function(qv_test_program name)
  cmake_parse_arguments(arg "" "LABEL;DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${arg_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  add_dependencies(qv_tests ${name})
  # A failing test needs file and line, not its locals: line tables build a quarter faster.
  target_compile_options(${name} PRIVATE -g1)
  # Every test file parses the same test framework headers; compiling them in batches
  # parses those once a batch.
  if(QV_TEST_BATCHES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QV_TEST_BATCH_SIZE})
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${arg_DEPS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QV_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data"
                                             QV_BINARY="$<TARGET_FILE:quorvelle>")
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  set_tests_properties(${name} PROPERTIES LABELS "${arg_LABEL}" TIMEOUT 900)
endfunction()
