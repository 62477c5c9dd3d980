# Run by the build (cmake -P) when a source of the page changed since the
# build folder last looked (cmake/ui_assets.cmake): builds the page into
# ui/dist when it is missing or older than its sources (another build folder
# may have built it already). Needs ui/node_modules (npm ci, done by
# scripts/bootstrap); never reaches the network.
#   -DUI_DIR=<ui folder> -DNPM=<npm executable or empty>
set(dist_index "${UI_DIR}/dist/index.html")
set(stale FALSE)
if(NOT EXISTS "${dist_index}")
  set(stale TRUE)
else()
  file(GLOB_RECURSE sources "${UI_DIR}/src/*" "${UI_DIR}/public/*" "${UI_DIR}/fonts/*")
  list(APPEND sources "${UI_DIR}/index.html" "${UI_DIR}/package.json" "${UI_DIR}/package-lock.json"
       "${UI_DIR}/vite.config.ts" "${UI_DIR}/tsconfig.json")
  foreach(src IN LISTS sources)
    if(src MATCHES "\\.test\\.tsx?$")
      continue()
    endif()
    if(EXISTS "${src}" AND "${src}" IS_NEWER_THAN "${dist_index}")
      set(stale TRUE)
      break()
    endif()
  endforeach()
endif()
if(NOT stale)
  return()
endif()
if(NOT EXISTS "${UI_DIR}/node_modules/.package-lock.json")
  message(FATAL_ERROR "The page (ui/dist) must be built, but ui/node_modules is missing: "
                      "run `npm ci` in ui/ (scripts/bootstrap does it), then build again.")
endif()
if(NOT NPM)
  message(FATAL_ERROR "The page (ui/dist) must be built, but npm was not found.")
endif()
message(STATUS "Building the page (npm run build)")
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${UI_DIR}")
endif()
