#pragma once

// Included ahead of every test file of a shared test program (cmake/ZorvaTesting.cmake): the
// file's QTEST_MAIN (or QTEST_GUILESS_MAIN, QTEST_APPLESS_MAIN) then defines no main() of its
// own but registers the same body under the test class's name, and the program's one main()
// (test_main.cpp) runs the class named on its command line.

#include "cmake/test_main/test_main_registry.h"

#include <QTest>

#undef QTEST_MAIN_WRAPPER
#define QTEST_MAIN_WRAPPER(TestObject, ...)                                                                            \
    static int zorvaTestMain_##TestObject(int argc, char* argv[])                                                      \
    {                                                                                                                  \
        TESTLIB_SELFCOVERAGE_START(#TestObject)                                                                        \
        QT_PREPEND_NAMESPACE(QTest::Internal::callInitMain)<TestObject>();                                             \
        __VA_ARGS__                                                                                                    \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }                                                                                                                  \
    [[maybe_unused]] static const bool zorvaTestRegistered_##TestObject =                                              \
        ::zorva::testing::registerTestMain(#TestObject, &zorvaTestMain_##TestObject);
