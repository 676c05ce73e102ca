# Builds a module from malformed.rc in a project of its own and checks that
# the build fails and names the script's file and line.
#   cmake -DORV_RC=<orv_rc> -DREPO=<repository root> -DWORK_DIR=<dir> -P check_malformed.cmake
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}/src")
file(WRITE "${WORK_DIR}/src/module.c" "int module_placeholder(void) { return 0; }\n")
file(WRITE "${WORK_DIR}/src/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(malformed C)
add_executable(orv_rc IMPORTED)
set_target_properties(orv_rc PROPERTIES IMPORTED_LOCATION \"${ORV_RC}\")
include(\"${REPO}/cmake/OrvResources.cmake\")
add_library(bad SHARED module.c)
orv_resources(bad RC \"${REPO}/platform/modules/testdata/malformed.rc\")
")
execute_process(COMMAND "${CMAKE_COMMAND}" -G Ninja -S "${WORK_DIR}/src" -B "${WORK_DIR}/build"
                RESULT_VARIABLE configured OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the test project failed:\n${out}${err}")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" --build "${WORK_DIR}/build"
                RESULT_VARIABLE built OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(built EQUAL 0)
  message(FATAL_ERROR "the malformed script built:\n${out}${err}")
endif()
if(NOT "${out}${err}" MATCHES "malformed\\.rc:9: error: undefined symbol 'IDS_NOT_DEFINED'")
  message(FATAL_ERROR "the build failed without naming malformed.rc:9:\n${out}${err}")
endif()
file(GLOB_RECURSE blobs "${WORK_DIR}/build/*.res")
if(blobs)
  message(FATAL_ERROR "a failed compile left ${blobs}")
endif()
message(STATUS "malformed.rc failed the build at malformed.rc:9 as it should")
