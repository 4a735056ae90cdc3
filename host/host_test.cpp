// One test program for the host folder; each test class lives in its own file.
#include <QApplication>
#include <QTest>

int runHeapWarmupTest(int argc, char** argv);
int runHostUtilsTest(int argc, char** argv);
int runUrlSchemeRegistrationTest(int argc, char** argv);
int runEngineHostWindowTest(int argc, char** argv);
int runZorvadeskProgramTest(int argc, char** argv);
int runInstanceHandoverTest(int argc, char** argv);

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    for (auto run : {runHeapWarmupTest, runHostUtilsTest, runUrlSchemeRegistrationTest, runEngineHostWindowTest,
                     runInstanceHandoverTest, runZorvadeskProgramTest})
        failures += run(argc, argv);
    return failures;
}
