/*
 * Drives the page where a login waits for approval from another device. A poll timer asks the
 * server for the status while a second timer counts down the time left, and a code sent by email
 * offers another way to finish. Both ways pass the server's answer to handleStatus(), which either
 * hands over the tokens and navigates on, or records how the wait ended. State such as
 * secondsLeft_, codeStep_ and outcome_ is changed first, and refresh() then redraws the widgets
 * from it. The widget can be deleted while a request is in flight, so the coroutines hold a
 * QPointer to it and test that before touching members again.
 */
#include "app/features/auth/presentation/device_approval/device_approval_waiting_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/desktop/approval_widgets.h"
#include "app/core/desktop/hover_lift.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/log.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/auth/data/auth_logging.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace zorva {

namespace {
constexpr char32_t kPhoneLockGlyph = 0xE0DC;  // phonelink_lock
constexpr char32_t kBlockGlyph = 0xE14B;      // block
constexpr char32_t kTimerOffGlyph = 0xE426;   // timer_off
const QString kTag = QStringLiteral("[device-approval]");
}  // namespace

// Reads the route's extra leniently: a value that is not a map converts to an empty one, and each
// absent key leaves the struct's own default in place. An extra holding just approvalToken
// therefore changes that one field.
DeviceApprovalArgs DeviceApprovalArgs::fromExtra(const QVariant& extra)
{
    const QVariantMap map = extra.toMap();
    const auto value = [&map](const char* key) {
        const QVariant v = map.value(QString::fromLatin1(key));
        // A key that is present but null is turned into an invalid QVariant, so the isValid()
        // tests below treat it like a missing key instead of overwriting a default with an empty
        // string or 0.
        return v.isNull() ? QVariant() : v;
    };
    DeviceApprovalArgs args;
    if (const QVariant v = value("approvalToken"); v.isValid())
        args.approvalToken = v.toString();
    if (const QVariant v = value("approverCount"); v.isValid())
        args.approverCount = v.toInt();
    if (const QVariant v = value("emailAvailable"); v.isValid())
        args.emailAvailable = v.toBool();
    // A negative lifetime is raised to 0, so -30 gives a countdown that starts at 0:00.
    if (const QVariant v = value("expiresIn"); v.isValid())
        args.expiresIn = std::max(0, v.toInt());
    return args;
}

// secondsLeft_ is read from the member args_, since the parameter has been moved from by then.
// Members are initialised in declaration order, so args_ has to be declared before secondsLeft_ in
// the class.
DeviceApprovalWaitingScreen::DeviceApprovalWaitingScreen(AppRouter& router, AuthRemoteDataSource& remote, Clock& clock,
                                                         DeviceApprovalArgs args, AcceptTokens acceptTokens,
                                                         PostLoginNavigate postLoginNavigate, QWidget* parent)
    : ApprovalScreen(router, parent), remote_(remote), clock_(clock), args_(std::move(args)),
      acceptTokens_(std::move(acceptTokens)), postLoginNavigate_(std::move(postLoginNavigate)),
      secondsLeft_(args_.expiresIn)
{
    setObjectName(QStringLiteral("DeviceApprovalWaitingScreen"));

    // ---- waiting view
    const ApprovalPage waiting = makeApprovalPage(kPhoneLockGlyph);
    QVBoxLayout* col = waiting.column;
    title_ = waiting.title;
    body_ = waiting.body;
    col->addSpacing(16);

    auto* countdownRow = new QHBoxLayout;
    countdownRow->setSpacing(8);
    countdownRow->addStretch(1);
    spinner_ = new SmallSpinner(16);
    spinner_->setObjectName(QStringLiteral("spinner"));
    // With no approver there is nobody to wait for, so the spinner is left out and just the
    // countdown text shows.
    spinner_->setVisible(args_.approverCount > 0);
    countdownRow->addWidget(spinner_, 0, Qt::AlignVCenter);
    countdownLabel_ = new TextBlock({}, TextStyle{13, 500, 1.3, {}});
    countdownLabel_->setObjectName(QStringLiteral("countdown"));
    countdownLabel_->setColor(&AppColorsExtension::textSecondary);
    countdownRow->addWidget(countdownLabel_, 0, Qt::AlignVCenter);
    countdownRow->addStretch(1);
    col->addLayout(countdownRow);
    col->addSpacing(12);

    errorLabel_ = errorLine();
    col->addWidget(errorLabel_);
    col->addSpacing(12);

    sendEmail_ = new LoadingButton({});
    sendEmail_->setObjectName(QStringLiteral("sendEmailButton"));
    sendEmail_->setPressHandler([this] { startDetached(sendEmailCode(), kTag); });
    col->addWidget(new HoverLift(sendEmail_, &AppColorsExtension::primary));

    codeStepBox_ = new QWidget;
    auto* codeCol = new QVBoxLayout(codeStepBox_);
    codeCol->setContentsMargins(0, 0, 0, 0);
    codeCol->setSpacing(12);
    enterCode_ = new TextBlock({}, TextStyle{14, 600, 1.4, {}}, Qt::AlignHCenter);
    enterCode_->setColor(&AppColorsExtension::textPrimary);
    codeCol->addWidget(enterCode_);
    code_ = new CodeField(QStringLiteral("000000"), kCodeLength);
    code_->setObjectName(QStringLiteral("codeField"));
    codeCol->addWidget(code_);
    // Completing the code submits it without a button press. The clear() after a failed attempt
    // also fires this signal, but the empty text does not match the length, so it sends nothing.
    connect(code_->edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.size() == kCodeLength)
            startDetached(submitCode(), kTag);
    });
    verify_ = new LoadingButton({});
    verify_->setObjectName(QStringLiteral("verifyButton"));
    verify_->setPressHandler([this] { startDetached(submitCode(), kTag); });
    codeCol->addWidget(new HoverLift(verify_, &AppColorsExtension::primary));
    col->addWidget(codeStepBox_);
    col->addSpacing(16);

    back_ = new LinkTextButton(&AppColorsExtension::primary, 14, 600);
    back_->setObjectName(QStringLiteral("backToLogin"));
    connect(back_, &QAbstractButton::clicked, this, [this] { backToLogin(); });
    col->addWidget(back_, 0, Qt::AlignHCenter);

    // ---- rejected / expired view
    auto* ended = new ApprovalOutcomeView(kBlockGlyph, &AppColorsExtension::error);
    outcomeIcon_ = ended->icon();
    outcomeTitle_ = ended->title();
    outcomeBack_ = ended->button();
    outcomeBack_->setObjectName(QStringLiteral("outcomeBackToLogin"));
    outcomeBack_->setPressHandler([this] { backToLogin(); });

    setViews(waiting.page, ended);

    // No approver can answer but email works, so the screen opens directly on the code entry and
    // requests the code itself. codeStep_ is set before the first refresh(), which keeps the send
    // button from showing.
    if (args_.approverCount == 0 && args_.emailAvailable) {
        codeStep_ = true;
        // After the first frame: the request starts once the screen is on its way to the window.
        QMetaObject::invokeMethod(
            this, [this] { startDetached(sendEmailCode(), kTag); }, Qt::QueuedConnection);
    }
    // Polling starts even when approverCount is 0, so a status change on the server is still
    // picked up while the user is entering a code.
    poll_ = clock_.startTimer(std::chrono::milliseconds(kPollMs), true, [this] { startDetached(checkStatus(), kTag); });
    countdown_ = clock_.startTimer(std::chrono::milliseconds(kTickMs), true, [this] { tick(); });
    retranslate();
    // retranslate() returns before its own refresh() when no localizations are found, so this call
    // makes sure the countdown and visibility are set in that case too.
    refresh();
}

DeviceApprovalWaitingScreen::~DeviceApprovalWaitingScreen() = default;

// Formats as minutes and two-digit seconds with no hours part: 125 gives 2:05, 59 gives 0:59 and
// 3600 gives 60:00. Negative input is shown as 0:00.
QString DeviceApprovalWaitingScreen::countdownLabel(int seconds)
{
    seconds = std::max(0, seconds);
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

bool DeviceApprovalWaitingScreen::timersRunning() const { return poll_ || countdown_; }

QString DeviceApprovalWaitingScreen::countdownText() const { return countdownLabel_->text(); }

// Sets the texts that depend on language alone, then leaves those that also depend on state, such
// as the countdown and the outcome title, to refresh().
void DeviceApprovalWaitingScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->deviceApprovalTitle());
    body_->setText(args_.approverCount < 1 ? t->deviceApprovalNoApprovers() : t->deviceApprovalWaiting());
    sendEmail_->setText(t->deviceApprovalSendEmail());
    enterCode_->setText(t->deviceApprovalEnterCode());
    verify_->setText(t->verify());
    back_->setText(t->deviceApprovalBackToLogin());
    outcomeBack_->setText(t->deviceApprovalBackToLogin());
    refresh();
}

// Recomputes the changing parts of the view from the current state, so it can be called
// repeatedly. Call it after changing that state or stopping the timers, as the setters do not
// redraw by themselves.
void DeviceApprovalWaitingScreen::refresh()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString remaining = countdownLabel(secondsLeft_);
    // Without localizations the bare time is shown. Otherwise the digits are first adapted to the
    // locale and then placed in the translated sentence.
    countdownLabel_->setText(t ? t->deviceApprovalExpiresIn(readerDigits(remaining, t->localeName())) : remaining);
    errorLabel_->setText(errorText());
    errorLabel_->setVisible(hasError());
    sendEmail_->setVisible(args_.emailAvailable && !codeStep_);
    // The button sits inside a HoverLift wrapper, which is the widget in the column. Hiding the
    // button alone would leave the wrapper taking part in the layout.
    sendEmail_->parentWidget()->setVisible(args_.emailAvailable && !codeStep_);
    sendEmail_->setBusy(isBusy());
    codeStepBox_->setVisible(codeStep_);
    verify_->setBusy(isBusy());
    static_cast<SmallSpinner*>(spinner_)->setSpinning(args_.approverCount > 0 && timersRunning());
    // Nothing in this code sets outcome_ back to Waiting, so once the outcome view is shown, later
    // refreshes keep it there.
    if (outcome_ != Outcome::Waiting) {
        const bool rejected = outcome_ == Outcome::Rejected;
        outcomeIcon_->setGlyph(rejected ? kBlockGlyph : kTimerOffGlyph);
        if (t)
            outcomeTitle_->setText(rejected ? t->deviceApprovalRejected() : t->deviceApprovalExpired());
        showOutcome();
    }
}

// Dropping the handles ends both the polling and the countdown, and a second call has nothing left
// to drop. timersRunning() reads the same handles, so a refresh() afterwards is what stops the
// spinner.
void DeviceApprovalWaitingScreen::stopTimers()
{
    poll_.reset();
    countdown_.reset();
}

// Ticks that arrive while the screen is not shown leave the count as it is.
void DeviceApprovalWaitingScreen::tick()
{
    if (!isShown())
        return;
    secondsLeft_ = std::max(secondsLeft_ - 1, 0);
    // Going from 1 to 0 ends the polling along with the countdown. This comes before refresh() so
    // that the spinner is drawn as stopped in the same pass.
    if (secondsLeft_ == 0)
        stopTimers();
    refresh();
}

void DeviceApprovalWaitingScreen::backToLogin() { router().go(QString::fromLatin1(routes::kLogin)); }

QCoro::Task<> DeviceApprovalWaitingScreen::checkStatus()
{
    // Once an outcome is recorded, no new status request is sent.
    if (!isShown() || outcome_ != Outcome::Waiting)
        co_return;
    QPointer<DeviceApprovalWaitingScreen> self(this);
    try {
        const QJsonObject answer = co_await remote_.deviceApprovalStatus(args_.approvalToken);
        if (self)
            co_await self->handleStatus(answer);
    } catch (const std::exception& caught) {
        logHandled(lcAuth, QStringLiteral("[DeviceApproval] status poll failed"), caught);
        // A poll that fails is simply made again at the next tick.
    }
}

// The answer is taken by value so that the coroutine frame owns its copy across the suspensions
// below.
QCoro::Task<> DeviceApprovalWaitingScreen::handleStatus(QJsonObject answer)
{
    if (!isShown())
        co_return;
    const QString status = answer.value(QStringLiteral("status")).toString();
    if (status == QLatin1String("approved")) {
        // Stopped before the first await, so no further poll starts while the tokens are being
        // accepted.
        stopTimers();
        refresh();
        const QJsonValue access = answer.value(QStringLiteral("accessToken"));
        const QJsonValue refreshToken = answer.value(QStringLiteral("refreshToken"));
        // Both tokens must be JSON strings; a missing or null one means nothing is handed to
        // acceptTokens_.
        if (!access.isString() || !refreshToken.isString())
            co_return;
        QPointer<DeviceApprovalWaitingScreen> self(this);
        // Both callbacks are copied into the frame because the screen, and its members with it,
        // may be destroyed while the tokens are being accepted.
        const AcceptTokens accept = acceptTokens_;
        const PostLoginNavigate navigate = postLoginNavigate_;
        // Started outside the co_await: GCC 12 destroys a temporary built inside one twice.
        QCoro::Task<> accepting = accept(AuthTokens{access.toString(), refreshToken.toString()});
        co_await std::move(accepting);
        // Accepting the tokens does not depend on the screen surviving, but navigation does: if
        // the user has left meanwhile, they are not pulled to another page.
        if (self && self->isShown())
            co_await navigate(self);
    } else if (status == QLatin1String("rejected")) {
        stopTimers();
        outcome_ = Outcome::Rejected;
        refresh();
    } else if (status == QLatin1String("expired")) {
        stopTimers();
        outcome_ = Outcome::Expired;
        refresh();
    } else if (status == QLatin1String("claimed")) {
        // A claimed request ends the waiting without setting an outcome, so the waiting view stays
        // up with its spinner stopped. A status matching none of these branches changes nothing.
        stopTimers();
        refresh();
    }
}

// Shares the busy state with submitCode(), so a send and a verify cannot overlap and a second
// press during a request is ignored.
QCoro::Task<> DeviceApprovalWaitingScreen::sendEmailCode()
{
    if (isBusy())
        co_return;
    beginRequest();
    QPointer<DeviceApprovalWaitingScreen> self(this);
    try {
        co_await remote_.sendDeviceApprovalEmail(args_.approvalToken);
    } catch (const ApiException& error) {
        if (self && self->isShown())
            self->failRequest(error.message());
        co_return;
    }
    if (!self || !self->isShown())
        co_return;
    // Switches from the send button to the code entry, and only after the server has accepted the
    // request.
    codeStep_ = true;
    endRequest();
    code_->edit()->setFocus();
    if (const AppLocalizations* t = AppLocalizations::of(this))
        TransientBar::show(this, t->deviceApprovalEmailSent(), &AppColorsExtension::primary);
}

QCoro::Task<> DeviceApprovalWaitingScreen::submitCode()
{
    // Copied before the await, so edits made during the request do not affect what is verified.
    const QString code = code_->text();
    if (code.size() != kCodeLength || isBusy())
        co_return;
    beginRequest();
    QPointer<DeviceApprovalWaitingScreen> self(this);
    QJsonObject answer;
    try {
        answer = co_await remote_.verifyDeviceApprovalCode(args_.approvalToken, code);
    } catch (const ApiException& error) {
        if (self && self->isShown()) {
            // Emptied so that the code can be typed again.
            self->code_->clear();
            self->failRequest(error.message());
        }
        co_return;
    }
    if (!self)
        co_return;
    stopTimers();
    // The verify answer has the same form as a poll answer, so approval by code takes the same
    // path to the tokens and navigation.
    co_await handleStatus(answer);
    // handleStatus() may have navigated away or outlived the screen, so both checks are repeated
    // before the busy state is cleared.
    if (self && self->isShown())
        self->endRequest();
}

}  // namespace zorva
