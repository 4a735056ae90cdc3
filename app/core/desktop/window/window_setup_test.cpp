/*
 * Runs the window setup against a fake window, a fake clock and a real box store in a temporary
 * directory. Data rows put a saved entry into the box, start the setup and compare the resulting
 * rectangle and flags. Further tests cover a failing backdrop, the delay before a save, and what a
 * close request does. The clock is advanced by hand, so the save timing is exact and needs no real
 * waiting.
 */
#include "app/core/desktop/window/window_setup.h"
#include "app/core/testing/fake_clock.h"

#include "app/core/storage/box/box_store.h"
#include "app/core/testing/fake_window_manager_plugin.h"
#include "app/core/utils/clock.h"
#include "engine/plugins/window_backdrop/window_backdrop_plugin.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zorva;

namespace {
// The box store of this test process.
BoxStore& testBoxes()
{
    // Created on first use and shared by the tests of this process, which is why init has to reset
    // it.
    static BoxStore boxes;
    return boxes;
}
}  // namespace
using namespace std::chrono_literals;

namespace {

// Two displays side by side; the pointer rests on the second one.
struct FakeWindow : testing::FakeWindowManagerPlugin {
    // This area differs from the primary display, so centring under the pointer and centring on
    // the primary give different rectangles and cannot be mistaken for each other.
    FakeWindow() { pointerScreen = QRect(1920, 0, 1920, 1040); }
};

// The two available areas come first, then the primary one, which is the left display.
const ScreenAreas kScreens{{QRect(0, 0, 1920, 1040), QRect(1920, 0, 1920, 1040)}, QRect(0, 0, 1920, 1040)};

// Uses the same QRect arithmetic as the code under test, so the integer rounding agrees. For 1000
// x 700 on the left display the centre is (959, 519) and the corner lands at (460, 170).
QRect centeredRect(QSize size, const QRect& area)
{
    QRect r(QPoint(), size);
    r.moveCenter(area.center());
    return r;
}

}  // namespace

class WindowSetupTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    FakeClock clock_;

    Box& stateBox() { return testBoxes().openBox(QString::fromLatin1(WindowStatePersistence::kBoxName)); }

    // The saver is attached after initialization, so the moves made while restoring do not
    // schedule a save.
    void start(FakeWindow& window, WindowSetup& setup)
    {
        QCoro::waitFor(setup.initialize());
        setup.attachStateSaver();
        Q_UNUSED(window);
    }

private slots:
    // QTest calls this before each test function and each data row. The boxes are closed before
    // the directory is set and the old box deleted, so no row sees the state left by another.
    void init()
    {
        testBoxes().closeAll();
        testBoxes().setDirectory(dir_.path());
        testBoxes().deleteBoxFromDisk(QString::fromLatin1(WindowStatePersistence::kBoxName));
    }

    void restoresSavedGeometry_data()
    {
        QTest::addColumn<QJsonValue>("saved");
        QTest::addColumn<QRect>("expected");
        QTest::addColumn<bool>("maximized");
        const auto state = [](double w, double h, double x, double y, bool max = false) {
            return QJsonValue(WindowState{w, h, x, y, max}.toJson());
        };
        const QRect pointer = FakeWindow().pointerScreen;
        QTest::newRow("nothing saved: default size, centred")
            << QJsonValue() << centeredRect({1280, 800}, pointer) << false;
        // Only the size is corrected; the corner (100, 80) is on screen and stays.
        QTest::newRow("too small: raised to the minimum")
            << state(600, 400, 100, 80) << QRect(100, 80, 800, 600) << false;
        // This row and the next two surround the threshold of -100: -150 and -101 lie below it and
        // lead to centring, -50 does not.
        QTest::newRow("left edge -150: centred")
            << state(1000, 700, -150, 40) << centeredRect({1000, 700}, pointer) << false;
        QTest::newRow("top edge -101: centred")
            << state(1000, 700, 40, -101) << centeredRect({1000, 700}, pointer) << false;
        QTest::newRow("left edge -50: kept") << state(1000, 700, -50, 40) << QRect(-50, 40, 1000, 700) << false;
        QTest::newRow("on the second display: kept")
            << state(1000, 700, 2500, 100) << QRect(2500, 100, 1000, 700) << false;
        // The second display ends at x = 3839, so a left edge of 4200 meets neither area although
        // it passes the threshold check.
        QTest::newRow("on a display that is gone: centred on the primary")
            << state(1000, 700, 4200, 100) << centeredRect({1000, 700}, kScreens.primary) << false;
        QTest::newRow("maximised: placed, then maximised")
            << state(1200, 900, 300, 50, true) << QRect(300, 50, 1200, 900) << true;
        // Looking up the removed key gives an undefined value, which is not a number, so the whole
        // entry is refused and not just the one field.
        QJsonObject missing = WindowState{1000, 700, 10, 10, false}.toJson();
        missing.remove("y");
        QTest::newRow("entry lacking a key: as nothing saved")
            << QJsonValue(missing) << centeredRect({1280, 800}, pointer) << false;
        QJsonObject wrongKind = WindowState{1000, 700, 10, 10, false}.toJson();
        wrongKind["isMaximized"] = "no";
        QTest::newRow("value of another kind: as nothing saved")
            << QJsonValue(wrongKind) << centeredRect({1280, 800}, pointer) << false;
    }

    void restoresSavedGeometry()
    {
        QFETCH(QJsonValue, saved);
        QFETCH(QRect, expected);
        QFETCH(bool, maximized);
        if (!saved.isUndefined())
            stateBox().put(QString::fromLatin1(WindowStatePersistence::kStateKey), saved);
        FakeWindow window;
        WindowSetup setup(
            window, nullptr, testBoxes(), clock_, [] { return false; }, [] { return kScreens; });
        QCoro::waitFor(setup.initialize());
        QCOMPARE(window.rect, expected);
        QCOMPARE(window.isMaximized(), maximized);
        QVERIFY(window.visible && window.focused && window.preventClose && window.frameless);
        // The last recorded call shows the order: the window was placed before it was maximised.
        if (maximized)
            QCOMPARE(window.calls.last(), QStringLiteral("maximize"));
    }

    void tellsWhenTheBackdropIsUnavailable()
    {
        struct NoBackdrop final : engine::WindowBackdropPlugin {
            // The comma expression stores the text and then yields false. As initialization fails,
            // setEffect is not reached.
            bool initialize(QString* error) override { return *error = "unsupported", false; }
            bool setEffect(engine::BackdropEffect, const QColor&, bool, QString*) override { return false; }
        } backdrop;
        FakeWindow window;
        WindowSetup setup(
            window, &backdrop, testBoxes(), clock_, [] { return false; }, [] { return kScreens; });
        // This is an assertion too: QTest fails the test if the announced message does not arrive.
        QTest::ignoreMessage(QtDebugMsg, "[WindowSetup] Mica init failed (downgrade to opaque): unsupported");
        QCoro::waitFor(setup.initialize());
        QVERIFY(window.visible);
    }

    void savesOnceHalfASecondAfterTheLastMove()
    {
        FakeWindow window;
        WindowSetup setup(
            window, nullptr, testBoxes(), clock_, [] { return false; }, [] { return kScreens; });
        start(window, setup);
        // Ten moves 100 ms apart span a second, yet each one restarts the 500 ms delay, so nothing
        // is saved during the loop.
        for (int i = 0; i < 10; ++i) {
            window.rect.moveTopLeft(QPoint(200 + i, 150));
            emit window.moved();
            clock_.advance(100ms);
        }
        window.rect = QRect(200, 150, 1000, 700);
        emit window.resized();
        // Stopping at 499 ms and then adding 1 ms pins the delay exactly: no entry before, the
        // final geometry after.
        clock_.advance(499ms);
        QVERIFY(!stateBox().containsKey("state"));
        clock_.advance(1ms);
        QCOMPARE(WindowState::fromJson(*stateBox().get("state")), (WindowState{1000, 700, 200, 150, false}));
        QVERIFY(!setup.isSavePending());

        window.maximize();
        // Changed after the signal but before the timer fires; the save must still contain this
        // rectangle, as the bounds are read at the end of the delay.
        window.rect = QRect(0, 0, 1920, 1040);
        clock_.advance(500ms);
        QCOMPARE(WindowState::fromJson(*stateBox().get("state")), (WindowState{1920, 1040, 0, 0, true}));
        window.rect = QRect(200, 150, 1000, 700);
        window.unmaximize();
        clock_.advance(500ms);
        QCOMPARE(WindowState::fromJson(*stateBox().get("state")), (WindowState{1000, 700, 200, 150, false}));

        // The next start restores what was saved.
        FakeWindow next;
        // A second window and setup share only the box store and the clock with the first, so the
        // geometry can come only from the saved entry.
        WindowSetup again(
            next, nullptr, testBoxes(), clock_, [] { return false; }, [] { return kScreens; });
        QCoro::waitFor(again.initialize());
        QCOMPARE(next.rect, QRect(200, 150, 1000, 700));
    }

    void closeHidesWhileTheTrayIsUpElseEnds_data()
    {
        QTest::addColumn<bool>("trayReady");
        QTest::newRow("tray up: hidden") << true;
        QTest::newRow("no tray: destroyed") << false;
    }

    void closeHidesWhileTheTrayIsUpElseEnds()
    {
        QFETCH(bool, trayReady);
        FakeWindow window;
        WindowSetup setup(
            window, nullptr, testBoxes(), clock_, [=] { return trayReady; }, [] { return kScreens; });
        start(window, setup);
        window.close();
        // The close request is delivered through a queued connection, so the event loop has to run
        // before the result shows. The window ends up invisible in both rows; the destroyed flag
        // tells hiding from ending.
        QTRY_COMPARE(window.destroyed, !trayReady);
        QTRY_VERIFY(!window.visible);
    }
};

QTEST_MAIN(WindowSetupTest)
#include "window_setup_test.moc"
