#include "app/core/desktop/animated_blob_background.h"
#include "app/core/desktop/centered_card.h"
#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/desktop/desktop_input_decoration.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/desktop/hover_lift.h"
#include "app/core/desktop/kept_layer.h"
#include "app/core/desktop/window_actions.h"
#include "app/core/testing/timer_event_counter.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/pulsing_avatar.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/theme_controller.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRadialGradient>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

using namespace zorva;

namespace {

// Window operations recorded instead of performed.
class RecordingActions : public WindowActions {
public:
    QStringList calls;
    bool maximized = false;
    void minimize() override { calls << QStringLiteral("minimize"); }
    void maximize() override
    {
        calls << QStringLiteral("maximize");
        maximized = true;
    }
    void restore() override
    {
        calls << QStringLiteral("restore");
        maximized = false;
    }
    bool isMaximized() const override { return maximized; }
    void close() override { calls << QStringLiteral("close"); }
    void startDragging() override { calls << QStringLiteral("drag"); }
};

QWidget* tallContent(int height)
{
    auto* content = new QWidget;
    content->setMinimumHeight(height);
    return content;
}

// Counts the paint events of the widgets it is installed on.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

}  // namespace

class DesktopKitTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { ThemeController::installApplicationLook(); }
    void layoutSwitchesAtSixHundred_data();
    void layoutSwitchesAtSixHundred();
    void windowButtons();
    void barDoubleClickTogglesAndDragMoves();
    void blobGeometry();
    void blobClockRunsOnlyWhileShown();
    void blobPictureMatchesDrawnGradients_data();
    void blobPictureMatchesDrawnGradients();
    void hoverLiftRaisesChild();
    void desktopDecoration();
    void centeredCardFrostsEvenlyAndCastsItsShadowOutside();
    void signedOutFrameRepaintsOnlyTheBlobs();
    void blobStepsShowTheFormAsItPaints_data();
    void blobStepsShowTheFormAsItPaints();
    void pacedClocksWakeOnlyAtTheirFrameRate();
    void framesArePaintedInTheTurnTheirClockWoke_data();
    void framesArePaintedInTheTurnTheirClockWoke();
};

void DesktopKitTest::layoutSwitchesAtSixHundred_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("wide");
    QTest::newRow("600 shows the card") << 600 << true;
    QTest::newRow("599 shows the plain layout") << 599 << false;
    QTest::newRow("1280") << 1280 << true;
}

void DesktopKitTest::layoutSwitchesAtSixHundred()
{
    QFETCH(int, width);
    QFETCH(bool, wide);
    auto* content = tallContent(100);
    DesktopAdaptiveScaffold scaffold(content, DesktopAdaptiveScaffold::kSignInWidth,
                                     std::make_shared<RecordingActions>());
    scaffold.resize(width, 500);
    scaffold.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
    QCOMPARE(scaffold.isWideLayout(), wide);
    QCOMPARE(scaffold.card()->content() == content, wide);
    QCOMPARE(scaffold.scrollArea()->isVisible(), wide);
    QCOMPARE(scaffold.chrome()->height(), 36);
    if (wide) {
        // At most 480 wide, centred.
        QCOMPARE(scaffold.card()->width(), std::min(480, width - 48));
        const QPoint cardLeft = scaffold.card()->mapTo(&scaffold, QPoint(0, 0));
        QVERIFY(std::abs(cardLeft.x() - (width - scaffold.card()->width()) / 2) <= 1);
        QCOMPARE(content->mapTo(scaffold.card(), QPoint(0, 0)), QPoint(32, 32));
    } else {
        QCOMPARE(content->mapTo(&scaffold, QPoint(0, 0)).x(), 16);
        QCOMPARE(content->width(), width - 32);
    }

    // Switching the width moves the content between the two layouts.
    scaffold.resize(wide ? 599 : 600, 500);
    QCoreApplication::processEvents();
    QCOMPARE(scaffold.isWideLayout(), !wide);
    QCOMPARE(scaffold.card()->content() == content, !wide);
}

void DesktopKitTest::windowButtons()
{
    auto actions = std::make_shared<RecordingActions>();
    DesktopWindowChrome bar(actions);
    bar.resize(800, 36);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    for (auto* b : {bar.minimizeButton(), bar.maximizeButton(), bar.closeButton()}) {
        QCOMPARE(b->size(), QSize(36, 36));
        QCOMPARE(b->cursor().shape(), Qt::PointingHandCursor);
    }
    QCOMPARE(bar.closeButton()->geometry().right(), 800 - 8 - 1);
    QCOMPARE(uint(bar.maximizeButton()->glyph()), uint(MaterialIcons::cropSquare));

    QTest::mouseClick(bar.minimizeButton(), Qt::LeftButton);
    QTest::mouseClick(bar.maximizeButton(), Qt::LeftButton);
    QCOMPARE(uint(bar.maximizeButton()->glyph()), uint(MaterialIcons::cropSquare));  // same icon while maximised
    QTest::mouseClick(bar.maximizeButton(), Qt::LeftButton);
    QTest::mouseClick(bar.closeButton(), Qt::LeftButton);
    QCOMPARE(actions->calls, (QStringList{"minimize", "maximize", "restore", "close"}));
}

void DesktopKitTest::barDoubleClickTogglesAndDragMoves()
{
    auto actions = std::make_shared<RecordingActions>();
    actions->maximized = true;
    DesktopWindowChrome bar(actions);
    bar.resize(800, 36);
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTest::mouseDClick(&bar, Qt::LeftButton, {}, QPoint(200, 18));
    QVERIFY(actions->calls.contains(QStringLiteral("restore")));
    QVERIFY(!actions->maximized);

    actions->calls.clear();
    QTest::mousePress(&bar, Qt::LeftButton, {}, QPoint(100, 18));
    QMouseEvent move(QEvent::MouseMove, QPointF(140, 20), bar.mapToGlobal(QPointF(140, 20)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&bar, &move);
    QTest::mouseRelease(&bar, Qt::LeftButton, {}, QPoint(140, 20));
    QCOMPARE(actions->calls, QStringList{QStringLiteral("drag")});
}

void DesktopKitTest::blobGeometry()
{
    const QSizeF size(1000, 600);
    const auto b0 = AnimatedBlobBackground::blob(0, size, 0);
    QCOMPARE(b0.center, QPointF(500, (0.35 + 0.33) * 600));
    QCOMPARE(b0.radius, 750.0);
    QCOMPARE(b0.color.rgba(), 0xFF3B82F6u);
    const auto b1 = AnimatedBlobBackground::blob(1, size, M_PI);
    QVERIFY(std::abs(b1.center.x() - (0.5 + 0.42 * std::sin(1.8 + 0.4 * M_PI)) * 1000) < 1e-9);
    QVERIFY(std::abs(b1.center.y() - (0.35 + 0.33 * std::cos(2.4 + 0.3 * M_PI)) * 600) < 1e-9);
    QCOMPARE(AnimatedBlobBackground::blob(2, size, 0).color.rgba(), 0xFF22D3EEu);
    // Radius follows the width only.
    QCOMPARE(AnimatedBlobBackground::blob(0, QSizeF(400, 2500), 0).radius, 300.0);
    // The loop does not close: at the end of the cycle the blobs are elsewhere than at its start.
    QVERIFY(AnimatedBlobBackground::blob(0, size, 2 * M_PI).center != b0.center);
}

void DesktopKitTest::blobClockRunsOnlyWhileShown()
{
    QWidget page;
    auto* blobs = new AnimatedBlobBackground(&page);
    QVERIFY(blobs->testAttribute(Qt::WA_TransparentForMouseEvents));
    QVERIFY(!blobs->isAnimating());
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(blobs->isAnimating());
    auto* clock = blobs->findChild<ShownAnimation*>();
    QCOMPARE(clock->animation()->duration(), 14000);
    clock->animation()->setCurrentTime(7000);
    QVERIFY(std::abs(blobs->phase() - M_PI) < 1e-6);
    page.hide();
    QVERIFY(!blobs->isAnimating());
}

void DesktopKitTest::blobPictureMatchesDrawnGradients_data()
{
    QTest::addColumn<QSize>("pixels");
    QTest::addColumn<qreal>("phase");
    QTest::addColumn<QColor>("base");
    QTest::newRow("dark surface, start") << QSize(1280, 800) << 0.0 << QColor(0x0f, 0x17, 0x2a);
    QTest::newRow("light surface, half way") << QSize(1280, 800) << M_PI << QColor(0xf8, 0xfa, 0xfc);
    QTest::newRow("tall, odd size, late") << QSize(601, 999) << 5.5 << QColor(0x20, 0x20, 0x20);
    QTest::newRow("no base") << QSize(640, 402) << 2.0 << QColor();
}

// The blobs worked out coarsely and spread must show what drawing each blob's gradient at every
// pixel shows, in every channel and to the last row and column: within three colour levels, as the
// drawing itself rounds to a level after each of the three blobs.
void DesktopKitTest::blobPictureMatchesDrawnGradients()
{
    QFETCH(QSize, pixels);
    QFETCH(qreal, phase);
    QFETCH(QColor, base);
    QImage drawn(pixels, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(base.isValid() ? base : QColor(Qt::transparent));
    {
        QPainter p(&drawn);
        p.setPen(Qt::NoPen);
        for (int i = 0; i < 3; ++i) {
            const auto b = AnimatedBlobBackground::blob(i, QSizeF(pixels), phase);
            QRadialGradient g(b.center, b.radius);
            QColor inner = b.color;
            inner.setAlpha(46);
            QColor outer = b.color;
            outer.setAlpha(0);
            g.setColorAt(0, inner);
            g.setColorAt(1, outer);
            p.setBrush(g);
            p.drawRect(QRect(QPoint(0, 0), pixels));
        }
    }
    QImage picture(pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::red);  // every pixel must be painted over
    AnimatedBlobBackground::paintBlobs(picture, phase, base.isValid() ? std::optional<QColor>(base) : std::nullopt);
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(drawn.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const int off = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                      std::abs(qBlue(a[x]) - qBlue(b[x])), std::abs(qAlpha(a[x]) - qAlpha(b[x]))});
            if (off > worst) {
                worst = off;
                worstAt = QPoint(x, y);
            }
        }
    }
    QVERIFY2(worst <= 3,
             qPrintable(QStringLiteral("%1 levels off at %2,%3").arg(worst).arg(worstAt.x()).arg(worstAt.y())));
}

void DesktopKitTest::hoverLiftRaisesChild()
{
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    auto* child = new QWidget;
    child->setFixedHeight(52);
    auto* lift = new HoverLift(child, Qt::blue);
    layout->addWidget(lift);
    page.resize(300, 120);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const int rest = child->y();
    QVERIFY(!lift->shadow());

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), lift->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(lift, &enter);
    QVERIFY(lift->isHovered());
    QCOMPARE(lift->transition()->duration(), 180);
    lift->transition()->setCurrentTime(180);
    QCOMPARE(child->y(), rest - 2);
    const auto shadow = lift->shadow();
    QVERIFY(shadow);
    QCOMPARE(shadow->blurRadius, 24.0);
    QCOMPARE(shadow->offset, QPointF(0, 8));
    QCOMPARE(shadow->color.alpha(), qRound(0.35 * 255));

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(lift, &leave);
    lift->transition()->setCurrentTime(180);
    QCOMPARE(child->y(), rest);
    QVERIFY(!lift->shadow());
    QCOMPARE(lift->cursor().shape(), Qt::ArrowCursor);
}

void DesktopKitTest::desktopDecoration()
{
    QWidget host;
    ThemeController::attach(&host, ThemeMode::Dark);
    const auto& c = AppColors::of(&host);
    const InputDecoration d = desktopInputDecoration(&host, MaterialIcons::email, QStringLiteral("E-mail"));
    QCOMPARE(d.fill, withOpacity(c.card, 0.6));
    QCOMPARE(d.iconColor, c.textSecondary);
    QCOMPARE(d.enabledBorder, (FieldBorder{c.border, 1, 12}));
    QCOMPARE(d.focusedBorder, (FieldBorder{c.primary, 2.5, 12}));
    QCOMPARE(d.errorBorder, (FieldBorder{c.error, 1, 12}));
    QCOMPARE(d.focusedErrorBorder, (FieldBorder{c.error, 2, 12}));
    QCOMPARE(d.labelColor, c.textSecondary);
    QVERIFY(!d.hint);
}

void DesktopKitTest::centeredCardFrostsEvenlyAndCastsItsShadowOutside()
{
    // An even backdrop seen through the card must stay even: no shadow showing through the
    // translucent fill, no frost fading out towards the edges.
    const QColor backdrop(40, 90, 200);
    QWidget host;
    host.resize(400, 300);
    host.setAutoFillBackground(true);
    QPalette pal = host.palette();
    pal.setColor(QPalette::Window, backdrop);
    host.setPalette(pal);
    auto* card = new CenteredCard(new QWidget, 32, 20, &host);
    card->setGeometry(100, 60, 200, 140);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));

    const QImage shot = host.grab().toImage();
    auto frosted = [](int channel) { return int(std::lround(channel + (255 - channel) * 0.07)); };
    auto near = [](const QColor& a, const QColor& b) {
        return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2
            && std::abs(a.blue() - b.blue()) <= 2;
    };
    const QColor expected(frosted(backdrop.red()), frosted(backdrop.green()), frosted(backdrop.blue()));
    const QRect box = card->geometry();
    const QList<QPoint> inside = {box.center(), QPoint(box.center().x(), box.top() + 4),
                                  QPoint(box.left() + 4, box.center().y()), QPoint(box.center().x(), box.bottom() - 4)};
    for (const QPoint& at : inside)
        QVERIFY2(near(shot.pixelColor(at), expected),
                 qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(shot.pixelColor(at).name(), expected.name())));
    // The shadow falls below the card.
    const QColor below = shot.pixelColor(box.center().x(), box.bottom() + 16);
    QVERIFY(below.blue() < backdrop.blue() - 10);
}

// A step of the blobs repaints the whole signed-out frame: the card blurs nothing for it (what lies
// behind it is the surface and the blobs, which a blur leaves as they are, so it shows them as a
// frost would), the blobs are made once per step however often the frame is painted, and the
// card's shadow is not blurred again.
void DesktopKitTest::signedOutFrameRepaintsOnlyTheBlobs()
{
    auto* content = tallContent(200);
    DesktopAdaptiveScaffold scaffold(content, DesktopAdaptiveScaffold::kSignInWidth);
    ThemeController::attach(&scaffold, ThemeMode::Dark);
    scaffold.resize(900, 700);
    scaffold.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
    CenteredCard* card = scaffold.card();
    AnimatedBlobBackground* blobs = scaffold.background();
    QVERIFY(blobs->testAttribute(Qt::WA_OpaquePaintEvent));
    auto* clock = blobs->findChild<ShownAnimation*>();
    const auto cardPixel = [&] {
        return scaffold.grab().toImage().pixelColor(card->mapTo(&scaffold, card->rect().center()));
    };

    clock->animation()->setCurrentTime(0);
    const QColor before = cardPixel();
    for (int t : {1000, 2000, 3500, 5000}) {
        const int made = blobs->picturesMade();
        clock->animation()->setCurrentTime(t);
        card->repaint();
        content->repaint();
        scaffold.repaint();
        QCOMPARE(blobs->picturesMade(), made + 1);
    }
    QCOMPARE(card->backdropsBlurred(), 0);
    const QColor after = cardPixel();
    QVERIFY2(before != after, qPrintable(before.name()));

    // What a frost of the backdrop would show, with the card's veil over it.
    card->setBackdropSmooth(false);
    const QImage frost = blurredBackdrop(card, 24);
    card->setBackdropSmooth(true);
    const QImage shot = scaffold.grab().toImage();
    const auto frosted = [](int channel) { return int(std::lround(channel + (255 - channel) * 0.07)); };
    for (const QPoint& at : {card->rect().center(), QPoint(40, 40), QPoint(card->width() - 40, card->height() - 40)}) {
        const QColor want = frost.pixelColor(at * frost.devicePixelRatio());
        const QColor seen = shot.pixelColor(card->mapTo(&scaffold, at));
        QVERIFY2(std::abs(seen.red() - frosted(want.red())) <= 3 && std::abs(seen.green() - frosted(want.green())) <= 3
                     && std::abs(seen.blue() - frosted(want.blue())) <= 3,
                 qPrintable(QStringLiteral("at %1,%2: %3 instead of about %4")
                                .arg(at.x())
                                .arg(at.y())
                                .arg(seen.name(), want.name())));
    }

    // A new theme makes the blobs anew over its surface.
    const int made = blobs->picturesMade();
    ThemeController::attach(&scaffold, ThemeMode::Light);
    scaffold.repaint();
    QCOMPARE(blobs->picturesMade(), made + 1);
    QCOMPARE(scaffold.grab().toImage().pixelColor(2, scaffold.height() - 2).lightness() > 128, true);
    QCOMPARE(card->backdropsBlurred(), 0);
}

void DesktopKitTest::blobStepsShowTheFormAsItPaints_data()
{
    QTest::addColumn<QString>("change");
    // Whether the change touches only a small part of the frame, so only that part of what stands
    // over the blobs is painted again.
    QTest::addColumn<bool>("local");
    // How long after the change the frame is looked at, and how far it may then be from painting
    // the widgets afresh: the picture is worked out over the backdrop of its time, and text blended
    // along a gamma curve drifts a little from what the later backdrop would give.
    QTest::addColumn<int>("lookAtMs");
    QTest::addColumn<int>("levels");
    QTest::newRow("nothing") << QString() << true << 3000 << 2;
    QTest::newRow("nothing, most of a cycle later") << QString() << true << 13800 << 4;
    QTest::newRow("typing") << QStringLiteral("typing") << true << 3000 << 2;
    QTest::newRow("typing, the next step") << QStringLiteral("typing") << true << 1400 << 2;
    QTest::newRow("typing, the step in the same turn") << QStringLiteral("typing at once") << true << 3000 << 2;
    QTest::newRow("focus and caret") << QStringLiteral("focus") << false << 3000 << 2;
    QTest::newRow("hover") << QStringLiteral("hover") << true << 3000 << 2;
    QTest::newRow("an error under a field") << QStringLiteral("error") << true << 3000 << 2;
    QTest::newRow("new text, as a language brings") << QStringLiteral("text") << true << 3000 << 2;
    QTest::newRow("right to left") << QStringLiteral("rtl") << false << 3000 << 2;
    QTest::newRow("right to left, the next step") << QStringLiteral("rtl") << false << 1400 << 2;
    QTest::newRow("theme") << QStringLiteral("theme") << false << 3000 << 2;
    QTest::newRow("window size") << QStringLiteral("size") << false << 3000 << 2;
    QTest::newRow("hidden and shown again") << QStringLiteral("hidden") << false << 3000 << 2;
}

// What a step of the blobs leaves on screen is what the frame paints afresh: the widgets over the
// blobs are copied from a picture at a step, and that picture follows every change they make.
void DesktopKitTest::blobStepsShowTheFormAsItPaints()
{
    QFETCH(QString, change);
    QFETCH(bool, local);
    QFETCH(int, lookAtMs);
    QFETCH(int, levels);
    const auto leftToRight = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    auto* form = new QWidget;
    auto* column = new QVBoxLayout(form);
    column->setSpacing(16);
    auto* heading = new QLabel(QStringLiteral("Welcome back"));
    column->addWidget(heading);
    AppTextField* field = makeDesktopTextField(MaterialIcons::email, QStringLiteral("E-mail"));
    column->addWidget(field);
    auto* button = new LoadingButton(QStringLiteral("Sign in"));
    button->setPressHandler([] {});
    auto* lift = new HoverLift(button, Qt::blue);
    column->addWidget(lift);
    DesktopAdaptiveScaffold scaffold(form, DesktopAdaptiveScaffold::kSignInWidth);
    ThemeController::attach(&scaffold, ThemeMode::Dark);
    scaffold.resize(900, 700);
    scaffold.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
    auto* clock = scaffold.background()->findChild<ShownAnimation*>();
    auto* layer = scaffold.findChild<KeptLayer*>();
    QVERIFY(layer);
    PaintCounter counter;
    for (QWidget* w : form->findChildren<QWidget*>())
        w->installEventFilter(&counter);
    QTest::qWait(50);
    // The widgets are painted as usual until they rested a couple of steps, then their picture is made.
    for (int t : {200, 600, 1000})
        clock->animation()->setCurrentTime(t);
    QVERIFY(layer->pixelsPainted() > 0);
    const qint64 paintedBefore = layer->pixelsPainted();
    counter.paints = 0;

    if (change == QStringLiteral("typing") || change == QStringLiteral("typing at once")) {
        field->edit()->insert(QStringLiteral("anna@example.org"));
    } else if (change == QStringLiteral("focus")) {
        field->edit()->setFocus();
        QTest::qWait(700);  // the label floats up and the caret blinks
    } else if (change == QStringLiteral("hover")) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), lift->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(lift, &enter);
        QTest::qWait(300);
    } else if (change == QStringLiteral("error")) {
        field->setErrorText(QStringLiteral("Enter a valid e-mail"));
    } else if (change == QStringLiteral("text")) {
        heading->setText(QStringLiteral("С возвращением, добро пожаловать"));
    } else if (change == QStringLiteral("rtl")) {
        // As a right-to-left language sets it: for the whole application.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    } else if (change == QStringLiteral("theme")) {
        ThemeController::attach(&scaffold, ThemeMode::Light);
    } else if (change == QStringLiteral("size")) {
        scaffold.resize(1000, 760);
    } else if (change == QStringLiteral("hidden")) {
        scaffold.hide();
        QCoreApplication::processEvents();
        scaffold.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scaffold));
    }
    if (change != QStringLiteral("typing at once"))
        QCoreApplication::processEvents();
    for (int t = 1400; t <= lookAtMs; t += 400)
        clock->animation()->setCurrentTime(t);
    if (change.isEmpty()) {
        // At rest a step paints none of the widgets over the blobs.
        QCOMPARE(counter.paints, 0);
        QCOMPARE(layer->pixelsPainted(), paintedBefore);
    } else if (local && lookAtMs >= 1000 + 400 * (KeptLayer::kRestSteps + 1)) {
        QVERIFY(layer->pixelsPainted() > paintedBefore);
        QVERIFY2(layer->pixelsPainted() - paintedBefore < scaffold.width() * scaffold.height() / 4,
                 qPrintable(QString::number(layer->pixelsPainted() - paintedBefore)));
    }

    const QImage shown =
        scaffold.screen()->grabWindow(scaffold.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    const QImage fresh = scaffold.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), fresh.size());
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < shown.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(shown.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
        for (int x = 0; x < shown.width(); ++x) {
            const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                                    std::abs(qBlue(a[x]) - qBlue(b[x]))});
            if (d > worst) {
                worst = d;
                worstAt = QPoint(x, y);
            }
        }
    }
    // Blending the picture of the widgets over the blobs rounds once more than painting them there.
    QVERIFY2(worst <= levels,
             qPrintable(QStringLiteral("%1 levels apart at %2,%3").arg(worst).arg(worstAt.x()).arg(worstAt.y())));
}

// A clock with a frame interval wakes the UI thread only at that interval, not at every step of
// the animation driver; resting, it wakes it not at all.
void DesktopKitTest::pacedClocksWakeOnlyAtTheirFrameRate()
{
    QWidget page;
    auto* owner = new QWidget(&page);
    auto* clock = new ShownAnimation(owner, 1000, true);
    clock->setFrameInterval(100);
    int steps = 0;
    connect(clock, &ShownAnimation::valueChanged, &page, [&] { ++steps; });
    clock->setWanted(true);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(clock->isRunning());

    testing::TimerEventCounter counter;
    qApp->installEventFilter(&counter);
    QTest::qWait(600);
    qApp->removeEventFilter(&counter);
    QVERIFY(steps >= 1);
    // Six frames in 600 ms, some room for the test's own wait; the driver would tick 36 times.
    QVERIFY2(counter.timers <= 12, qPrintable(QString::number(counter.timers)));
    const double value = clock->value();
    QVERIFY(value >= 0 && value <= 1);

    clock->setRestAfter(1);
    QTRY_VERIFY_WITH_TIMEOUT(clock->isResting(), 10000);
    counter.timers = 0;
    qApp->installEventFilter(&counter);
    QTest::qWait(300);
    qApp->removeEventFilter(&counter);
    QVERIFY2(counter.timers <= 2, qPrintable(QString::number(counter.timers)));
}

void DesktopKitTest::framesArePaintedInTheTurnTheirClockWoke_data()
{
    QTest::addColumn<bool>("blobs");
    QTest::newRow("a speaking avatar") << false;
    QTest::newRow("the signed-out blobs") << true;
}

// A frame left to a posted update request would take the event loop round twice, the second time
// only to paint: each step of a paced clock has its widget painted before the step returns.
void DesktopKitTest::framesArePaintedInTheTurnTheirClockWoke()
{
    QFETCH(bool, blobs);
    QWidget page;
    page.resize(300, 200);
    QWidget* animated = nullptr;
    if (blobs) {
        animated = new AnimatedBlobBackground(&page);
        animated->setGeometry(page.rect());
    } else {
        auto* avatar = new PulsingAvatar(new QWidget, QColor(Qt::green), true, &page);
        avatar->setSpeaking(true);
        animated = avatar;
    }
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    PaintCounter counter;
    animated->installEventFilter(&counter);
    auto* clock = animated->findChild<ShownAnimation*>();
    int steps = 0;
    int paintedInStep = 0;
    int paintsBefore = 0;
    // Connected after the widget's own handler, so it runs once that has done its work.
    connect(clock, &ShownAnimation::valueChanged, &page, [&] {
        ++steps;
        paintedInStep += counter.paints > paintsBefore;
        paintsBefore = counter.paints;
    });
    QTRY_VERIFY_WITH_TIMEOUT(steps >= 3, 10000);
    QCOMPARE(paintedInStep, steps);
}

QTEST_MAIN(DesktopKitTest)
#include "desktop_kit_test.moc"
