/*
 * Unlocks by PIN or biometrics and then hands over to post-login navigation, or counts a failed
 * PIN and at the limit wipes and goes to sign-in. The pad's completion callback starts verifyPin;
 * the constructor starts checkBiometric, which adds the fingerprint key when it can be used and
 * then runs tryBiometric once unasked. These coroutines run detached and may outlive the screen,
 * so after a wait they reach it through a QPointer. checking_ keeps a second PIN check from
 * starting while one is running.
 */
#include "app/features/auth/presentation/pin/pin_entry_screen.h"

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/core/utils/pin_hasher.h"
#include "app/features/auth/data/auth_logging.h"
#include "app/features/auth/presentation/pin/pin_input.h"
#include "app/features/auth/presentation/pin/pin_pad.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace zorva {

namespace {

// The application icon on a 64 x 64 tile with corners rounded by 16.
class RoundedAppIcon : public QWidget {
public:
    RoundedAppIcon() { setFixedSize(64, 64); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 16, 16);
        p.setClipPath(clip);
        AppIcon::paint(p, QRectF(rect()), AppIcon::Variant::Tile);
    }
};

}  // namespace

PinEntryScreen::PinEntryScreen(AppRouter& router, SecureStorageService& secure, Clock& clock,
                               BiometricAuthPlatform& biometric, PostLoginNavigate postLoginNavigate,
                               WipeSession wipeSession, QWidget* parent)
    : QWidget(parent), router_(router), secure_(secure), biometric_(biometric),
      postLoginNavigate_(std::move(postLoginNavigate)), wipeSession_(std::move(wipeSession))
{
    setObjectName(QStringLiteral("PinEntryScreen"));

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    col->addWidget(new RoundedAppIcon, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    title_ = themedText(TextStyle{24, 700, 1.25, {}}, &AppColorsExtension::textPrimary, Qt::AlignHCenter);
    title_->setText(QStringLiteral("Zorva ID"));
    col->addWidget(title_);
    col->addSpacing(6);
    prompt_ = themedText(TextStyle{16, 400, 1.4, {}}, &AppColorsExtension::textSecondary, Qt::AlignHCenter);
    col->addWidget(prompt_);
    col->addSpacing(28);

    pad_ = new PinPad(clock, [this] { startDetached(verifyPin(), QStringLiteral("[pin]")); });
    col->addWidget(pad_);
    col->addSpacing(20);

    signIn_ = new LinkTextButton(&AppColorsExtension::primary, 14, 600);
    signIn_->setObjectName(QStringLiteral("signInButton"));
    connect(signIn_, &QAbstractButton::clicked, this, [this] { router_.go(QString::fromLatin1(routes::kLogin)); });
    col->addWidget(signIn_, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DesktopAdaptiveScaffold(content, DesktopAdaptiveScaffold::kSignInWidth));
    // Has to come after the prompt, the link and the pad exist, because it writes to all three.
    retranslate();
    startDetached(checkBiometric(), QStringLiteral("[pin]"));
}

PinEntryScreen::~PinEntryScreen() = default;

QString PinEntryScreen::errorText() const { return pad_->errorText(); }

PinKeyboard* PinEntryScreen::keyboard() const { return pad_->keyboard(); }

PinDots* PinEntryScreen::dots() const { return pad_->dots(); }

// Asks the router, not the widget's visibility: a screen that is no longer the current page must
// not navigate, even while the object still lives.
bool PinEntryScreen::isShown() const { return router_.currentPage() == this; }

void PinEntryScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    prompt_->setText(t->enterPin());
    signIn_->setText(t->loginSignIn());
    pad_->retranslate();
}

void PinEntryScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

QCoro::Task<> PinEntryScreen::verifyPin()
{
    if (!isShown() || checking_)
        co_return;
    checking_ = true;
    // Everything needed after the first wait is taken here. The screen may be destroyed during a
    // wait, so later steps use this pointer, the store reference and a copy of the digits. The
    // store itself has to outlive the coroutine.
    QPointer<PinEntryScreen> self(this);
    SecureStorageService& secure = secure_;
    const QString entry = pad_->input()->digits();

    // Every wait lands in a local first: GCC 12 mishandles a co_await inside a larger expression.
    const std::optional<QString> storedHash = co_await secure.getPinHash();
    const QString stored = storedHash.value_or(QString());
    const bool matches = co_await PinHasher::verify(entry, stored);
    if (matches) {
        // Done before looking at the screen, so a right PIN resets the count even if the screen
        // closed during the check.
        co_await secure.resetPinAttempts();
        // An upgrade needs the plain PIN, which is at hand and proven right only here. The new
        // hash is derived from the entry and then replaces the stored one.
        if (PinHasher::needsRehash(stored)) {
            try {
                const QString upgraded = co_await PinHasher::hash(entry);
                co_await secure.savePinHash(upgraded);
            } catch (const std::exception& caught) {
                logHandled(lcAuth, QStringLiteral("[PinEntry] PIN hash upgrade failed"), caught);
                // The old hash keeps working; the upgrade is tried again at the next unlock.
            }
        }
        if (self && self->isShown()) {
            self->checking_ = false;
            // A local copy, because navigation may destroy the screen and its member function
            // object while that function is still running.
            const PostLoginNavigate navigate = self->postLoginNavigate_;
            co_await navigate(self);
        }
        co_return;
    }

    // Counted before the screen is looked at, so leaving during the check does not spare the
    // attempt.
    const int count = co_await secure.incrementPinAttempts();
    if (!self || !self->isShown())
        co_return;
    // With a limit of 5, counts 1 to 4 end here with another try; 5 goes on to the wipe.
    if (count < kMaxAttempts) {
        self->checking_ = false;
        // clear() emits changed but not edited, so it empties the dots without touching the error
        // line. The next digit or deletion removes the error.
        self->pad_->input()->clear();
        self->pad_->setError(&AppLocalizations::pinIncorrect);
        co_return;
    }
    // Copied for the same reason as the navigation callback: the function has to survive the loss
    // of the screen while it runs.
    const WipeSession wipe = self->wipeSession_;
    try {
        co_await wipe();
    } catch (const std::exception& caught) {
        // Whatever could be wiped is gone; the lock gives way to sign-in all the same.
        logHandled(lcAuth, QStringLiteral("[PinEntry] the wipe did not finish"), caught);
    }
    if (!self || !self->isShown())
        co_return;
    // The sign-in screen says why it is there: the window keeps the note across the move.
    const QPointer<QWidget> window = self->window();
    // The text is also fetched before the move, since go() may destroy the screen that the lookup
    // needs. Without a localization table the text is empty and no note is shown.
    const AppLocalizations* t = AppLocalizations::of(self);
    const QString why = t ? t->pinLockedOut() : QString();
    self->router_.go(QString::fromLatin1(routes::kLogin));
    if (window && !why.isEmpty()) {
        TransientBar::Options options;
        options.duration = kLockedOutNoteShownFor;
        TransientBar::show(window, why, &AppColorsExtension::error, options);
    }
}

QCoro::Task<> PinEntryScreen::checkBiometric()
{
    QPointer<PinEntryScreen> self(this);
    // Needed after the first wait, when the members may be gone with the screen. secure_ needs no
    // such local, as it is used only before that wait.
    BiometricAuthPlatform& biometric = biometric_;
    const bool enabled = co_await secure_.isBiometricEnabled();
    if (!enabled)
        co_return;
    const bool can = co_await biometric.canCheckBiometrics();
    bool available = false;
    if (can) {
        // Being able to check is not enough: the key appears only if at least one kind of
        // biometric is reported.
        const auto kinds = co_await biometric.getAvailableBiometrics();
        available = !kinds.isEmpty();
    }
    if (!self)
        co_return;
    self->biometricAvailable_ = available;
    // This replaces the whole keypad, so a PinKeyboard pointer obtained earlier is no longer
    // valid. Digits already typed stay, because they live in the pad's input.
    if (available)
        self->pad_->setBiometricAction([self] {
            if (self)
                startDetached(self->tryBiometric(), QStringLiteral("[pin]"));
        });
    if (available)
        co_await self->tryBiometric();
}

QCoro::Task<> PinEntryScreen::tryBiometric()
{
    QPointer<PinEntryScreen> self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString reason = t ? t->biometricLoginReason() : QString();
    bool ok = false;
    try {
        // Success leads to the same navigation as a right PIN but leaves the PIN failure count
        // alone. Refusal or an exception only leaves the user on the PIN pad and is not counted as
        // a wrong PIN.
        ok = co_await biometric_.authenticate(reason);
    } catch (const std::exception& caught) {
        logHandled(lcAuth, QStringLiteral("[PinEntry] biometric check failed"), caught);
        ok = false;
    }
    if (ok && self && self->isShown()) {
        const PostLoginNavigate navigate = self->postLoginNavigate_;
        co_await navigate(self);
    }
}

}  // namespace zorva
