/*
 * Checks the foreground decision in two ways. A data table feeds made-up window facts straight to
 * the static rule, with no real window involved. A second test shows, hides and minimises real
 * widgets and follows the watcher's answer through its event filter and delayed check, then
 * compares the whole sequence of signals.
 */
#include "app/core/desktop/window/window_foreground.h"

#include <QDialog>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

using namespace zorva;

// QTest stores column values in QVariant, which needs this type registered; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(QList<zorva::WindowFacts>)

class WindowForegroundTest : public QObject {
    Q_OBJECT

private slots:
    void decidesFromTheWindows_data()
    {
        QTest::addColumn<QList<WindowFacts>>("windows");
        QTest::addColumn<bool>("foreground");
        const WindowFacts shown{Qt::Window, true, false};
        const WindowFacts minimised{Qt::Window, true, true};
        const WindowFacts inTray{Qt::Window, false, false};
        const WindowFacts dialog{Qt::Dialog, true, false};
        const WindowFacts popup{Qt::Popup, true, false};
        const WindowFacts tooltip{Qt::ToolTip, true, false};
        QTest::newRow("no window") << QList<WindowFacts>{} << false;
        QTest::newRow("main window shown, focused or not") << QList<WindowFacts>{shown} << true;
        QTest::newRow("minimised") << QList<WindowFacts>{minimised} << false;
        QTest::newRow("hidden to the tray") << QList<WindowFacts>{inTray} << false;
        // One window that counts is enough: the minimised one is passed over and the dialog after
        // it gives true.
        QTest::newRow("a dialog over a minimised window") << QList<WindowFacts>{minimised, dialog} << true;
        QTest::newRow("the tray menu of a hidden window") << QList<WindowFacts>{inTray, popup} << false;
        QTest::newRow("a tooltip alone") << QList<WindowFacts>{tooltip} << false;
        // The first window fails on visibility, the dialog on its minimised flag, so both
        // conditions are exercised in one row.
        QTest::newRow("a minimised dialog") << QList<WindowFacts>{inTray, WindowFacts{Qt::Dialog, true, true}} << false;
    }

    void decidesFromTheWindows()
    {
        QFETCH(QList<WindowFacts>, windows);
        QFETCH(bool, foreground);
        QCOMPARE(WindowForeground::inForeground(windows), foreground);
    }

    // Real windows: showing, hiding to the tray, a dialog while hidden, minimising.
    void followsRealWindows()
    {
        WindowForeground watcher;
        // No window of this test is shown yet, so the watcher starts from false and the first show
        // is a real change.
        QVERIFY(!watcher.isForeground());
        QSignalSpy changes(&watcher, &WindowForeground::changed);

        QWidget main;
        main.resize(200, 100);
        main.show();
        // The check runs from a zero timer, so the answer changes only once the event loop turns.
        // The retrying macro runs that loop; a plain QVERIFY would look too early.
        QTRY_VERIFY(watcher.isForeground());

        main.hide();
        QTRY_VERIFY(!watcher.isForeground());

        QDialog dialog;
        dialog.show();
        QTRY_VERIFY(watcher.isForeground());
        dialog.hide();
        QTRY_VERIFY(!watcher.isForeground());

        main.show();
        QTRY_VERIFY(watcher.isForeground());
        main.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!watcher.isForeground());
        main.setWindowState(Qt::WindowNoState);
        QTRY_VERIFY(watcher.isForeground());

        // One entry per step above: show, hide, dialog shown, dialog hidden, show, minimise,
        // restore. A repeated or missing signal makes the lists differ, so this also checks that
        // an unchanged answer stays silent.
        const QList<bool> expected{true, false, true, false, true, false, true};
        QList<bool> seen;
        for (const QList<QVariant>& change : changes)
            seen.append(change.at(0).toBool());
        QCOMPARE(seen, expected);
    }
};

QTEST_MAIN(WindowForegroundTest)
#include "window_foreground_test.moc"
