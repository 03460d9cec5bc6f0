# Shared by the libFuzzer programs under tests/ (tests/fuzz builds them all), built with
# clang 16 or later: libstdc++ 12's std::expected needs conditionally trivial destructors,
# which clang 14 lacks, and its feature macro has to be raised by hand.
set(qv_root ${CMAKE_CURRENT_LIST_DIR}/..)
set(qv_fuzz_flags -std=c++2b -O1 -g -ffp-contract=off -fsanitize=fuzzer-no-link,address,undefined
                  -fno-sanitize-recover=all -Wno-builtin-macro-redefined -U__cpp_concepts
                  -D__cpp_concepts=202002L)

file(GLOB_RECURSE qv_core_sources CONFIGURE_DEPENDS ${qv_root}/src/core/*.cpp)
macro(qv_find_core_libraries)
  find_package(fmt REQUIRED)
  find_package(PNG REQUIRED)
  find_package(ZLIB REQUIRED)
  find_package(Threads REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
endmacro()
set(qv_core_libraries fmt::fmt PNG::PNG ZLIB::ZLIB Threads::Threads PkgConfig::ISAL)

# A fuzzer program of SOURCES linked with LIBS, seeing the project's src/ folder.
function(qv_fuzzer name)
  cmake_parse_arguments(arg "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${qv_root}/src)
  target_compile_options(${name} PRIVATE ${qv_fuzz_flags})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
endfunction()
