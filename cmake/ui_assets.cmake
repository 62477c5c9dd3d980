# The built page, embedded into the program: ui/dist is built when needed
# (cmake/build_ui.cmake), then every file is stored as a brotli stream in a
# generated source with the scripts' SHA-256 hashes (cmake/embed_assets.cpp).
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_program(VEXLO_NPM npm)

add_executable(vexlo-embed-assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(vexlo-embed-assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(VEXLO_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)
add_custom_target(vexlo_page_assets
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${CMAKE_SOURCE_DIR}/ui -DNPM=${VEXLO_NPM} -P ${CMAKE_SOURCE_DIR}/cmake/build_ui.cmake
  COMMAND vexlo-embed-assets ${CMAKE_SOURCE_DIR}/ui/dist ${VEXLO_ASSETS_CPP}
  BYPRODUCTS ${VEXLO_ASSETS_CPP}
  COMMENT "Embedding the page"
  VERBATIM)

add_library(vexlo_assets STATIC ${VEXLO_ASSETS_CPP})
add_dependencies(vexlo_assets vexlo_page_assets)
target_include_directories(vexlo_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(vexlo_core PUBLIC vexlo_assets PkgConfig::BROTLI)
