/*
 * Shows the page that stays on screen while a web address is opened in the system browser, with
 * shown_ recording whether a browser took the address, none did, or the address was refused. The
 * constructor builds and connects the widgets, makes the first attempt to open, then fills in
 * texts and colours. Later attempts rewrite shown_ and run the same text pass, which also decides
 * which buttons are visible and which is the main one. After a successful open, the application
 * losing and regaining focus pops the page through the Navigator. Whoever changes shown_ must call
 * retranslate() afterwards, since nothing else carries the state to the widgets.
 */
#include "app/features/kyc/presentation/kyc_web_view_screen.h"

#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/kyc/presentation/kyc_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace zorva {

using namespace kyc_metrics;

KycWebViewScreen::KycWebViewScreen(QString url, Services services, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), services_(std::move(services))
{
    setObjectName(QStringLiteral("KycWebViewScreen"));
    setAutoFillBackground(true);
    // The page fills the window, which has no system title bar: the window bar comes first.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(new DesktopWindowChrome(nullptr, this));
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(kPadding, 0, kPadding, kPadding);
    layout->setSpacing(kSpacing);
    page->addLayout(layout, 1);

    auto* bar = new QHBoxLayout;
    close_ = new QPushButton(QStringLiteral("✕"), this);
    close_->setObjectName(QStringLiteral("closeButton"));
    close_->setFlat(true);
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFixedSize(kCloseSize, kCloseSize);
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("title"));
    title_->setTextFormat(Qt::PlainText);
    QFont titleFont = title_->font();
    titleFont.setPixelSize(kTitleSize);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    bar->addWidget(close_);
    bar->addWidget(title_, 1);
    layout->addLayout(bar);

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    // A fixed width: a wrapped label centred by its layout would otherwise shrink to its hint.
    message_->setFixedWidth(kMessageWidth);
    QFont bodyFont = message_->font();
    bodyFont.setPixelSize(kBodySize);
    message_->setFont(bodyFont);

    open_ = new QPushButton(this);
    open_->setObjectName(QStringLiteral("openButton"));
    open_->setCursor(Qt::PointingHandCursor);
    copy_ = new QPushButton(this);
    copy_->setObjectName(QStringLiteral("copyButton"));
    copy_->setProperty("buttonVariant", QStringLiteral("outlined"));
    copy_->setCursor(Qt::PointingHandCursor);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kSpacing);
    buttons->addStretch(1);
    buttons->addWidget(open_);
    buttons->addWidget(copy_);
    buttons->addStretch(1);

    // One stretch above and two below put the message and buttons a third of the way down the
    // spare height: of 300 spare pixels, 100 go above and 200 below.
    layout->addStretch(1);
    layout->addWidget(message_, 0, Qt::AlignHCenter);
    layout->addLayout(buttons);
    layout->addStretch(2);

    connect(close_, &QPushButton::clicked, this, &KycWebViewScreen::goBack);
    connect(open_, &QPushButton::clicked, this, &KycWebViewScreen::openInBrowser);
    connect(copy_, &QPushButton::clicked, this, [this] {
        // The clipboard follows the same address rule as the browser, and an empty std::function
        // would throw if called, so both are checked first.
        if (shown_ == Shown::unsafe || !services_.copyToClipboard)
            return;
        services_.copyToClipboard(url_);
        // The texts are looked up at each click, so the notice follows the current language;
        // without localizations the link is still copied, only silently.
        if (const AppLocalizations* t = AppLocalizations::of(this))
            TransientBar::show(this, t->verificationLinkCopied(), &AppColorsExtension::primary, services_.clock);
    });
    // Without a QGuiApplication the cast gives null and the page is left only by its close button.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, &KycWebViewScreen::onApplicationState);

    if (isWebAddress(QUrl(url_)))
        openInBrowser();
    else
        shown_ = Shown::unsafe;
    // Needed for a refused address, because openInBrowser() refreshes the texts only after an
    // attempt.
    retranslate();
    recolor();
}

KycWebViewScreen::~KycWebViewScreen() = default;

// The host test matters as much as the scheme: "https:abc" parses with the scheme https but has no
// host, so it is refused.
bool KycWebViewScreen::isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        && !url.host().isEmpty();
}

void KycWebViewScreen::openInBrowser()
{
    const QUrl address(url_);
    if (!isWebAddress(address))
        return;
    // A missing service counts as a failed open, which leads the user to the copy button.
    const bool opened = services_.openInBrowser && services_.openInBrowser(address);
    shown_ = opened ? Shown::opened : Shown::browserFailed;
    retranslate();
}

// Closing takes two steps: leaving the active state sets away_, and the next return to it closes
// the page. An active state with no departure before it does nothing, and after a failed open the
// user can switch applications without losing the page.
void KycWebViewScreen::onApplicationState(Qt::ApplicationState state)
{
    if (shown_ != Shown::opened)
        return;
    if (state != Qt::ApplicationActive) {
        away_ = true;
        return;
    }
    // Back from the browser: the screen below reads the status again once the page is closed.
    if (std::exchange(away_, false))
        goBack();
}

// Does nothing without a Navigator or when this is the last page, so the close button then has no
// effect.
void KycWebViewScreen::goBack()
{
    if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
        navigator->pop();
}

QString KycWebViewScreen::message() const { return message_->text(); }

// Brings all widgets in line with shown_ and the language. Without localizations it returns before
// touching any of them; the ParentChange event runs it again once the page is placed under a new
// parent.
void KycWebViewScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->verificationInBrowser());
    switch (shown_) {
    case Shown::opened: message_->setText(t->verificationInBrowserDesc()); break;
    case Shown::browserFailed: message_->setText(t->verificationBrowserFailed()); break;
    case Shown::unsafe: message_->setText(t->verificationAddressUnsafe()); break;
    }
    // Measured after setText(), because the height depends on how many lines the new text wraps to
    // at the fixed width.
    message_->setMinimumHeight(message_->heightForWidth(kMessageWidth));
    open_->setText(t->verificationOpenBrowser());
    copy_->setText(t->verificationCopyLink());
    open_->setVisible(shown_ != Shown::unsafe);
    copy_->setVisible(shown_ != Shown::unsafe);
    // Without a browser the link is the way on: it becomes the main button.
    open_->setProperty("buttonVariant",
                       shown_ == Shown::browserFailed ? QStringLiteral("outlined") : QStringLiteral("filled"));
    copy_->setProperty("buttonVariant",
                       shown_ == Shown::browserFailed ? QStringLiteral("filled") : QStringLiteral("outlined"));
    // Qt does not reapply style sheet rules when a dynamic property changes, so each button is
    // unpolished and polished to pick up its new variant.
    for (QPushButton* button : {open_, copy_}) {
        button->style()->unpolish(button);
        button->style()->polish(button);
    }
}

void KycWebViewScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolor();
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Only WindowText, the role a QLabel draws its text with, is replaced; the rest of each label's
// palette is kept.
void KycWebViewScreen::recolor()
{
    const AppColorsExtension& colors = AppColors::of(this);
    for (QLabel* label : {title_, message_}) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, label == title_ ? colors.textPrimary : colors.textSecondary);
        label->setPalette(p);
    }
}

}  // namespace zorva
