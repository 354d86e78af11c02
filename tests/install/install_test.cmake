# cmake -P script: installs BUILD_DIR into WORK_DIR/prefix as an integrator
# would, then checks what was installed:
# - the headers: all under include/vuvuzazedod/, none of the library's
#   internal or test headers among them, every one including the others as
#   <vuvuzazedod/...>;
# - a host built with find_package(VuvuzaZedod) (which also compiles each
#   installed header on its own) and one built with pkg-config both build and
#   run;
# - the sample host's bash completion is installed;
# - the installed sample host's demo runs from a copy of the prefix with the
#   source tree out of reach (hidden by an empty mount when the system lets
#   an unprivileged user do that), so it reads only what was installed.
cmake_minimum_required(VERSION 3.16)
file(REMOVE_RECURSE ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()

# The headers.
file(GLOB_RECURSE installed RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT installed)
  message(FATAL_ERROR "no headers were installed")
endif()
set(internal store/store_io.h platform/client/reply_parsing.h component/monitor.h
             component/unsent_changes.h host/heap_copy.h)
foreach(file IN LISTS installed)
  if(NOT file MATCHES "^vuvuzazedod/")
    message(FATAL_ERROR "include/${file} is installed outside include/vuvuzazedod/")
  endif()
  string(REGEX REPLACE "^vuvuzazedod/" "" inside "${file}")
  if(inside IN_LIST internal)
    message(FATAL_ERROR "the internal header ${inside} is installed")
  endif()
  file(READ ${prefix}/include/${file} text)
  if(text MATCHES "#include \"")
    message(FATAL_ERROR "include/${file} includes a header by a path only the source tree has")
  endif()
  if(text MATCHES "namespace testing")
    message(FATAL_ERROR "include/${file} carries a testing seam")
  endif()
endforeach()
foreach(expected component/rs_component.h store/cache.h platform/framework/cstring.h)
  if(NOT "vuvuzazedod/${expected}" IN_LIST installed)
    message(FATAL_ERROR "the public header ${expected} is not installed")
  endif()
endforeach()

# The sample host's bash completion, as the installed program makes it.
set(completion ${prefix}/share/bash-completion/completions/vuvuzazedod-host)
if(NOT EXISTS ${completion})
  message(FATAL_ERROR "the bash completion is not installed")
endif()
execute_process(COMMAND ${prefix}/bin/vuvuzazedod-host completion bash
                OUTPUT_VARIABLE made RESULT_VARIABLE rc)
file(READ ${completion} installed_completion)
if(NOT rc EQUAL 0 OR NOT made STREQUAL installed_completion)
  message(FATAL_ERROR "the installed bash completion is not the program's")
endif()

set(flags "")
if(SANITIZE)
  string(REPLACE ";" "," san "${SANITIZE}")
  set(flags "-fsanitize=${san}")
endif()

# A host with find_package.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/build
                        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
                        -DHEADER_ROOT=${prefix}/include
                        "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the find_package consumer failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build -j 4 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the find_package consumer failed: ${rc}")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/store-cmake)
execute_process(COMMAND ${WORK_DIR}/build/consumer ${WORK_DIR}/store-cmake RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the find_package consumer failed: ${rc}")
endif()

# A host with pkg-config, the compiler called by hand.
file(GLOB pc_files ${prefix}/*/pkgconfig/vuvuzazedod.pc ${prefix}/*/*/pkgconfig/vuvuzazedod.pc)
if(NOT pc_files)
  message(FATAL_ERROR "no vuvuzazedod.pc was installed")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
execute_process(COMMAND ${PKG_CONFIG} --cflags --libs vuvuzazedod
                OUTPUT_VARIABLE pc_flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know vuvuzazedod: ${rc}")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
separate_arguments(san_flags UNIX_COMMAND "${flags}")
execute_process(COMMAND ${CXX_COMPILER} -std=c++17 ${san_flags} ${CONSUMER_DIR}/main.cc
                        -o ${WORK_DIR}/consumer-pc ${pc_flags}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the pkg-config consumer failed: ${rc} (flags: ${pc_flags})")
endif()
file(MAKE_DIRECTORY ${WORK_DIR}/store-pc)
execute_process(COMMAND ${WORK_DIR}/consumer-pc ${WORK_DIR}/store-pc RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the pkg-config consumer failed: ${rc}")
endif()

# The installed demo, from a copy of the prefix outside the source tree.
string(RANDOM LENGTH 10 suffix)
set(moved /tmp/vuvuzazedod-install-${suffix})
file(MAKE_DIRECTORY ${moved})
file(COPY ${prefix} DESTINATION ${moved})
set(host ${moved}/prefix/bin/vuvuzazedod-host)
set(run_dir ${moved}/demo-run)
execute_process(COMMAND unshare -rm sh -c "mount -t tmpfs none '${SOURCE_DIR}'"
                RESULT_VARIABLE can_hide OUTPUT_QUIET ERROR_QUIET)
if(can_hide EQUAL 0)
  set(demo unshare -rm sh -c
      "mount -t tmpfs none '${SOURCE_DIR}' && cd / && exec '${host}' demo --dir '${run_dir}'")
else()
  message(STATUS "the source tree cannot be hidden here; the demo runs beside it")
  set(demo ${host} demo --dir ${run_dir})
endif()
execute_process(COMMAND ${demo} WORKING_DIRECTORY ${moved} INPUT_FILE /dev/null
                OUTPUT_VARIABLE out ERROR_VARIABLE out RESULT_VARIABLE rc TIMEOUT 240)
file(REMOVE_RECURSE ${moved})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed demo failed (${rc}):\n${out}")
endif()
string(FIND "${out}" "${moved}/prefix/share/vuvuzazedod/examples" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed demo did not copy the installed example project:\n${out}")
endif()
