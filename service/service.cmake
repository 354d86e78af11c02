# The local review service: the vz_service library (the server, its state and
# the test hooks, started in-process by tests) and the vuvuzazedod-service
# executable around it. Included by service/CMakeLists.txt, which has globbed
# the folder's sources into _vz_service_sources.
find_package(Boost 1.74 REQUIRED)

list(FILTER _vz_service_sources EXCLUDE REGEX "/main\\.cc$")
# The reviewer page's files, compiled in.
file(GLOB _vz_web_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/web/*)
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/web_assets_data.cc
  COMMAND ${CMAKE_COMMAND} -DWEB_DIR=${CMAKE_CURRENT_SOURCE_DIR}/web
          -DOUTPUT=${CMAKE_CURRENT_BINARY_DIR}/web_assets_data.cc
          -P ${CMAKE_CURRENT_SOURCE_DIR}/web/embed.cmake
  DEPENDS ${_vz_web_files}
  COMMENT "Embedding the reviewer page")
add_library(vz_service STATIC ${_vz_service_sources} ${CMAKE_CURRENT_BINARY_DIR}/web_assets_data.cc)
add_library(VuvuzaZedod::vz_service ALIAS vz_service)
vz_set_warnings(vz_service)
target_include_directories(vz_service PUBLIC
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/service)
target_compile_definitions(vz_service PUBLIC _TURN_OFF_PLATFORM_STRING)
target_link_libraries(vz_service
  PUBLIC vz_api vz_framework cpprestsdk::cpprest Threads::Threads
  PRIVATE Boost::headers OpenSSL::SSL OpenSSL::Crypto SQLite::SQLite3 utf8cpp)
if(VZ_SANITIZE MATCHES "thread")
  # Asio's handler fences are std::atomic_thread_fence, which GCC warns that
  # ThreadSanitizer does not model. Every connection's handlers run on its
  # own strand, whose mutex ThreadSanitizer does see.
  target_compile_options(vz_service PRIVATE -Wno-tsan)
endif()

add_executable(vuvuzazedod-service ${CMAKE_CURRENT_SOURCE_DIR}/main.cc)
vz_set_warnings(vuvuzazedod-service)
target_link_libraries(vuvuzazedod-service PRIVATE vz_service)
install(TARGETS vuvuzazedod-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
