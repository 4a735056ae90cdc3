/*
 * Lays out the two permission cards above Skip and Continue and runs the coroutines behind them. A
 * click on a card asks the system, records the answer in the screen's flags, lets refresh() push
 * those flags into the cards and the Continue button, and then writes the requests to the store.
 * The read started by the constructor joins the same flags and also goes through refresh(). The
 * coroutines run detached, so the screen may be deleted during a wait; they keep a QPointer to it
 * and test that before touching members again.
 */
#include "app/features/auth/presentation/onboarding/onboarding_desktop_screen.h"

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/desktop/hover_lift.h"
#include "app/core/platform/fcm_messaging.h"
#include "app/core/platform/system_settings_links.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/utils/async.h"
#include "app/features/auth/presentation/onboarding/permission_row_card.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace zorva {

namespace {

constexpr char32_t kNotificationsGlyph = 0xE7F5;  // notifications_none
constexpr char32_t kMicrophoneGlyph = 0xE31D;     // mic_none
constexpr int kHeaderIconSize = 56;

class HeaderIcon : public QWidget {
public:
    HeaderIcon() { setFixedSize(kHeaderIconSize, kHeaderIconSize); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        AppIcon::paint(p, QRectF(rect()), AppIcon::Variant::Tile);
    }
};

const QString kTag = QStringLiteral("[onboarding]");

}  // namespace

OnboardingDesktopScreen::OnboardingDesktopScreen(AppRouter& router, SecureStorageService& secure, Platform platform,
                                                 QWidget* parent)
    : QWidget(parent), router_(router), secure_(secure), platform_(std::move(platform)), progress_(secure)
{
    setObjectName(QStringLiteral("OnboardingDesktopScreen"));
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(8, 8, 8, 4);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    header->addWidget(new HeaderIcon, 0, Qt::AlignTop);
    auto* headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(4);
    title_ = new TextBlock({}, TextStyle{22, 700, 1.25, {}});
    title_->setColor(&AppColorsExtension::textPrimary);
    line_ = new TextBlock({}, TextStyle{14, 400, 1.4, {}});
    line_->setColor(&AppColorsExtension::textSecondary);
    headerTexts->addWidget(title_);
    headerTexts->addWidget(line_);
    header->addLayout(headerTexts, 1);
    col->addLayout(header);
    col->addSpacing(28);

    // The empty texts are filled in by retranslate(). Content is filled by position, so its fields
    // must keep their order: glyph, six texts, two colours, then the action.
    notifications_ = new PermissionRowCard(
        {kNotificationsGlyph, {}, {}, {}, {}, {}, {}, QColor(0x3B, 0x82, 0xF6), QColor(0xA8, 0x55, 0xF7), [this] {
             startDetached(onClickNotifications(), kTag);
         }});
    notifications_->setObjectName(QStringLiteral("notificationsCard"));
    col->addWidget(notifications_);
    col->addSpacing(12);
    microphone_ = new PermissionRowCard(
        {kMicrophoneGlyph, {}, {}, {}, {}, {}, {}, QColor(0x10, 0xB9, 0x81), QColor(0x22, 0xD3, 0xEE), [this] {
             startDetached(onClickMicrophone(), kTag);
         }});
    microphone_->setObjectName(QStringLiteral("microphoneCard"));
    col->addWidget(microphone_);
    col->addSpacing(28);

    auto* bottom = new QHBoxLayout;
    skip_ = new LinkTextButton(&AppColorsExtension::textSecondary, 14, 600);
    skip_->setObjectName(QStringLiteral("skipButton"));
    connect(skip_, &QAbstractButton::clicked, this, [this] { startDetached(finish(), kTag); });
    bottom->addWidget(skip_, 0, Qt::AlignVCenter);
    bottom->addStretch(1);
    continue_ = new LoadingButton(QString());
    continue_->setObjectName(QStringLiteral("continueButton"));
    auto* lift = new HoverLift(continue_, &AppColorsExtension::primary);
    // The lift lays its child out at its own width; a width set on the button alone is clipped.
    lift->setFixedWidth(220);
    bottom->addWidget(lift, 0, Qt::AlignVCenter);
    col->addLayout(bottom);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DesktopAdaptiveScaffold(content, DesktopAdaptiveScaffold::kOnboardingWidth));
    // These calls come after the last widget is built, since they write through the member
    // pointers. A QCoro task starts running at the call, so restoreProgress() could reach its own
    // refresh() before the constructor returns.
    retranslate();
    refresh();
    startDetached(restoreProgress(), kTag);
}

OnboardingDesktopScreen::~OnboardingDesktopScreen() = default;

void OnboardingDesktopScreen::retranslate()
{
    // When no translations are found from this widget the texts stay as they are, and
    // changeEvent() tries again once the parent or the language changes.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->onboardingDesktopTitle());
    line_->setText(t->onboardingDesktopSubtitle());
    const QString allow = t->permissionAllow();
    const QString allowed = t->permissionAllowed();
    const QString refused = t->permissionDenied();
    // Linux desktops name their settings pages differently, so the hint says where to look in words.
    const bool onLinux = currentHostSystem() == HostSystem::Linux;
    const QString notificationsHint =
        onLinux ? t->onboardingNotificationsHintLinux() : t->onboardingNotificationsHint();
    const QString microphoneHint = onLinux ? t->onboardingMicrophoneHintLinux() : t->onboardingMicrophoneHint();
    notifications_->setTexts({kNotificationsGlyph, t->permissionNotifications(), t->onboardingNotificationsDesc(),
                              notificationsHint, allow, allowed, refused});
    microphone_->setTexts({kMicrophoneGlyph, t->permissionMicrophone(), t->onboardingMicrophoneDesc(), microphoneHint,
                           allow, allowed, refused});
    skip_->setText(t->onboardingSkip());
    continue_->setText(t->onboardingContinue());
}

void OnboardingDesktopScreen::changeEvent(QEvent* event)
{
    // A page built before it joins the window's tree reads its texts when it is placed.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

bool OnboardingDesktopScreen::isShown() const { return router_.currentPage() == this; }

// Counts requests, not grants: notifications allowed and the microphone refused still gives true,
// so a refusal does not hold the user here.
bool OnboardingDesktopScreen::canContinue() const { return requested_.notifications && requested_.microphone; }

// Derives what the cards and Continue show from the flags alone, so it can be called after any
// change to them; a changed flag stays invisible until it runs.
void OnboardingDesktopScreen::refresh()
{
    // Gives an empty function when the page has no link or no opener was supplied; the card then
    // shows its hint as plain text.
    const auto openerFor = [this](SystemSettingsPage page) -> std::function<void()> {
        const std::optional<QUrl> link = systemSettingsLink(page);
        if (!link || !platform_.openUrl)
            return {};
        return [open = platform_.openUrl, url = *link] { open(url); };
    };
    notifications_->setStatus(requested_.notifications, notificationsGranted_,
                              openerFor(SystemSettingsPage::Notifications));
    microphone_->setStatus(requested_.microphone, microphoneGranted_, openerFor(SystemSettingsPage::MicrophonePrivacy));
    if (canContinue())
        continue_->setPressHandler([this] { startDetached(finish(), kTag); });
    else
        continue_->setPressHandler({});
}

// Only the requests are stored, not the answers, so the granted flags are left alone here. The two
// sets are joined: notifications from the store and the microphone asked for during the read give
// both, and Continue gets its handler.
QCoro::Task<> OnboardingDesktopScreen::restoreProgress()
{
    QPointer<OnboardingDesktopScreen> self(this);
    const OnboardingProgress::Requested stored = co_await progress_.requested();
    if (!self)
        co_return;
    // A card requested in an earlier run shows as refused until asked again elsewhere; a card
    // requested on this screen meanwhile keeps its answer.
    requested_.notifications = requested_.notifications || stored.notifications;
    requested_.microphone = requested_.microphone || stored.microphone;
    refresh();
}

QCoro::Task<> OnboardingDesktopScreen::onClickNotifications()
{
    QPointer<OnboardingDesktopScreen> self(this);
    FcmMessagingPlatform& fcm = platform_.notifications;
    // Nothing is taken from the request itself; the second call reads the permission as it stands
    // afterwards. Both go through a local reference, so they need the platform object but not the
    // screen.
    co_await fcm.requestPermission();
    const bool granted = co_await fcm.isPermissionGranted();
    if (!self)
        co_return;
    // A refusal counts as a request as well. The refresh comes before the write so that the card
    // shows the answer without waiting for the store.
    requested_.notifications = true;
    notificationsGranted_ = granted;
    refresh();
    // A local store object: the screen may go while the write runs.
    OnboardingProgress progress(secure_);
    // Both flags are written, not just this card's, because saveRequested() replaces the stored
    // set. It takes them by value, so the write has its own copy.
    co_await progress.saveRequested(requested_);
}

QCoro::Task<> OnboardingDesktopScreen::onClickMicrophone()
{
    QPointer<OnboardingDesktopScreen> self(this);
    // This copy lives in the coroutine's frame and keeps the callable, with whatever it captured,
    // alive until the answer comes, even if the screen and its platform_ are gone. With no
    // callable set, the card ends up requested and refused, which still counts towards Continue.
    const auto request = platform_.requestMicrophone;
    // The wait stands alone: GCC 12 compiles a co_await inside a ?: wrongly.
    bool granted = false;
    if (request)
        granted = co_await request();
    if (!self)
        co_return;
    requested_.microphone = true;
    microphoneGranted_ = granted;
    refresh();
    // A local store object: the screen may go while the write runs.
    OnboardingProgress progress(secure_);
    co_await progress.saveRequested(requested_);
}

QCoro::Task<> OnboardingDesktopScreen::finish()
{
    // Skip and Continue both end here. The flag is set before the first wait and is not reset, so
    // a second click does nothing.
    if (finishing_)
        co_return;
    finishing_ = true;
    QPointer<OnboardingDesktopScreen> self(this);
    // Taken before the first wait, since the storage steps run on even if the screen is deleted;
    // the store and the router must outlive it.
    SecureStorageService& secure = secure_;
    AppRouter& router = router_;
    OnboardingProgress progress(secure);
    co_await progress.clear();
    co_await secure.setOnboardingSeen();
    // The screen is tested after this last wait: if it is gone or no longer the current page, the
    // storage has been updated but the route stays as it is.
    const bool signedIn = co_await secure.hasRefreshToken();
    // Signed in, the onboarding ends where post-login navigation would have gone on to.
    if (self && self->isShown())
        router.go(signedIn ? router.takeLocationAfterSignIn() : QString::fromLatin1(routes::kLogin));
}

}  // namespace zorva
