# Compares a built module's dynamic symbols with its .symbols file.
#
#   cmake -DNM=nm -DMODULE=bin/PLOTKM.DLL -DSYMBOLS=plotkm/PLOTKM.symbols
#         [-DRUNTIME=libc.so.6|libstdc++.so.6|...] -P CheckSymbols.cmake
#
# A .symbols file lists one symbol a line, demangled as `nm -D --demangle`
# prints it:
#
#   export DrvEnableDriver
#   import EngAllocMem
#
# Blank lines and lines starting with '#' are comments. Every defined
# dynamic symbol must be listed as an export and every listed export must be
# defined; every undefined one must be listed as an import. A listed import
# the module no longer uses is only reported: an optimised build may drop a
# call that a debug build keeps.
#
# What the C and C++ runtimes and the sanitizers bring is not listed:
# versioned symbols (name@GLIBC_..., @GLIBCXX_..., @CXXABI_..., @GCC_...),
# weak references (__gmon_start__, _ITM_*, __cxa_finalize), __asan_, __ubsan_
# and __lsan_ symbols, the standard library's own template statics, and any
# import one of the RUNTIME libraries defines (the sanitizer runtime takes
# memcpy or operator new without a version).

cmake_minimum_required(VERSION 3.25)

foreach(var NM MODULE SYMBOLS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "CheckSymbols.cmake: -D${var}=... is required")
  endif()
endforeach()

get_filename_component(module_name "${MODULE}" NAME)

execute_process(COMMAND "${NM}" -D --demangle "${MODULE}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} -D ${MODULE} failed: ${errors}")
endif()

# CMake lists split on ';', which a demangled name may hold; no symbol holds
# a control character, so it stands in for ';' while the names are in lists.
string(ASCII 1 semicolon_standin)

set(exports "")
set(imports "")
string(REPLACE ";" "${semicolon_standin}" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # "0000000000006610 T DrvEnableDriver" or "                 U EngAllocMem"
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) (.+)$")
    continue()
  endif()
  set(type "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "@" OR type STREQUAL "w" OR type STREQUAL "v"
     OR name MATCHES "^_*(asan|ubsan|lsan)_" OR name MATCHES "^([^(]* )?std::")
    continue()
  endif()
  if(type STREQUAL "U")
    list(APPEND imports "${name}")
  else()
    list(APPEND exports "${name}")
  endif()
endforeach()

set(listed_exports "")
set(listed_imports "")
file(STRINGS "${SYMBOLS}" symbol_lines)
set(line_number 0)
foreach(line IN LISTS symbol_lines)
  math(EXPR line_number "${line_number} + 1")
  string(STRIP "${line}" line)
  if(line STREQUAL "" OR line MATCHES "^#")
    continue()
  endif()
  string(REPLACE ";" "${semicolon_standin}" line "${line}")
  if(line MATCHES "^export +(.+)$")
    list(APPEND listed_exports "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^import +(.+)$")
    list(APPEND listed_imports "${CMAKE_MATCH_1}")
  else()
    message(FATAL_ERROR "${SYMBOLS}:${line_number}: expected 'export NAME' or 'import NAME', got: ${line}")
  endif()
endforeach()

set(problems "")
macro(report text)
  string(REPLACE "${semicolon_standin}" ";" text_ "${text}")
  string(APPEND problems "  ${text_}\n")
endmacro()

foreach(name IN LISTS exports)
  if(NOT name IN_LIST listed_exports)
    report("${module_name} exports ${name}, which its .symbols does not list")
  endif()
endforeach()
foreach(name IN LISTS listed_exports)
  if(NOT name IN_LIST exports)
    report("${module_name} no longer exports ${name}, which its .symbols lists")
  endif()
endforeach()
set(unlisted "")
foreach(name IN LISTS imports)
  if(NOT name IN_LIST listed_imports)
    list(APPEND unlisted "${name}")
  endif()
endforeach()
# The runtime libraries are read only when something is unlisted.
if(unlisted AND RUNTIME)
  set(runtime_symbols "")
  string(REPLACE "|" ";" runtime_libs "${RUNTIME}")
  foreach(lib IN LISTS runtime_libs)
    execute_process(COMMAND "${NM}" -D --defined-only --demangle "${lib}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE lib_listing ERROR_QUIET)
    if(NOT rc EQUAL 0)
      continue()
    endif()
    string(REPLACE ";" "${semicolon_standin}" lib_listing "${lib_listing}")
    # "addr T name@@VERSION" -> "name"
    string(REGEX REPLACE "[0-9a-fA-F]+ [A-Za-z] ([^\n@]+)[^\n]*" "\\1" lib_listing "${lib_listing}")
    string(REPLACE "\n" ";" lib_names "${lib_listing}")
    list(APPEND runtime_symbols ${lib_names})
  endforeach()
  set(still_unlisted "")
  foreach(name IN LISTS unlisted)
    if(NOT name IN_LIST runtime_symbols)
      list(APPEND still_unlisted "${name}")
    endif()
  endforeach()
  set(unlisted "${still_unlisted}")
endif()
foreach(name IN LISTS unlisted)
  report("${module_name} imports ${name}, which its .symbols does not list")
endforeach()
foreach(name IN LISTS listed_imports)
  if(NOT name IN_LIST imports)
    string(REPLACE "${semicolon_standin}" ";" shown "${name}")
    message(STATUS "${module_name} no longer imports ${shown}, which ${SYMBOLS} lists")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "${MODULE} does not match ${SYMBOLS}:\n${problems}"
    "Change the code back, or list the symbol in ${SYMBOLS} if the module is meant to have it.")
endif()
list(LENGTH exports export_count)
list(LENGTH imports import_count)
message(STATUS "${module_name}: ${export_count} exports and ${import_count} imports as listed in ${SYMBOLS}")
