# Tests of the drawn frame, the status strip and the pop-ups.
tulve_test(NAME messages_frame_tests LABEL messages WIDGETS
    SOURCES FrameTestSupport.h SubDlgTest.cpp StatusBarWndTest.cpp PopMessagesTest.cpp
    LIBS messages)
# The frame draws its buttons and icon from the app folder's images.
add_dependencies(messages_frame_tests app_files)
