#include "app/features/auth/presentation/pin/pin_entry_screen.h"

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/platform/biometric_auth.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/text_block.h"
#include "app/core/utils/async.h"
#include "app/core/utils/pin_hasher.h"
#include "app/features/auth/presentation/pin/pin_dots.h"
#include "app/features/auth/presentation/pin/pin_input.h"
#include "app/features/auth/presentation/pin/pin_keyboard.h"
#include "app/features/auth/presentation/pin/pin_metrics.h"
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
    : QWidget(parent), router_(router), secure_(secure), clock_(clock), biometric_(biometric),
      postLoginNavigate_(std::move(postLoginNavigate)), wipeSession_(std::move(wipeSession))
{
    setObjectName(QStringLiteral("PinEntryScreen"));
    input_ = new PinInput(
        clock, [this] { startDetached(verifyPin(), QStringLiteral("[pin]")); }, this);

    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 8, 0, 0);
    col->setSpacing(0);
    col->addWidget(new RoundedAppIcon, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    title_ = new TextBlock(QStringLiteral("Zorva ID"), TextStyle{24, 700, 1.25, {}}, Qt::AlignHCenter);
    title_->setColor(&AppColorsExtension::textPrimary);
    col->addWidget(title_);
    col->addSpacing(6);
    prompt_ = new TextBlock({}, TextStyle{16, 400, 1.4, {}}, Qt::AlignHCenter);
    prompt_->setColor(&AppColorsExtension::textSecondary);
    col->addWidget(prompt_);
    col->addSpacing(28);

    dots_ = new PinDots(pin_metrics::kLength);
    col->addWidget(dots_);
    col->addSpacing(10);
    errorLabel_ = new TextBlock({}, TextStyle{13, 500, 1.4, {}}, Qt::AlignHCenter);
    errorLabel_->setObjectName(QStringLiteral("errorText"));
    errorLabel_->setColor(&AppColorsExtension::error);
    col->addWidget(errorLabel_);
    col->addSpacing(18);

    keyboardSlot_ = new QWidget;
    auto* slot = new QVBoxLayout(keyboardSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    col->addWidget(keyboardSlot_);
    rebuildKeyboard();
    col->addSpacing(20);

    signIn_ = new AuthTextButton(&AppColorsExtension::primary, 14, 600);
    signIn_->setObjectName(QStringLiteral("signInButton"));
    connect(signIn_, &QAbstractButton::clicked, this, [this] { router_.go(QString::fromLatin1(routes::kLogin)); });
    col->addWidget(signIn_, 0, Qt::AlignHCenter);

    connect(input_, &PinInput::changed, this, [this] { dots_->setFilled(input_->digits().size()); });
    connect(input_, &PinInput::edited, this, [this] { setError(nullptr); });

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DesktopAdaptiveScaffold(content, DesktopAdaptiveScaffold::kSignInWidth));
    retranslate();
    startDetached(checkBiometric(), QStringLiteral("[pin]"));
}

PinEntryScreen::~PinEntryScreen() = default;

QString PinEntryScreen::errorText() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    return error_ && t ? (t->*error_)() : QString();
}

void PinEntryScreen::setError(Text error)
{
    error_ = error;
    errorLabel_->setText(errorText());
}

bool PinEntryScreen::isShown() const { return router_.currentPage() == this; }

void PinEntryScreen::rebuildKeyboard()
{
    delete keyboard_;
    PinKeyboard::Actions actions{
        [this](const QString& d) { input_->addDigit(d); }, [this] { input_->removeLast(); }, {}};
    if (biometricAvailable_)
        actions.onBiometric = [this] { startDetached(tryBiometric(), QStringLiteral("[pin]")); };
    keyboard_ = new PinKeyboard(std::move(actions));
    keyboardSlot_->layout()->addWidget(keyboard_);
}

void PinEntryScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    prompt_->setText(t->enterPin());
    signIn_->setText(t->loginSignIn());
    errorLabel_->setText(errorText());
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
    QPointer<PinEntryScreen> self(this);
    SecureStorageService& secure = secure_;
    const QString entry = input_->digits();

    const QString stored = (co_await secure.getPinHash()).value_or(QString());
    const bool matches = co_await PinHasher::verify(entry, stored);
    if (matches) {
        co_await secure.resetPinAttempts();
        if (PinHasher::needsRehash(stored)) {
            try {
                co_await secure.savePinHash(co_await PinHasher::hash(entry));
            } catch (const std::exception&) {
                // The old hash keeps working; the upgrade is tried again at the next unlock.
            }
        }
        if (self && self->isShown()) {
            self->checking_ = false;
            const PostLoginNavigate navigate = self->postLoginNavigate_;
            co_await navigate(self);
        }
        co_return;
    }

    const int count = co_await secure.incrementPinAttempts();
    if (!self || !self->isShown())
        co_return;
    if (count < kMaxAttempts) {
        self->checking_ = false;
        self->input_->clear();
        self->setError(&AppLocalizations::pinIncorrect);
        co_return;
    }
    const WipeSession wipe = self->wipeSession_;
    co_await wipe();
    if (self && self->isShown())
        self->router_.go(QString::fromLatin1(routes::kLogin));
}

QCoro::Task<> PinEntryScreen::checkBiometric()
{
    QPointer<PinEntryScreen> self(this);
    BiometricAuthPlatform& biometric = biometric_;
    if (!co_await secure_.isBiometricEnabled())
        co_return;
    const bool can = co_await biometric.canCheckBiometrics();
    const bool available = can && !(co_await biometric.getAvailableBiometrics()).isEmpty();
    if (!self)
        co_return;
    self->biometricAvailable_ = available;
    self->rebuildKeyboard();
    if (available)
        co_await self->tryBiometric();
}

QCoro::Task<> PinEntryScreen::tryBiometric()
{
    QPointer<PinEntryScreen> self(this);
    const AppLocalizations* t = AppLocalizations::of(this);
    bool ok = false;
    try {
        ok = co_await biometric_.authenticate(t ? t->biometricLoginReason() : QString());
    } catch (const std::exception&) {
        ok = false;
    }
    if (ok && self && self->isShown()) {
        const PostLoginNavigate navigate = self->postLoginNavigate_;
        co_await navigate(self);
    }
}

}  // namespace zorva
