# Resource scripts compiled into modules.
#
#   orv_resources(<target> RC <file.rc> [INCLUDE_DIRS dir...] [DEFINES NAME[=value]...])
#
# Runs the C preprocessor over <file.rc> (as `cc -E -x c` with RC_INVOKED
# defined, the folder of the script, INCLUDE_DIRS, the target's include
# directories, the repository root and platform/include/rc, which
# stands in for <windows.h>, <winres.h>, <commctrl.h>, <winver.h> and
# <afxres.h>), then the resource compiler orv_rc over its output. The
# resulting blob is linked into <target> in the ELF section ".orvrsrc", where
# the resource calls find it, and where GetFileVersionInfoW reads it from the
# file without loading the module. ICON, BITMAP and RCDATA files are looked up
# beside the script that names them, then in INCLUDE_DIRS. A script error
# fails the build with "file.rc:line: error: ..."; the build follows changes
# of the script, its headers and its icon and bitmap files.
#
# One script per target. Example (a resource module):
#
#   orv_deliverable(plotres FILE PLOTRES.DLL SOURCES plotres.cpp LIBS platform_base)
#   orv_resources(plotres RC plotres.rc)
#
# plotres.rc, which would also build with a Windows resource compiler:
#
#   #include <winres.h>
#   #include "resource.h"
#   STRINGTABLE
#   BEGIN
#       IDS_LOCALE "English"
#   END

function(orv_resources target)
  # The repository root, also when a project outside it includes this file.
  get_filename_component(repo "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/.." ABSOLUTE)
  cmake_parse_arguments(A "" "RC" "INCLUDE_DIRS;DEFINES" ${ARGN})
  if(NOT A_RC)
    message(FATAL_ERROR "orv_resources(${target}): RC <file.rc> is required")
  endif()
  get_target_property(previous ${target} ORV_RESOURCE_SCRIPT)
  if(previous)
    message(FATAL_ERROR "orv_resources(${target}): the target already has ${previous}")
  endif()
  get_filename_component(rc "${A_RC}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES ORV_RESOURCE_SCRIPT "${rc}")
  get_filename_component(rc_dir "${rc}" DIRECTORY)
  get_filename_component(stem "${rc}" NAME_WE)

  set(out_dir "${CMAKE_CURRENT_BINARY_DIR}/${target}_resources")
  file(MAKE_DIRECTORY "${out_dir}")
  set(preprocessed "${out_dir}/${stem}.rc.i")
  set(blob "${out_dir}/${stem}.res")
  set(csource "${out_dir}/${stem}_res.c")
  set(depfile "${out_dir}/${stem}.res.d")

  set(include_flags "-I${rc_dir}")
  set(rc_search_flags)
  foreach(dir IN LISTS A_INCLUDE_DIRS)
    get_filename_component(dir "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND include_flags "-I${dir}")
    list(APPEND rc_search_flags "-I${dir}")
  endforeach()
  set(define_flags)
  foreach(def IN LISTS A_DEFINES)
    list(APPEND define_flags "-D${def}")
  endforeach()
  set(target_includes "$<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>")

  add_custom_command(
    OUTPUT "${csource}" "${blob}"
    COMMAND "${CMAKE_C_COMPILER}" -E -x c -std=c11 -DRC_INVOKED ${define_flags} ${include_flags}
            "$<$<BOOL:${target_includes}>:-I$<JOIN:${target_includes},;-I>>"
            "-I${repo}" "-I${repo}/platform/include/rc"
            -MD -MF "${preprocessed}.d" -MT "${csource}" "${rc}" -o "${preprocessed}"
    COMMAND orv_rc ${rc_search_flags} --name "${rc}" --c-source "${csource}"
            --cpp-depfile "${preprocessed}.d"
            --depfile "${depfile}" --dep-target "${csource}" -o "${blob}" "${preprocessed}"
    DEPENDS "${rc}" orv_rc
    DEPFILE "${depfile}"
    COMMENT "Compiling resources ${A_RC} for ${target}"
    COMMAND_EXPAND_LISTS
    VERBATIM)
  target_sources(${target} PRIVATE "${csource}")
endfunction()
