/*
 * Tests the dispatcher from key event to action. The actions only record what they were asked to
 * do, in two members that are reset before each test and each data row. The binding table sends
 * events straight to the dispatcher, while the last two tests go through the focus widget and
 * through a text field, to check how keys reach it.
 */
#include "app/core/keyboard_shortcuts/shortcut_dispatcher.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

using namespace zorva;

class ShortcutDispatcherTest : public QObject {
    Q_OBJECT

    QStringList went_;
    int modalsClosed_ = 0;

    // The callbacks write to this test object, which outlives the dispatchers made in its tests.
    ShortcutActions recording()
    {
        return {[this](const QString& location) { went_ << location; }, [this] { ++modalsClosed_; }};
    }

private slots:
    void init()
    {
        went_.clear();
        modalsClosed_ = 0;
    }

    void bindsExactKeysOnly_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("repeat");
        QTest::addColumn<QString>("outcome");  // a location, "esc", "taken" (no-op intent) or "none"
        const int ctrl = Qt::ControlModifier;
        QTest::newRow("Ctrl+1") << int(Qt::Key_1) << ctrl << false << "/dashboard/messenger";
        QTest::newRow("Ctrl+2") << int(Qt::Key_2) << ctrl << false << "/dashboard/call-history";
        QTest::newRow("Ctrl+3") << int(Qt::Key_3) << ctrl << false << "/dashboard/assistant";
        QTest::newRow("Ctrl+4") << int(Qt::Key_4) << ctrl << false << "/dashboard/calendar";
        QTest::newRow("Ctrl+5") << int(Qt::Key_5) << ctrl << false << "/dashboard/billing/wallet";
        QTest::newRow("Ctrl+6") << int(Qt::Key_6) << ctrl << false << "/dashboard/settings/ai-toggles";
        QTest::newRow("Ctrl+comma") << int(Qt::Key_Comma) << ctrl << false << "/dashboard/settings";
        // An intent with no effect: the press must be accepted, yet neither a location nor a
        // closed modal is recorded.
        QTest::newRow("Ctrl+K") << int(Qt::Key_K) << ctrl << false << "taken";
        QTest::newRow("Ctrl+I") << int(Qt::Key_I) << ctrl << false << "taken";
        QTest::newRow("Ctrl+W") << int(Qt::Key_W) << ctrl << false << "taken";
        QTest::newRow("Esc") << int(Qt::Key_Escape) << 0 << false << "esc";
        QTest::newRow("Ctrl+7") << int(Qt::Key_7) << ctrl << false << "none";
        // With Shift held, many layouts report the main-row 1 as an exclamation mark, others still
        // as the digit. Both forms must stay unbound, hence this row and the next.
        QTest::newRow("Ctrl+Shift+1") << int(Qt::Key_Exclam) << int(Qt::ControlModifier | Qt::ShiftModifier) << false
                                      << "none";
        QTest::newRow("Ctrl+Shift+1 as digit")
            << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::ShiftModifier) << false << "none";
        // The key code is the same as on the main row; only the extra keypad modifier tells them
        // apart.
        QTest::newRow("keypad Ctrl+1") << int(Qt::Key_1) << int(Qt::ControlModifier | Qt::KeypadModifier) << false
                                       << "none";
        QTest::newRow("Ctrl+Alt+2") << int(Qt::Key_2) << int(Qt::ControlModifier | Qt::AltModifier) << false << "none";
        QTest::newRow("plain 1") << int(Qt::Key_1) << 0 << false << "none";
        QTest::newRow("Ctrl+1 repeat") << int(Qt::Key_1) << ctrl << true << "none";
        QTest::newRow("Ctrl+Esc") << int(Qt::Key_Escape) << ctrl << false << "none";
    }

    // Each row checks three things: whether the press was used up, how many modals were closed and
    // where it went. For "esc" that is accepted, 1 and nowhere; for "none" it is not accepted, 0
    // and nowhere.
    void bindsExactKeysOnly()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, repeat);
        QFETCH(QString, outcome);
        auto* content = new QWidget;
        ShortcutDispatcher dispatcher(content, recording());
        dispatcher.show();
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QString(), repeat);
        // Sent directly, so the result does not depend on the window being active. The dispatcher
        // has no parent here, so an ignored press goes no further and stays unaccepted.
        QApplication::sendEvent(&dispatcher, &press);
        const bool handled = outcome != QLatin1String("none");
        QCOMPARE(press.isAccepted(), handled);
        QCOMPARE(modalsClosed_, outcome == QLatin1String("esc") ? 1 : 0);
        QCOMPARE(went_, outcome.startsWith('/') ? QStringList{outcome} : QStringList{});
    }

    // No key yields this intent: Ctrl+comma gives OpenSettings, which leads to the same location.
    // It can only be tested by invoking it.
    void settingsSectionHasAnActionWithoutKey()
    {
        ShortcutDispatcher dispatcher(new QWidget, recording());
        dispatcher.invoke(OpenSectionSettings{});
        QCOMPARE(went_, QStringList{"/dashboard/settings"});
    }

    void takesTheFocusWhenFirstShown()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* dispatcher = new ShortcutDispatcher(new QWidget, recording());
        layout->addWidget(dispatcher);
        window.show();
        QApplication::setActiveWindow(&window);
        // A focus widget exists only in an active window, so the checks below have to wait for
        // activation.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), dispatcher);
        // Aimed at whatever holds the focus, not at the dispatcher by name, so it follows the path
        // of a real key press.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_4, Qt::ControlModifier);
        QCOMPARE(went_, QStringList{"/dashboard/calendar"});
    }

    void textFieldKeepsItsKeysAndPassesTheRest()
    {
        auto* content = new QWidget;
        auto* field = new QLineEdit(content);
        ShortcutDispatcher dispatcher(content, recording());
        dispatcher.show();
        // Delivered to the field itself, which needs no focus for this. What the field does not
        // use climbs through the content to the dispatcher: the letters stay as text, while Ctrl+2
        // and Escape arrive as shortcuts.
        QTest::keyClicks(field, "hi");
        QTest::keyClick(field, Qt::Key_2, Qt::ControlModifier);
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(field->text(), QStringLiteral("hi"));
        QCOMPARE(went_, QStringList{"/dashboard/call-history"});
        QCOMPARE(modalsClosed_, 1);
    }
};

QTEST_MAIN(ShortcutDispatcherTest)
#include "shortcut_dispatcher_test.moc"
