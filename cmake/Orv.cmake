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
if(ORV_SANITIZE)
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

# orv_deliverable(target FILE PLOTKM.DLL SOURCES ... LIBS ...)
# A deliverable: a shared object carrying its Windows file name, with only
# its exports visible.
function(orv_deliverable target)
  cmake_parse_arguments(A "" "FILE" "SOURCES;LIBS" ${ARGN})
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
endfunction()

# orv_test(target SOURCES ... LIBS ...)
# One GoogleTest binary, registered as one ctest.
function(orv_test target)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${A_SOURCES})
  target_link_libraries(${target} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest GTest::gtest_main)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES
    ENVIRONMENT "ORV_BUILD_BIN=${CMAKE_BINARY_DIR}/bin;ORV_SOURCE_DIR=${CMAKE_SOURCE_DIR};LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/scripts/lsan.supp")
endfunction()
