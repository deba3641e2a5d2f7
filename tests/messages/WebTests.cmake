# Tests of the web host, the bridge and the browser dialogs. The web engine tests share one
# executable: the engine's start costs a second or two per process.
tulve_test(NAME messages_web_tests LABEL messages WIDGETS WEBENGINE
    SOURCES
        ${CMAKE_CURRENT_LIST_DIR}/WebJobDispatcherTest.cpp
        ${CMAKE_CURRENT_LIST_DIR}/WebHostTest.cpp
    LIBS messages)
target_compile_definitions(messages_web_tests PRIVATE TULVE_WEBUI_DIR="${CMAKE_SOURCE_DIR}/app/WebUI")
