// Libraries opened while a media thread loads a plug-in: a process of its own, as each library is
// set up once per process.
#include "app/core/media_room/resident_module.h"

#include <QTest>

#include <gmodule.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace zorva;

extern "C" bool zorva_module_lock_held();

class ResidentModuleTest : public QObject {
    Q_OBJECT

private slots:
    // A media thread loading a plug-in holds GLib's module lock and then asks for the system
    // loader's; a library that calls GLib's loader while it is set up (libsoup, which the room
    // client's library links) is opened meanwhile. Both finish; opened with dlopen, each waited
    // for the other for ever.
    void opensBesideAMediaThreadLoadingAPlugIn()
    {
        std::atomic<bool> opened{false};
        std::thread watchdog([&opened] {
            for (int i = 0; i < 600 && !opened; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!opened) {
                std::fprintf(stderr, "FAIL! the library and a media thread wait for each other\n");
                std::_Exit(1);
            }
        });
        std::thread mediaThread([] {
            if (GModule* plugIn = g_module_open(ZORVA_MODULE_LOCK_HOLDER, G_MODULE_BIND_LAZY))
                g_module_make_resident(plugIn);
        });
        while (!zorva_module_lock_held())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));

        QString error;
        void* entry =
            resolveInResidentModule(QStringLiteral(ZORVA_MODULE_CALLER_DIR),
                                    QStringLiteral("zorva_module_loader_caller"), "zorva_module_loader_caller", &error);
        opened = true;
        mediaThread.join();
        watchdog.join();
        QVERIFY2(entry, qPrintable(error));
        QCOMPARE(reinterpret_cast<int (*)()>(entry)(), 1);
    }

    void aMissingLibraryOrSymbolIsAnError_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("symbol");
        QTest::newRow("no such library") << "zorva_no_such_library"
                                         << "zorva_module_loader_caller";
        QTest::newRow("no such symbol") << "zorva_module_loader_caller"
                                        << "zorva_no_such_symbol";
    }
    void aMissingLibraryOrSymbolIsAnError()
    {
        QFETCH(QString, name);
        QFETCH(QString, symbol);
        QString error;
        QVERIFY(!resolveInResidentModule(QStringLiteral(ZORVA_MODULE_CALLER_DIR), name, symbol.toUtf8().constData(),
                                         &error));
        QVERIFY2(error.contains(name == QLatin1String("zorva_no_such_library") ? name : symbol), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(ResidentModuleTest)
#include "resident_module_test.moc"
