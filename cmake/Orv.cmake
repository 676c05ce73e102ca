# Build rules shared by every folder.

set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
# Deliverables are copied into the virtual Windows root and loaded from there;
# the platform libraries they need are found next to the programs.
set(CMAKE_BUILD_RPATH "${CMAKE_BINARY_DIR}/bin")
set(CMAKE_BUILD_WITH_INSTALL_RPATH OFF)

add_compile_options(-Wall -Wextra -Wpedantic)
if(ORV_WERROR)
  add_compile_options(-Werror)
endif()
# libFuzzer targets instead of their replay tests (clang only):
#   cmake -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DORV_FUZZ=ON
# Every object gets the fuzzer's coverage, so the libraries a target links
# guide it too.
option(ORV_FUZZ "Build the libFuzzer targets (clang only)" OFF)
if(ORV_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "ORV_FUZZ needs clang; building the replay tests instead")
  set(ORV_FUZZ OFF)
endif()
if(ORV_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
if(ORV_SANITIZE OR ORV_FUZZ)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
else()
  # Catch unresolved symbols when a shared object is linked, not when it is loaded.
  add_link_options(LINKER:--no-undefined)
endif()

# orv_platform_library(name SOURCES ... LIBS ...)
# A shared library of the stand-in layer. One copy per process: the host
# program and every deliverable it loads share its state (last error, handles).
function(orv_platform_library name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_link_libraries(${name} PUBLIC ${A_LIBS})
endfunction()

# orv_deliverable(target FILE PLOTKM.DLL [SYMBOLS PLOTKM.symbols] SOURCES ... LIBS ...)
# A deliverable: a shared object carrying its Windows file name, with only
# its exports visible. SYMBOLS lists its exports and imports (orv_check_symbols);
# the suite's deliverables have one, test modules need none.
function(orv_deliverable target)
  cmake_parse_arguments(A "" "FILE;SYMBOLS" "SOURCES;LIBS" ${ARGN})
  add_library(${target} SHARED ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  # LoadLibrary searches the calling module's directory and finds the caller
  # by its return address; a sibling call would hide the deliverable.
  target_compile_options(${target} PRIVATE -fno-optimize-sibling-calls)
  string(REGEX REPLACE "\\.[^.]*$" "" stem "${A_FILE}")
  string(REGEX MATCH "\\.[^.]*$" ext "${A_FILE}")
  set_target_properties(${target} PROPERTIES
    PREFIX "" OUTPUT_NAME "${stem}" SUFFIX "${ext}"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(A_SYMBOLS)
    orv_check_symbols(${target} SYMBOLS ${A_SYMBOLS})
  endif()
endfunction()

# orv_program_deliverable(target FILE HDICOPY.EXE SYMBOLS HDICOPY.symbols SOURCES ... LIBS ...)
# A deliverable that is a program: an executable carrying its Windows file
# name, started by path from the virtual root (CreateProcessW). It exports
# nothing; SYMBOLS lists what it imports (orv_check_symbols).
function(orv_program_deliverable target)
  cmake_parse_arguments(A "" "FILE;SYMBOLS" "SOURCES;LIBS" ${ARGN})
  if(NOT A_FILE OR NOT A_SYMBOLS)
    message(FATAL_ERROR "orv_program_deliverable(${target}): FILE and SYMBOLS are required")
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS})
  string(REGEX REPLACE "\\.[^.]*$" "" stem "${A_FILE}")
  string(REGEX MATCH "\\.[^.]*$" ext "${A_FILE}")
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME "${stem}" SUFFIX "${ext}"
    CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  orv_check_symbols(${target} SYMBOLS ${A_SYMBOLS})
endfunction()

# orv_check_symbols(target SYMBOLS file.symbols)
# A ctest, <target>_symbols, that compares the built module's dynamic symbols
# (nm -D) with the exports and imports listed in the .symbols file (format:
# cmake/CheckSymbols.cmake), so that a new import or a changed export is a
# visible change of that file and not a silent one of the module.
function(orv_check_symbols target)
  cmake_parse_arguments(A "" "SYMBOLS" "" ${ARGN})
  if(NOT A_SYMBOLS)
    message(FATAL_ERROR "orv_check_symbols(${target}): SYMBOLS <file.symbols> is required")
  endif()
  if(NOT CMAKE_NM)
    message(FATAL_ERROR "orv_check_symbols(${target}): no nm was found (binutils)")
  endif()
  get_filename_component(symbols "${A_SYMBOLS}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  # The C and C++ runtimes (and the sanitizers'), whose symbols no .symbols lists.
  if(NOT DEFINED ORV_RUNTIME_LIBRARIES)
    set(names libc.so.6 libm.so.6 libstdc++.so.6 libgcc_s.so.1)
    if(ORV_SANITIZE)
      list(APPEND names libasan.so libubsan.so)
    endif()
    set(found "")
    foreach(name IN LISTS names)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
        list(APPEND found "${path}")
      endif()
    endforeach()
    string(REPLACE ";" "|" found "${found}")
    set(ORV_RUNTIME_LIBRARIES "${found}" CACHE INTERNAL "runtime libraries the symbol checks ignore")
  endif()
  add_test(NAME ${target}_symbols
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DMODULE=$<TARGET_FILE:${target}> -DSYMBOLS=${symbols}
            "-DRUNTIME=${ORV_RUNTIME_LIBRARIES}" -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/CheckSymbols.cmake)
endfunction()

# orv_test(target SOURCES ... LIBS ...)
# One GoogleTest binary, registered as one ctest.
function(orv_test target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} orv_testing GTest::gmock GTest::gtest GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target})
  orv_test_environment(${target})
endfunction()

# orv_benchmark(target SOURCES ... LIBS ... [DEPENDS ...])
# A Google Benchmark binary (bin/target, run by `make bench`). Left out when
# the library is not installed; DEPENDS names modules it loads at run time.
function(orv_benchmark target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    return()
  endif()
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} benchmark::benchmark)
  if(A_DEPENDS)
    add_dependencies(${target} ${A_DEPENDS})
  endif()
endfunction()

# What every test process sees: where the build's files are (read through
# testing/paths.h) and the leak suppressions.
function(orv_test_environment test)
  set_tests_properties(${test} PROPERTIES
    ENVIRONMENT "ORV_BUILD_BIN=${CMAKE_BINARY_DIR}/bin;ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp")
endfunction()

# orv_fuzz_target(name SOURCES ... LIBS ... [CORPUS dir ...] [REPLAY_SOURCES ...])
# A fuzz target over LLVMFuzzerTestOneInput. With ORV_FUZZ: the libFuzzer
# binary `name`, and a test that runs it once over the corpus. Otherwise:
# `name_replay`, the same sources with testing/fuzz_replay_main.cpp (and
# REPLAY_SOURCES, which may add generated inputs), run as the test
# `name_replay` over the checked-in inputs. CORPUS folders are relative to
# the calling folder.
function(orv_fuzz_target name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;CORPUS;REPLAY_SOURCES" ${ARGN})
  set(corpus)
  foreach(dir IN LISTS A_CORPUS)
    list(APPEND corpus ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  endforeach()
  if(ORV_FUZZ)
    add_executable(${name} ${A_SOURCES})
    target_link_libraries(${name} PRIVATE ${A_LIBS})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    if(corpus)
      add_test(NAME ${name}_replay COMMAND ${name} -runs=0 ${corpus})
      orv_test_environment(${name}_replay)
    endif()
  else()
    add_executable(${name}_replay ${A_SOURCES} ${A_REPLAY_SOURCES} ${CMAKE_SOURCE_DIR}/testing/fuzz_replay_main.cpp)
    target_link_libraries(${name}_replay PRIVATE ${A_LIBS})
    if(corpus OR A_REPLAY_SOURCES)
      add_test(NAME ${name}_replay COMMAND ${name}_replay ${corpus})
      orv_test_environment(${name}_replay)
    endif()
  endif()
endfunction()

# Installed, the programs, the stand-in layer's libraries and the
# deliverables share one folder (cmake/Install.cmake): they find each other there.
set(CMAKE_INSTALL_RPATH "\$ORIGIN")
