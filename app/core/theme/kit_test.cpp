/*
 * Checks the theme kit's colours, icons, text and widgets by running them under Qt Test and
 * reading back geometry, animation clocks and grabbed pixels. A function ending in _data fills a
 * table, and Qt Test runs the function of the same name once for each row, which fetches the
 * columns by name. Tests that depend on visibility first wait until the window is exposed, because
 * the kit's clocks run only while their widget is shown. Where a certain moment of an animation
 * matters, the test sets the clock's current time instead of waiting for it.
 */
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/pull_to_refresh.h"
#include "app/core/theme/pulsing_avatar.h"
#include "app/core/theme/pulsing_badge.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/skeleton_box.h"
#include "app/core/theme/status_badge.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSignalBlocker>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <cmath>

using namespace zorva;

namespace {

// Climbs from the parent to the window and returns the first underlay found among an ancestor's
// direct children, or null. The underlay is not matched to the target, so the answer is meaningful
// only on a page where a single widget casts a shadow.
ShadowUnderlay* underlayOf(QWidget* target)
{
    for (QWidget* host = target->parentWidget(); host; host = host->parentWidget())
        for (auto* u : host->findChildren<ShadowUnderlay*>(QString(), Qt::FindDirectChildrenOnly))
            return u;
    return nullptr;
}

}  // namespace

// Qt Test finds the tests through the private slots, so a new test has to be declared in this
// section to run at all.
class KitTest : public QObject {
    Q_OBJECT
private slots:
    void rainbowIsStableAndKnown_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<quint32>("hash");
        // One-at-a-time over UTF-16 units, low 30 bits, 0 -> 1.
        QTest::newRow("empty") << QString() << 1u;
        // The mask drops the top two bits of the full 32-bit hash: 0xCA2E9442 becomes 0x0A2E9442.
        QTest::newRow("a") << QStringLiteral("a") << (0xCA2E9442u & 0x3FFFFFFFu);
    }
    void rainbowIsStableAndKnown()
    {
        QFETCH(QString, text);
        QFETCH(quint32, hash);
        QCOMPARE(stableStringHash(text), hash);
    }

    // The expected colours are written out here, not read from the kit, so a change to the hash or
    // to the palette's order, which would give existing names another colour, fails the test.
    void rainbowPicksByHashModuloSeven()
    {
        // The empty text hashes to 1, and 1 % 7 picks the second entry of the palette.
        QCOMPARE(rainbowColorFor(QString()).rgba(), 0xFFFF8000u);  // hash 1: orange
        const QString key = QStringLiteral("3f9a0c1b2d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f60718293a4b5c6d7e8");
        QCOMPARE(rainbowColorFor(key), rainbowColorFor(QString(key)));
        static const QList<QRgb> palette = {0xFFFF0000, 0xFFFF8000, 0xFFFFFF00, 0xFF00FF00,
                                            0xFF00BFFF, 0xFF0040FF, 0xFF8000FF};
        QCOMPARE(rainbowColorFor(key).rgba(), palette.at(int(stableStringHash(key) % 7)));
    }

    void rainbowNamesStayReadable_data()
    {
        QTest::addColumn<QColor>("background");
        QTest::newRow("light card") << QColor(0xFFFFFF);
        QTest::newRow("dark card") << QColor(0x142338);
    }
    // Every accent, written on either card, reads at 4.5 : 1 or better and keeps its hue; an accent
    // that already reads is left as it is.
    void rainbowNamesStayReadable()
    {
        QFETCH(QColor, background);
        // Relative luminance as WCAG defines it: each channel is turned from sRGB to linear light,
        // then weighted by how bright the eye sees it. The result runs from 0 for black to 1 for
        // white.
        const auto luminance = [](const QColor& c) {
            const auto lin = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * lin(c.redF()) + 0.7152 * lin(c.greenF()) + 0.0722 * lin(c.blueF());
        };
        // The lighter colour goes on top, so the order of the arguments does not matter. White on
        // black gives 1.05 / 0.05 = 21, and two equal colours give 1.
        const auto contrast = [&](const QColor& a, const QColor& b) {
            const double la = luminance(a), lb = luminance(b);
            return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
        };
        QSet<QRgb> accents;
        // Accents are reached only through names, so names are tried until all seven have turned
        // up. The limit of 1000 ends the loop if one never does, and the count after the loop then
        // fails.
        for (int i = 0; accents.size() < 7 && i < 1000; ++i) {
            const QString name = QStringLiteral("user %1").arg(i);
            const QColor accent = rainbowColorFor(name);
            accents.insert(accent.rgb());
            const QColor shown = rainbowTextColorFor(name, background);
            QVERIFY2(contrast(shown, background) >= 4.5, qPrintable(name + " " + shown.name()));
            // Changing the lightness and rounding to 8-bit channels can move the hue slightly,
            // hence the 2 degrees of leeway.
            QVERIFY2(std::abs(shown.hslHue() - accent.hslHue()) <= 2, qPrintable(name + " " + shown.name()));
            if (contrast(accent, background) >= 4.5)
                QCOMPARE(shown, accent);
        }
        QCOMPARE(accents.size(), 7);
    }

    // Qt Test calls this once before the first test, wherever it is declared, so each test sees
    // the application's look.
    void initTestCase() { ThemeController::installApplicationLook(); }
    void loadingButtonStates_data();
    void loadingButtonStates();
    void pulsingBadgeGlowsOnlyWhileActive();
    void animationsPauseWhileHidden();
    void clocksRestAfterTheirTimeAndWakeWhenShown();
    void aSpeakingAvatarPulsesOnlyWhileReportsCome();
    void pulsingAvatarBlursItsGlowOncePerLook();
    void iconsAreBuiltOncePerLook();
    void emptyStateSpacing();
    void glassCardDefaultPadding();
    void statusBadgeSize();
    void skeletonFillsWidthWhenInfinite();
    void pullToRefreshAsksOnlyAtTheTop_data();
    void pullToRefreshAsksOnlyAtTheTop();
    void switchFollowsCheckedState_data();
    void switchFollowsCheckedState();
    void textFieldLabelErrorAndSuffix();
    void textFieldMirrorsRightToLeft();
    void textBlockTakesItsWrappedHeight();
    void textBlockKeepsWhatItLaidOut_data();
    void textBlockKeepsWhatItLaidOut();
    void directionalIconsMirrorRightToLeft_data();
    void directionalIconsMirrorRightToLeft();
};

// The button is active only with a handler and while not busy; the four rows cover every
// combination of the two.
void KitTest::loadingButtonStates_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("handler");
    QTest::addColumn<bool>("active");
    QTest::newRow("ready") << false << true << true;
    QTest::newRow("no handler looks disabled") << false << false << false;
    QTest::newRow("busy ignores presses") << true << true << false;
    QTest::newRow("busy without handler") << true << false << false;
}

// Builds the button in one state and checks that everything showing this state agrees: the flags,
// the click, the glow, the spinner's clock and the label's brightness.
void KitTest::loadingButtonStates()
{
    QFETCH(bool, busy);
    QFETCH(bool, handler);
    QFETCH(bool, active);
    QWidget page;
    page.resize(400, 200);
    ThemeController::attach(&page, ThemeMode::Dark);
    auto* layout = new QHBoxLayout(&page);
    auto* button = new LoadingButton(QStringLiteral("Continue"), &page);
    layout->addWidget(button);
    int presses = 0;
    if (handler)
        button->setPressHandler([&] { ++presses; });
    button->setBusy(busy);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    QCOMPARE(button->isActive(), active);
    QCOMPARE(button->isEnabled(), active);
    QVERIFY(button->height() >= 52);
    // The click is sent in every row; where the button is inactive the handler must not be called,
    // so the count stays 0.
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(presses, active ? 1 : 0);

    // The primary glow is cast only by an enabled button.
    ShadowUnderlay* glow = underlayOf(button);
    QVERIFY(glow);
    QCOMPARE(glow->isVisible(), active);

    // The busy button paints a spinner instead of the label: its pixels change as the clock runs.
    auto* spinner = button->findChild<ShownAnimation*>();
    QVERIFY(spinner);
    QCOMPARE(spinner->isRunning(), busy);

    // A button that cannot be pressed does not look as if it could: its label is no longer the full
    // white of a working one.
    if (!busy) {
        const QImage drawn = button->grab().toImage();
        // Cuts a quarter off each side and keeps the middle half, where the label is, so that the
        // border and corners do not count. A button 200 wide is searched from x = 50 to 149.
        const QRect label =
            QRect(QPoint(0, 0), drawn.size())
                .adjusted(drawn.width() / 4, drawn.height() / 4, -drawn.width() / 4, -drawn.height() / 4);
        int brightest = 0;
        for (int y = label.top(); y <= label.bottom(); ++y)
            for (int x = label.left(); x <= label.right(); ++x)
                brightest = std::max(brightest, qGray(drawn.pixel(x, y)));
        // The two limits lie apart on purpose: a label between 200 and 240 would pass in neither
        // state, so the difference has to be plain to see.
        if (active)
            QVERIFY2(brightest > 240, qPrintable(QString::number(brightest)));
        else
            QVERIFY2(brightest < 200, qPrintable(QString::number(brightest)));
    }
}

// Follows one badge from inactive to active and back. The glow has to be absent, not just
// transparent, while the badge is inactive, and its clock must not run.
void KitTest::pulsingBadgeGlowsOnlyWhileActive()
{
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    auto* child = new QWidget;
    child->setFixedSize(40, 40);
    auto* badge = new PulsingBadge(child, QColor(Qt::red), false, CornerRadii::all(20), 1400, &page);
    layout->addWidget(badge);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(!badge->glow());
    auto* clock = badge->findChild<ShownAnimation*>();
    QVERIFY(!clock->isRunning());

    badge->setActive(true);
    QVERIFY(clock->isRunning());
    QCOMPARE(clock->animation()->duration(), 2800);  // up and down, 1400 ms each way
    clock->animation()->setCurrentTime(1400);        // the top of the swing
    const auto top = badge->glow();
    QVERIFY(top);
    // 0.75 * 255 is 191.25, so the alpha at the top is 191.
    QCOMPARE(top->color.alpha(), qRound(0.75 * 255));
    QCOMPARE(top->blurRadius, 14.0);
    QCOMPARE(top->offset, QPointF(0, 0));
    clock->animation()->setCurrentTime(2800);
    // The end of the cycle is back at the bottom of the swing; the small tolerance allows for the
    // easing's floating-point result.
    QVERIFY(badge->glowValue() < 0.01);

    badge->setActive(false);
    QVERIFY(!badge->glow());
    QVERIFY(!clock->isRunning());
    // Deactivating resets the value, so the next activation starts from the bottom and not from
    // where the last one stopped.
    QCOMPARE(badge->glowValue(), 0.0);
}

// The clock follows whether its widget can really be seen, so hiding the page around it has to
// stop the clock just as hiding the widget itself does.
void KitTest::animationsPauseWhileHidden()
{
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    auto* empty = new EmptyStateView(0xE156, QStringLiteral("Nothing here"));
    layout->addWidget(empty);
    auto* clock = empty->findChild<ShownAnimation*>();
    QVERIFY(!clock->isRunning());  // never shown yet: no timer
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(clock->isRunning());
    page.hide();
    QVERIFY(!clock->isRunning());
    page.show();
    QVERIFY(clock->isRunning());
    empty->hide();
    QVERIFY(!clock->isRunning());
}

// A clock left running past its rest stops at the end of a cycle, at its start value, with no
// timer; showing its widget again (or waking it) runs it again.
void KitTest::clocksRestAfterTheirTimeAndWakeWhenShown()
{
    QWidget page;
    auto* owner = new QWidget(&page);
    auto* clock = new ShownAnimation(owner, 40, true);
    clock->setRestAfter(120);
    clock->setWanted(true);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(clock->isRunning());
    // The long timeout is only for slow machines: the macro polls and goes on as soon as the clock
    // rests.
    QTRY_VERIFY_WITH_TIMEOUT(clock->isResting(), 10000);
    QVERIFY(!clock->isRunning());
    QCOMPARE(clock->value(), 0.0);

    // Hiding and showing must clear the resting state; otherwise a page the user comes back to
    // would stay still.
    page.hide();
    page.show();
    QVERIFY(clock->isRunning());
    QVERIFY(!clock->isResting());
    QTRY_VERIFY_WITH_TIMEOUT(clock->isResting(), 10000);
    clock->wake();
    QVERIFY(clock->isRunning());

    // Never resting without a rest time.
    clock->setRestAfter(0);
    // Jumping beyond five cycles takes the place of waiting. With a rest time of 0 the clock has
    // to go on however long it has run.
    clock->animation()->setCurrentTime(clock->animation()->duration() * 5 + 1);
    QVERIFY(clock->isRunning());
}

// Breathing changes the glow's reach and opacity from frame to frame; its blur is made once for a
// size, colour and speaking state.
void KitTest::pulsingAvatarBlursItsGlowOncePerLook()
{
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    auto* face = new QWidget;
    face->setFixedSize(96, 96);
    auto* avatar = new PulsingAvatar(face, QColor(Qt::green), false);
    layout->addWidget(avatar);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* clock = avatar->findChild<ShownAnimation*>();
    // Paints one whole cycle in steps of 97 ms. repaint() paints at once, whereas update() would
    // merge the requests and paint perhaps a single frame.
    const auto frames = [&] {
        for (int t = 0; t <= clock->animation()->duration(); t += 97) {
            clock->animation()->setCurrentTime(t);
            avatar->repaint();
        }
    };
    frames();
    QCOMPARE(avatar->glowsBuilt(), 1);
    avatar->setSpeaking(true);
    frames();
    QCOMPARE(avatar->glowsBuilt(), 2);
    avatar->setColor(QColor(Qt::green));
    frames();
    QCOMPARE(avatar->glowsBuilt(), 2);
    avatar->setColor(QColor(Qt::red));
    frames();
    QCOMPARE(avatar->glowsBuilt(), 3);
    // A quiet avatar comes to rest after a while.
    avatar->setSpeaking(false);
    QVERIFY(clock->isRunning());
    QTRY_VERIFY_WITH_TIMEOUT(clock->isResting(), PulsingAvatarMetrics::kQuietRestMs + 10000);
    avatar->setSpeaking(true);
    QVERIFY(clock->isRunning());
}

// A speaking avatar pulses while reports of speech keep coming, at no more than 30 frames a
// second (the animation driver would paint 60), and rests once they stop; the next report runs it
// again.
void KitTest::aSpeakingAvatarPulsesOnlyWhileReportsCome()
{
    QWidget page;
    auto* layout = new QHBoxLayout(&page);
    auto* avatar = new PulsingAvatar(new QWidget, QColor(Qt::green), true);
    layout->addWidget(avatar);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* clock = avatar->findChild<ShownAnimation*>();

    // Installed on the application, the filter sees the events of every object. Timer events are
    // counted for all of them, since a timer hidden elsewhere costs as much, but paints only for
    // the avatar. Returning false lets each event go on to its receiver.
    struct Counter : QObject {
        QObject* avatar = nullptr;
        int timers = 0;
        int paints = 0;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            timers += event->type() == QEvent::Timer;
            paints += watched == avatar && event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    counter.avatar = avatar;
    qApp->installEventFilter(&counter);
    QElapsedTimer wall;
    wall.start();
    // Reports for twice as long as the rest: the pulse never stops meanwhile.
    while (wall.elapsed() < 2 * PulsingAvatarMetrics::kSpeakingRestMs) {
        // Setting the same value again is not a no-op here: each call counts as a new report and
        // puts the rest off.
        avatar->setSpeaking(true);
        QTest::qWait(100);
        QVERIFY(clock->isRunning());
    }
    // Removed before the wait for the rest, so that the counts and the measured seconds cover the
    // same span.
    qApp->removeEventFilter(&counter);
    const double seconds = wall.elapsed() / 1000.0;
    // The limits leave room above 30 a second for other causes of painting and for the test's own
    // timers, but stay well below 60, so a clock at full rate fails.
    QVERIFY2(counter.paints <= 40 * seconds, qPrintable(QString::number(counter.paints)));
    QVERIFY2(counter.timers <= 45 * seconds, qPrintable(QString::number(counter.timers)));

    QTRY_VERIFY_WITH_TIMEOUT(clock->isResting(), PulsingAvatarMetrics::kSpeakingRestMs + 10000);
    QVERIFY(!clock->isRunning());
    QCOMPARE(clock->value(), 0.0);
    avatar->setSpeaking(true);
    QVERIFY(clock->isRunning());
}

// The same glyph, colour, size and direction give the same icon (its pixmaps built once); another
// colour gives another.
void KitTest::iconsAreBuiltOncePerLook()
{
    // Copies of a QIcon share their cache key, so equal keys mean the stored icon was handed out
    // again and not built anew.
    const QIcon first = materialIcon(MaterialIcons::search, Qt::black, 24);
    QCOMPARE(materialIcon(MaterialIcons::search, Qt::black, 24).cacheKey(), first.cacheKey());
    QVERIFY(materialIcon(MaterialIcons::search, Qt::red, 24).cacheKey() != first.cacheKey());
    QVERIFY(materialIcon(MaterialIcons::search, Qt::black, 20).cacheKey() != first.cacheKey());
    // The direction belongs to the whole application, so it is put back before the next check: a
    // failing QVERIFY leaves the function at once, and later tests would otherwise run right to
    // left.
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    const QIcon mirrored = materialIcon(MaterialIcons::search, Qt::black, 24);
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    QVERIFY(mirrored.cacheKey() != first.cacheKey());
    QVERIFY(!first.pixmap(24).isNull());
}

// Measures the gaps between the parts as laid out. QRect::bottom() is the last row inside the
// rectangle, so a gap is the next top minus bottom minus 1: an emblem from 0 to 95 and a title at
// 120 are 24 apart.
void KitTest::emptyStateSpacing()
{
    auto* action = new QPushButton(QStringLiteral("Add"));
    EmptyStateView full(0xE156, QStringLiteral("No notes"), QStringLiteral("Create your first note"), action,
                        {Qt::blue, Qt::cyan});
    full.resize(400, 600);
    full.show();
    QVERIFY(QTest::qWaitForWindowExposed(&full));
    const QRect emblem = full.emblemRect();
    QCOMPARE(emblem.size(), QSize(96, 96));
    QCOMPARE(full.titleBlock()->geometry().top() - emblem.bottom() - 1, 24);
    QCOMPARE(full.subtitleBlock()->geometry().top() - full.titleBlock()->geometry().bottom() - 1, 8);
    QCOMPARE(action->geometry().top() - full.subtitleBlock()->geometry().bottom() - 1, 20);
    QCOMPARE(full.titleBlock()->style().size, 17.0);
    QCOMPARE(full.titleBlock()->style().weight, 600);
    QCOMPARE(full.subtitleBlock()->style().height, 1.4);
    QCOMPARE(full.subtitleBlock()->style().color, AppColors::of(&full).textSecondary);
    // The column is centred in the space it is given.
    const int above = emblem.top();
    const int below = full.height() - action->geometry().bottom() - 1;
    // An odd amount of spare height cannot be split evenly, so the two sides may differ by one.
    QVERIFY(std::abs(above - below) <= 1);

    EmptyStateView bare(0xE156, QStringLiteral("No notes"));
    bare.resize(400, 600);
    bare.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bare));
    QVERIFY(!bare.subtitleBlock());
    // Only emblem and title: the title's bottom is as far from the bottom as the emblem's top
    // is from the top, so nothing trails the title.
    const int top = bare.emblemRect().top();
    const int bottom = bare.height() - bare.titleBlock()->geometry().bottom() - 1;
    QVERIFY(std::abs(top - bottom) <= 1);
}

// The margins are set in the constructor, so the cards need not be shown. The four custom values
// differ from each other, so that two swapped sides would be noticed.
void KitTest::glassCardDefaultPadding()
{
    GlassCard card(new QWidget);
    QCOMPARE(card.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    GlassCard custom(new QWidget, QMargins(4, 5, 6, 7));
    QCOMPARE(custom.layout()->contentsMargins(), QMargins(4, 5, 6, 7));
}

// The expected size comes from the same font the badge is meant to use, with 8 added to the text's
// height and 20 to its width. The width has some tolerance because text advances are fractional
// and a size hint is whole.
void KitTest::statusBadgeSize()
{
    StatusBadge badge(QStringLiteral("Verified"), Qt::green);
    const QFontMetricsF fm(AppFonts::inter(12, 600));
    QCOMPARE(badge.sizeHint().height(), qRound(fm.height() + 8));
    QVERIFY(std::abs(badge.sizeHint().width() - (fm.horizontalAdvance(QStringLiteral("Verified")) + 20)) <= 1.5);
}

void KitTest::skeletonFillsWidthWhenInfinite()
{
    QWidget page;
    page.resize(300, 100);
    auto* layout = new QHBoxLayout(&page);
    // Without margins the box can take the full 300 of the page, which makes the expected width
    // exact.
    layout->setContentsMargins(0, 0, 0, 0);
    auto* fill = new SkeletonBox(SkeletonBox::kFill, 12, &page);
    layout->addWidget(fill);
    // Has no parent and is not in the layout, so it shows that the size is fixed from construction
    // on, and the test has to delete it itself.
    auto* fixed = new SkeletonBox(80, 20);
    QCOMPARE(fixed->size(), QSize(80, 20));
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(fill->width(), 300);
    QCOMPARE(fill->height(), 12);
    delete fixed;
}

// The thumb is on the right when exactly one of "on" and "right to left" holds; the rows state
// this outright so that the test does not repeat the rule it checks.
void KitTest::switchFollowsCheckedState_data()
{
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("quietly");
    QTest::addColumn<bool>("thumbOnTheRight");
    QTest::newRow("left to right, off") << Qt::LeftToRight << false << false << false;
    QTest::newRow("left to right, on") << Qt::LeftToRight << true << false << true;
    QTest::newRow("right to left, off") << Qt::RightToLeft << false << false << true;
    QTest::newRow("right to left, on") << Qt::RightToLeft << true << false << false;
    // A screen showing a stored value blocks the signals: the thumb still follows.
    QTest::newRow("on, set with signals blocked") << Qt::LeftToRight << true << true << true;
    QTest::newRow("right to left, on, blocked") << Qt::RightToLeft << true << true << false;
}

void KitTest::switchFollowsCheckedState()
{
    QFETCH(Qt::LayoutDirection, direction);
    QFETCH(bool, on);
    QFETCH(bool, quietly);
    QFETCH(bool, thumbOnTheRight);
    ToggleSwitch s;
    s.setLayoutDirection(direction);
    s.resize(s.sizeHint());
    // The blocker lives until the end of this branch, so no toggled signal goes out for the
    // change. A switch that moved its thumb only on that signal would leave it on the old side.
    if (quietly) {
        s.show();  // shown, so only a blocked change could leave the thumb behind
        const QSignalBlocker blocker(&s);
        s.setChecked(on);
    } else {
        s.setChecked(on);  // hidden: the thumb is placed at once
    }
    QCOMPARE(s.isChecked(), on);
    QCOMPARE(s.sizeHint(), QSize(52, 32));
    // The thumb is the one round spot off the track's colour; its side is where its ink is.
    const QImage image = s.grab().toImage();
    // Taken from the middle of the 52 wide switch and close to its top edge, where the thumb does
    // not reach in either position.
    const QRgb track = image.pixel(26, 2);
    // Counts the fully opaque pixels that differ from the track in each half. Half-transparent
    // ones are left out, as they belong to the smoothed outline and not to the thumb.
    qint64 left = 0, right = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != track && qAlpha(image.pixel(x, y)) == 255)
                (x < image.width() / 2 ? left : right) += 1;
    // One half must hold more than twice the ink of the other, so stray edge pixels cannot decide
    // the side.
    QVERIFY2(thumbOnTheRight ? right > 2 * left : left > 2 * right,
             qPrintable(QStringLiteral("%1 %2").arg(left).arg(right)));
}

void KitTest::textFieldLabelErrorAndSuffix()
{
    QWidget page;
    ThemeController* scope = ThemeController::attach(&page, ThemeMode::Light);
    auto* layout = new QHBoxLayout(&page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    auto* eye = new QPushButton;
    // The field takes a function, not a finished decoration, so that it can build the decoration
    // again for another theme. The button is captured by pointer and handed back each time, so it
    // survives the rebuild.
    auto* field = new AppTextField(
        [eye](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w), QStringLiteral("Password"));
            d.suffix = eye;
            return d;
        },
        &page);
    layout->addWidget(field);
    QCoreApplication::processEvents();  // the layout shows the new field on the next pass
    QVERIFY(eye->isVisible());          // created into a window that was already shown
    QVERIFY(!field->isLabelFloating());
    // Either text or focus makes the label float, so the two are tried one after the other, with
    // the text cleared before the focus is set.
    field->setText(QStringLiteral("x"));
    QVERIFY(field->isLabelFloating());
    field->setText(QString());
    field->edit()->setFocus();
    QVERIFY(field->isLabelFloating());

    // The error line adds to the height only while there is an error; clearing it has to give back
    // exactly the height from before.
    const int plain = field->sizeHint().height();
    QCOMPARE(plain, AppTextField::kBoxHeight);
    field->setErrorText(QStringLiteral("Required"));
    QVERIFY(field->sizeHint().height() > plain);
    field->setErrorText(std::nullopt);
    QCOMPARE(field->sizeHint().height(), plain);

    // The decoration follows a theme switch.
    QCOMPARE(field->decoration().fill, withOpacity(AppColorsExtension::light().contrast, 0.05));
    scope->setThemeMode(ThemeMode::Dark);
    // The switch of theme is animated, so the test moves the transition on by hand; the colour is
    // then compared with the dark palette itself, not with a blend.
    scope->transition()->setCurrentTime(200);
    QCOMPARE(field->decoration().fill, withOpacity(AppColorsExtension::dark().contrast, 0.05));
    QVERIFY(field->decoration().suffix == eye);
}

// Lays the same field out in both directions and compares the two, then switches back to see that
// nothing of the mirrored layout stays.
void KitTest::textFieldMirrorsRightToLeft()
{
    QWidget page;
    ThemeController::attach(&page, ThemeMode::Light);
    auto* eye = new QPushButton;
    auto* field = new AppTextField(
        [eye](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w), QStringLiteral("Email"));
            d.icon = MaterialIcons::email;
            d.suffix = eye;
            return d;
        },
        &page);
    field->setGeometry(0, 0, 300, AppTextField::kBoxHeight);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const QRect ltrEdit = field->edit()->geometry();
    QVERIFY(eye->x() > ltrEdit.x());  // left to right: text first, suffix at the end

    page.setLayoutDirection(Qt::RightToLeft);
    QCoreApplication::processEvents();
    const QRect rtlEdit = field->edit()->geometry();
    // Mirrored: the text box keeps its width, starts at the right and the suffix moves left.
    QCOMPARE(rtlEdit.width(), ltrEdit.width());
    // Mirroring turns the distance from the left into the distance from the right. In a field 300
    // wide, an edit starting at x = 40 must end at 300 - 1 - 40 = 259.
    QCOMPARE(rtlEdit.right(), field->width() - 1 - ltrEdit.left());
    QVERIFY(eye->x() < rtlEdit.x());
    // The stored alignment may be a leading one, which means left or right depending on direction;
    // visualAlignment() resolves it to the side really used.
    const Qt::Alignment textSide =
        QStyle::visualAlignment(field->edit()->layoutDirection(), field->edit()->alignment());
    QVERIFY(textSide & Qt::AlignRight);

    page.setLayoutDirection(Qt::LeftToRight);
    QCoreApplication::processEvents();
    QCOMPARE(field->edit()->geometry(), ltrEdit);
}

void KitTest::textBlockTakesItsWrappedHeight()
{
    // A long translation in a narrow column wraps, and the layout gives it room for every line.
    QWidget page;
    ThemeController::attach(&page, ThemeMode::Light);
    auto* col = new QVBoxLayout(&page);
    const TextStyle& style = *themeOf(&page).textTheme.bodyMedium;
    auto* block =
        new TextBlock(QStringLiteral("Gib deine E-Mail ein, um einen Code zum Zurücksetzen zu erhalten"), style);
    col->addWidget(block);
    // The stretch takes the spare height of the page; without it the block could be made taller
    // than its text and the last comparison would fail.
    col->addStretch();
    page.resize(160, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCoreApplication::processEvents();
    // At a width of 10000 the sentence cannot wrap, so this is the height of a single line. More
    // than twice that proves at least three lines in the narrow column.
    const int oneLine = block->heightForWidth(10000);
    QVERIFY(block->heightForWidth(block->width()) > 2 * oneLine);
    QCOMPARE(block->height(), block->heightForWidth(block->width()));
}

// The rows differ in how lines come about: wrapping at spaces, explicit breaks with an empty and a
// trailing line, right to left script, and a word with no place to break. The last one also
// changes to an empty text.
void KitTest::textBlockKeepsWhatItLaidOut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("rightToLeft");
    const QString words = QStringLiteral("Gib deine E-Mail ein, um einen Code zum Zurücksetzen zu erhalten");
    QTest::newRow("wrapping words") << words << QStringLiteral("Kurz") << false;
    QTest::newRow("paragraphs") << words + QStringLiteral("\n\nzweiter Absatz\n") << words << false;
    QTest::newRow("right to left") << QStringLiteral("أدخل بريدك الإلكتروني لتلقي رمز إعادة التعيين") << words << true;
    QTest::newRow("one long word") << QString(120, QLatin1Char('w')) << QString() << false;
}

// Heights and drawn lines kept per width are those a block laid out afresh gives, across
// widths, repaints, a new text, a new style and a switch of direction.
void KitTest::textBlockKeepsWhatItLaidOut()
{
    QFETCH(QString, text);
    QFETCH(QString, changed);
    QFETCH(bool, rightToLeft);
    const TextStyle style{15, 400, 1.4, QColor(20, 20, 20)};
    // Builds a new block for each call, so nothing can have been kept from earlier, and returns
    // its height and picture as the truth to compare with.
    auto fresh = [&](const QString& shown, const TextStyle& look, Qt::LayoutDirection direction, int width) {
        TextBlock block(shown, look, Qt::AlignHCenter);
        block.setLayoutDirection(direction);
        block.resize(width, block.heightForWidth(width));
        return std::pair{block.heightForWidth(width), block.grab().toImage()};
    };
    TextBlock block(text, style, Qt::AlignHCenter);
    auto check = [&](const QString& shown, const TextStyle& look) {
        // 320 and 90 come again after 41, so a result kept for one width and wrongly used for
        // another is noticed.
        for (const int width : {320, 90, 41, 320, 90}) {
            block.resize(width, block.heightForWidth(width));
            const auto [height, image] = fresh(shown, look, block.layoutDirection(), width);
            QCOMPARE(block.heightForWidth(width), height);
            // Grabbed twice: the first picture may lay the lines out, while the second can come
            // from what was kept, and both have to match.
            QCOMPARE(block.grab().toImage(), image);
            QCOMPARE(block.grab().toImage(), image);
        }
    };
    check(text, style);
    if (rightToLeft) {
        block.setLayoutDirection(Qt::RightToLeft);
        check(text, style);
    }
    // The widths are the same as before, so a block that did not drop its kept lines on a new text
    // would return the old height or picture. The new style below is checked in the same way.
    block.setText(changed);
    check(changed, style);
    const TextStyle larger{19, 600, 1.2, QColor(20, 20, 20)};
    block.setStyle(larger);
    check(changed, larger);
}

void KitTest::directionalIconsMirrorRightToLeft_data()
{
    QTest::addColumn<uint>("glyph");
    QTest::addColumn<bool>("mirrors");
    QTest::newRow("arrow back") << uint(MaterialIcons::arrowBack) << true;
    QTest::newRow("chevron right") << uint(MaterialIcons::chevronRight) << true;
    QTest::newRow("send") << uint(MaterialIcons::send) << true;
    QTest::newRow("search keeps its side") << uint(MaterialIcons::search) << false;
}

// Draws the glyph in both directions and compares ink. A glyph that must not mirror has to be
// identical pixel by pixel, while a mirrored one is judged by closeness.
void KitTest::directionalIconsMirrorRightToLeft()
{
    QFETCH(uint, glyph);
    QFETCH(bool, mirrors);
    QCOMPARE(isDirectionalIcon(glyph), mirrors);
    const auto draw = [glyph](Qt::LayoutDirection direction) {
        QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        // paintIcon() is given no direction of its own here; the painter's layout direction is the
        // only thing that differs between the two pictures.
        p.setLayoutDirection(direction);
        paintIcon(p, QRectF(0, 0, 32, 32), glyph, 32, Qt::black);
        // The painter has to let go of the image before the image is returned.
        p.end();
        return image;
    };
    const QImage ltr = draw(Qt::LeftToRight);
    const QImage rtl = draw(Qt::RightToLeft);
    // Ink difference; a mirrored glyph may land a fraction of a pixel apart, so "mirrored" means
    // much closer to the mirror image than to the original.
    const auto difference = [](const QImage& a, const QImage& b) {
        // Sums the differences in alpha alone, which is enough because everything is drawn in
        // black on a transparent ground.
        qint64 sum = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                sum += qAbs(qAlpha(a.pixel(x, y)) - qAlpha(b.pixel(x, y)));
        return sum;
    };
    const QImage mirroredLtr = ltr.mirrored(true, false);
    QVERIFY(difference(ltr, mirroredLtr) > 0);  // the glyph is drawn and not symmetric
    if (mirrors)
        QVERIFY(difference(rtl, mirroredLtr) * 4 < difference(rtl, ltr));
    else
        QCOMPARE(rtl, ltr);
}

// Each row names a gesture, the state before it and the number of requests it may cause. The long
// drag keeps moving after it has gone far enough and must still ask once; F5 works at any scroll
// position, but nothing asks while a refresh is running.
void KitTest::pullToRefreshAsksOnlyAtTheTop_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<bool>("scrolledDown");
    QTest::addColumn<bool>("refreshing");
    QTest::addColumn<int>("requests");
    QTest::newRow("wheel up at the top") << "wheel up" << false << false << 1;
    QTest::newRow("wheel down at the top") << "wheel down" << false << false << 0;
    QTest::newRow("wheel up further down") << "wheel up" << true << false << 0;
    QTest::newRow("wheel up while refreshing") << "wheel up" << false << true << 0;
    QTest::newRow("long drag at the top: one request") << "drag 150" << false << false << 1;
    QTest::newRow("short drag") << "drag 40" << false << false << 0;
    QTest::newRow("drag further down") << "drag 150" << true << false << 0;
    // The list is scrolled down here, yet the request is expected: the watched empty page has no
    // scroll position, so the list's must not count against it.
    QTest::newRow("wheel on the empty page") << "empty wheel up" << true << false << 1;
    QTest::newRow("F5") << "F5" << true << false << 1;
    QTest::newRow("F5 while refreshing") << "F5" << false << true << 0;
}

// Sets up a page with a scrolling list and an empty page under one PullToRefresh, brings it into
// the row's state, plays the gesture and counts the signals.
void KitTest::pullToRefreshAsksOnlyAtTheTop()
{
    QFETCH(QString, gesture);
    QFETCH(bool, scrolledDown);
    QFETCH(bool, refreshing);
    QFETCH(int, requests);
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    auto* list = new QScrollArea(&page);
    auto* tall = new QWidget;
    // Far taller than the 400 high page, so the list really can scroll.
    tall->setFixedSize(200, 2000);
    list->setWidget(tall);
    auto* empty = new QWidget(&page);
    auto* pull = new PullToRefresh(list, &page, &page);
    pull->watch(empty);
    column->addWidget(pull);
    column->addWidget(list);
    column->addWidget(empty);
    page.resize(300, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.activateWindow();
    // Done after the window is exposed, because the scroll bar has no range before the layout has
    // run and would clamp 300 to 0.
    if (scrolledDown)
        list->verticalScrollBar()->setValue(300);
    pull->setRefreshing(refreshing);
    QCOMPARE(pull->isVisible(), refreshing);
    int asked = 0;
    connect(pull, &PullToRefresh::refreshRequested, &page, [&asked] { ++asked; });

    QWidget* target = gesture.startsWith("empty") ? empty : list->viewport();
    const QPointF at(20, 20);
    if (gesture.endsWith("wheel up") || gesture == "wheel down") {
        // 120 is one notch of a usual wheel, and a positive value turns it away from the user,
        // which scrolls up.
        const int dy = gesture == "wheel down" ? -120 : 120;
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, dy), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    } else if (gesture.startsWith("drag")) {
        // The number follows the five characters of "drag ", so "drag 150" gives 150.
        const int distance = gesture.mid(5).toInt();
        QTest::mousePress(target, Qt::LeftButton, {}, at.toPoint());
        // Moves in steps of 10 as a hand would, so a drag of 150 sends 15 moves and each one past
        // the threshold is a chance for a second request.
        for (int y = 10; y <= distance; y += 10)
            QTest::mouseMove(target, (at + QPointF(0, y)).toPoint());
        QTest::mouseRelease(target, Qt::LeftButton, {}, (at + QPointF(0, distance)).toPoint());
    } else {
        QTest::keyClick(list->viewport(), Qt::Key_F5);
    }
    QCOMPARE(asked, requests);
}

// Creates the QApplication the widgets need and runs the tests. The moc output is included below
// because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(KitTest)
#include "kit_test.moc"
