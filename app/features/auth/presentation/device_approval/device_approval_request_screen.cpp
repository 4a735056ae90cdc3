/*
 * Builds the question page and the outcome view, sends the answer and shows how it ended. The
 * constructor creates the widgets without their language-dependent texts, retranslate() fills
 * those in, and refresh() copies the request's state onto them. A click runs respond(), which goes
 * through the base class's busy and error state; on success it stores a text in result_, and that
 * text both blocks further answers and makes refresh() switch to the outcome view.
 */
#include "app/features/auth/presentation/device_approval/device_approval_request_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/desktop/approval_widgets.h"
#include "app/core/router/app_router.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/utils/async.h"
#include "app/core/widgets/device_name.h"
#include "app/features/auth/data/auth_remote_data_source.h"
#include "app/features/auth/presentation/widgets/auth_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace zorva {

namespace {
constexpr char32_t kShieldGlyph = 0xE32A;       // security
constexpr char32_t kPlaceGlyph = 0xE55F;        // place
constexpr char32_t kGlobeGlyph = 0xE894;        // language
constexpr char32_t kWarningGlyph = 0xE002;      // warning
constexpr char32_t kBlockGlyph = 0xE14B;        // block
constexpr char32_t kCheckGlyph = 0xE5CA;        // check
constexpr char32_t kCheckCircleGlyph = 0xE86C;  // check_circle
const QString kTag = QStringLiteral("[device-approval]");

// One line of the sign-in's details: an 18 px icon and the text as it came.
QWidget* detailLine(char32_t glyph, const QString& text, TextBlock** textOut = nullptr)
{
    auto* line = new QWidget;
    // detailLineCount() finds the lines by this name, so renaming it would make the count 0 and
    // hide the whole panel.
    line->setObjectName(QStringLiteral("detailLine"));
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new GlyphIcon(glyph, 18, &AppColorsExtension::textSecondary), 0, Qt::AlignTop);
    auto* label = new TextBlock(text, TextStyle{14, 500, 1.35, {}});
    label->setColor(&AppColorsExtension::textPrimary);
    row->addWidget(label, 1);
    // Handed out only for the device line, the one detail whose text changes with the language.
    if (textOut)
        *textOut = label;
    return line;
}

}  // namespace

QString deviceApprovalQuestion(const QString& deviceInfo, const AppLocalizations& texts)
{
    // A description of blanks alone counts as none and gets the general question.
    if (deviceInfo.trimmed().isEmpty())
        return texts.deviceApprovalSheetBody();
    return texts.deviceApprovalSheetBodyNamed(deviceDisplayName(deviceInfo, texts));
}

DeviceApprovalRequestScreen::DeviceApprovalRequestScreen(AppRouter& router, AuthRemoteDataSource& remote,
                                                         Details details, QWidget* parent)
    : ApprovalScreen(router, parent), remote_(remote), details_(std::move(details))
{
    setObjectName(QStringLiteral("DeviceApprovalRequestScreen"));

    const ApprovalPage question = makeApprovalPage(kShieldGlyph);
    QVBoxLayout* col = question.column;
    title_ = question.title;
    body_ = question.body;
    col->addSpacing(20);

    detailBox_ = new DetailPanel;
    auto* lineColumn = new QVBoxLayout(detailBox_);
    lineColumn->setContentsMargins(16, 14, 16, 14);
    lineColumn->setSpacing(10);
    // The device by its name and its kind's icon; the name follows the language (retranslate).
    if (!details_.deviceInfo.isEmpty())
        lineColumn->addWidget(detailLine(deviceKindGlyph(DeviceDescription::of(details_.deviceInfo).kind),
                                         details_.deviceInfo, &deviceLine_));
    const std::pair<char32_t, QString> lines[] = {{kPlaceGlyph, details_.location}, {kGlobeGlyph, details_.ip}};
    for (const auto& [glyph, text] : lines) {
        if (!text.isEmpty())
            lineColumn->addWidget(detailLine(glyph, text));
    }
    // Sits in the same panel but under another object name, so it does not count as a detail line.
    unverified_ = new QWidget;
    unverified_->setObjectName(QStringLiteral("unverifiedMark"));
    auto* mark = new QHBoxLayout(unverified_);
    mark->setContentsMargins(0, 4, 0, 0);
    mark->setSpacing(8);
    mark->addWidget(new GlyphIcon(kWarningGlyph, 16, &AppColorsExtension::warning), 0, Qt::AlignTop);
    unverifiedText_ = new TextBlock({}, TextStyle{12, 500, 1.35, {}});
    unverifiedText_->setColor(&AppColorsExtension::warning);
    mark->addWidget(unverifiedText_, 1);
    lineColumn->addWidget(unverified_);
    unverified_->setVisible(!details_.fromServer);
    col->addWidget(detailBox_);
    // Hiding the panel hides the unverified mark inside it as well: a link that carries just an
    // approvalId gives 0 lines, and there are no details to warn about.
    detailBox_->setVisible(detailLineCount() > 0);
    col->addSpacing(16);

    errorLabel_ = errorLine();
    col->addWidget(errorLabel_);
    col->addSpacing(8);

    deny_ = new ActionButton(ActionButton::Look::Filled, kBlockGlyph, &AppColorsExtension::error);
    deny_->setObjectName(QStringLiteral("denyButton"));
    // respond() is a coroutine and a click handler cannot wait for it, so it runs detached; the
    // same holds for the allow button.
    connect(deny_, &QAbstractButton::clicked, this, [this] { startDetached(respond(false), kTag); });
    col->addWidget(deny_);
    col->addSpacing(12);
    allow_ = new ActionButton(ActionButton::Look::Outlined, kCheckGlyph, &AppColorsExtension::textPrimary);
    allow_->setObjectName(QStringLiteral("allowButton"));
    connect(allow_, &QAbstractButton::clicked, this, [this] { startDetached(respond(true), kTag); });
    col->addWidget(allow_);

    auto* result = new ApprovalOutcomeView(kCheckCircleGlyph, &AppColorsExtension::primary);
    resultLabel_ = result->title();
    resultLabel_->setObjectName(QStringLiteral("resultText"));
    close_ = result->button();
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setPressHandler([this] { leave(); });

    setViews(question.page, result);
    // Has to come last: it writes to the labels and buttons created above, and most of those
    // pointers have no value before that.
    retranslate();
}

DeviceApprovalRequestScreen::~DeviceApprovalRequestScreen() = default;

int DeviceApprovalRequestScreen::detailLineCount() const
{
    // Searches the panel's whole widget tree and counts hidden lines too, so the result does not
    // depend on whether the panel is visible.
    return int(detailBox_->findChildren<QWidget*>(QStringLiteral("detailLine")).size());
}

void DeviceApprovalRequestScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->deviceApprovalSheetTitle());
    body_->setText(deviceApprovalQuestion(details_.deviceInfo, *t));
    // Null when the request named no device, since the line was then never built.
    if (deviceLine_)
        deviceLine_->setText(deviceDisplayName(details_.deviceInfo, *t));
    unverifiedText_->setText(t->deviceApprovalDetailsUnverified());
    deny_->setText(t->deviceApprovalDeny());
    allow_->setText(t->deviceApprovalAllow());
    // The toolkit's own localized word for closing.
    close_->setText(QCoreApplication::translate("QPlatformTheme", "Close"));
    // The error text is resolved in the current language when it is read, so it is fetched again
    // after the language changes.
    refresh();
}

void DeviceApprovalRequestScreen::refresh()
{
    errorLabel_->setText(errorText());
    errorLabel_->setVisible(hasError());
    deny_->setEnabled(!isBusy());
    allow_->setEnabled(!isBusy());
    resultLabel_->setText(result_);
    // Filled only by an approve or reject call that returned without an exception, so a failed
    // answer keeps the question on screen.
    if (!result_.isEmpty())
        showOutcome();
}

QCoro::Task<> DeviceApprovalRequestScreen::respond(bool approve)
{
    // Covers a second click while the answer is on its way and any click after one was accepted;
    // the disabled buttons alone cover just the first case.
    if (isBusy() || !result_.isEmpty())
        co_return;
    beginRequest();
    const AppLocalizations* t = AppLocalizations::of(this);
    const QString done = t ? (approve ? t->deviceApprovalApproved() : t->deviceApprovalDenied()) : QString();
    // The user may close the screen during the call, which destroys this object while the
    // coroutine is suspended.
    QPointer<DeviceApprovalRequestScreen> self(this);
    try {
        if (approve)
            co_await remote_.approveDevice(details_.approvalId);
        else
            co_await remote_.rejectDevice(details_.approvalId);
    } catch (const ApiException& error) {
        // The pointer is tested before isShown(), as that call already needs a living screen.
        if (self && self->isShown())
            self->failRequest(error.message());
        co_return;
    }
    if (!self || !self->isShown())
        co_return;
    // Stored before the busy flag drops, so the check at the top never sees an idle screen without
    // a result, and a refresh() from here on shows the outcome.
    result_ = done;
    endRequest();
}

void DeviceApprovalRequestScreen::leave()
{
    // Opened from a notification the screen stands alone: the way out is the messenger.
    if (router().canPop())
        router().pop();
    else
        router().go(QString::fromLatin1(routes::kMessenger));
}

}  // namespace zorva
