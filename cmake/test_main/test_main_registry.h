#pragma once

// The registry of a shared test program's classes, without Qt: the program's main()
// (test_main.cpp) needs only this, and parsing <QTest> for it cost each test program 7 to 10 s of
// compile time under the sanitizers.

namespace zorva::testing {

using TestMain = int (*)(int argc, char** argv);

// Adds a test class to the program; always true (it initialises a static).
bool registerTestMain(const char* className, TestMain main);

}  // namespace zorva::testing
