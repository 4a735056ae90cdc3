#include "app/features/oauth/presentation/oauth_authorize_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/router/route_paths.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/url_escape.h"
#include "app/features/oauth/domain/oauth_redirect.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace zorva {

namespace {

constexpr int kLogoHeight = 64;
constexpr int kContentWidth = 440;
constexpr char32_t kCheckCircleOutline = 0xE92D;
constexpr char32_t kErrorOutline = 0xE001;

// An indeterminate progress ring in the primary colour.
class ProgressRing final : public QWidget {
public:
    explicit ProgressRing(QWidget* parent) : QWidget(parent), clock_(new ShownAnimation(this, 1000, false))
    {
        setFixedSize(40, 40);
        connect(clock_, &ShownAnimation::valueChanged, this, [this] { update(); });
        clock_->setWanted(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPen pen(AppColors::of(this).primary, 4, Qt::SolidLine, Qt::RoundCap);
        p.setPen(pen);
        const int start = int(-clock_->value() * 360 * 16);
        p.drawArc(QRectF(rect()).adjusted(3, 3, -3, -3), start, 270 * 16);
    }

private:
    ShownAnimation* clock_;
};

// One glyph of the icon font as a fixed-size widget, in a palette colour.
class IconGlyph final : public QWidget {
public:
    IconGlyph(char32_t glyph, int size, QColor AppColorsExtension::*role, QWidget* parent)
        : QWidget(parent), glyph_(glyph), size_(size), role_(role)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        paintIcon(p, QRectF(rect()), glyph_, size_, AppColors::of(this).*role_);
    }

private:
    char32_t glyph_;
    int size_;
    QColor AppColorsExtension::*role_;
};

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

QPushButton* textButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(44);
    button->setFont(AppFonts::inter(15, 600));
    return button;
}

// Centres `content` horizontally at a readable width.
QWidget* centredColumn(QWidget* content, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(24, 24, 24, 24);
    row->addStretch();
    content->setParent(holder);
    content->setMaximumWidth(kContentWidth);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(content, 1);
    row->addStretch();
    return holder;
}

}  // namespace

OAuthAuthorizeScreen::OAuthAuthorizeScreen(OAuthAuthorizeParams params, std::shared_ptr<OAuthAuthorizeBloc> bloc,
                                           OpenUrl openUrl, QString webBaseUrl, QWidget* parent)
    : QWidget(parent), params_(std::move(params)), bloc_(std::move(bloc)), openUrl_(std::move(openUrl)),
      webBaseUrl_(std::move(webBaseUrl)), network_(new QNetworkAccessManager(this))
{
    pages_ = new QStackedLayout(this);

    // Progress.
    progressPage_ = new QWidget(this);
    auto* progressLayout = new QVBoxLayout(progressPage_);
    progressLayout->addStretch();
    progressLayout->addWidget(new ProgressRing(progressPage_), 0, Qt::AlignHCenter);
    progressLayout->addStretch();
    pages_->addWidget(progressPage_);

    // Consent: the scope list scrolls, the two buttons stay below it.
    consentPage_ = new QWidget(this);
    auto* consentLayout = new QVBoxLayout(consentPage_);
    consentLayout->setContentsMargins(0, 0, 0, 0);
    consentLayout->setSpacing(0);
    auto* scroll = new QScrollArea(consentPage_);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 16, 0, 0);
    bodyLayout->setSpacing(16);
    logo_ = new QLabel(body);
    logo_->setFixedHeight(kLogoHeight);
    logo_->setAlignment(Qt::AlignCenter);
    logo_->hide();
    bodyLayout->addWidget(logo_);
    title_ = plainLabel(QString(), AppFonts::inter(28, 700), body);
    title_->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(title_);
    // Where the answer goes, under the name of who asks, so a familiar name cannot hide a
    // destination the user does not expect.
    destination_ = plainLabel(QString(), AppFonts::inter(14, 500), body);
    destination_->setObjectName(QStringLiteral("redirectDestination"));
    destination_->setAlignment(Qt::AlignCenter);
    bodyLayout->addWidget(destination_);
    loopbackWarning_ = plainLabel(QString(), AppFonts::inter(13), body);
    loopbackWarning_->setObjectName(QStringLiteral("loopbackWarning"));
    loopbackWarning_->setAlignment(Qt::AlignCenter);
    loopbackWarning_->hide();
    bodyLayout->addWidget(loopbackWarning_);
    auto* rows = new QWidget(body);
    scopeRows_ = new QVBoxLayout(rows);
    scopeRows_->setContentsMargins(0, 8, 0, 0);
    scopeRows_->setSpacing(14);
    bodyLayout->addWidget(rows);
    bodyLayout->addStretch();
    auto* scrolled = new QWidget;
    auto* scrolledLayout = new QVBoxLayout(scrolled);
    scrolledLayout->setContentsMargins(0, 0, 0, 0);
    scrolledLayout->addWidget(centredColumn(body, scrolled));
    scroll->setWidget(scrolled);
    consentLayout->addWidget(scroll, 1);

    auto* buttons = new QWidget(consentPage_);
    auto* buttonsLayout = new QVBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(8);
    approve_ = new LoadingButton(QString(), buttons);
    approve_->setObjectName(QStringLiteral("approve"));
    approve_->setPressHandler([this] { bloc_->add(ApprovePressed{}); });
    cancel_ = textButton(QString(), buttons);
    cancel_->setObjectName(QStringLiteral("cancel"));
    connect(cancel_, &QPushButton::clicked, this, [this] { bloc_->add(CancelPressed{}); });
    buttonsLayout->addWidget(approve_);
    buttonsLayout->addWidget(cancel_);
    consentLayout->addWidget(centredColumn(buttons, consentPage_));
    pages_->addWidget(consentPage_);

    // Failure.
    failurePage_ = new QWidget(this);
    auto* failureOuter = new QVBoxLayout(failurePage_);
    auto* failureBody = new QWidget;
    auto* failureLayout = new QVBoxLayout(failureBody);
    failureLayout->setSpacing(16);
    failureLayout->addWidget(new IconGlyph(kErrorOutline, 56, &AppColorsExtension::error, failureBody), 0,
                             Qt::AlignHCenter);
    failureMessage_ = plainLabel(QString(), AppFonts::inter(15), failureBody);
    failureMessage_->setAlignment(Qt::AlignCenter);
    failureLayout->addWidget(failureMessage_);
    auto* retry = new LoadingButton(QString(), failureBody);
    retry->setObjectName(QStringLiteral("retry"));
    retry->setPressHandler([this] { bloc_->add(LoadGrantInfo{params_}); });
    retry_ = retry;
    failureLayout->addWidget(retry);
    browser_ = textButton(QString(), failureBody);
    browser_->setObjectName(QStringLiteral("openInBrowser"));
    connect(browser_, &QPushButton::clicked, this, [this] {
        // The identity service's own page, a build setting: it carries no code.
        if (openUrl_)
            openUrl_(webAuthorizeUrl(webBaseUrl_, params_));
        leave();
    });
    failureLayout->addWidget(browser_);
    failureOuter->addStretch();
    failureOuter->addWidget(centredColumn(failureBody, failurePage_));
    failureOuter->addStretch();
    pages_->addWidget(failurePage_);

    connect(bloc_.get(), &BlocBase::stateChanged, this, [this] {
        render();
        if (const auto* success = std::get_if<OAuthSuccess>(&bloc_->state()))
            openRedirectAndClose(QUrl(success->redirectUri));
        else if (const auto* cancelled = std::get_if<OAuthCancelled>(&bloc_->state()))
            openRedirectAndClose(QUrl(cancelled->redirectUri));
    });
    render();
}

OAuthAuthorizeScreen::~OAuthAuthorizeScreen() { bloc_->close(); }

void OAuthAuthorizeScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

void OAuthAuthorizeScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    setWindowTitle(t->oauthScreenTitle());
    approve_->setText(t->oauthAllow());
    cancel_->setText(t->cancel());
    retry_->setText(t->retry());
    browser_->setText(t->oauthOpenInBrowser());
    // The application names itself: its name must not reorder the sentence around it.
    if (shownInfo_)
        title_->setText(t->oauthRequestsAccess(isolatedName(shownInfo_->clientName)));
    const QString destination = OAuthRedirect::shownDestination(params_.redirectUri);
    destination_->setText(destination.isEmpty() ? QString() : t->oauthRedirectDestination(destination));
    loopbackWarning_->setText(t->oauthRedirectLoopbackWarning());
    if (const auto* refused = std::get_if<OAuthRedirectRefused>(&bloc_->state())) {
        // A refused answer may carry a code; the address without its query is enough to judge it.
        const QString address =
            QUrl(refused->redirectUri).toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::PrettyDecoded);
        failureMessage_->setText(t->oauthRedirectRefused(address));
    }
}

void OAuthAuthorizeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    retranslate();
    if (loadRequested_)
        return;
    loadRequested_ = true;
    // After the first frame, once per screen.
    QTimer::singleShot(0, this, [this] { bloc_->add(LoadGrantInfo{params_}); });
}

void OAuthAuthorizeScreen::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), AppColors::of(this).background); }

void OAuthAuthorizeScreen::render()
{
    const OAuthAuthorizeState& state = bloc_->state();
    if (const auto* consent = std::get_if<OAuthConsentRequired>(&state)) {
        showConsent(consent->info, false);
    } else if (const auto* approving = std::get_if<OAuthApproving>(&state)) {
        showConsent(approving->info, true);
    } else if (const auto* failure = std::get_if<OAuthFailure>(&state)) {
        failureMessage_->setText(failure->message);
        retry_->show();
        pages_->setCurrentWidget(failurePage_);
    } else if (std::holds_alternative<OAuthRedirectRefused>(state)) {
        // Asking again gives the same answer; the service's web page stays on offer.
        retry_->hide();
        retranslate();
        pages_->setCurrentWidget(failurePage_);
    } else {
        pages_->setCurrentWidget(progressPage_);
    }
}

void OAuthAuthorizeScreen::showConsent(const GrantInfo& info, bool approving)
{
    if (shownInfo_ != info) {
        shownInfo_ = info;
        retranslate();
        const bool loopback = OAuthRedirect::classify(params_.redirectUri) == OAuthRedirect::Kind::Loopback;
        loopbackWarning_->setVisible(loopback);
        QPalette warningPalette = loopbackWarning_->palette();
        warningPalette.setColor(QPalette::WindowText, AppColors::of(this).warning);
        loopbackWarning_->setPalette(warningPalette);
        while (QLayoutItem* item = scopeRows_->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        for (const ScopeDescriptor& scope : info.scopes) {
            auto* row = new QWidget;
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            rowLayout->setSpacing(14);
            rowLayout->addWidget(new IconGlyph(kCheckCircleOutline, 24, &AppColorsExtension::primary, row), 0,
                                 Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            texts->addWidget(plainLabel(scope.label, AppFonts::inter(15, 600), row));
            QLabel* description = plainLabel(scope.description, AppFonts::inter(13), row);
            QPalette palette = description->palette();
            palette.setColor(QPalette::WindowText, AppColors::of(this).textSecondary);
            description->setPalette(palette);
            texts->addWidget(description);
            rowLayout->addLayout(texts, 1);
            scopeRows_->addWidget(row);
        }
        loadLogo(info.clientLogo);
    }
    approve_->setBusy(approving);
    cancel_->setEnabled(!approving);
    pages_->setCurrentWidget(consentPage_);
}

void OAuthAuthorizeScreen::loadLogo(const std::optional<QString>& address)
{
    const QString wanted = address.value_or(QString());
    if (wanted == shownLogo_)
        return;
    shownLogo_ = wanted;
    logo_->hide();
    logo_->clear();
    const QUrl url(wanted);
    if (wanted.isEmpty() || !url.isValid()
        || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return;
    QNetworkReply* reply = network_->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, wanted] {
        reply->deleteLater();
        if (wanted != shownLogo_ || reply->error() != QNetworkReply::NoError)
            return;
        QPixmap image;
        // An image that does not decode leaves the place empty.
        if (!image.loadFromData(reply->readAll()) || image.isNull())
            return;
        logo_->setPixmap(image.scaledToHeight(kLogoHeight, Qt::SmoothTransformation));
        logo_->show();
    });
}

void OAuthAuthorizeScreen::openRedirectAndClose(const QUrl& url)
{
    // The holder refuses these before they get here; this is the last gate before the system.
    if (isOpenableRedirect(url) && openUrl_)
        openUrl_(url);
    leave();
}

void OAuthAuthorizeScreen::leave()
{
    Navigator* navigator = Navigator::of(this);
    if (!navigator)
        return;
    // A request resumed after the sign-in or the PIN replaced the stack: there is nothing below to
    // go back to, and a page left on its progress indicator would be a dead end.
    if (navigator->canPop())
        navigator->pop();
    else
        navigator->go(QString::fromLatin1(routes::kMessenger));
}

bool OAuthAuthorizeScreen::isOpenableRedirect(const QUrl& url)
{
    return OAuthRedirect::classify(url) != OAuthRedirect::Kind::Refused;
}

QUrl OAuthAuthorizeScreen::webAuthorizeUrl(const QString& webBaseUrl, const OAuthAuthorizeParams& params)
{
    QString base = webBaseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/oauth/authorize?") + buildQuery(params.toQueryParameters()), QUrl::StrictMode);
}

}  // namespace zorva
