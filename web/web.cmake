# The WebAssembly builds (emcmake). Exceptions are WebAssembly's own, which cost nothing until
# one is thrown: memory running out throws std::bad_alloc, which the command line and the
# page's session catch as the native build does.
add_compile_options(-Wall -Wextra -Wpedantic -fwasm-exceptions)
target_compile_options(stackrun_core PRIVATE -fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# Compiled at the build type's level, linked at -O2: Binaryen's -O3 over the linked module makes
# the fast loop about 8% slower in Chromium (web/bench/engine_speed.mjs; see "The page's engine
# speed" in docs/developers.md). The last -O on the link line is the one that holds.
add_link_options(-O2)
# Copies and fills as one instruction each (memory.copy, memory.fill) instead of loops of the C
# library, which the first run executes before the browser has optimized them: with the memory
# the worker makes ready, the first countdown run on the page takes at most 1.35 times the time
# of the next, against up to 1.65 before (browser.engine; see docs/developers.md).
add_compile_options(-mbulk-memory)
add_link_options(-mbulk-memory)
# Debian's emscripten runs its JavaScript tools under node with the modules Debian installs,
# which a node from elsewhere does not look for by itself.
if(IS_DIRECTORY /usr/share/nodejs)
  set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
endif()
set(STACKRUN_WEB_MEMORY -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2GB)

# The node build of the command line: one file, with the real file system and streams.
add_executable(stackrun_node src/node_main.cpp src/no_threads.cpp)
target_link_libraries(stackrun_node PRIVATE stackrun_core)
set_target_properties(stackrun_node PROPERTIES OUTPUT_NAME stackrun SUFFIX .js)
target_link_options(stackrun_node PRIVATE -sSINGLE_FILE=1 -sNODERAWFS=1 -sEXIT_RUNTIME=1
                    -sENVIRONMENT=node ${STACKRUN_WEB_MEMORY}
                    --post-js ${CMAKE_CURRENT_SOURCE_DIR}/src/node_post.js)
set_target_properties(stackrun_node PROPERTIES LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/node_post.js)
# stackrun.js is a CommonJS script: it says so beside itself, so that it also runs inside a
# folder whose package.json makes .js files modules.
file(WRITE ${CMAKE_BINARY_DIR}/package.json "{ \"type\": \"commonjs\" }\n")

# The page's engine, loaded by its worker.
add_executable(stackrun_engine src/page_api.cpp src/session.cpp src/no_threads.cpp
               src/analysis_api.cpp)
target_link_libraries(stackrun_engine PRIVATE stackrun_ide stackrun_core)
target_include_directories(stackrun_engine PRIVATE src)
set_target_properties(stackrun_engine PROPERTIES OUTPUT_NAME engine SUFFIX .js
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/site)
target_link_options(stackrun_engine PRIVATE -sMODULARIZE=1 -sEXPORT_NAME=createEngine
                    -sENVIRONMENT=worker -sFILESYSTEM=0 -sEXPORTED_FUNCTIONS=_malloc,_free
                    ${STACKRUN_WEB_MEMORY})

# The page: the editor and the worker bundled with esbuild from the modules npm installed
# (web/package-lock.json), the HTML, the style and the examples.
find_program(NPM npm REQUIRED)
find_program(NODE node REQUIRED)
set(WEB_DIR ${CMAKE_CURRENT_SOURCE_DIR})
set(SITE_DIR ${CMAKE_BINARY_DIR}/site)
file(GLOB WEB_SCRIPTS CONFIGURE_DEPENDS ${WEB_DIR}/page/*.js)
file(GLOB EXAMPLES CONFIGURE_DEPENDS ${WEB_DIR}/../examples/*.txt ${WEB_DIR}/../examples/index.json)
# What the help shows: the guides, their pictures and the ready tables.
file(GLOB HELP_FILES CONFIGURE_DEPENDS ${WEB_DIR}/../docs/*.md ${WEB_DIR}/../docs/pictures/*.svg
     ${WEB_DIR}/../examples/tables/*.txt)
add_custom_command(
  OUTPUT ${WEB_DIR}/node_modules/.package-lock.json
  COMMAND ${NPM} ci --no-audit --no-fund
  DEPENDS ${WEB_DIR}/package.json ${WEB_DIR}/package-lock.json
  WORKING_DIRECTORY ${WEB_DIR}
  COMMENT "Installing the page's modules (npm ci)")
add_custom_command(
  OUTPUT ${SITE_DIR}/app.js ${SITE_DIR}/worker.js ${SITE_DIR}/index.html ${SITE_DIR}/style.css
         ${SITE_DIR}/examples.json
  COMMAND ${NODE} ${WEB_DIR}/build_site.mjs ${SITE_DIR} ${EXAMPLES}
  DEPENDS ${WEB_DIR}/build_site.mjs ${WEB_SCRIPTS} ${WEB_DIR}/page/index.html
          ${WEB_DIR}/page/style.css ${EXAMPLES} ${WEB_DIR}/node_modules/.package-lock.json
          ${HELP_FILES}
  WORKING_DIRECTORY ${WEB_DIR}
  COMMENT "Bundling the page")
add_custom_target(site ALL DEPENDS ${SITE_DIR}/app.js stackrun_engine)
