# The desktop window. Each test process makes its own temporary home; no
# session bus is reachable unless a test brings its own (the keyring test).
set(CARTLY_GUI_TEST_ENV QT_QPA_PLATFORM=offscreen
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/cartly-test-bus)
# What tests/gui_support.h uses besides the window.
set(CARTLY_GUI_TEST_SUPPORT cartly_test_support cartly_list_shorthand cartly_signed_in)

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

# The first window on a 1280×800 screen at scale 2, where the default size
# does not fit.
if(TARGET gui_look_test)
  add_test(NAME LookTest.TheFirstWindowFitsASmallScreen.Scale2
           COMMAND env
                   QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_SOURCE_DIR}/small_screen.json
                   QT_SCALE_FACTOR=2 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/cartly-test-bus
                   $<TARGET_FILE:gui_look_test> --gtest_filter=LookTest.TheFirstWindowFitsASmallScreen)
  set_tests_properties(LookTest.TheFirstWindowFitsASmallScreen.Scale2
                       PROPERTIES LABELS "${CARTLY_TEST_AREA};gui" TIMEOUT 300)
endif()

# A change the window says is saved outlives kill -9: the built program, its
# window worked from inside by a preloaded driver (tests/window_driver).
cartly_gtest(NAME gui_kill_test SOURCES gui_kill_test.cpp LIBS Qt6::Core GUI)
if(TARGET gui_kill_test)
  add_library(cartly_window_driver MODULE window_driver/window_driver.cpp)
  target_link_libraries(cartly_window_driver PRIVATE Qt6::Widgets Qt6::Test)
  target_compile_definitions(gui_kill_test PRIVATE CARTLY_BINARY="$<TARGET_FILE:cartly>"
                             CARTLY_WINDOW_DRIVER="$<TARGET_FILE:cartly_window_driver>")
  add_dependencies(gui_kill_test cartly cartly_window cartly_window_driver)
endif()

# Live updates in the window: another user's changes shown in place, the menu item, hiding.
cartly_gtest(NAME gui_live_poll_test SOURCES gui_live_poll_test.cpp
             LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} cartly_fake_mealie Qt6::Test GUI ENV ${CARTLY_GUI_TEST_ENV})

# The sentences the window makes of the session's typed failures and notices.
cartly_gtest(NAME gui_messages_test SOURCES gui_messages_test.cpp LIBS cartly_gui
             GUI ENV ${CARTLY_GUI_TEST_ENV})

# The panes at two widths, the sign-in page and the settings dialog, the
# sidebar's remembered width, lists of one name.
cartly_gtest(NAME gui_layout_test SOURCES gui_layout_test.cpp LIBS cartly_gui ${CARTLY_GUI_TEST_SUPPORT} Qt6::Test
             GUI ENV ${CARTLY_GUI_TEST_ENV})
