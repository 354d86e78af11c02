# What `cmake --install` puts in place for a host: the static libraries, the
# public headers under include/vuvuzazedod/ (included as <vuvuzazedod/...>),
# a CMake package (find_package(VuvuzaZedod)), a pkg-config file
# (vuvuzazedod.pc), the two programs, the sample host's bash completion and
# the example project its demo copies.

# The public headers: the component's exported interface and the platform
# stand-ins that interface names (CString, the bus, the host UI seam, the
# service client, ...). Everything else under src/ is internal to the library
# and is not installed. A public header may include only public headers; the
# staging step below fails the build when one does not.
set(VZ_PUBLIC_HEADERS
  component/receiver/command_receiver.h
  component/review_context.h
  component/rs_component.h
  host/arguments.h
  host/command_ids.h
  host/editor_arguments.h
  host/event_ids.h
  host/events.h
  host/keys.h
  model/annotation.h
  model/annotation_converter.h
  model/bookmark.h
  model/comment.h
  model/editor_annotation.h
  model/review_item.h
  model/review_items_list.h
  model/review_status.h
  model/review_type.h
  store/annotation_extraction.h
  store/cache.h
  store/store_keys.h
  platform/bus/bus.h
  platform/bus/bus_id.h
  platform/bus/command_manager.h
  platform/bus/event_manager.h
  platform/bus/id_registry.h
  platform/client/api_keys.h
  platform/client/client.h
  platform/client/credentials.h
  platform/framework/critical_section.h
  platform/framework/cstring.h
  platform/framework/guid.h
  platform/framework/host_ui.h
  platform/framework/json_parse.h
  platform/framework/status.h
  platform/framework/text_convert.h
  platform/framework/thread.h
  platform/framework/window.h
  platform/utility/editor_annotation.h
  platform/utility/progress_dialog.h
  platform/utility/review_records.h
  platform/utility/send_for_review.h
  platform/utility/settings.h
  platform/utility/shared_ptr_vector.h)

# Staged copies of the public headers whose includes of each other read
# <vuvuzazedod/...>, so that a consumer needs only <prefix>/include on its
# include path and none of our folder names leak into its own.
set(_vz_stage ${PROJECT_BINARY_DIR}/public-include)
set(_vz_header_list ${PROJECT_BINARY_DIR}/public_headers.cmake)
file(WRITE ${_vz_header_list}.in "set(HEADERS \"${VZ_PUBLIC_HEADERS}\")\n")
configure_file(${_vz_header_list}.in ${_vz_header_list} COPYONLY)
set(_vz_staged "")
set(_vz_sources "")
foreach(_h IN LISTS VZ_PUBLIC_HEADERS)
  list(APPEND _vz_staged ${_vz_stage}/vuvuzazedod/${_h})
  list(APPEND _vz_sources ${PROJECT_SOURCE_DIR}/src/${_h})
endforeach()
add_custom_command(OUTPUT ${_vz_staged}
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/src -DSTAGE_DIR=${_vz_stage}
          -DHEADER_LIST=${_vz_header_list} -P ${PROJECT_SOURCE_DIR}/cmake/stage_headers.cmake
  DEPENDS ${_vz_sources} ${_vz_header_list} ${PROJECT_SOURCE_DIR}/cmake/stage_headers.cmake
  COMMENT "Staging the public headers")
add_custom_target(vz_public_headers ALL DEPENDS ${_vz_staged})
foreach(_h IN LISTS VZ_PUBLIC_HEADERS)
  get_filename_component(_dir ${_h} DIRECTORY)
  install(FILES ${_vz_stage}/vuvuzazedod/${_h}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/vuvuzazedod/${_dir})
endforeach()

# The CMake package.
include(CMakePackageConfigHelpers)
install(EXPORT VuvuzaZedodTargets NAMESPACE VuvuzaZedod::
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VuvuzaZedod)
configure_package_config_file(cmake/VuvuzaZedodConfig.cmake.in
  ${PROJECT_BINARY_DIR}/VuvuzaZedodConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VuvuzaZedod)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VuvuzaZedodConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VuvuzaZedodConfig.cmake
              ${PROJECT_BINARY_DIR}/VuvuzaZedodConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/VuvuzaZedod)

# The pkg-config file, relocatable: its prefix is found from where it lies.
file(RELATIVE_PATH _vz_up /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" _vz_up "${_vz_up}")
set(VZ_PC_PREFIX "\${pcfiledir}/${_vz_up}")
foreach(_kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_kind}}")
    set(VZ_PC_${_kind} "${CMAKE_INSTALL_${_kind}}")
  else()
    set(VZ_PC_${_kind} "\${prefix}/${CMAKE_INSTALL_${_kind}}")
  endif()
endforeach()
configure_file(cmake/vuvuzazedod.pc.in ${PROJECT_BINARY_DIR}/vuvuzazedod.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/vuvuzazedod.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The sample host's example project, which its demo copies.
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/vuvuzazedod/examples)
