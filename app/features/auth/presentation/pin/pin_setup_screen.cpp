/*
 * Sets or changes the PIN, or turns it off, asking for the current PIN first when one is enabled
 * and stored. The constructor starts findExistingPin, whose answer decides whether that question
 * is needed. Each full entry then reaches onPinComplete, which acts by step_: Current verifies,
 * First remembers the entry, Confirm compares and saves. saving_ shuts out further entries while a
 * check, save or removal runs. Waiting work is detached and tests a QPointer before it touches the
 * screen again.
 */
#include "app/features/auth/presentation/pin/pin_setup_screen.h"

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/pin_hasher.h"
#include "app/features/auth/presentation/pin/pin_entry_screen.h"
#include "app/features/auth/presentation/pin/pin_input.h"
#include "app/features/auth/presentation/pin/pin_pad.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace zorva {

namespace {
constexpr char32_t kPinGlyph = 0xE0BC;   // dialpad
constexpr char32_t kLockGlyph = 0xE897;  // lock
}  // namespace

PinSetupScreen::PinSetupScreen(AppRouter& router, SecureStorageService& secure, Clock& clock, Purpose purpose,
                               QWidget* parent)
    : QWidget(parent), router_(router), secure_(secure), purpose_(purpose)
{
    setObjectName(QStringLiteral("PinSetupScreen"));
    auto* content = new QWidget;
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    const HeaderRow header = makeHeaderRow();
    back_ = header.back;
    headerTitle_ = header.title;
    connect(back_, &QAbstractButton::clicked, this, [this] { router_.pop(); });
    col->addLayout(header.layout);
    col->addSpacing(20);

    icon_ = new GlyphIcon(kPinGlyph, 48, &AppColorsExtension::primary);
    col->addWidget(icon_, 0, Qt::AlignHCenter);
    col->addSpacing(16);
    heading_ = themedText(TextStyle{20, 600, 1.3, {}}, &AppColorsExtension::textPrimary, Qt::AlignHCenter);
    col->addWidget(heading_);
    col->addSpacing(6);
    subtext_ = themedText(TextStyle{14, 400, 1.4, {}}, &AppColorsExtension::textSecondary, Qt::AlignHCenter);
    col->addWidget(subtext_);
    col->addSpacing(28);

    pad_ = new PinPad(clock, [this] { onPinComplete(); });
    col->addWidget(pad_);
    col->addSpacing(8);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new DesktopAdaptiveScaffold(content, DesktopAdaptiveScaffold::kSignInWidth));
    retranslate();
    startDetached(findExistingPin(), QStringLiteral("[pin]"));
}

QCoro::Task<> PinSetupScreen::findExistingPin()
{
    QPointer<PinSetupScreen> self(this);
    SecureStorageService& secure = secure_;
    const bool enabled = co_await secure.isPinEnabled();
    // Stays empty when the PIN is not enabled, so a hash without the enabled flag counts as no
    // PIN.
    std::optional<QString> hash;
    if (enabled)
        hash = co_await secure.getPinHash();
    if (!self)
        co_return;
    // Set before the pending digits are handled below, because onPinComplete ignores an entry for
    // the current PIN until this is true.
    self->existingKnown_ = true;
    if (hash && !hash->isEmpty()) {
        self->existingHash_ = *hash;
    } else if (self->purpose_ == Purpose::TurnOff) {
        // On the next turn: the answer may come while the router is still placing the screen.
        QMetaObject::invokeMethod(
            self, [self] { startDetached(self->turnOff(), QStringLiteral("[pin]")); }, Qt::QueuedConnection);
        // With no PIN to prove, typed digits do not matter and are skipped. The queued call has
        // the screen as its context, so Qt drops it if the screen is destroyed first.
        co_return;
    } else {
        // There is no current PIN to ask for, so digits already typed count as the new PIN.
        self->step_ = Step::First;
        self->retranslate();
    }
    // Digits typed before the answer are taken now, for the step the answer chose.
    if (self->pad_->input()->isFull())
        self->onPinComplete();
}

PinSetupScreen::~PinSetupScreen() = default;

QString PinSetupScreen::errorText() const { return pad_->errorText(); }

PinKeyboard* PinSetupScreen::keyboard() const { return pad_->keyboard(); }

PinDots* PinSetupScreen::dots() const { return pad_->dots(); }

bool PinSetupScreen::isShown() const { return router_.currentPage() == this; }

void PinSetupScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // Looked up in Qt's own QFileDialog context, so this text comes from an installed Qt
    // translation and not from AppLocalizations.
    back_->setToolTip(QCoreApplication::translate("QFileDialog", "Back"));
    headerTitle_->setText(purpose_ == Purpose::TurnOff ? t->pinCode() : t->setupPin());
    const bool confirming = step_ == Step::Confirm;
    heading_->setText(step_ == Step::Current ? t->pinEnterCurrent() : confirming ? t->confirmPin() : t->setupPin());
    subtext_->setText(step_ == Step::Current ? t->enterPin() : confirming ? t->confirmPin() : t->pinCodeDesc());
    // The cast holds because the constructor makes icon_ a GlyphIcon. The dialpad stands for
    // choosing a PIN, the lock for the current PIN and for confirming.
    static_cast<GlyphIcon*>(icon_)->setGlyph(step_ == Step::First ? kPinGlyph : kLockGlyph);
    pad_->retranslate();
}

void PinSetupScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void PinSetupScreen::onPinComplete()
{
    // Entries are ignored once the screen is no longer the current page or while earlier work is
    // still running.
    if (!isShown() || saving_)
        return;
    PinInput* input = pad_->input();
    const QString entry = input->digits();
    if (step_ == Step::Current) {
        // Before the store has answered, the entry waits for it.
        if (existingKnown_)
            startDetached(checkCurrent(entry), QStringLiteral("[pin]"));
        return;
    }
    if (step_ == Step::First) {
        // Kept only in memory until the second entry matches; nothing is stored at this step.
        firstPin_ = entry;
        input->clear();
        step_ = Step::Confirm;
        retranslate();
        return;
    }
    // After 1234 and then 1243 both entries are dropped and the user starts again from the first
    // step. The error is set last, and clearing the input does not remove it.
    if (entry != firstPin_) {
        input->clear();
        firstPin_.clear();
        step_ = Step::First;
        retranslate();
        pad_->setError(&AppLocalizations::pinMismatch);
        return;
    }
    saving_ = true;
    // The lambda captures nothing and takes all it needs as parameters. Parameters are copied into
    // the coroutine's frame, while captures would die with the temporary lambda at the first wait.
    // The store is passed by reference and has to outlive the save.
    startDetached(
        [](QPointer<PinSetupScreen> self, SecureStorageService& secure, QString pin) -> QCoro::Task<> {
            const QString hash = co_await PinHasher::hash(pin);
            co_await secure.savePinHash(hash);
            // The flag follows the hash, so if hashing or saving throws, the PIN is not switched
            // on without a hash behind it.
            co_await secure.setPinEnabled();
            // The PIN is stored by now whether or not the screen is still open; only the notice
            // and the way back depend on it.
            if (!self || !self->isShown())
                co_return;
            const AppLocalizations* t = AppLocalizations::of(self);
            // The bar belongs to the window, so it stays after the screen has gone.
            TransientBar::show(self->window(), t ? t->pinSet() : QString(), &AppColorsExtension::primary);
            // Last, since pop() may destroy the screen whose window the bar needed.
            self->router_.pop();
        }(this, secure_, entry),
        QStringLiteral("[pin]"));
}

// Takes the entry by value so that the coroutine owns its text across the waits, whatever happens
// to the input.
QCoro::Task<> PinSetupScreen::checkCurrent(QString entry)
{
    if (saving_)
        co_return;
    saving_ = true;
    QPointer<PinSetupScreen> self(this);
    SecureStorageService& secure = secure_;
    // existingHash_ is read before the wait starts, while the screen is certain to exist.
    const bool matches = co_await PinHasher::verify(entry, existingHash_.value_or(QString()));
    if (matches) {
        co_await secure.resetPinAttempts();
    } else {
        // The unlock screen uses the same stored count, so wrong tries on both screens add up. At
        // 5 this screen wipes nothing but moves to the unlock screen; the count stays, so one more
        // wrong PIN there makes 6 and leads to the wipe, while the right one resets it.
        const int count = co_await secure.incrementPinAttempts();
        if (self && count >= PinEntryScreen::kMaxAttempts) {
            self->router_.go(QString::fromLatin1(routes::kPinEntry));
            co_return;
        }
    }
    if (!self)
        co_return;
    // Released before either outcome, so that a new try or the next step can take digits. turnOff
    // sets it again for itself.
    self->saving_ = false;
    self->pad_->input()->clear();
    if (!matches) {
        self->pad_->setError(&AppLocalizations::pinIncorrect);
        co_return;
    }
    if (self->purpose_ == Purpose::TurnOff) {
        co_await self->turnOff();
        co_return;
    }
    // The old hash stays in force until the new PIN has been confirmed and saved, so leaving from
    // here on changes nothing.
    self->step_ = Step::First;
    self->retranslate();
}

QCoro::Task<> PinSetupScreen::turnOff()
{
    // Stays set to the end, so no entry is handled while the PIN is being removed and the screen
    // closes.
    saving_ = true;
    QPointer<PinSetupScreen> self(this);
    SecureStorageService& secure = secure_;
    // The removal does not depend on the screen; if it has closed meanwhile, only the way back is
    // skipped.
    co_await secure.clearPin();
    if (self && self->isShown())
        self->router_.pop();
}

}  // namespace zorva
