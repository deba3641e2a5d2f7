# The drawn frame, the status strip and the pop-ups.
list(APPEND MESSAGES_SOURCES
    SubDlg.h SubDlg.cpp
    StatusBarWnd.h StatusBarWnd.cpp
    PopupWnd.h PopupWnd.cpp
    WndPopMsg.h WndPopMsg.cpp
    WndPopPush.h WndPopPush.cpp
    PopMessages.h PopMessages.cpp PopMessagePacket.cpp
    DlgMessageBox.h DlgMessageBox.cpp
)

# Draws the PNGs of app/WebUI/images; built and run by hand only:
#   ninja make_images && build/make_images app/WebUI/images
add_executable(make_images EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/scripts/make-images.cpp)
target_link_libraries(make_images PRIVATE tulve_build settings Qt6::Gui)
set_target_properties(make_images PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
