/*
 * A form that checks a wanted mail name with the server while the user types and then creates the
 * mailbox. A change of the text clears the status and restarts a timer; when that fires, check()
 * asks the server and stores the verdict in `status_` and the server's spelling in `echoed_`,
 * which create() then sends. Both create() and later() store their outcome before goNext() leaves
 * the page. The widgets are brought in line with this state by render(), so code that changes the
 * state must call it. The screen may be destroyed during a wait, so the coroutines test a QPointer
 * before touching members again.
 */
#include "app/features/mail/presentation/mail_address_setup_screen.h"

#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/navigator.h"
#include "app/core/storage/secure/secure_storage_service.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/features/mail/presentation/mail_format.h"
#include "app/features/mail/presentation/mail_metrics.h"
#include "app/l10n/app_localizations.h"
#include "zorva/build_config.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QShowEvent>
#include <QVBoxLayout>

namespace zorva {

namespace m = mail_metrics;

namespace {
// The status colour of an available name: a fixed green, the same in both themes.
const QColor kAvailableGreen(0x2E, 0xA0, 0x43);
}  // namespace

MailAddressSetupScreen::MailAddressSetupScreen(std::shared_ptr<IMailRepository> repository,
                                               std::shared_ptr<SecureStorageService> secure, Clock& clock,
                                               std::function<QString()> nextLocation, QWidget* parent)
    : QWidget(parent), repository_(std::move(repository)), secure_(std::move(secure)), clock_(clock),
      nextLocation_(std::move(nextLocation))
{
    setObjectName(QStringLiteral("MailAddressSetupScreen"));
    // The page fills the frameless window on its own: it brings the window's bar (move,
    // minimise, maximise, close) as every other full-window page does.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new DesktopWindowChrome(nullptr, this));
    auto* outer = new QHBoxLayout;
    page->addLayout(outer, 1);
    // Taking half the bar's height off the top margin moves the centred column up by a quarter of
    // that height. With a 40-pixel bar the margin would be 4, and the column's centre would lie 10
    // pixels below the window's instead of 20.
    outer->setContentsMargins(24, 24 - DesktopWindowChrome::kHeight / 2, 24, 24);
    auto* column = new QWidget(this);
    column->setMaximumWidth(460);
    outer->addStretch(1);
    // The factor of 100 against 1 on either side gives the column nearly all the width until it
    // reaches its maximum of 460; the two stretches then share the rest equally and keep it
    // centred.
    outer->addWidget(column, 100);
    outer->addStretch(1);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addStretch(1);
    layout->addWidget(new GlyphIcon(m::kAtGlyph, 56, &AppColorsExtension::primary), 0, Qt::AlignHCenter);
    title_ = new TextBlock({}, TextStyle{22, 700, 1.25, {}}, Qt::AlignHCenter);
    title_->setColor(&AppColorsExtension::textPrimary);
    layout->addWidget(title_);
    body_ = new TextBlock({}, TextStyle{14, 400, 1.4, {}}, Qt::AlignHCenter);
    body_->setColor(&AppColorsExtension::textSecondary);
    layout->addWidget(body_);
    layout->addSpacing(8);

    auto* suffix = new QWidget;
    auto* suffixRow = new QHBoxLayout(suffix);
    suffixRow->setContentsMargins(0, 0, 0, 0);
    suffixRow->setSpacing(6);
    auto* domain =
        new QLabel(QStringLiteral("@") + QString::fromUtf8(build::kMailDomain.data(), build::kMailDomain.size()));
    domain->setObjectName(QStringLiteral("domainSuffix"));
    domain->setTextFormat(Qt::PlainText);
    domain->setFont(AppFonts::inter(15, 500));
    checking_ = new ProgressSpinner(16);
    // The field's suffix keeps the spinner's room, so the domain does not move when it turns.
    QSizePolicy keep = checking_->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    checking_->setSizePolicy(keep);
    checking_->hide();
    suffixRow->addWidget(domain);
    suffixRow->addWidget(checking_);
    // The callback reads theme and texts from the widget it is given, so a later call can pick up
    // new ones. It hands out the same suffix widget each time, which keeps `checking_` pointing at
    // the spinner in use.
    field_ = new AppTextField(
        [suffix](const QWidget* w) {
            InputDecoration d = InputDecoration::fromTheme(themeOf(w));
            const AppLocalizations* t = mailTextsOf(w);
            d.hint = t ? t->mailAddressHint() : QString();
            d.suffix = suffix;
            return d;
        },
        column);
    field_->setObjectName(QStringLiteral("addressField"));
    field_->edit()->setInputMethodHints(Qt::ImhNoPredictiveText | Qt::ImhNoAutoUppercase | Qt::ImhPreferLowercase);
    connect(field_->edit(), &QLineEdit::textChanged, this, &MailAddressSetupScreen::onChanged);
    // Enter is the create button: it acts only when the button would (an address found free).
    connect(field_->edit(), &QLineEdit::returnPressed, this, [this] {
        if (canCreate())
            startDetached(create(), QStringLiteral("[MailSetup]"));
    });
    layout->addWidget(field_);
    statusLine_ = new TextBlock({}, TextStyle{13, 500, 1.3, {}});
    statusLine_->setObjectName(QStringLiteral("statusLine"));
    layout->addWidget(statusLine_);

    create_ = new LoadingButton({});
    create_->setObjectName(QStringLiteral("createAddressButton"));
    layout->addWidget(create_);
    later_ = new LinkTextButton(&AppColorsExtension::primary, 15, 600);
    later_->setObjectName(QStringLiteral("laterButton"));
    connect(later_, &QAbstractButton::clicked, this, [this] { startDetached(later(), QStringLiteral("[MailSetup]")); });
    layout->addWidget(later_, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    // The widgets that render() writes to must all exist by this point. If no texts can be found
    // yet it returns early, and showEvent() makes up for it.
    render();
    // Focus is requested from the event loop, after the constructor has returned and the caller
    // could place the screen. Qt drops the queued call if the screen dies first.
    QPointer<QLineEdit> edit = field_->edit();
    QMetaObject::invokeMethod(
        this,
        [edit] {
            if (edit)
                edit->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

MailAddressSetupScreen::~MailAddressSetupScreen() = default;

// Typing " Anna " gives "anna". Both the length test and the comparison in check() use this form,
// so they agree on what the name is.
QString MailAddressSetupScreen::candidate() const { return field_->text().trimmed().toLower(); }

// An unset status compares unequal to the text, so the answer is false until a check has
// succeeded.
bool MailAddressSetupScreen::canCreate() const { return status_ == u"available" && !creating_; }

// Visibility in Qt depends on the parents too, so this is empty while the screen itself is hidden,
// even if a status is set.
QString MailAddressSetupScreen::statusText() const
{
    return statusLine_->isVisible() ? statusLine_->text() : QString();
}

// Clearing the status at once switches creation off, so a verdict on the old text cannot be used
// for the new one. With "an" no timer starts; "ann" is checked after 400 ms without a change. A
// check already on its way is not cancelled: check() discards its answer by comparing names.
void MailAddressSetupScreen::onChanged()
{
    timer_.reset();
    status_.reset();
    const QString name = candidate();
    if (name.size() >= kMinLength) {
        timer_ = clock_.startTimer(std::chrono::milliseconds(kDebounceMs), false,
                                   [this, name] { startDetached(check(name), QStringLiteral("[MailSetup]")); });
    }
    render();
}

QCoro::Task<> MailAddressSetupScreen::check(QString name)
{
    // After the wait `this` may be gone, so no member is touched until `self` has been tested. The
    // local repository pointer keeps the repository alive for the call in the meantime.
    QPointer<MailAddressSetupScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    // A count, not a flag, because checks can overlap. If "anna" is still waiting when "annab" is
    // sent, the count is 2; the first answer lowers it to 1 and the spinner stays.
    ++inFlight_;
    render();
    // Stays empty when the call throws: this check then sets no status, and a further change of
    // the text asks again.
    std::optional<MailAvailabilityEntity> answer;
    try {
        auto task = repository->checkAvailability(name);
        MailAvailabilityEntity received = co_await std::move(task);
        answer = std::move(received);
    } catch (const std::exception&) {
    }
    if (!self)
        co_return;
    --inFlight_;
    // An answer about an earlier text must not stand for the name now in the field.
    if (answer && name == candidate()) {
        // The name as the server returned it, which create() sends in place of the field's text.
        echoed_ = answer->localpart;
        status_ = mail_format::availabilityStatus(*answer);
    }
    render();
}

QCoro::Task<> MailAddressSetupScreen::create()
{
    if (!canCreate())
        co_return;
    QPointer<MailAddressSetupScreen> self(this);
    std::shared_ptr<IMailRepository> repository = repository_;
    std::shared_ptr<SecureStorageService> secure = secure_;
    // Set before the first wait, so a second Enter or click during the creation finds canCreate()
    // false and does nothing.
    creating_ = true;
    render();
    try {
        auto created = repository->createAccount(echoed_);
        co_await std::move(created);
        auto stored = secure->setMailSetupConfirmed();
        co_await std::move(stored);
    } catch (const std::exception&) {
        if (!self)
            co_return;
        creating_ = false;
        status_ = QStringLiteral("taken");
        render();
        co_return;
    }
    // `creating_` stays true after a success, which keeps the button from starting another
    // creation while the page is being left.
    if (self)
        self->goNext();
}

// Leaves only once the choice is stored. If storing throws, the screen stays as it was and the
// link can be pressed again.
QCoro::Task<> MailAddressSetupScreen::later()
{
    QPointer<MailAddressSetupScreen> self(this);
    std::shared_ptr<SecureStorageService> secure = secure_;
    try {
        auto stored = secure->setMailSetupDismissed();
        co_await std::move(stored);
    } catch (const std::exception&) {
        co_return;
    }
    if (self)
        self->goNext();
}

void MailAddressSetupScreen::goNext()
{
    // The target is worked out at the moment of leaving, with the messenger as the default when no
    // function was given. Without a navigator above the screen nothing happens.
    if (Navigator* navigator = Navigator::of(this))
        navigator->go(nextLocation_ ? nextLocation_() : QStringLiteral("/dashboard/messenger"));
}

void MailAddressSetupScreen::render()
{
    const AppLocalizations* t = mailTextsOf(this);
    if (!t)
        return;
    title_->setText(t->mailNoAccountTitle());
    body_->setText(t->mailNoAccountBody());
    create_->setText(t->mailCreateAddress());
    later_->setText(t->mailSetupLater());
    checking_->setVisible(isChecking());
    // None either without a status or when the status has no text of its own; the line is hidden
    // in both cases.
    const std::optional<QString> text = status_ ? mail_format::availabilityText(*status_, *t) : std::nullopt;
    statusLine_->setVisible(text.has_value());
    statusLine_->setText(text.value_or(QString()));
    if (status_ == u"available")
        statusLine_->setColor(kAvailableGreen);
    else
        statusLine_->setColor(&AppColorsExtension::error);
    create_->setBusy(creating_);
    // The handler follows the state: it is taken away while the name is unchecked, refused or
    // being created, so a press has no effect then.
    if (canCreate())
        create_->setPressHandler([this] { startDetached(create(), QStringLiteral("[MailSetup]")); });
    else
        create_->setPressHandler({});
    // The busy state keeps its spinner even without a handler.
    if (creating_)
        create_->setBusy(true);
}

// The texts come from the localization above the screen, which it meets only once placed.
void MailAddressSetupScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    render();
}

void MailAddressSetupScreen::changeEvent(QEvent* event)
{
    // The texts were copied into the widgets, so a change of language has to write them again.
    if (event->type() == QEvent::LanguageChange)
        render();
    QWidget::changeEvent(event);
}

void MailAddressSetupScreen::paintEvent(QPaintEvent*)
{
    QPainter(this).fillRect(rect(), AppColors::of(this).background);
}

}  // namespace zorva
