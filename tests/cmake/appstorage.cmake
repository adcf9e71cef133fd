# The app-storage list database, its URI storage layer and its identifiers.
cartly_gtest(NAME ulid_test SOURCES ulid_test.cpp LIBS cartly_appstorage)
cartly_gtest(NAME uristorage_test SOURCES uristorage_test.cpp LIBS cartly_appstorage)
cartly_gtest(NAME appstoragedb_test SOURCES appstoragedb_test.cpp LIBS cartly_appstorage)
cartly_gtest(NAME appstorage_crash_test SOURCES appstorage_crash_test.cpp LIBS cartly_appstorage)
cartly_gtest(NAME appstorage_thread_test SOURCES appstorage_thread_test.cpp LIBS cartly_appstorage
             TSAN)
# The store's suites (tests/store_suite.h) once more, over this database.
cartly_gtest(NAME appstorage_store_test SOURCES appstorage_store_test.cpp
             LIBS cartly_appstorage cartly_sync cartly_fakes TSAN)
