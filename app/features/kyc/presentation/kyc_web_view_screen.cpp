#include "app/features/kyc/presentation/kyc_web_view_screen.h"

#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/navigator.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/kyc/presentation/kyc_metrics.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

using namespace kyc_metrics;

KycWebViewScreen::KycWebViewScreen(QString url, QWidget* parent) : QWidget(parent), url_(std::move(url))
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
    title_ = new QLabel(QStringLiteral("Верификация"), this);
    title_->setObjectName(QStringLiteral("title"));
    QFont titleFont = title_->font();
    titleFont.setPixelSize(kTitleSize);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    bar->addWidget(close_);
    bar->addWidget(title_, 1);
    layout->addLayout(bar);

    message_ = new QLabel(QStringLiteral("Верификация через web-форму на Windows будет добавлена в следующем релизе. "
                                         "Пока используйте мобильное приложение Zorva ID для прохождения KYC."),
                          this);
    message_->setObjectName(QStringLiteral("message"));
    message_->setTextFormat(Qt::PlainText);
    message_->setWordWrap(true);
    message_->setAlignment(Qt::AlignCenter);
    // A fixed width: a wrapped label centred by its layout would otherwise shrink to its hint.
    message_->setFixedWidth(kMessageWidth);
    QFont bodyFont = message_->font();
    bodyFont.setPixelSize(kBodySize);
    message_->setFont(bodyFont);
    message_->setMinimumHeight(message_->heightForWidth(kMessageWidth));
    layout->addStretch(1);
    layout->addWidget(message_, 0, Qt::AlignHCenter);
    layout->addStretch(2);

    connect(close_, &QPushButton::clicked, this, [this] {
        if (Navigator* navigator = Navigator::of(this); navigator && navigator->canPop())
            navigator->pop();
    });
    recolor();
}

void KycWebViewScreen::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolor();
    QWidget::changeEvent(event);
}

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
