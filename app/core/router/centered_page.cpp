/*
 * Builds a page whose texts and colours can be set again at any moment: each label or button is
 * recorded with the function that yields its text, and retranslate() and recolor() walk those
 * records. Adding a label or button fills in its text at once, and later language and palette
 * events do the same for the whole page. A label's height depends on both its text and the
 * column's width, so fitLines() follows each retranslation and each resize.
 */
#include "app/core/router/centered_page.h"

#include "app/core/desktop/desktop_window_chrome.h"
#include "app/core/router/router_metrics.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/theme_controller.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace zorva {

using namespace router_metrics;

CenteredPage::Text fixedText(const QString& text)
{
    // The string is captured by value, so the function stays usable after the caller's text is
    // gone.
    return [text](const AppLocalizations&) { return text; };
}

CenteredPage::CenteredPage(bool windowBar, QWidget* parent) : QWidget(parent)
{
    // A child QWidget paints no background of its own by default; without this, whatever lies
    // behind the page would show through.
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    // The bar sits in the outer layout, which has no margins, so it reaches the window's edges;
    // the padding starts in the layout below it.
    if (windowBar)
        page->addWidget(new DesktopWindowChrome(nullptr, this));
    auto* outer = new QVBoxLayout;
    outer->setContentsMargins(kPagePadding, kPagePadding, kPagePadding, kPagePadding);
    page->addLayout(outer, 1);
    outer->addStretch(1);
    // A column as wide as the page allows up to a bound: wrapped lines break at its real width.
    auto* row = new QHBoxLayout;
    // The column has the only stretch factor, so it grows first; once it reaches its maximum
    // width, the two side stretches share what is left and keep it centred.
    row->addStretch(0);
    columnWidget_ = new QWidget(this);
    columnWidget_->setMaximumWidth(kMaxTextWidth);
    columnWidget_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column_ = new QVBoxLayout(columnWidget_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(kSpacing);
    row->addWidget(columnWidget_, 1);
    row->addStretch(0);
    outer->addLayout(row);
    outer->addStretch(1);
}

QLabel* CenteredPage::addText(Text text, int pixelSize, bool strong, bool secondary, const char* name)
{
    auto* label = new QLabel(column_->parentWidget());
    label->setObjectName(QString::fromLatin1(name));
    // Plain text keeps markup characters in a given text visible as characters instead of having
    // them interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setWeight(strong ? QFont::DemiBold : QFont::Normal);
    label->setFont(font);
    column_->addWidget(label);
    // The label is still empty here. It must be recorded before the two calls below, since they
    // reach labels only through this list.
    lines_.append({label, std::move(text), secondary});
    retranslate();
    recolor();
    return label;
}

LoadingButton* CenteredPage::addButton(Text text, const char* name, std::function<void()> onPress)
{
    column_->addSpacing(kSpacing);
    auto* button = new LoadingButton(QString(), column_->parentWidget());
    button->setObjectName(QString::fromLatin1(name));
    button->setCursor(Qt::PointingHandCursor);
    button->setMaximumWidth(kButtonWidth);
    button->setPressHandler(std::move(onPress));
    column_->addWidget(button, 0, Qt::AlignHCenter);
    buttons_.append({button, std::move(text)});
    retranslate();
    return button;
}

void CenteredPage::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    else if (event->type() == QEvent::PaletteChange)
        recolor();
    QWidget::changeEvent(event);
}

void CenteredPage::retranslate()
{
    // A page not placed yet reads its texts again when the router places it in its tree.
    static const AppLocalizationsEn english;
    const AppLocalizations* scoped = AppLocalizations::of(this);
    const AppLocalizations& t = scoped ? *scoped : english;
    for (const Line& line : lines_)
        line.label->setText(line.text(t));
    for (const Button& button : buttons_)
        button.button->setText(button.text(t));
    // A new text may wrap to a different number of lines, so the heights set for the old one no
    // longer hold.
    fitLines();
}

void CenteredPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fitLines();
}

void CenteredPage::fitLines()
{
    // Wrapped lines need their height for the column's width, which a nested layout does not ask
    // by itself; before the first layout the column is taken at its widest.
    const int width = columnWidget_->width() > 0 && isVisible() ? columnWidget_->width() : kMaxTextWidth;
    for (const Line& line : lines_)
        line.label->setMinimumHeight(line.label->heightForWidth(width));
}

void CenteredPage::recolor()
{
    const AppColorsExtension& colors = AppColors::of(this);
    for (const Line& line : lines_) {
        // Only the text role changes, on a copy of the label's palette. Setting it sends the
        // change event to the label, not to this page, so recolor() does not trigger itself.
        QPalette p = line.label->palette();
        p.setColor(QPalette::WindowText, line.secondary ? colors.textSecondary : colors.textPrimary);
        line.label->setPalette(p);
    }
}

}  // namespace zorva
