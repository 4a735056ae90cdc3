/*
 * Builds the splash widgets, runs their two animations and picks the first destination in a
 * detached coroutine started at the end of the constructor. The coroutine sleeps, reads flags from
 * the secure store one after another, and ends in a route change, in the post-login callback, or
 * in a wipe followed by the sign-in route. The widget may be destroyed while the coroutine is
 * suspended, so a QPointer is tested before the widget is used again. The services are held by
 * reference and must outlive the coroutine, not just the screen.
 */
#include "app/features/auth/presentation/splash/splash_screen.h"

#include "app/core/desktop/animated_blob_background.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/log_redaction.h"
#include "app/features/auth/data/auth_logging.h"
#include "app/features/auth/presentation/splash/splash_ring_painter.h"
#include "app/l10n/app_localizations.h"

#include <QDebug>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <exception>

namespace zorva {

Q_LOGGING_CATEGORY(lcSplash, "zorva.auth.splash")

namespace {

// The 140 x 140 emblem: the turning ring behind the application icon on an 80 x 80 tile, black in
// the dark theme and white in the light one.
class SplashEmblem : public QWidget {
public:
    static constexpr int kSize = 140;
    static constexpr int kRingSize = 128;
    static constexpr int kTileSize = 80;
    static constexpr int kTileRadius = 20;
    static constexpr int kIconInset = 10;

    SplashEmblem() { setFixedSize(kSize, kSize); }
    void setTurn(qreal degrees)
    {
        turn_ = degrees;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(width() / 2.0, height() / 2.0);
        p.save();
        // The two translations put the pivot in the middle of the ring: the origin moves to the
        // emblem's centre, turns there, then steps back by 64, half of the 128 box. With only one
        // of them the ring would swing around a corner.
        p.translate(centre);
        p.rotate(turn_);
        p.translate(-kRingSize / 2.0, -kRingSize / 2.0);
        SplashRingPainter::paint(p, QSizeF(kRingSize, kRingSize));
        // Dropping the rotation here keeps the tile and the icon upright while the ring turns
        // around them.
        p.restore();

        const bool dark = ThemeController::of(this).brightness() == Brightness::Dark;
        // In the 140 box the centre is 70, so the tile runs from 30 to 110 on both axes, and the
        // icon inside its inset of 10 gets 60 x 60.
        const QRectF tile(centre.x() - kTileSize / 2.0, centre.y() - kTileSize / 2.0, kTileSize, kTileSize);
        p.setPen(Qt::NoPen);
        p.setBrush(dark ? QColor(Qt::black) : QColor(Qt::white));
        p.drawRoundedRect(tile, kTileRadius, kTileRadius);
        AppIcon::paint(p, tile.adjusted(kIconInset, kIconInset, -kIconInset, -kIconInset),
                       dark ? AppIcon::Variant::MarkDark : AppIcon::Variant::MarkLight);
    }

private:
    qreal turn_ = 0;
};

// "Zorva ID" painted with the brand gradient from its top-left to its bottom-right corner.
class GradientTitle : public QWidget {
public:
    GradientTitle()
    {
        font_ = AppFonts::inter(30, 700);
        font_.setLetterSpacing(QFont::AbsoluteSpacing, 1);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFontMetricsF m(font_);
        // The 4 spare pixels become about 2 on each side, because paintEvent centres the text in
        // whatever size the widget gets.
        return QSizeF(m.horizontalAdvance(text()) + 4, m.height() + 4).toSize();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QFontMetricsF m(font_);
        const qreal w = m.horizontalAdvance(text());
        const QRectF box((width() - w) / 2, (height() - m.height()) / 2, w, m.height());
        // The text becomes a path so that one gradient can fill all its letters. addText expects
        // the baseline, hence the ascent added to the top, and the gradient spans the measured
        // text rather than the widget, so extra width does not stretch the colours.
        QPainterPath path;
        path.addText(box.left(), box.top() + m.ascent(), font_, text());
        QLinearGradient gradient(box.topLeft(), box.bottomRight());
        gradient.setColorAt(0, QColor(0x22, 0xD3, 0xEE));
        gradient.setColorAt(1, QColor(0xA8, 0x55, 0xF7));
        p.fillPath(path, gradient);
    }

private:
    static QString text() { return QStringLiteral("Zorva ID"); }
    QFont font_;
};

}  // namespace

SplashScreen::SplashScreen(AppRouter& router, SecureStorageService& secure, Clock& clock,
                           BiometricAuthPlatform& biometric, PostLoginNavigate postLoginNavigate,
                           WipeSession wipeSession, QWidget* parent)
    : QWidget(parent), router_(router), secure_(secure), clock_(clock), biometric_(biometric),
      postLoginNavigate_(std::move(postLoginNavigate)), wipeSession_(std::move(wipeSession))
{
    setObjectName(QStringLiteral("SplashScreen"));
    auto* blobs = new AnimatedBlobBackground(this);
    blobs->setBase(&AppColorsExtension::surface);
    // The background is not in the layout, so resizeEvent has to give it its size.
    background_ = blobs;
    background_->lower();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new DesktopWindowChrome);
    outer->addStretch(1);

    centre_ = new QWidget;
    auto* col = new QVBoxLayout(centre_);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    auto* emblem = new SplashEmblem;
    col->addWidget(emblem, 0, Qt::AlignHCenter);
    col->addSpacing(20);
    col->addWidget(new GradientTitle, 0, Qt::AlignHCenter);
    col->addSpacing(6);
    subtitle_ = new TextBlock({}, TextStyle{13, 400, 1.4, {}}, Qt::AlignHCenter);
    subtitle_->setObjectName(QStringLiteral("subtitle"));
    subtitle_->setColor(&AppColorsExtension::textSecondary);
    col->addWidget(subtitle_);
    outer->addWidget(centre_, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    // The window bar takes room at the top; the same below keeps the emblem in the window's middle.
    outer->addSpacing(DesktopWindowChrome::kHeight);

    // The effect covers only the centre block, so the window bar and the background are not faded.
    // It starts at 0 to keep the block from showing at full strength before the first animation
    // tick.
    opacity_ = new QGraphicsOpacityEffect(centre_);
    opacity_->setOpacity(0);
    centre_->setGraphicsEffect(opacity_);
    fade_ = new QVariantAnimation(this);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(kFadeInMs);
    fade_->setEasingCurve(QEasingCurve::InCubic);
    connect(fade_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& v) { opacity_->setOpacity(v.toReal()); });

    ring_ = new QVariantAnimation(this);
    ring_->setStartValue(0.0);
    ring_->setEndValue(360.0);
    ring_->setDuration(kRingTurnMs);
    // The loop has no end, and its seam is invisible because 360 degrees looks the same as 0. At
    // 8000 ms a turn the ring moves 45 degrees a second.
    ring_->setLoopCount(-1);
    // With the emblem as context object the connection ends when the emblem is destroyed, so the
    // captured pointer is not used after that.
    connect(ring_, &QVariantAnimation::valueChanged, emblem,
            [emblem](const QVariant& v) { emblem->setTurn(v.toReal()); });

    retranslate();
    ring_->start();
    fade_->start();
    // This stays last: a QCoro task runs at once up to its first suspension, so the members it
    // reads must already be set.
    startDetached(checkAuthState(), QStringLiteral("[splash]"));
}

// The animations are child objects, deleted only later in the base class destructor; stopping them
// first keeps their ticks out of the teardown.
SplashScreen::~SplashScreen()
{
    ring_->stop();
    fade_->stop();
}

// Asks the router rather than the widget's visibility, so a splash that still exists but is no
// longer the current page counts as gone.
bool SplashScreen::isShown() const { return router_.currentPage() == this; }

void SplashScreen::retranslate()
{
    if (const AppLocalizations* t = AppLocalizations::of(this))
        subtitle_->setText(t->appSubtitle());
}

void SplashScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void SplashScreen::resizeEvent(QResizeEvent* event)
{
    background_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

void SplashScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).surface); }

QCoro::Task<> SplashScreen::checkAuthState()
{
    QPointer<SplashScreen> self(this);
    Clock& clock = clock_;
    co_await clock.sleep(std::chrono::milliseconds(kDecisionDelayMs));
    if (!self || !self->isShown())
        co_return;

    // Taken while the screen is known to exist. After a later suspension it may be deleted, and
    // reading a member would then go through a dead object; the copied callbacks live in the
    // coroutine's own frame.
    SecureStorageService& secure = secure_;
    const WipeSession wipe = wipeSession_;
    const PostLoginNavigate navigate = postLoginNavigate_;
    AppRouter& router = router_;
    const auto go = [&](const char* location) {
        if (self && self->isShown())
            router.go(QString::fromLatin1(location));
    };

    // Carries the redacted message out of the handler, since C++ does not allow co_await inside a
    // catch block and the wipe has to be awaited.
    QString failure;
    try {
        // Every wait lands in a local first: GCC 12 mishandles a co_await inside a condition.
        const bool signedIn = co_await secure.hasRefreshToken();
        if (!signedIn) {
            go(routes::kLogin);
            co_return;
        }
        // Both flags are read before branching because the PIN flag also decides where a failed
        // biometric check leads.
        const bool pin = co_await secure.isPinEnabled();
        const bool biometric = co_await secure.isBiometricEnabled();
        if (biometric) {
            bool unlocked = false;
            // If the screen has gone, unlocked stays false and the call to go below does nothing.
            if (self)
                unlocked = co_await self->tryBiometric();
            if (unlocked) {
                if (self && self->isShown())
                    co_await navigate(self);
            } else {
                go(pin ? routes::kPinEntry : routes::kLogin);
            }
            co_return;
        }
        if (pin) {
            go(routes::kPinEntry);
            co_return;
        }
        if (self && self->isShown())
            co_await navigate(self);
        co_return;
    } catch (const std::exception& error) {
        failure = redactText(QString::fromUtf8(error.what()));
    }
    // Reached only through the catch above, as each path in the try block returns.
    qCDebug(lcSplash).noquote() << "SplashScreen: storage error, clearing:" << failure;
    try {
        co_await wipe();
    } catch (const std::exception& caught) {
        logHandled(lcSplash, QStringLiteral("SplashScreen: wipe failed"), caught);
        // The store is what failed; the sign-in screen opens whatever is left in it.
    }
    go(routes::kLogin);
}

// Answers true only for a passed prompt. An exception becomes false here, so a failing prompt
// leads to the PIN or sign-in screen and does not reach the caller's handler, which would wipe the
// session.
QCoro::Task<bool> SplashScreen::tryBiometric()
{
    QPointer<SplashScreen> self(this);
    BiometricAuthPlatform& biometric = biometric_;
    const AppLocalizations* t = AppLocalizations::of(this);
    // The text is fetched before the first co_await; after it only locals are used, so the screen
    // may go away while the prompt is open.
    const QString reason = t ? t->biometricLoginReason() : QString();
    try {
        const bool can = co_await biometric.canCheckBiometrics();
        if (!can)
            co_return false;
        const bool passed = co_await biometric.authenticate(reason);
        co_return passed;
    } catch (const std::exception& caught) {
        logHandled(lcSplash, QStringLiteral("SplashScreen: biometric check failed"), caught);
        co_return false;
    }
}

}  // namespace zorva
