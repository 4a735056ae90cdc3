/*
 * Exercises the whole frame through its public widgets, with a fake window and a router reduced to
 * two closures. Rig records each route asked for and feeds it straight back as the current path,
 * so a click or shortcut shows both in its list and in the selection. The tests cover titles and
 * selection, languages, shortcuts, window controls, icon painting, the server line, and scrolling
 * in small windows. Checks that depend on layout or posted events wait with QTRY; the others
 * expect the result at once.
 */
#include "app/core/desktop/shell/activity_bar.h"
#include "app/core/desktop/shell/desktop_shell.h"
#include "app/core/desktop/shell/server_status_line.h"
#include "app/core/desktop/shell/shell_icons.h"
#include "app/core/desktop/shell/shell_metrics.h"
#include "app/core/desktop/shell/title_bar.h"
#include "app/core/desktop/shell/window_controls.h"
#include "app/core/desktop/window_actions.h"
#include "app/core/testing/fake_clock.h"
#include "app/core/testing/fake_window_manager_plugin.h"
#include "app/core/testing/ink_probe.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/server_reachability.h"
#include "app/l10n/localization_scope.h"
#include "engine/plugins/window_manager/window_manager_plugin.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>

using namespace zorva;

namespace {

// Returns a list in bar order rather than one label, so that no selection and a double selection
// both show up in a comparison.
QStringList selectedLabels(const ActivityBar& bar)
{
    QStringList labels;
    for (const ActivityBarIcon* icon : bar.icons()) {
        if (icon->isSelected())
            labels << icon->section().label;
    }
    return labels;
}

// A shell over an in-memory window whose router only records where it was sent and follows it.
struct Rig {
    // The window, the list and the counter are declared before the shell because its closures and
    // window actions use them; they are built earlier and destroyed later.
    testing::FakeWindowManagerPlugin window;
    QStringList went;
    int modalsClosed = 0;
    // Stands in for the router: it notes the route and reports it back at once, as a real location
    // change would.
    DesktopShell shell{ShortcutActions{[this](const QString& to) {
                                           went << to;
                                           shell.setCurrentPath(to);
                                       },
                                       [this] { ++modalsClosed; }},
                       std::make_shared<PluginWindowActions>(window)};
    Rig()
    {
        // The first location is set directly and not through go, so went starts empty.
        shell.setLocation("/dashboard/messenger", new QLabel("screen"));
        shell.resize(1280, 800);
        shell.show();
    }
};

}  // namespace

class DesktopShellTest : public QObject {
    Q_OBJECT
private slots:
    void titleAndSelectionFollowThePath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("selected");
        // "/dashboard/settings" is also a prefix of this path, yet only the more specific section
        // may be selected.
        QTest::newRow("ai toggles") << "/dashboard/settings/ai-toggles"
                                    << "AI settings" << QStringList{"AI settings"};
        QTest::newRow("wallpaper") << "/dashboard/settings/wallpaper"
                                   << "Settings" << QStringList{"Settings"};
        QTest::newRow("settings") << "/dashboard/settings"
                                  << "Settings" << QStringList{"Settings"};
        // Title and selection are worked out separately: here a section is selected while the
        // title is the general one.
        QTest::newRow("notes") << "/dashboard/notes"
                               << "Zorva ID" << QStringList{"Notes"};
        // The opposite case: the path has a title of its own but no section to select, since the
        // Wallet cell covers only the wallet route.
        QTest::newRow("transactions") << "/dashboard/billing/transactions"
                                      << "Billing" << QStringList{};
        QTest::newRow("wallet") << "/dashboard/billing/wallet"
                                << "Billing" << QStringList{"Wallet"};
        // Deeper pages keep their section: the "settings" at the end must not select Settings.
        QTest::newRow("chat settings") << "/dashboard/messenger/42/settings"
                                       << "Messenger" << QStringList{"Messenger"};
        QTest::newRow("call history") << "/dashboard/call-history/7"
                                      << "Calls" << QStringList{"Calls"};
        QTest::newRow("mail") << "/mail/inbox"
                              << "Zorva ID" << QStringList{"Mail"};
        // Neither a title nor a section matches, which gives the general title and an empty
        // selection.
        QTest::newRow("kyc") << "/dashboard/kyc"
                             << "Zorva ID" << QStringList{};
        // The match is on the plain start of the path, with no slash needed after the route.
        QTest::newRow("plain prefix") << "/dashboard/notesX"
                                      << "Zorva ID" << QStringList{"Notes"};
    }

    // Each row starts from the Messenger location set by Rig, so the old selection has to be
    // cleared as well as the new one made.
    void titleAndSelectionFollowThePath()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QFETCH(QStringList, selected);
        Rig rig;
        rig.shell.setCurrentPath(path);
        QCOMPARE(rig.shell.titleBar()->title(), title);
        QCOMPARE(selectedLabels(*rig.shell.activityBar()), selected);
    }

    // The title and the sections' names are the window's language, and follow a switch.
    void titleAndSectionNamesFollowTheLanguage()
    {
        Rig rig;
        // The scope is a child of the shell, which deletes it.
        auto* scope = new LocalizationScope(&rig.shell);
        scope->setLocale(QStringLiteral("ru"));
        rig.shell.setCurrentPath("/dashboard/settings");
        // Compared without waiting, because setCurrentPath has just looked the title up in
        // Russian. The switches below reach the title through a change event and are waited for.
        QCOMPARE(rig.shell.titleBar()->title(), QStringLiteral("Настройки"));
        scope->setLocale(QStringLiteral("ar"));
        QTRY_COMPARE(rig.shell.titleBar()->title(), QStringLiteral("الإعدادات"));
        // Found by its English label although the window is Arabic by now, since object names are
        // not translated.
        ActivityBarIcon* settings = rig.shell.activityBar()->findChild<ActivityBarIcon*>("Settings");
        QVERIFY(settings);
        QTRY_COMPARE(settings->accessibleName(), QStringLiteral("الإعدادات"));
        QCOMPARE(shownLabel(settings->section(), AppLocalizations::of(settings)), QStringLiteral("الإعدادات"));
        scope->setLocale(QStringLiteral("en"));
        QTRY_COMPARE(rig.shell.titleBar()->title(), QStringLiteral("Settings"));
    }

    // Clicks through the bar from top to bottom and compares the routes with the order of the
    // cells.
    void elevenEntriesInOrderEachGoingToItsRoute()
    {
        Rig rig;
        QStringList labels;
        for (ActivityBarIcon* icon : rig.shell.activityBar()->icons()) {
            labels << icon->section().label;
            QCOMPARE(icon->size(), QSize(64 - 1, 64));  // the divider line keeps its pixel
            // The point lies near the lower left corner, well away from the icon, to show that the
            // whole cell takes the click.
            QTest::mouseClick(icon, Qt::LeftButton, {}, QPoint(4, 60));
        }
        QCOMPARE(labels,
                 (QStringList{"Messenger", "Calls", "Assistant", "Calendar", "Wallet", "Notes", "Mail", "Contacts",
                              "Profile", "AI settings", "Settings"}));
        QCOMPARE(rig.went,
                 (QStringList{"/dashboard/messenger", "/dashboard/call-history", "/dashboard/assistant",
                              "/dashboard/calendar", "/dashboard/billing/wallet", "/dashboard/notes", "/mail",
                              "/dashboard/contacts", "/dashboard/profile", "/dashboard/settings/ai-toggles",
                              "/dashboard/settings"}));
    }

    // Checks three shortcuts that move, three key presses that must not, and Esc.
    void shortcutsMoveBetweenSectionsAndCtrlWKeepsTheWindow()
    {
        Rig rig;
        QWidget* focus = rig.shell.shortcuts();
        QTest::keyClick(focus, Qt::Key_5, Qt::ControlModifier);
        QCOMPARE(selectedLabels(*rig.shell.activityBar()), QStringList{"Wallet"});
        // The digits do not simply count the cells: 5 is the fifth cell, Wallet, but 6 goes to AI
        // settings although Notes is the sixth cell.
        QTest::keyClick(focus, Qt::Key_6, Qt::ControlModifier);
        QCOMPARE(selectedLabels(*rig.shell.activityBar()), QStringList{"AI settings"});
        QTest::keyClick(focus, Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(selectedLabels(*rig.shell.activityBar()), QStringList{"Settings"});
        // Ctrl+W, and Ctrl+1 with Shift or from the keypad, must do nothing, so went stays at the
        // three moves made above.
        QTest::keyClick(focus, Qt::Key_W, Qt::ControlModifier);
        QTest::keyClick(focus, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
        QTest::keyClick(focus, Qt::Key_1, Qt::ControlModifier | Qt::KeypadModifier);
        QCOMPARE(rig.went.size(), 3);
        QVERIFY(!rig.window.destroyed && rig.shell.isVisible());
        QTest::keyClick(focus, Qt::Key_Escape);
        QCOMPARE(rig.modalsClosed, 1);
    }

    // Goes through the title bar's own gestures first and then its buttons, with the fake window
    // recording the calls.
    void titleBarAndControlsDriveTheWindow()
    {
        Rig rig;
        TitleBar* bar = rig.shell.titleBar();
        QCOMPARE(bar->height(), 44);
        const QPoint inDragArea = bar->dragArea().center();
        QTest::mouseDClick(bar, Qt::LeftButton, {}, inDragArea);
        QVERIFY(rig.window.isMaximized());
        QTest::mouseDClick(bar, Qt::LeftButton, {}, inDragArea);
        QVERIFY(!rig.window.isMaximized());
        // A press followed by a 30 px move must begin a window drag; a press alone is not checked.
        QTest::mousePress(bar, Qt::LeftButton, {}, inDragArea);
        QTest::mouseMove(bar, inDragArea + QPoint(30, 0));
        QVERIFY(rig.window.dragging);

        WindowControls* controls = bar->controls();
        QCOMPARE(controls->closeButton()->size(), QSize(46, 38));
        QTest::mouseClick(controls->maximizeButton(), Qt::LeftButton);
        QTest::mouseClick(controls->maximizeButton(), Qt::LeftButton);
        QTest::mouseClick(controls->minimizeButton(), Qt::LeftButton);
        // The first pair comes from the two double clicks, the second from the maximize button,
        // which toggles in the same way. The drag adds no entry of its own.
        QCOMPARE(rig.window.calls, (QStringList{"maximize", "unmaximize", "maximize", "unmaximize", "minimize"}));
        // With closing prevented, the button must lead to a close request that the app can answer,
        // and the window must survive it.
        rig.window.setPreventClose(true);
        bool closeRequested = false;
        QObject::connect(&rig.window, &engine::WindowManagerPlugin::closeRequested, [&] { closeRequested = true; });
        QTest::mouseClick(controls->closeButton(), Qt::LeftButton);
        QVERIFY(closeRequested && !rig.window.destroyed);
    }

    void titleBarShowsItsTitleInEitherDirection_data()
    {
        QTest::addColumn<Qt::LayoutDirection>("direction");
        QTest::newRow("left to right") << Qt::LeftToRight;
        QTest::newRow("right to left") << Qt::RightToLeft;
    }
    // The controls sit at the reading end and the title stays centred in the rest, which is the
    // drag area.
    void titleBarShowsItsTitleInEitherDirection()
    {
        QFETCH(Qt::LayoutDirection, direction);
        Rig rig;
        rig.shell.setLayoutDirection(direction);
        TitleBar* bar = rig.shell.titleBar();
        // Geometry is read from here on, so the window has to be on screen and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&rig.shell));
        QApplication::processEvents();  // the layouts follow the direction
        const QRect controls = bar->controls()->geometry();
        const QRect area = bar->dragArea();
        // The controls touch the left edge exactly when the direction is right to left, so one
        // comparison serves both rows.
        QCOMPARE(controls.left() == 0, direction == Qt::RightToLeft);
        QVERIFY(!area.intersects(controls));
        // The drag area is what the controls leave over, less a 12 px gap.
        QCOMPARE(area.width(), bar->width() - controls.width() - 12);
        QTest::mouseDClick(bar, Qt::LeftButton, {}, area.center());
        QVERIFY(rig.window.isMaximized());

        const QImage image = testing::paintedImage(*bar);
        // The background is sampled in the corner of the area, which the centred title does not
        // reach. The search leaves out the area's last row, so a line painted there would not
        // count as title.
        const QColor surface = image.pixelColor(area.left() + 1, 1);
        const QRect title = testing::inkApartFrom(image, area.adjusted(0, 0, 0, -1), surface);
        QVERIFY2(!title.isEmpty(), "no title painted");
        QVERIFY(area.contains(title));
        // Two pixels of slack allow for whole-pixel rectangles and for letters whose ink is not
        // symmetrical.
        QVERIFY2(std::abs(title.center().x() - area.center().x()) <= 2,
                 qPrintable(
                     QStringLiteral("title centre %1, area centre %2").arg(title.center().x()).arg(area.center().x())));
    }

    // An icon copied from its drawn image lands where drawing it in place puts it, whatever the
    // fraction of a pixel it starts at, the painter's offset and the pixel ratio.
    void iconsCopiedFromTheirImageLandInPlace_data()
    {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<qreal>("dpr");
        QTest::addColumn<int>("icon");
        // A 24 px icon centred in a cell of 63 x 64 starts at (63 - 24) / 2 = 19.5 and (64 - 24) /
        // 2 = 20, hence the half pixel in one direction only.
        QTest::newRow("section icon, half pixel") << QRectF(19.5, 20, 24, 24) << QPointF() << 1.0 << 0;
        // Box and offset add up to 13.75 and 10.75, so neither the box nor the offset alone gives
        // the right fraction.
        QTest::newRow("quarter pixels, offset") << QRectF(3.25, 7.75, 24, 24) << QPointF(10.5, 3) << 1.0 << 10;
        QTest::newRow("window control") << QRectF(15, 8, 16, 16) << QPointF(0, 0.25) << 1.0 << 13;
        // In device pixels the icon starts at (19.5 + 1) * 2 = 41 and 20.25 * 2 = 40.5: the ratio
        // changes which fraction is left.
        QTest::newRow("double pixel ratio") << QRectF(19.5, 20.25, 24, 24) << QPointF(1, 0) << 2.0 << 4;
        // Repeats the values of the first row, so that an image kept from there can be used again.
        QTest::newRow("a second time from the image") << QRectF(19.5, 20, 24, 24) << QPointF() << 1.0 << 0;
    }
    void iconsCopiedFromTheirImageLandInPlace()
    {
        QFETCH(QRectF, box);
        QFETCH(QPointF, offset);
        QFETCH(qreal, dpr);
        QFETCH(int, icon);
        auto paint = [&](QPainter::CompositionMode mode) {
            // The image has 64 * dpr pixels a side, and with the ratio set the painter still works
            // in 64 x 64 units. The int conversion suits the whole ratios used in the rows.
            QImage image(QSize(64, 64) * int(dpr), QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(QColor(30, 32, 40));
            QPainter p(&image);
            p.translate(offset);
            // Over an opaque ground "source atop" blends as "source over" does, and is drawn in place.
            p.setCompositionMode(mode);
            paintShellIcon(p, ShellIcon(icon), box, QColor(90, 200, 255));
            return image;
        };
        const QImage copied = paint(QPainter::CompositionMode_SourceOver);
        const QImage drawn = paint(QPainter::CompositionMode_SourceAtop);
        QImage ground(copied.size(), copied.format());
        ground.setDevicePixelRatio(dpr);
        ground.fill(QColor(30, 32, 40));
        // Two empty pictures would also agree with each other, so the comparison below means
        // something only after this check.
        QVERIFY(copied != ground);  // something was drawn
        // Holds the largest difference found in any colour channel. The loops run over device
        // pixels, so 128 x 128 at a ratio of 2.
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x) {
                const QColor a = copied.pixelColor(x, y), b = drawn.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
            }
        // Up to 3 steps out of 255 pass as rounding between the two ways of blending; an icon
        // shifted by part of a pixel would differ far more along its edges.
        QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
    }

    // Sends the enter and leave events directly, so the result does not depend on where the real
    // pointer is.
    void hoverPaintsTheCloseButtonRed()
    {
        Rig rig;
        WindowControlButton* close = rig.shell.titleBar()->controls()->closeButton();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(close, &enter);
        QVERIFY(close->isHovered());
        const QImage image = close->grab().toImage();
        // The pixel near the corner shows the button's background and not its icon.
        QCOMPARE(image.pixelColor(2, 2), QColor(0xE8, 0x11, 0x23));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(close, &leave);
        QVERIFY(!close->isHovered());
    }

    // The line says the server is gone for as long as it is, says it is back for a few seconds, and
    // otherwise takes no room; a "back" without a "gone" before it shows nothing.
    void serverLineFollowsReachability()
    {
        Rig rig;
        auto* scope = new LocalizationScope(&rig.shell);
        // The texts are compared literally, so the language is fixed first.
        scope->setLocale(QStringLiteral("en"));
        FakeClock clock;
        ServerReachability reachability;
        rig.shell.followServerReachability(reachability, clock);
        ServerStatusLine* line = rig.shell.serverStatusLine();
        QVERIFY(line);
        QVERIFY(!line->isVisible());
        // The first answer follows no failure and must not be announced as a return.
        reachability.reportAnswer();
        QVERIFY(!line->isVisible());

        reachability.reportNoAnswer();
        QCOMPARE(line->shown(), ServerStatusLine::Shown::Unreachable);
        QVERIFY(line->isVisible());
        QCOMPARE(line->text(), QStringLiteral("Can't reach the server. Reconnecting…"));
        // Between the title bar and the screen, pushing the screen down rather than covering it.
        QTRY_COMPARE(line->mapTo(&rig.shell, QPoint(0, 0)).y(), rig.shell.titleBar()->height());
        QTRY_COMPARE(rig.shell.content()->mapTo(&rig.shell, QPoint(0, 0)).y(),
                     rig.shell.titleBar()->height() + line->height());
        // The notice of a lost server has no time limit: five minutes later it still stands.
        clock.advance(std::chrono::minutes(5));
        QCOMPARE(line->shown(), ServerStatusLine::Shown::Unreachable);

        reachability.reportAnswer();
        QCOMPARE(line->shown(), ServerStatusLine::Shown::BackAgain);
        QCOMPARE(line->text(), QStringLiteral("Connected again"));
        // Three seconds after the return the line is still there, and after 3 + 2 = 5 seconds it
        // is gone, so its time must end between the two.
        clock.advance(std::chrono::seconds(3));
        QVERIFY(line->isVisible());
        clock.advance(std::chrono::seconds(2));
        QCOMPARE(line->shown(), ServerStatusLine::Shown::Nothing);
        QVERIFY(!line->isVisible());

        // Gone again while "back" shows: the line turns back at once and stays.
        reachability.reportNoAnswer();
        // No time passes between these reports, so the "back" notice is cut short by the new
        // failure.
        reachability.reportAnswer();
        reachability.reportNoAnswer();
        // Ten seconds is longer than "back" would have stayed; its pending end must not hide the
        // failure shown now.
        clock.advance(std::chrono::seconds(10));
        QCOMPARE(line->shown(), ServerStatusLine::Shown::Unreachable);

        // A line already showing is translated in place, without a new report.
        scope->setLocale(QStringLiteral("ar"));
        QTRY_COMPARE(line->text(), QStringLiteral("تعذّر الوصول إلى الخادم. جارٍ إعادة الاتصال…"));
    }

    // At 900 x 600 the column is taller than the window: every section can still be scrolled fully
    // into sight and clicked, left to right and right to left.
    void smallWindowReachesEverySection_data()
    {
        QTest::addColumn<QString>("language");
        // Arabic also turns the layout right to left, which puts the scroll bar and the cells on
        // other sides.
        QTest::newRow("en") << "en";
        QTest::newRow("ar") << "ar";
    }

    void smallWindowReachesEverySection()
    {
        QFETCH(QString, language);
        Rig rig;
        auto* scope = new LocalizationScope(&rig.shell);
        scope->setLocale(language);
        // The title bar takes 44 px and leaves 556, while eleven cells of 64 px need 704 before
        // the gap above them is counted.
        rig.shell.resize(900, 600);
        QScrollArea* area = rig.shell.activityBar()->scrollArea();
        QTRY_VERIFY(area->verticalScrollBar()->isVisible());
        QWidget* viewport = area->viewport();
        for (ActivityBarIcon* icon : rig.shell.activityBar()->icons()) {
            // Scrolls just far enough to show the icon, with no extra margin, so the checks below
            // test the tightest position.
            area->ensureWidgetVisible(icon, 0, 0);
            QCoreApplication::processEvents();
            // The icon's rectangle in the viewport's coordinates, which shift with each scroll.
            const QRect shown(icon->mapTo(viewport, QPoint(0, 0)), icon->size());
            // The whole cell lies in the viewport, the icon's box included.
            QVERIFY2(viewport->rect().contains(
                         shown.adjusted(ShellMetrics::kActivityIconInset, 0, -ShellMetrics::kActivityIconInset, 0)),
                     qPrintable(icon->section().route));
            // QRect's bottom() is the last row inside the rectangle, so a cell ending exactly at
            // the viewport's edge passes.
            QVERIFY2(shown.top() >= 0 && shown.bottom() < viewport->height(), qPrintable(icon->section().route));
            const QPoint centre = icon->mapTo(&rig.shell, icon->rect().center());
            // childAt gives the deepest widget at the point, so this fails if anything, such as
            // the scroll bar, covers the middle of the cell.
            QCOMPARE(rig.shell.childAt(centre), icon);
        }
        // Saves a picture only if the environment variable names a directory; no check depends on
        // it.
        if (const QString dir = qEnvironmentVariable("ZORVA_SCREENSHOT_DIR"); !dir.isEmpty())
            rig.shell.grab().save(dir + QStringLiteral("/shell_900x600_scrolled_%1.png").arg(language));
    }

    // A resize leaves no tooltip behind at a spot the window no longer has.
    void aResizeTakesTheTooltipAway()
    {
        Rig rig;
        QTRY_VERIFY(rig.shell.isVisible());
        ActivityBarIcon* settings = rig.shell.activityBar()->findChild<ActivityBarIcon*>("Settings");
        const QPoint spot = settings->mapToGlobal(settings->rect().center());
        // Shown directly rather than by hovering, which spares the test the delay and a real
        // pointer.
        QToolTip::showText(spot, QStringLiteral("Settings"), settings, settings->rect());
        QTRY_VERIFY(QToolTip::isVisible());
        rig.shell.resize(900, 600);
        // Waited for, because Qt may take a tooltip down a moment after it is told to.
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // Checks both ways: 400 px leaves 356 under the title bar and needs the scroll bar, while 800
    // leaves 756, enough for the 704 px of cells and the gap, so the bar must go again.
    void shortWindowScrollsTheActivityBar()
    {
        Rig rig;
        rig.shell.resize(1280, 400);
        QTRY_VERIFY(rig.shell.activityBar()->scrollArea()->verticalScrollBar()->isVisible());
        rig.shell.resize(1280, 800);
        QTRY_VERIFY(!rig.shell.activityBar()->scrollArea()->verticalScrollBar()->isVisible());
    }
};

QTEST_MAIN(DesktopShellTest)
#include "desktop_shell_test.moc"
