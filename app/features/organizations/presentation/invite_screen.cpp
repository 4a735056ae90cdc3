/*
 * Shows an invitation read from the server and passes the user's answer on. The constructor builds
 * the page with a busy button and starts loadInvitation(), which fills either invitation_ or
 * loadError_ and then has retranslate() choose the matching text. accept() only sends an event to
 * the shared bloc; the outcome comes back through onState(), which opens the organisation list or
 * shows the error. The button's busy state therefore depends on two sources, the reading of the
 * invitation and the bloc, and both places that update it take the other into account.
 */
#include "app/features/organizations/presentation/invite_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/organizations/presentation/organization_format.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>

#include <QVBoxLayout>
#include <stdexcept>

namespace zorva {

namespace {

constexpr int kBadge = 88;
constexpr int kColumnWidth = 400;

// The envelope in a circle tinted with the primary colour.
class EnvelopeBadge : public QWidget {
public:
    explicit EnvelopeBadge(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(kBadge, kBadge); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The colour is looked up at each paint, so a repaint is enough after a theme change.
        QColor fill = AppColors::of(this).primary;
        fill.setAlphaF(0.15);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
    }
};

}  // namespace

InviteScreen::InviteScreen(QString token, std::shared_ptr<TenantBloc> bloc,
                           std::shared_ptr<ITenantRepository> repository, Clock& clock, QWidget* parent)
    : QWidget(parent), token_(std::move(token)), bloc_(std::move(bloc)), repository_(std::move(repository)),
      clock_(clock)
{
    setObjectName(QStringLiteral("InviteScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new DesktopWindowChrome(nullptr, this));
    auto* column = new QWidget(this);
    column->setFixedWidth(kColumnWidth);
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(16);
    auto* badge = new EnvelopeBadge(column);
    // The badge paints only the circle; a layout of its own keeps the glyph in the centre.
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->addWidget(new GlyphIcon(organization_format::kEnvelopeGlyph, 40, &AppColorsExtension::primary), 0,
                           Qt::AlignCenter);
    layout->addWidget(badge, 0, Qt::AlignHCenter);
    // Created without a parent: adding it to the layout makes the column its parent and owner.
    title_ = new TextBlock({}, TextStyle{22, 700, 1.3, {}}, Qt::AlignHCenter);
    title_->setObjectName(QStringLiteral("title"));
    title_->setColor(&AppColorsExtension::textPrimary);
    layout->addWidget(title_);
    description_ = new TextBlock({}, TextStyle{15, 400, 1.45, {}}, Qt::AlignHCenter);
    description_->setColor(&AppColorsExtension::textSecondary);
    layout->addWidget(description_);
    layout->addSpacing(8);
    accept_ = new LoadingButton({}, column);
    accept_->setObjectName(QStringLiteral("acceptButton"));
    // Pressable once the invitation is read and shown.
    layout->addWidget(accept_);
    auto* reject = new LinkTextButton(&AppColorsExtension::textSecondary, 14, 500);
    reject->setObjectName(QStringLiteral("rejectButton"));
    reject_ = reject;
    connect(reject_, &QAbstractButton::clicked, this, &InviteScreen::reject);
    layout->addWidget(reject_, 0, Qt::AlignHCenter);
    // This stretch and the equal one below the column share the spare height and keep it in the
    // middle.
    page->addStretch(1);
    page->addWidget(column, 0, Qt::AlignHCenter);
    page->addStretch(1);

    connect(bloc_.get(), &BlocBase::stateChanged, this, &InviteScreen::onState);
    // Busy from the start, so accept() returns early until the invitation has been read.
    accept_->setBusy(true);
    retranslate();
    // Started last because the coroutine runs at once up to its first suspension. Without a
    // repository it does not suspend at all and already uses the widgets and texts set up above.
    startDetached(loadInvitation(), QStringLiteral("[Invite] details"));
}

QCoro::Task<> InviteScreen::loadInvitation()
{
    // The screen can be closed while the request is running. The results are kept in locals and
    // the pointer is checked after the wait, before any member is touched.
    QPointer<InviteScreen> self(this);
    std::optional<TenantInvitationEntity> read;
    std::optional<QString> error;
    try {
        // A missing repository takes the same way as a failed request: the second handler turns it
        // into the general error.
        if (!repository_)
            throw std::runtime_error("error.general");
        QCoro::Task<TenantInvitationEntity> reading = repository_->getInvitation(token_);
        read = co_await std::move(reading);
    } catch (const ApiException& failure) {
        // The API's own message is kept, so the user reads the server's sentence; other exceptions
        // are reduced to a general key.
        error = failure.message();
    } catch (const std::exception&) {
        error = QStringLiteral("error.general");
    }
    if (!self)
        co_return;
    // From here on exactly one of the two is set, which ends the loading state that onState()
    // tests for.
    invitation_ = std::move(read);
    loadError_ = std::move(error);
    // The bloc is shared and may be loading for another screen, so a finished read does not by
    // itself free the button.
    accept_->setBusy(std::holds_alternative<TenantLoading>(bloc_->state()));
    if (invitation_)
        accept_->setPressHandler([this] { accept(); });
    // An invitation that cannot be read cannot be accepted; the way back stays.
    accept_->setVisible(!loadError_);
    retranslate();
}

QString InviteScreen::description() const { return description_->text(); }

void InviteScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void InviteScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void InviteScreen::retranslate()
{
    // Without localizations in reach the texts stay as they are until a later call.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->acceptInvitationTitle());
    // A name that is present wins over the e-mail address, even a blank one; a blank result is
    // shown as the "unknown" label.
    if (invitation_) {
        // Every name comes from the server and is shown without direction controls.
        const QString inviter = invitation_->inviterName.value_or(invitation_->inviterEmail.value_or(QString()));
        description_->setText(t->acceptInvitationDetails(
            inviter.trimmed().isEmpty() ? t->callHistoryUnknown() : isolatedName(inviter),
            isolatedName(invitation_->tenantName), organization_format::roleLabel(*t, invitation_->role)));
    } else if (loadError_) {
        description_->setText(localizedErrorMessage(this, *loadError_));
    } else {
        description_->setText(t->acceptInvitationDesc());
    }
    accept_->setText(t->acceptInvitation());
    reject_->setText(t->reject());
    // The new label may have another width, so the layout has to measure the button again.
    reject_->updateGeometry();
}

void InviteScreen::accept()
{
    // The method is public, so it checks for itself: a second call during loading, or one without
    // an invitation, sends nothing.
    if (accept_->isBusy() || !invitation_)
        return;
    // Set before the event is added, so that onState() finds it even if the bloc answers at once.
    accepted_ = true;
    bloc_->add(TenantInviteAccepted{token_});
}

void InviteScreen::reject()
{
    if (Navigator* navigator = Navigator::of(this))
        navigator->go(QString::fromLatin1(routes::kAssistant));
}

void InviteScreen::onState()
{
    const TenantState& state = bloc_->state();
    // The second condition keeps the button busy while the invitation is still being read, even
    // when the bloc reports a state other than loading.
    accept_->setBusy(std::holds_alternative<TenantLoading>(state) || (!invitation_ && !loadError_));
    // The shared bloc can also load the list for other reasons; without accepted_ such a load
    // would take the user away before any answer.
    if (std::holds_alternative<TenantsLoaded>(state) && accepted_) {
        if (Navigator* navigator = Navigator::of(this))
            navigator->go(QString::fromLatin1(routes::kOrganizations));
    } else if (const auto* error = std::get_if<TenantError>(&state)) {
        // The page stays open under the message, and the button was freed above, so the user can
        // try again.
        TransientBar::show(this, localizedErrorMessage(this, error->message), &AppColorsExtension::error, &clock_);
    }
}

}  // namespace zorva
