/*
 * Runs the three localization test classes in turn under one QApplication and reports success only
 * if none of them had a failure.
 */
#include "app/l10n/l10n_tests.h"

#include <QApplication>
#include <QTest>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failures = 0;
    {
        zorva::AppLocalizationsTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        zorva::LocalizationScopeTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        zorva::L10nDataCheckTest test;
        failures += QTest::qExec(&test, argc, argv);
    }
    // The sum is reduced to 1, since some platforms keep only the low byte of an exit code and 256
    // would read as 0.
    return failures == 0 ? 0 : 1;
}
