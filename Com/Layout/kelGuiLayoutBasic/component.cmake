# The layout component kelGuiLayoutBasic: its component object with its services, its
# threads and workers, the package and the page list, the watchdog and app-server
# clients, the device list, the floating messages, the notices and the GUI object
# framework, as a library that tests and later windows link, and the component server
# over it. The GUI helpers and the control kit (core/kit/) are core/'s own library
# (trelo_layout_core); the services are in core/services/, the windows in core/windows/.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Test)
find_package(jsoncpp CONFIG REQUIRED)

set(layout_core_dir ${CMAKE_CURRENT_SOURCE_DIR}/core)
add_library(trelo_layout_component STATIC
  ${layout_core_dir}/services/KaThread.cpp
  ${layout_core_dir}/services/FilterTxdProxy.cpp
  ${layout_core_dir}/services/JsonResMgr.cpp
  ${layout_core_dir}/services/LayoutPageList.cpp
  ${layout_core_dir}/services/HelperProcessLauncher.cpp
  ${layout_core_dir}/services/AppServerClient.cpp
  ${layout_core_dir}/services/BackgroundThreads.cpp
  ${layout_core_dir}/windows/FloatingMsgWnd.cpp
  ${layout_core_dir}/services/UserDefEvtMgr.cpp
  ${layout_core_dir}/services/SettingsRestoreKeeper.cpp
  ${layout_core_dir}/services/SettingsWriter.cpp
  ${layout_core_dir}/services/RegSettings.cpp
  ${layout_core_dir}/services/MainWindowLink.cpp
  ${layout_core_dir}/kit/GuiObj.cpp
  ${layout_core_dir}/kit/GuiObjKinds.cpp
  ${layout_core_dir}/kit/GuiMgr.cpp
  ${layout_core_dir}/kit/MessageStrip.cpp
  ${layout_core_dir}/kit/BalloonMsg.cpp
  ${layout_core_dir}/kit/PressEscHint.cpp
  ${layout_core_dir}/services/OperationLogWriter.cpp
  ${layout_core_dir}/services/SerialWriter.cpp
  ${layout_core_dir}/services/MonitorMgr.cpp
  ${layout_core_dir}/services/ChannelStateMap.cpp
  ${layout_core_dir}/windows/AccountRules.cpp
  ${layout_core_dir}/services/StorageSpace.cpp
  ${layout_core_dir}/kit/PictureDialog.cpp
  ${layout_core_dir}/windows/LogoutDlg.cpp
  ${layout_core_dir}/windows/LoginDlg.cpp
  ${layout_core_dir}/services/LoginThrottle.cpp
  ${layout_core_dir}/windows/ConvertNotify.cpp
  ${layout_core_dir}/windows/PageSwitcher.cpp
  ${layout_core_dir}/windows/MultiScreenDlg.cpp
  ${layout_core_dir}/windows/UserAcctDlg.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/HubEvents.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/SettingsStorage.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/DeviceServices.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/LiveStreams.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/ProgramUpdates.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/base/Shell.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/Base.cpp)
target_link_libraries(trelo_layout_component PUBLIC
  trelo_camapi trelo_storage trelo_evtclient trelo_jsonmgr trelo_reszip trelo_msgmgr trelo_com trelo_registry
  trelo_helper_args trelo_convert_state trelo_media_contract trelo_ipc trelo_net trelo_gui trelo_win trelo_wincore trelo_text JsonCpp::JsonCpp Qt6::Widgets)
# GuiMgr.h holds the test probe's view of the windowless objects (a QObject).
set_target_properties(trelo_layout_component PROPERTIES AUTOMOC ON)
# The GUI helpers, the control kit and the device list of core/CMakeLists.txt.
target_link_libraries(trelo_layout_component PUBLIC trelo_layout_core trelo_device_data trelo_live_audio trelo_layout_update)
# The main window opens the playback window, which asks the component object for its
# channels: the two static libraries need each other.
target_link_libraries(trelo_layout_component PUBLIC trelo_playback)

# The module's file version names the component folder; the brand is a build choice.
set(TRELO_LAYOUT_BRAND "Corvane" CACHE STRING "Generic, Corvane or ovenal")
target_compile_definitions(trelo_layout_component PUBLIC
  TRELO_LAYOUT_VERSION="${PROJECT_VERSION}" TRELO_LAYOUT_BRAND="${TRELO_LAYOUT_BRAND}")

# The layout package (its description and Layout.json) rides in the library.
trelo_embed_zip(TARGET trelo_layout_component SYMBOL kLayoutPackageZip ZIP_OUTPUT layout_package_zip
  BASE ${CMAKE_CURRENT_SOURCE_DIR}/package
  FILES ${CMAKE_CURRENT_SOURCE_DIR}/package/FltInfo.json ${CMAKE_CURRENT_SOURCE_DIR}/package/Layout.json)

# The main window over the live tiles and the device tree, and the registration of the
# program's windows with the core (the live view itself links the core, so the window
# that hosts it lives one level up).
add_library(trelo_layout_windows STATIC ${layout_core_dir}/windows/MainDlg.cpp ${layout_core_dir}/windows/Windows.cpp)
target_link_libraries(trelo_layout_windows PUBLIC trelo_layout_component trelo_live_base trelo_live_tree trelo_layout_config
  trelo_emap)

# The pictures and the string tables register when the module loads.
trelo_component(kelGuiLayoutBasic SOURCES module.cpp
  LIBS trelo_layout_windows trelo_layout_devices trelo_pictures trelo_strings_kelGuiLayoutBasic)

if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests/layout.cmake)
  include(${CMAKE_CURRENT_SOURCE_DIR}/tests/layout.cmake)
endif()
