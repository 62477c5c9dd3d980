# The built page, embedded into the program: ui/dist is built when its
# sources changed (cmake/build_ui.cmake), then every file is stored as a
# brotli stream in a generated source with the scripts' SHA-256 hashes
# (cmake/embed_assets.cpp). The build tracks the page's sources, so a build
# with nothing changed does neither step.
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
find_program(VEXLO_NPM npm)

add_executable(vexlo-embed-assets ${CMAKE_SOURCE_DIR}/cmake/embed_assets.cpp)
target_link_libraries(vexlo-embed-assets PRIVATE PkgConfig::BROTLI OpenSSL::Crypto)

set(VEXLO_UI_DIR ${CMAKE_SOURCE_DIR}/ui)
# What the page is built from (the same list build_ui.cmake compares with
# ui/dist); a file added or removed is seen at the next build.
file(GLOB_RECURSE VEXLO_PAGE_SOURCES CONFIGURE_DEPENDS
  ${VEXLO_UI_DIR}/src/* ${VEXLO_UI_DIR}/public/* ${VEXLO_UI_DIR}/fonts/*)
list(FILTER VEXLO_PAGE_SOURCES EXCLUDE REGEX "\\.test\\.tsx?$")
list(APPEND VEXLO_PAGE_SOURCES ${VEXLO_UI_DIR}/index.html ${VEXLO_UI_DIR}/package.json
  ${VEXLO_UI_DIR}/package-lock.json ${VEXLO_UI_DIR}/vite.config.ts ${VEXLO_UI_DIR}/tsconfig.json)

set(VEXLO_PAGE_INDEX ${VEXLO_UI_DIR}/dist/index.html)
set(VEXLO_PAGE_STAMP ${CMAKE_BINARY_DIR}/generated/page.stamp)
set(VEXLO_ASSETS_STAMP ${CMAKE_BINARY_DIR}/generated/embedded_assets.stamp)
set(VEXLO_ASSETS_CPP ${CMAKE_BINARY_DIR}/generated/embedded_assets.cpp)

# ui/dist/index.html is rewritten by every build of the page, also one made
# by hand (npm run build): the embedding follows it.
add_custom_command(OUTPUT ${VEXLO_PAGE_STAMP}
  BYPRODUCTS ${VEXLO_PAGE_INDEX}
  COMMAND ${CMAKE_COMMAND} -DUI_DIR=${VEXLO_UI_DIR} -DNPM=${VEXLO_NPM} -P ${CMAKE_SOURCE_DIR}/cmake/build_ui.cmake
  COMMAND ${CMAKE_COMMAND} -E touch ${VEXLO_PAGE_STAMP}
  DEPENDS ${VEXLO_PAGE_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/build_ui.cmake
  COMMENT "Checking the page"
  VERBATIM)
# The generated source is left as it was when its text is the same, so that
# nothing is compiled again for it.
add_custom_command(OUTPUT ${VEXLO_ASSETS_STAMP}
  BYPRODUCTS ${VEXLO_ASSETS_CPP}
  COMMAND vexlo-embed-assets ${VEXLO_UI_DIR}/dist ${VEXLO_ASSETS_CPP}
  COMMAND ${CMAKE_COMMAND} -E touch ${VEXLO_ASSETS_STAMP}
  DEPENDS ${VEXLO_PAGE_STAMP} ${VEXLO_PAGE_INDEX} vexlo-embed-assets
  COMMENT "Embedding the page"
  VERBATIM)
add_custom_target(vexlo_page_assets DEPENDS ${VEXLO_ASSETS_STAMP})

add_library(vexlo_assets STATIC ${VEXLO_ASSETS_CPP})
add_dependencies(vexlo_assets vexlo_page_assets)
target_include_directories(vexlo_assets PRIVATE ${CMAKE_SOURCE_DIR}/src)
# Linked into what links the core, not into the core itself: the core's own
# sources compile while the page is built.
target_link_libraries(vexlo_core PUBLIC PkgConfig::BROTLI INTERFACE vexlo_assets)
