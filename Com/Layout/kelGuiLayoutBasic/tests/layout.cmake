# Tests of the layout component core (label layout).
set(layout_tests_dir ${CMAKE_CURRENT_SOURCE_DIR}/tests)
# The watchdog's stand-in: records its argument and waits to be ended.
add_executable(layout_fake_mtrelo ${layout_tests_dir}/fake_mtrelo.cpp)
set_target_properties(layout_fake_mtrelo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

add_library(trelo_layout_testing STATIC ${layout_tests_dir}/layout_fixture.cpp)
target_link_libraries(trelo_layout_testing PUBLIC trelo_layout_component trelo_test_support GTest::gtest)

trelo_gtest(layout_unit_tests
  SOURCES ${layout_tests_dir}/thread_proxy_test.cpp ${layout_tests_dir}/package_test.cpp
          ${layout_tests_dir}/page_list_test.cpp ${layout_tests_dir}/threads_test.cpp
          ${layout_tests_dir}/writes_test.cpp
          ${CMAKE_CURRENT_SOURCE_DIR}/storage/tests/storage_fixture.cpp
  LIBS trelo_layout_testing trelo_camapi_testing trelo_pictures trelo_strings_kelGuiLayoutBasic
  LABELS layout
  ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}")

trelo_gtest(layout_component_tests
  SOURCES ${layout_tests_dir}/component_test.cpp ${layout_tests_dir}/device_data_test.cpp
  LIBS trelo_layout_testing trelo_pictures trelo_strings_kelGuiLayoutBasic
  LABELS layout
  ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}" "TRELO_TESTS_DIR=${CMAKE_BINARY_DIR}/tests"
  TIMEOUT 180)
add_dependencies(layout_component_tests layout_fake_mtrelo TreloDbConverter trelo_register_components)

trelo_gtest(layout_gui_tests
  SOURCES ${layout_tests_dir}/gui_objects_test.cpp ${layout_tests_dir}/floating_test.cpp
          ${layout_tests_dir}/notices_test.cpp
  LIBS trelo_layout_testing trelo_layout_config trelo_pictures trelo_strings_kelGuiLayoutBasic Qt6::Test trelo_e2e_probe
  LABELS layout
  TIMEOUT 120)

# A real recorder fills a small disk while the main window listens on the event hub.
if(TARGET trelo_media_testkit)
  trelo_gtest(layout_recording_notice_tests
    SOURCES ${layout_tests_dir}/recording_notice_test.cpp
    LIBS trelo_layout_testing trelo_layout_windows trelo_media_testkit trelo_pictures trelo_strings_kelGuiLayoutBasic Qt6::Test
    LABELS layout
    ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}"
    TIMEOUT 180)
  add_dependencies(layout_recording_notice_tests trelo_register_components)
endif()

if(TARGET trelo_camapi_testing)
  trelo_gtest(layout_ns_tests
    SOURCES ${layout_tests_dir}/address_change_ns_test.cpp
    LIBS trelo_layout_testing trelo_camapi_testing trelo_pictures trelo_strings_kelGuiLayoutBasic
    LABELS layout
    ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}"
    TIMEOUT 180)
  add_dependencies(layout_ns_tests trelo_register_components)
endif()

# The program's windows: login, confirmation and notice dialogs, the main window, the page
# switcher, the multi-monitor dialog and the storage-folder rules (label mainwindow).
trelo_gtest(mainwindow_dialog_tests
  SOURCES ${layout_tests_dir}/login_dialogs_test.cpp
  LIBS trelo_layout_testing trelo_pictures trelo_strings_kelGuiLayoutBasic Qt6::Test
  LABELS mainwindow
  ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}" "TRELO_SHOTS_DIR=${CMAKE_BINARY_DIR}/tests/shots/mainwindow"
  TIMEOUT 120)

trelo_gtest(mainwindow_tests
  SOURCES ${layout_tests_dir}/mainwindow_test.cpp
  LIBS trelo_layout_testing trelo_layout_windows trelo_camapi_testing trelo_pictures trelo_strings_kelGuiLayoutBasic Qt6::Test
  LABELS mainwindow
  ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}" "TRELO_TESTS_DIR=${CMAKE_BINARY_DIR}/tests"
      "TRELO_SHOTS_DIR=${CMAKE_BINARY_DIR}/tests/shots/mainwindow"
      "TRELO_UPDATE_PEER=${CMAKE_CURRENT_SOURCE_DIR}/update/tests/update_peer.py"
  TIMEOUT 180)
add_dependencies(mainwindow_tests trelo_register_components layout_fake_mtrelo)

trelo_gtest(mainwindow_screens_tests
  SOURCES ${layout_tests_dir}/multiscreen_test.cpp
  LIBS trelo_layout_testing trelo_pictures trelo_strings_kelGuiLayoutBasic Qt6::Test
  LABELS mainwindow
  ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}"
      "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/core/tests/screens.json"
      "TRELO_SHOTS_DIR=${CMAKE_BINARY_DIR}/tests/shots/mainwindow"
  TIMEOUT 120)

# Motion detection from the camera's page to the log and the archive, in a network namespace
# with the camera simulator and the RTSP test peer (label event-pages).
if(TARGET trelo_camapi_testing)
  trelo_gtest(motion_event_ns_tests
    SOURCES ${layout_tests_dir}/motion_event_ns_test.cpp
    LIBS trelo_layout_testing trelo_layout_windows trelo_campages_testing trelo_rtsp_peer_support
         trelo_pictures trelo_strings_kelGuiLayoutBasic Qt6::Test
    LABELS event-pages
    ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}"
    TIMEOUT 300)
  add_dependencies(motion_event_ns_tests trelo_register_components trelo-rtsp-peer)
endif()

# The collaborators of base/ on their own, without the component object (label layout).
trelo_gtest(layout_collaborator_tests
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/base/tests/collaborators_test.cpp
  LIBS trelo_layout_testing trelo_pictures trelo_strings_kelGuiLayoutBasic
  LABELS layout
  ENV "TRELO_PROGRAM_DIR=${TRELO_BIN_DIR}"
  TIMEOUT 120)
add_dependencies(layout_collaborator_tests trelo_register_components)
