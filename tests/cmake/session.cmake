# The list session behind the window, without a toolkit: its actions, start-up
# and online state over the in-memory database, and its threads (the store's
# listener handed over from the loop, Connect's steps off the session thread).
set(SESSION_TEST_DIR ${CMAKE_CURRENT_LIST_DIR}/..)
set(SESSION_TEST_LIBS cartly_session cartly_fake_client cartly_test_support cartly_list_shorthand
    cartly_signed_in)
# Every session test also runs under ThreadSanitizer: each session talks to a
# store whose loop runs on a thread of its own.
cartly_gtest(NAME session_actions_test SOURCES ${SESSION_TEST_DIR}/session_actions_test.cpp
             LIBS ${SESSION_TEST_LIBS} TSAN)
cartly_gtest(NAME session_startup_test SOURCES ${SESSION_TEST_DIR}/session_startup_test.cpp
             LIBS ${SESSION_TEST_LIBS} TSAN)
cartly_gtest(NAME session_connect_test SOURCES ${SESSION_TEST_DIR}/session_connect_test.cpp
             LIBS ${SESSION_TEST_LIBS} TSAN)
cartly_gtest(NAME session_threads_test SOURCES ${SESSION_TEST_DIR}/session_threads_test.cpp
             LIBS ${SESSION_TEST_LIBS} TSAN)
# The window's flow through the session against the fake server's current-Mealie mode.
cartly_gtest(NAME session_modern_test SOURCES ${SESSION_TEST_DIR}/session_modern_test.cpp
             LIBS ${SESSION_TEST_LIBS} cartly_net cartly_fake_mealie LABELS net)
cartly_gtest(NAME session_status_test SOURCES ${SESSION_TEST_DIR}/session_status_test.cpp
             LIBS ${SESSION_TEST_LIBS} TSAN)
# The errors' causes as the REST client meets them, against the fake server.
cartly_gtest(NAME session_errors_test SOURCES ${SESSION_TEST_DIR}/session_errors_test.cpp
             LIBS cartly_session cartly_net cartly_fake_mealie cartly_test_support)
# The item editor's side of the session against the fake server's v2 mode.
cartly_gtest(NAME session_editor_test SOURCES ${SESSION_TEST_DIR}/session_editor_test.cpp
             LIBS ${SESSION_TEST_LIBS} cartly_net cartly_fake_mealie LABELS net)
# Undo and redo on the list as it now is, across synchronisations and lists.
cartly_gtest(NAME session_undo_test SOURCES ${SESSION_TEST_DIR}/session_undo_test.cpp
             LIBS ${SESSION_TEST_LIBS})
# The live poll through the session: timers fired by the test, the fake server's v2 mode.
cartly_gtest(NAME session_live_poll_test SOURCES ${SESSION_TEST_DIR}/session_live_poll_test.cpp
             LIBS ${SESSION_TEST_LIBS} cartly_net cartly_fake_mealie LABELS net)
