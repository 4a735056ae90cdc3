#include "app/core/router/router_pages.h"

#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/app_router.h"
#include "app/core/router/router_metrics.h"
#include "app/core/theme/theme_controller.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

namespace {

using namespace router_metrics;

// A page filled with the theme's background, its content centred; labels are recoloured from the
// theme in force whenever the palette changes.
class CenteredPage : public QWidget {
public:
    // `windowBar`: a full-window page carries the bar that moves, minimises and closes the window
    // (it has no system title bar); inside the desktop frame the frame's own bar does that.
    explicit CenteredPage(bool windowBar)
    {
        setAutoFillBackground(true);
        auto* page = new QVBoxLayout(this);
        page->setContentsMargins(0, 0, 0, 0);
        page->setSpacing(0);
        if (windowBar)
            page->addWidget(new DesktopWindowChrome(nullptr, this));
        auto* outer = new QVBoxLayout;
        outer->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
        page->addLayout(outer, 1);
        outer->addStretch(1);
        // A column of bounded width: wrapped lines then break at that width, not at their hint.
        auto* column = new QWidget(this);
        column->setMaximumWidth(kMaxTextWidth);
        column_ = new QVBoxLayout(column);
        column_->setContentsMargins(0, 0, 0, 0);
        column_->setSpacing(kSpacing);
        outer->addWidget(column, 0, Qt::AlignHCenter);
        outer->addStretch(1);
    }

    QLabel* addText(const QString& text, int pixelSize, bool strong, bool secondary, const char* name)
    {
        auto* label = new QLabel(text, column_->parentWidget());
        label->setObjectName(QString::fromLatin1(name));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        QFont font = label->font();
        font.setPixelSize(pixelSize);
        font.setWeight(strong ? QFont::DemiBold : QFont::Normal);
        label->setFont(font);
        // Wrapped lines need their height for the column's width, which a centred item never asks.
        label->setMinimumHeight(label->heightForWidth(kMaxTextWidth));
        label->setMinimumWidth(kMinTextWidth);
        column_->addWidget(label);
        labels_.append({label, secondary});
        recolor();
        return label;
    }

    void addButton(QPushButton* button)
    {
        column_->addSpacing(kSpacing);
        button->setParent(column_->parentWidget());
        column_->addWidget(button, 0, Qt::AlignHCenter);
    }

protected:
    void changeEvent(QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            recolor();
        QWidget::changeEvent(event);
    }

private:
    void recolor()
    {
        const AppColorsExtension& colors = AppColors::of(this);
        for (const auto& [label, secondary] : labels_) {
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, secondary ? colors.textSecondary : colors.textPrimary);
            label->setPalette(p);
        }
    }

    QVBoxLayout* column_;
    QList<QPair<QLabel*, bool>> labels_;
};

}  // namespace

QWidget* RouterPages::placeholderPage(const RouteState& state, bool fullWindow)
{
    auto* page = new CenteredPage(fullWindow);
    page->setObjectName(QStringLiteral("PlaceholderPage"));
    page->addText(state.screen, kTitleSize, true, false, "screenName");
    page->addText(state.location.text(), kCaptionSize, false, true, "location");
    return page;
}

QWidget* RouterPages::errorPage(const QString& location, const QString& error, AppRouter& router)
{
    auto* page = new CenteredPage(true);
    page->setObjectName(QStringLiteral("RouterErrorPage"));
    page->addText(QStringLiteral("Page Not Found"), kTitleSize, true, false, "title");
    page->addText(error.isEmpty() ? location : error, kBodySize, false, true, "error");
    auto* home = new QPushButton(QStringLiteral("Go to home page"), page);
    home->setObjectName(QStringLiteral("homeButton"));
    home->setCursor(Qt::PointingHandCursor);
    QObject::connect(home, &QPushButton::clicked, &router,
                     [&router] { router.go(QString::fromLatin1(AppRouter::kInitialLocation)); });
    page->addButton(home);
    return page;
}

QWidget* RouterPages::kycUrlMissingPage()
{
    auto* page = new CenteredPage(true);
    page->setObjectName(QStringLiteral("KycUrlMissingPage"));
    page->addText(QStringLiteral("KYC URL не передан"), kBodySize, false, false, "message");
    return page;
}

}  // namespace zorva
