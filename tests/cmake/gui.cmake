# The desktop window. Each test process makes its own temporary home; no
# session bus is reachable unless a test brings its own (the keyring test).
set(CARTLY_GUI_TEST_ENV QT_QPA_PLATFORM=offscreen
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/cartly-test-bus)
# What tests/gui_support.h uses besides the window.
set(CARTLY_GUI_TEST_SUPPORT cartly_test_support cartly_list_shorthand)

cartly_gtest(NAME gui_widgets_test SOURCES gui_widgets_test.cpp LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} Qt6::Test
             GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_models_test SOURCES gui_models_test.cpp LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} Qt6::Test
             GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_startup_test SOURCES gui_startup_test.cpp LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} Qt6::Test
             GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_actions_test SOURCES gui_actions_test.cpp LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} cartly_fake_client cartly_fake_mealie Qt6::Test
             GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_connect_test SOURCES gui_connect_test.cpp
             LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} cartly_fake_client cartly_fake_mealie Qt6::Test GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_status_test SOURCES gui_status_test.cpp
             LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} cartly_fake_mealie Qt6::Test GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_keys_test SOURCES gui_keys_test.cpp
             LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} cartly_fake_client Qt6::Test GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_look_test SOURCES gui_look_test.cpp LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} Qt6::Test
             GUI ENV ${CARTLY_GUI_TEST_ENV})

# The built program without a display: its own environment, no platform set.
cartly_gtest(NAME gui_nodisplay_test SOURCES gui_nodisplay_test.cpp LIBS Qt6::Core GUI)
if(TARGET gui_nodisplay_test)
  target_compile_definitions(gui_nodisplay_test PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>")
  add_dependencies(gui_nodisplay_test cartly cartly_window)
endif()

# The password round trip through a real Secret Service: the test runs inside
# its own session bus with an unlocked gnome-keyring.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_SOURCE_DIR}/run-with-keyring.sh)
cartly_gtest(NAME gui_secret_test SOURCES gui_secret_test.cpp LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} cartly_fake_client cartly_fake_mealie Qt6::Test
             GUI ENV QT_QPA_PLATFORM=offscreen)
unset(CMAKE_CROSSCOMPILING_EMULATOR)

cartly_gtest(NAME gui_editor_test SOURCES gui_editor_test.cpp
             LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} cartly_fake_mealie Qt6::Test GUI ENV ${CARTLY_GUI_TEST_ENV})
cartly_gtest(NAME gui_set_aside_test SOURCES gui_set_aside_test.cpp
             LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} Qt6::Test GUI ENV ${CARTLY_GUI_TEST_ENV})
