# The tests of the WebAssembly builds (native configure). They need the emcmake build of this
# directory (STACKRUN_WEB_BUILD), node, and for the page Chromium.
find_program(EMXX em++)
find_program(NODE node)
set(STACKRUN_WEB_BUILD ${CMAKE_CURRENT_SOURCE_DIR}/../build-web CACHE PATH
    "The emcmake build of web/, which holds stackrun.js and site/")
set(STACKRUN_CHROMIUM /usr/bin/chromium CACHE FILEPATH "The browser the page tests drive")
if(NOT EMXX OR NOT NODE)
  message(STATUS "em++ or node not found: no tests of the WebAssembly builds")
  return()
endif()

enable_testing()
find_package(GTest REQUIRED)
include(GoogleTest)

# The node build as a program the harness can start.
set(NODE_CLI ${CMAKE_BINARY_DIR}/stackrun-node)
file(WRITE ${NODE_CLI} "#!/bin/sh\nexec '${NODE}' '${STACKRUN_WEB_BUILD}/stackrun.js' \"$@\"\n")
file(CHMOD ${NODE_CLI} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
     GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(TESTS_DIR ${CMAKE_CURRENT_SOURCE_DIR}/../tests)
add_executable(node_e2e_tests tests/node_agrees_test.cpp ${TESTS_DIR}/e2e_harness.cpp)
target_include_directories(node_e2e_tests PRIVATE ${TESTS_DIR})
target_link_libraries(node_e2e_tests PRIVATE stackrun_core GTest::gtest_main)
target_compile_definitions(node_e2e_tests PRIVATE
  STACKRUN_BINARY="${NODE_CLI}"
  STACKRUN_NATIVE_BINARY="$<TARGET_FILE:stackrun>"
  STACKRUN_TRACE_BINARY="$<TARGET_FILE:stackrun-trace>"
  STACKRUN_EXAMPLES="${CMAKE_CURRENT_SOURCE_DIR}/../examples")
add_dependencies(node_e2e_tests stackrun stackrun-trace)

# Through node: the table (EndToEnd) and the comparison with the native binary (NodeAgrees).
# The in-process and tracer checks of the same file are the native suite's. Left out, since
# node stands between the program and the process around it:
# - file_name_bytes_encoded: node reads its arguments as UTF-8, so a file name that is not
#   valid UTF-8 reaches the program changed;
# - stdout_closed: node itself opens standard output before the program runs, and with the
#   descriptor closed it fails before the program can say so.
set(NODE_SKIPPED file_name_bytes_encoded stdout_closed)
list(TRANSFORM NODE_SKIPPED PREPEND "*.*/")
list(JOIN NODE_SKIPPED ":" NODE_SKIPPED)
gtest_discover_tests(node_e2e_tests
  TEST_FILTER "Cases/EndToEnd.*:Cases/NodeAgrees.*-${NODE_SKIPPED}"
  TEST_PREFIX "node."
  DISCOVERY_TIMEOUT 60)

# The page's session, built natively, on the same table.
add_executable(session_tests tests/session_test.cpp src/session.cpp ${TESTS_DIR}/e2e_harness.cpp)
target_include_directories(session_tests PRIVATE ${TESTS_DIR} src)
target_link_libraries(session_tests PRIVATE stackrun_core GTest::gtest_main)
target_compile_definitions(session_tests PRIVATE
  STACKRUN_BINARY="$<TARGET_FILE:stackrun>"
  STACKRUN_TRACE_BINARY="$<TARGET_FILE:stackrun-trace>"
  STACKRUN_EXAMPLES="${CMAKE_CURRENT_SOURCE_DIR}/../examples")
add_dependencies(session_tests stackrun stackrun-trace)
gtest_discover_tests(session_tests
                     TEST_FILTER "Cases/SessionAgrees.*:SessionReports.*:SessionLimits.*:SessionCounts.*:SessionHistory.*"
                     TEST_PREFIX "session."
                     DISCOVERY_TIMEOUT 60)

# The development server that serves the site.
add_test(NAME web.node_cli COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/node_cli.test.mjs)
set_tests_properties(web.node_cli PROPERTIES TIMEOUT 60 ENVIRONMENT
                     "STACKRUN_WEB_BUILD=${STACKRUN_WEB_BUILD}")

add_test(NAME web.serve COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/serve.test.mjs)
set_tests_properties(web.serve PROPERTIES TIMEOUT 60 ENVIRONMENT
                     "STACKRUN_SITE=${STACKRUN_WEB_BUILD}/site")

# The page in headless Chromium, served from the site folder.
if(EXISTS ${STACKRUN_CHROMIUM})
  add_test(NAME browser.page
           COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser.test.mjs)
  set_tests_properties(browser.page PROPERTIES TIMEOUT 300 ENVIRONMENT
    "STACKRUN_SITE=${STACKRUN_WEB_BUILD}/site;STACKRUN_NODE_CLI=${NODE_CLI};STACKRUN_TRACE=$<TARGET_FILE:stackrun-trace>;STACKRUN_CHROMIUM=${STACKRUN_CHROMIUM};STACKRUN_SCREENSHOT=${STACKRUN_WEB_BUILD}/screenshot.png;STACKRUN_EXAMPLES=${CMAKE_CURRENT_SOURCE_DIR}/../examples")
  add_test(NAME browser.engine
           COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/engine.test.mjs)
  set_tests_properties(browser.engine PROPERTIES TIMEOUT 600 ENVIRONMENT
    "STACKRUN_SITE=${STACKRUN_WEB_BUILD}/site;STACKRUN_CHROMIUM=${STACKRUN_CHROMIUM}")
  add_test(NAME browser.workbench
           COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser_workbench.test.mjs)
  set_tests_properties(browser.workbench PROPERTIES TIMEOUT 600 ENVIRONMENT
    "STACKRUN_SITE=${STACKRUN_WEB_BUILD}/site;STACKRUN_CHROMIUM=${STACKRUN_CHROMIUM};STACKRUN_SHOTS=${STACKRUN_WEB_BUILD}/screenshots;STACKRUN_EXAMPLES=${CMAKE_CURRENT_SOURCE_DIR}/../examples")
  # The panels around a run, and the address parameters that embed a program.
  add_test(NAME browser.features
           COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser_features.test.mjs)
  set_tests_properties(browser.features PROPERTIES TIMEOUT 600 ENVIRONMENT
    "STACKRUN_SITE=${STACKRUN_WEB_BUILD}/site;STACKRUN_CHROMIUM=${STACKRUN_CHROMIUM};STACKRUN_TRACE=$<TARGET_FILE:stackrun-trace>;STACKRUN_SCREENS=${STACKRUN_WEB_BUILD}/screens")
  # The run's history: going back, the timeline, the motions over command runs and to the cursor.
  add_test(NAME browser.history
           COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser_history.test.mjs)
  set_tests_properties(browser.history PROPERTIES TIMEOUT 300 ENVIRONMENT
    "STACKRUN_SITE=${STACKRUN_WEB_BUILD}/site;STACKRUN_CHROMIUM=${STACKRUN_CHROMIUM}")
  # The guides in the help: Open, the exercises, the pictures.
  add_test(NAME browser.help
           COMMAND ${NODE} --test ${CMAKE_CURRENT_SOURCE_DIR}/tests/browser_help.test.mjs)
  set_tests_properties(browser.help PROPERTIES TIMEOUT 300 ENVIRONMENT
    "STACKRUN_SITE=${STACKRUN_WEB_BUILD}/site;STACKRUN_CHROMIUM=${STACKRUN_CHROMIUM};STACKRUN_EXAMPLES=${CMAKE_CURRENT_SOURCE_DIR}/../examples")
else()
  message(STATUS "${STACKRUN_CHROMIUM} not found: the page is not tested")
endif()
