/*
 * Checks the composer's input bar by driving it as a user would: keys, clicks and long presses go
 * in, and the hook calls, the document text and the widget states are compared with what is
 * expected. Each test builds its own Rig, a shown window with one bar in it, whose hooks only
 * write their names to a list, so order and number of calls can be compared at once. Long presses
 * run on a fake clock that the tests move by hand. The preview text functions are tested from
 * plain data, without a window, and an optional last slot saves pictures instead of checking
 * anything.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/chat_room/presentation/chat_composer/input_bar.h"
#include "app/features/chat_room/presentation/chat_composer/preview_bars.h"
#include "app/features/messenger/presentation/chat_kit/glyph_button.h"
#include "app/l10n/localization_scope.h"

#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

using namespace zorva;
using namespace std::chrono_literals;

// Qt Test runs the private slots as tests. A slot whose name ends in _data runs before its
// namesake and supplies the rows, and the namesake then runs once for each row.
class InputBarTest : public QObject {
    Q_OBJECT

    struct Rig {
        // The window must be shown before a test looks at the bar, because isVisible() is false
        // for a child of a hidden window. The two file hooks stay empty, as no test here pastes or
        // drops data.
        Rig()
        {
            scope = new LocalizationScope(&root);
            scope->setLocale(QStringLiteral("en"));
            // QPlainTextEdit accepts only a document that already has a QPlainTextDocumentLayout,
            // so this has to come before the bar is built on the document.
            document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
            InputBar::Hooks hooks;
            hooks.onSend = [this] { calls << "send"; };
            hooks.onAttach = [this] { calls << "attach"; };
            hooks.onVoiceStart = [this] { calls << "voiceStart"; };
            hooks.onVoiceStop = [this] { calls << "voiceStop"; };
            hooks.onVideoStart = [this] { calls << "videoStart"; };
            hooks.onVideoStop = [this] { calls << "videoStop"; };
            auto* layout = new QVBoxLayout(&root);
            layout->setContentsMargins(0, 0, 0, 0);
            // The stretch takes index 0 and pushes the bar to the bottom. The screenshots rely on
            // this when they insert preview bars at index 1, between the two.
            layout->addStretch();
            bar = new InputBar(&document, std::move(hooks), clock, &root);
            layout->addWidget(bar);
            root.resize(520, 120);
            root.show();
        }
        // Members are destroyed in reverse order, so root goes first and deletes the bar while the
        // clock, the document and the call list that the bar refers to still exist. Keep these
        // three above root.
        FakeClock clock;
        // The text outlives the field that shows it, as the composer's does in the room.
        QTextDocument document;
        QStringList calls;
        QWidget root;
        LocalizationScope* scope;
        InputBar* bar;
    };

private slots:
    // Every row starts from "abcd" with positions 1 to 3 selected. A row that sends must leave the
    // text alone, while a row that breaks the line replaces "bc", which gives "a\nd".
    void enterKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("autoRepeat");
        QTest::addColumn<QString>("sends");
        QTest::addColumn<QString>("text");  // the field after the key; "ab|cd" with "b|c" selected before
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << "send"
                               << "abcd";
        QTest::newRow("numpad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << "send"
                                      << "abcd";
        QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << false << "send"
                                     << "abcd";
        QTest::newRow("Alt+Enter") << int(Qt::Key_Return) << int(Qt::AltModifier) << false << "send"
                                   << "abcd";
        QTest::newRow("Ctrl+Enter on a selection") << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << ""
                                                   << "a\nd";
        QTest::newRow("Meta+Enter on a selection") << int(Qt::Key_Return) << int(Qt::MetaModifier) << false << ""
                                                   << "a\nd";
        QTest::newRow("Ctrl+numpad Enter")
            << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << false << ""
            << "a\nd";
        // The bar does not send for a held key. The event goes on to the text field, whose own
        // Enter handling replaces the selection with a break, hence the changed text and no call.
        QTest::newRow("auto-repeat is left to the field") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << ""
                                                          << "a\nd";
    }
    // The press is sent to the field and not straight to handleKey(), so that a key the bar
    // declines still reaches the field's own handling, as it would in real use.
    void enterKeys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, autoRepeat);
        QFETCH(QString, sends);
        QFETCH(QString, text);
        Rig rig;
        rig.document.setPlainText(QStringLiteral("abcd"));
        QTextCursor cursor(&rig.document);
        cursor.setPosition(1);
        // Moving with KeepAnchor leaves the anchor at 1 and the caret at 3, which selects "bc".
        cursor.setPosition(3, QTextCursor::KeepAnchor);
        rig.bar->field()->setTextCursor(cursor);
        rig.bar->field()->setFocus();
        QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), QStringLiteral("\r"), autoRepeat);
        QApplication::sendEvent(rig.bar->field(), &press);
        QCOMPARE(rig.calls.join(","), sends);
        QCOMPARE(rig.document.toPlainText(), text);
        // After the break replaces "bc", the caret must stand behind it: "a" is position 0 to 1,
        // the break 1 to 2, so the caret is at 2. The auto-repeat row is left out because there
        // the field made the break, not the bar.
        if (text.contains('\n') && !autoRepeat)
            QCOMPARE(rig.bar->field()->textCursor().position(), 2);
    }

    // Calls handleKey() directly to see its return value. Enter counts as consumed and calls
    // onSend even when the field is empty, so the bar leaves it to the hook to decide what an
    // empty send means. The release and the letter are declined, and the single "send" at the end
    // proves that neither of them triggered a hook.
    void enterOnAnEmptyFieldIsConsumed()
    {
        Rig rig;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QVERIFY(rig.bar->handleKey(&press));
        QCOMPARE(rig.document.toPlainText(), QString());
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QVERIFY(!rig.bar->handleKey(&release));
        QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
        QVERIFY(!rig.bar->handleKey(&other));
        QCOMPARE(rig.calls, QStringList{"send"});
    }

    void recordingSwapsTheFieldAndHidesSend()
    {
        Rig rig;
        QVERIFY(rig.bar->sendButton()->isVisible());
        rig.bar->setRecording(true);
        QVERIFY(!rig.bar->sendButton()->isVisible());
        QVERIFY(!rig.bar->field()->isVisible());
        QVERIFY(!rig.bar->attachButton()->isEnabled());
        // A tap while recording does not flip the mode.
        QTest::mouseClick(rig.bar->holdButton(), Qt::LeftButton);
        QVERIFY(rig.bar->voiceMode());
        rig.bar->setRecording(false);
        QVERIFY(rig.bar->sendButton()->isVisible());
        QVERIFY(rig.bar->attachButton()->isEnabled());
    }

    // The order matters: the long press comes first, and voiceMode() is checked after its release
    // to show that ending a recording does not also count as a tap. Only then does a real tap flip
    // the mode, and the same long press must call the video hooks.
    void tapFlipsModeAndLongPressRecordsInIt()
    {
        Rig rig;
        auto* hold = rig.bar->holdButton();
        QTest::mousePress(hold, Qt::LeftButton);
        // Moving the fake clock makes the long press due without real waiting. A mouseClick()
        // leaves the clock alone, so it stays a tap however slowly the test runs.
        rig.clock.advance(500ms);
        QTest::mouseRelease(hold, Qt::LeftButton);
        QCOMPARE(rig.calls, (QStringList{"voiceStart", "voiceStop"}));
        QVERIFY(rig.bar->voiceMode());
        QTest::mouseClick(hold, Qt::LeftButton);
        QVERIFY(!rig.bar->voiceMode());
        // Drops the voice calls so that the last comparison sees only those of the second long
        // press.
        rig.calls.clear();
        QTest::mousePress(hold, Qt::LeftButton);
        rig.clock.advance(500ms);
        QTest::mouseRelease(hold, Qt::LeftButton);
        QCOMPARE(rig.calls, (QStringList{"videoStart", "videoStop"}));
    }

    // The text reads in the direction of its first letter; without one, in the interface's.
    void typedTextFollowsItsOwnDirection_data()
    {
        QTest::addColumn<bool>("rightToLeftUi");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("Latin in Arabic") << true << "hello @ann" << false;
        QTest::newRow("Arabic in Arabic") << true << "\u0645\u0631\u062D\u0628\u0627 ann" << true;
        QTest::newRow("Arabic in English") << false << "\u0645\u0631\u062D\u0628\u0627" << true;
        // Digits and spaces are not letters, so the "a" of "apples" decides here; "2026" in the
        // next row has no letter at all and falls back to the interface's direction.
        QTest::newRow("Latin after digits") << true << "12 apples" << false;
        QTest::newRow("digits only, Arabic") << true << "2026" << true;
        QTest::newRow("empty, Arabic") << true << "" << true;
        QTest::newRow("empty, English") << false << "" << false;
    }
    void typedTextFollowsItsOwnDirection()
    {
        QFETCH(bool, rightToLeftUi);
        QFETCH(QString, text);
        QFETCH(bool, rightToLeft);
        Rig rig;
        // Children without a direction of their own inherit this one, so setting it on the window
        // reaches the bar and its field.
        rig.root.setLayoutDirection(rightToLeftUi ? Qt::RightToLeft : Qt::LeftToRight);
        rig.bar->field()->setFocus();
        // Typing and clearing a Latin letter first leaves a left-to-right state behind that the
        // bar must undo. In the "empty, Arabic" row the insertion adds nothing, so the clearing
        // alone has to bring back right-to-left.
        QTest::keyClicks(rig.bar->field(), QStringLiteral("x"));
        rig.bar->field()->clear();
        rig.bar->field()->insertPlainText(text);
        const Qt::LayoutDirection want = rightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
        QCOMPARE(rig.document.defaultTextOption().textDirection(), want);
        QCOMPARE(rig.document.firstBlock().textDirection(), want);
        // The mask keeps just the horizontal side, so other alignment flags in the option cannot
        // fail the comparison.
        QCOMPARE(rig.document.defaultTextOption().alignment() & (Qt::AlignLeft | Qt::AlignRight),
                 rightToLeft ? Qt::AlignRight : Qt::AlignLeft);
    }

    // Three lines must be taller than one, and eight must be exactly as tall as five. Events are
    // processed after each change so that any pending layout work is done before the height is
    // read.
    void fieldGrowsToFiveLinesThenScrolls()
    {
        Rig rig;
        const int one = rig.bar->field()->height();
        rig.document.setPlainText(QStringLiteral("1\n2\n3"));
        QCoreApplication::processEvents();
        const int three = rig.bar->field()->height();
        QVERIFY(three > one);
        rig.document.setPlainText(QStringLiteral("1\n2\n3\n4\n5"));
        QCoreApplication::processEvents();
        const int five = rig.bar->field()->height();
        rig.document.setPlainText(QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.bar->field()->height(), five);
    }

    void previewTexts_data()
    {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("fileUrl");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("edit");
        // Sixty characters is the longest text shown whole: the 61st, "y", is dropped and "..."
        // takes its place.
        const QString sixty(60, 'x');
        QTest::newRow("text") << "hello"
                              << ""
                              << ""
                              << "hello"
                              << "hello";
        QTest::newRow("61 characters") << sixty + "y"
                                       << ""
                                       << "" << sixty + "..." << sixty + "...";
        QTest::newRow("named file") << ""
                                    << "https://f"
                                    << "a.pdf"
                                    << "📎 a.pdf"
                                    << "";
        QTest::newRow("nameless file") << ""
                                       << "https://f"
                                       << ""
                                       << "📎 File"
                                       << "";
    }
    void previewTexts()
    {
        QFETCH(QString, content);
        QFETCH(QString, fileUrl);
        QFETCH(QString, fileName);
        QFETCH(QString, reply);
        QFETCH(QString, edit);
        MessageEntity m;
        m.content = content;
        // The optional is set only for a non-empty value, because replyPreviewQuote() asks whether
        // a URL is present, not whether it is empty. A present but empty URL would turn the "text"
        // row into a file quote.
        if (!fileUrl.isEmpty())
            m.fileUrl = fileUrl;
        if (!fileName.isEmpty())
            m.fileName = fileName;
        QCOMPARE(replyPreviewQuote(m, QStringLiteral("File")), reply);
        QCOMPARE(editPreviewText(m), edit);
    }

    // Saves three pictures for each pair of language and theme, twelve in all, under names such as
    // composer_bars_en_light.png. It compares nothing, so someone has to look at the results.
    void screenshots()
    {
        if (qEnvironmentVariableIsEmpty("ZORVA_SCREENSHOTS"))
            QSKIP("screenshots only on request");
        for (const QString lang : {"en", "ru"}) {
            for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
                Rig rig;
                rig.scope->setLocale(lang);
                ThemeController::attach(&rig.root, mode);
                MessageEntity ann;
                ann.content = QStringLiteral("Could you send me the final report before the meeting tomorrow "
                                             "morning? I need to check the numbers.");
                auto* layout = static_cast<QVBoxLayout*>(rig.root.layout());
                auto* reply = new ReplyPreviewBar(
                    ann, QStringLiteral("Ann"), [] {}, &rig.root);
                layout->insertWidget(1, reply);
                MessageEntity own;
                own.content = QStringLiteral("See you at 10");
                auto* edit = new EditPreviewBar(
                    own, [] {}, &rig.root);
                // Inserting at index 1 again pushes the reply bar down, so the edit bar is shown
                // above it.
                layout->insertWidget(1, edit);
                rig.root.resize(560, 200);
                QTest::qWait(260);
                const QString suffix = lang + "_" + (mode == ThemeMode::Light ? "light" : "dark");
                rig.root.grab().save("/tmp/composer_bars_" + suffix + ".png");
                delete reply;
                delete edit;
                rig.root.resize(560, 90);
                rig.document.setPlainText(QString());
                QTest::qWait(50);
                rig.root.grab().save("/tmp/composer_idle_" + suffix + ".png");
                rig.bar->setRecording(true);
                // The hold button cross-fades to its recording icon in real time, which the fake
                // clock does not drive, so the test waits before grabbing.
                QTest::qWait(260);
                rig.root.grab().save("/tmp/composer_recording_" + suffix + ".png");
            }
        }
    }
};

// The class with Q_OBJECT lives in this .cpp, so the moc output has to be included after it.
QTEST_MAIN(InputBarTest)
#include "input_bar_test.moc"
