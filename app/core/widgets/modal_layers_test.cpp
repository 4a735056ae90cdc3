/*
 * Drives the window's modal layers and the transient bar through real widgets and synthetic input,
 * and checks what a user or a caller can observe: results, stacking, sizes, colours and timing. Qt
 * Test calls init() and cleanup() around every test and data row, so each starts with an empty 800
 * by 600 window and hands its leftover layers to that window's destruction. Layer animations run
 * in real time and have to be waited for, while the bar's lifetime is stepped by hand on a
 * FakeClock.
 */
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/wait.h"
#include "app/core/theme/clock_scope.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/core/widgets/confirmation_dialog.h"
#include "app/core/widgets/draggable_sheet.h"

#include <QAbstractButton>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace zorva;
using namespace std::chrono_literals;

namespace {

// Content with a chosen preferred height, so a test can ask for a panel that fits (200) or for one
// far taller than the window (5000).
class Tall : public QWidget {
public:
    explicit Tall(int h) : h_(h) {}
    QSize sizeHint() const override { return {300, h_}; }

private:
    int h_;
};

}  // namespace

class ModalLayersTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        window_ = std::make_unique<QWidget>();
        // The pixel numbers below rest on this size, such as the 540 px cap and the drag
        // distances.
        window_->resize(800, 600);
        window_->show();
    }
    // Layers are children of the window, so one that a test leaves open is deleted here, and its
    // destructor still completes its result.
    void cleanup() { window_.reset(); }

    void sheetReturnsTheContentsResult()
    {
        auto* content = new Tall(200);
        BottomSheet* sheet = BottomSheet::show(window_.get(), content);
        QCOMPARE(BottomSheet::of(content), sheet);
        QCOMPARE(ModalOverlay::topmost(window_.get()), sheet);
        testing::Outcome<QVariant> out;
        // The wait starts before close(), since the sheet deletes itself once its leave animation
        // has ended.
        testing::start(sheet->result(), out);
        QSignalSpy closed(sheet, &ModalOverlay::closed);
        BottomSheet::of(content)->close(QStringLiteral("pick"));
        // The second call finds the sheet closing and returns at once, so "pick" stays the result
        // and closed is emitted a single time.
        BottomSheet::of(content)->close(QStringLiteral("again"));
        QVERIFY(QTest::qWaitFor([&] { return out.done; }));
        QCOMPARE(out.value->toString(), QStringLiteral("pick"));
        QCOMPARE(closed.count(), 1);
        // Holds even while the sheet is still animating out, because topmost() skips layers that
        // are closing.
        QVERIFY(ModalOverlay::topmost(window_.get()) == nullptr);
    }

    void sheetIsCappedAndDismissedOnlyWhenAllowed()
    {
        BottomSheet* sheet = BottomSheet::show(window_.get(), new Tall(5000));
        auto* panel = sheet->findChild<QWidget*>(QStringLiteral("modalPanel"));
        // Risen completely: the panel's top edge stops where its capped height puts it.
        QVERIFY(QTest::qWaitFor([&] { return panel->geometry().top() == 600 - panel->height(); }, 5000));
        // The content asks for 5000 px and gets 540 of the window's 600, less than the 576 that
        // kTopMargin alone would leave.
        QCOMPARE(panel->height(), 540);
        BottomSheet::Options locked;
        locked.dismissible = false;
        BottomSheet* modal = BottomSheet::show(window_.get(), new Tall(100), locked);
        QTest::keyClick(modal, Qt::Key_Escape);
        // The point lies on the scrim, well above a short panel at the bottom, so the click takes
        // the dismiss path and has to be refused there.
        QTest::mouseClick(modal, Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(!modal->isClosing());
        // close() from code does not look at the dismissible flag; that flag guards Escape and
        // scrim clicks.
        modal->close();
        QTest::keyClick(sheet, Qt::Key_Escape);
        QVERIFY(sheet->isClosing());
    }

    void draggableSheetResizesWithinItsExtentAndDismissesBelow()
    {
        DraggableSheet* sheet = DraggableSheet::show(window_.get(), new Tall(100), {0.5, 0.3, 0.8});
        QTest::qWait(ModalOverlay::kAnimationMs + 50);
        QCOMPARE(sheet->fraction(), 0.5);
        sheet->dragBy(-600);  // up: clamps at the top of the extent
        // From 0.5, 600 px of a 600 px window would give 1.5, so the result shows the upper limit
        // at work.
        QCOMPARE(sheet->fraction(), 0.8);
        sheet->dragBy(300);
        sheet->endDrag();
        // 300 px is half the window, and 0.8 - 0.5 is not exactly 0.3 in binary floating point,
        // hence the tolerance.
        QVERIFY(qAbs(sheet->fraction() - 0.3) < 1e-9);
        QVERIFY(!sheet->isClosing());
        // 40 px is short of SheetMetrics::kDismissDrag, which is 64.
        sheet->dragBy(40);
        sheet->endDrag();  // not far enough below the smallest size
        QVERIFY(!sheet->isClosing());
        // 80 px passes the 64 px limit by itself, whether or not the earlier 40 px still count.
        sheet->dragBy(80);
        sheet->endDrag();
        QVERIFY(sheet->isClosing());
    }

    // `how` picks the case of the switch in the test, so a new row needs a case with the same
    // number.
    void confirmationAnswersTrueOnlyForConfirm_data()
    {
        QTest::addColumn<int>("how");
        QTest::addColumn<bool>("answer");
        QTest::newRow("confirm button") << 0 << true;
        QTest::newRow("cancel button") << 1 << false;
        QTest::newRow("escape") << 2 << false;
        QTest::newRow("enter") << 3 << true;
        QTest::newRow("click outside") << 4 << false;
    }
    void confirmationAnswersTrueOnlyForConfirm()
    {
        QFETCH(int, how);
        QFETCH(bool, answer);
        testing::Outcome<bool> out;
        testing::start(ConfirmationDialog::ask(window_.get(),
                                               {"Delete chat?", "It goes for both of you.", "Delete", "Cancel", true}),
                       out);
        // Looked up without waiting, so ask() must have opened its dialog by the time start()
        // returns.
        auto* dialog = qobject_cast<ConfirmationDialog*>(ModalOverlay::topmost(window_.get()));
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), QStringLiteral("Delete chat?"));
        // Lets the enter animation finish, so that the panel no longer moves under the clicks.
        QTest::qWait(ModalOverlay::kAnimationMs + 50);
        switch (how) {
        case 0: QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton); break;
        case 1: QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton); break;
        case 2: QTest::keyClick(dialog, Qt::Key_Escape); break;
        // Sent to the dialog itself and not to a button, so Enter has to work wherever the focus
        // inside is.
        case 3: QTest::keyClick(dialog, Qt::Key_Return); break;
        // The corner has to be outside the panel for the press to count as a click on the scrim.
        case 4: QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5)); break;
        }
        QVERIFY(QTest::qWaitFor([&] { return out.done; }));
        QCOMPARE(*out.value, answer);
    }

    // A question the window has room for shows its message whole, with no scroll bar, at any width.
    void confirmationShowsItsWholeMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QSize>("window");
        const QString signOut = u"Вы будете выведены из Zorva ID на этом устройстве."_qs;
        const QString longer = u"سيتم حذف هذه المحادثة نهائيًا من جميع أجهزتك، ولا يمكن التراجع عن ذلك لاحقًا."_qs;
        // The panel width formula of placeCentredPanel() gives 420 px for the two wide windows and
        // 328 px for the 360 px one, so the text is tried at two wrap widths.
        for (const QSize size : {QSize(900, 600), QSize(1920, 1080), QSize(360, 640)}) {
            // The size goes into the row's tag, which also keeps the screenshot names below apart.
            const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable("sign-out " + name)) << signOut << size;
            QTest::newRow(qPrintable("longer " + name)) << longer << size;
        }
    }
    void confirmationShowsItsWholeMessage()
    {
        QFETCH(QString, message);
        QFETCH(QSize, window);
        window_->resize(window);
        ConfirmationDialog* dialog =
            ConfirmationDialog::show(window_.get(), {u"Выйти?"_qs, message, u"Выйти"_qs, u"Отмена"_qs, true});
        QTRY_VERIFY(dialog->isVisible());
        // Twice the 200 ms enter animation, so geometry is read after it has settled.
        QTest::qWait(400);
        auto* scroll = dialog->findChild<QScrollArea*>();
        auto* label = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        QVERIFY(scroll && label);
        QVERIFY2(!scroll->verticalScrollBar()->isVisible(), "a message that fits needs no scroll bar");
        // Wrapped text needs more height the narrower it is, so the need is computed for the width
        // the viewport really has.
        QVERIFY2(scroll->viewport()->height() >= label->heightForWidth(scroll->viewport()->width()),
                 qPrintable(QStringLiteral("%1 px shown of %2")
                                .arg(scroll->viewport()->height())
                                .arg(label->heightForWidth(scroll->viewport()->width()))));
        QVERIFY(dialog->confirmButton()->isVisible());
        // A button narrower than its hint would cut its label.
        QVERIFY(dialog->confirmButton()->width() >= dialog->confirmButton()->sizeHint().width());
        // Pictures are written only when the variable names a directory, and a failed save does
        // not fail this test.
        if (const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR"); !dir.isEmpty())
            window_->grab().save(
                QStringLiteral("%1/confirmation_%2.png").arg(dir, QString::fromLatin1(QTest::currentDataTag())));
        dialog->cancel();
    }

    void confirmationFollowsAThemeSwitchWhileOpen()
    {
        ThemeController* theme = ThemeController::attach(window_.get(), ThemeMode::Light);
        ConfirmationDialog* dialog =
            ConfirmationDialog::show(window_.get(), {"Leave?", "Unsaved text", "Leave", "Stay"});
        auto* title = dialog->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        auto* message = dialog->findChild<QLabel*>(QStringLiteral("dialogMessage"));
        QCOMPARE(title->palette().color(QPalette::WindowText), theme->colors().textPrimary);
        // Copied before the switch, since colors() gives the dark set afterwards.
        const QColor lightTitle = theme->colors().textPrimary;
        theme->setThemeMode(ThemeMode::Dark, false);
        // If both themes shared this colour, the next check would pass even for a dialog that
        // never updated.
        QVERIFY(theme->colors().textPrimary != lightTitle);
        // Read straight after the switch with no event loop in between, so the dialog has to
        // recolour before setThemeMode() returns.
        QCOMPARE(title->palette().color(QPalette::WindowText), theme->colors().textPrimary);
        QCOMPARE(message->palette().color(QPalette::WindowText), theme->colors().textSecondary);
        if (const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QTest::qWait(ModalOverlay::kAnimationMs + 50);
            QVERIFY(window_->grab().save(dir + "/confirmation_after_switch_dark.png"));
        }
    }

    void transientBarKeepsItsDurationAndRunsItsActionOnce()
    {
        FakeClock clock;
        int runs = 0;
        TransientBar::Options options;
        options.duration = 6s;
        options.action = TransientBar::Action{QStringLiteral("Undo"), [&runs] { ++runs; }};
        options.clock = &clock;
        TransientBar* bar = TransientBar::show(window_.get(), QStringLiteral("Deleted"), Qt::darkGray, options);
        QCOMPARE(bar->duration(), 6000ms);
        QCOMPARE(bar->actionLabel(), QStringLiteral("Undo"));
        // A bar with an action must receive clicks; the plain bar further down lets them through
        // to what it covers.
        QVERIFY(!bar->testAttribute(Qt::WA_TransparentForMouseEvents));
        // 100 ms short of the six seconds, so the bar must still be up.
        clock.advance(5900ms);
        QCOMPARE(TransientBar::current(window_.get()), bar);
        bar->triggerAction();
        // Uses the same pointer again, so the bar object has to outlive its first action even
        // though it is no longer current.
        bar->triggerAction();
        QCOMPARE(runs, 1);
        QVERIFY(TransientBar::current(window_.get()) == nullptr);

        TransientBar* plain = TransientBar::show(window_.get(), QStringLiteral("Saved"), Qt::darkGray, &clock);
        QVERIFY(plain->testAttribute(Qt::WA_TransparentForMouseEvents));
        clock.advance(TransientBar::kShownFor);
        QVERIFY(TransientBar::current(window_.get()) == nullptr);
    }

    // A screen that passes no clock times its bar with the clock of the tree it lies in.
    void transientBarFollowsTheClockOfItsTree()
    {
        FakeClock clock;
        clock_scope::attach(window_.get(), clock);
        auto* screen = new QWidget(window_.get());
        auto* button = new QWidget(screen);
        // The clock is attached two levels up, so the lookup has to climb past `screen`.
        QCOMPARE(clock_scope::of(button), &clock);
        TransientBar::show(button, QStringLiteral("Muted"), Qt::darkGray);
        QVERIFY(TransientBar::current(window_.get()) != nullptr);
        clock.advance(TransientBar::kShownFor - 100ms);
        QVERIFY(TransientBar::current(window_.get()) != nullptr);
        // Together with the step before it this reaches kShownFor exactly, and the bar is gone at
        // that moment, not later.
        clock.advance(100ms);
        QVERIFY(TransientBar::current(window_.get()) == nullptr);

        // Another top-level widget has no attached clock above it and gets null.
        QWidget outside;
        QCOMPARE(clock_scope::of(&outside), nullptr);
    }

    // An error about a form never hides the button that answers it: the bar rises above a Save
    // at the bottom of the window, and keeps its place where no button is in the way.
    void transientBarLeavesTheSaveButtonUncovered()
    {
        FakeClock clock;
        // Measures the usual place first, with no button around, to show that the bar normally
        // sits in the lowest 100 px.
        TransientBar* free = TransientBar::show(window_.get(), QStringLiteral("Saved"), Qt::darkGray, &clock);
        const int freeBottom = free->geometry().bottom();
        QVERIFY(freeBottom > 500);

        auto* save = new LoadingButton(QStringLiteral("Save"), window_.get());
        // In the 600 px window the button covers y 528 to 579.
        save->setGeometry(24, window_->height() - 72, window_->width() - 48, 52);
        save->show();
        TransientBar* bar =
            TransientBar::show(window_.get(), QStringLiteral("Passwords do not match"), Qt::darkGray, &clock);
        QVERIFY(!bar->geometry().intersects(save->geometry()));
        // A bar below the button would also avoid intersecting it, so being above is checked
        // separately.
        QVERIFY(bar->geometry().bottom() < save->geometry().top());
        // Still near the bottom, just above the button.
        QVERIFY(bar->geometry().bottom() > save->geometry().top() - 60);
    }

private:
    std::unique_ptr<QWidget> window_;
};

QTEST_MAIN(ModalLayersTest)
#include "modal_layers_test.moc"
