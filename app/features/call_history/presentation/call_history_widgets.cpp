/*
 * Provides the building blocks the call history's pages share: the stack they lie in, their title
 * bar, and functions that make labels, tiles, buttons, notices and loading or error bodies. A page
 * is pushed onto CallHistoryPages, its title bar finds that stack through the parent chain, and
 * pop() shows the page below and deletes the top one. A body layout is emptied with clearLayout()
 * before it is filled again, as showLoading() and showLoadError() only append. Labels look up
 * their colour at each paint, while roomButton() fixes its colours when it is made.
 */
#include "app/features/call_history/presentation/call_history_widgets.h"

#include "app/core/api/api_exception.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QHBoxLayout>
#include <QLayoutItem>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

void CallHistoryPages::push(QWidget* page)
{
    // Adding makes the stack the page's parent, but does not bring the page to the front when
    // others are already there; that takes the second call.
    addWidget(page);
    setCurrentWidget(page);
}

void CallHistoryPages::pop()
{
    // The last page stays, so a back click on it does nothing.
    if (count() <= 1)
        return;
    QWidget* top = widget(count() - 1);
    // The page below is chosen before the top one is taken out, so the stack doesn't pick a page
    // itself. With three pages, index 2 goes and index 1 is shown.
    setCurrentIndex(count() - 2);
    removeWidget(top);
    // The click on the page's own back button may still be running here, so the page must outlive
    // this call. Removing it from the stack did not delete it.
    top->deleteLater();
}

CallHistoryPages* CallHistoryPages::of(const QWidget* widget)
{
    // The search starts at the parent: a stack is not found for itself, and of nested stacks the
    // innermost one wins.
    for (QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* pages = qobject_cast<CallHistoryPages*>(w))
            return pages;
    return nullptr;
}

PageTitleBar::PageTitleBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(56);
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(8, 0, 12, 0);
    back_ = new GlyphToolButton(CallGlyphs::back, &AppColorsExtension::textPrimary, 22, this);
    back_->setObjectName(QStringLiteral("pageBack"));
    back_->setCursor(Qt::PointingHandCursor);
    title_ = new QLabel(this);
    // Titles can hold names or other free text; as plain text, markup in them is shown as typed.
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(AppFonts::inter(18, 700));
    title_->setObjectName(QStringLiteral("pageTitle"));
    row_->addWidget(back_);
    // The title takes all the spare width, which pushes the actions added later to the far end.
    row_->addWidget(title_, 1);
    // The stack is looked up at the click, since the bar may be built before its page is pushed.
    // Outside a stack the click does nothing.
    connect(back_, &QToolButton::clicked, this, [this] {
        if (CallHistoryPages* pages = CallHistoryPages::of(this))
            pages->pop();
    });
}

// Actions are appended after the title, so they stand in the order they were added.
void PageTitleBar::addAction(QWidget* action) { row_->addWidget(action); }

namespace call_ui {

QPushButton* roomButton(char32_t glyph, const QString& text, const QColor& color, bool primary, QWidget* parent)
{
    auto* b = new QPushButton(QString::fromUcs4(&glyph, 1) + QStringLiteral("\n") + text, parent);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(56);
    QColor tint = color;
    tint.setAlphaF(0.14);
    QColor outline = color;
    outline.setAlphaF(0.45);
    const QString fg = primary ? QStringLiteral("white") : color.name();
    // The tint needs the form with alpha: the plain name() leaves alpha out and would give an
    // opaque fill.
    const QString bg = primary ? color.name() : tint.name(QColor::HexArgb);
    // Without an alignment of its own, a styled button's label sits at the far edge from its icon
    // in a right-to-left layout; centred, the icon and the label stay one pair in reading order.
    b->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 12px;"
                       " font-size: 12px; font-weight: 600; padding: 6px; text-align: center; }")
            .arg(fg, bg, primary ? color.name() : outline.name(QColor::HexArgb)));
    QFont f = AppFonts::inter(12, 600);
    b->setFont(f);
    // The glyph line in the icon font: a rich label would be markup, so the icon is drawn as an icon.
    b->setText(text);
    b->setIcon(materialIcon(glyph, primary ? QColor(Qt::white) : color, 20));
    b->setIconSize(QSize(20, 20));
    return b;
}

// `error` must hold an exception, because rethrowing an empty pointer is undefined. Whatever is
// not a std::exception keeps the general message.
QString failureText(const std::exception_ptr& error, const QWidget* context)
{
    QString key = QStringLiteral("error.general");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        key = failureMessageKey(e);
    } catch (...) {
    }
    return localizedErrorMessage(context, key);
}

namespace {

// A label whose colour follows the theme.
class ThemedLabel : public QLabel {
public:
    ThemedLabel(const QString& text, const ThemedColor& color, QWidget* parent) : QLabel(text, parent), color_(color)
    {
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The colour is resolved at paint time, so a theme change needs no signal, only a repaint.
        QPalette p = palette();
        p.setColor(QPalette::WindowText, color_.resolve(this));
        // Setting a palette asks for another paint; without this comparison the label would
        // repaint itself endlessly.
        if (palette() != p)
            setPalette(p);
        QLabel::paintEvent(event);
    }

private:
    ThemedColor color_;
};

// A square badge painted from a lighter `from` at the top left, through `from` itself, to a darker
// `to` at the bottom right, with a white glyph on top. It is an ellipse when `round` is set,
// otherwise a rectangle with corners of radius 10.
class GradientTile : public QWidget {
public:
    GradientTile(char32_t glyph, QColor from, QColor to, bool round, int size, QWidget* parent)
        : QWidget(parent), glyph_(glyph), from_(from), to_(to), round_(round)
    {
        setFixedSize(size, size);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, from_.lighter(125));
        g.setColorAt(0.5, from_);
        g.setColorAt(1, to_.darker(125));
        QPainterPath path;
        if (round_)
            path.addEllipse(rect());
        else
            path.addRoundedRect(rect(), 10, 10);
        p.fillPath(path, g);
        p.setPen(Qt::white);
        // The glyph scales with the tile: a 26 pixel badge asks for 14.3, a 36 pixel tile for
        // 19.8.
        p.setFont(AppFonts::icons(height() * 0.55));
        p.drawText(rect(), Qt::AlignCenter, QString::fromUcs4(&glyph_, 1));
    }

private:
    char32_t glyph_;
    QColor from_;
    QColor to_;
    bool round_;
};

}  // namespace

QLabel* label(const QString& text, qreal size, int weight, const ThemedColor& color, QWidget* parent)
{
    auto* l = new ThemedLabel(text, color, parent);
    l->setFont(AppFonts::inter(size, weight));
    return l;
}

QWidget* iconTile(char32_t glyph, const QColor& color, QWidget* parent, int size)
{
    return new GradientTile(glyph, color, color, false, size, parent);
}

QWidget* sectionHeader(char32_t glyph, const QString& title, const QColor& from, const QColor& to, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(4, 12, 4, 4);
    row->setSpacing(8);
    row->addWidget(new GradientTile(glyph, from, to, true, 26, w));
    row->addWidget(label(title, 15, 700, &AppColorsExtension::textPrimary, w), 1);
    return w;
}

QWidget* sectionTitle(char32_t glyph, const QString& title, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* row = new QHBoxLayout(w);
    row->setContentsMargins(0, 12, 0, 4);
    row->setSpacing(8);
    auto* icon = label(QString::fromUcs4(&glyph, 1), 18, 400, &AppColorsExtension::primary, w);
    // label() sets the text font, which has to be replaced here for the code point to show as its
    // icon.
    icon->setFont(AppFonts::icons(18));
    row->addWidget(icon);
    row->addWidget(label(title, 15, 600, &AppColorsExtension::textPrimary, w), 1);
    return w;
}

QWidget* card(QWidget* child, QWidget* parent)
{
    auto* c = new GlassCard(child, QMargins(14, 12, 14, 12), parent);
    return c;
}

// Equal stretches above and below share the spare height, and the alignment keeps the child at its
// own size. The layout makes the new wrapper the child's parent, whatever parent it had before.
QWidget* centred(QWidget* child, QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* col = new QVBoxLayout(w);
    col->addStretch(1);
    col->addWidget(child, 0, Qt::AlignCenter);
    col->addStretch(1);
    return w;
}

void showLoading(QBoxLayout* body, QWidget* parent, const QString& name)
{
    auto* spinner = new ProgressSpinner(32, parent);
    // The name goes on the spinner, not on the wrapper around it, so a search by name finds the
    // indicator itself.
    spinner->setObjectName(name);
    body->addWidget(centred(spinner, parent));
}

void showLoadError(QBoxLayout* body, QWidget* parent, const QString& name)
{
    const AppLocalizations* l10n = AppLocalizations::of(parent);
    // Without localizations in reach the text is empty, but the label still exists under its name.
    auto* text = label(l10n ? l10n->loadError() : QString(), 15, 500, &AppColorsExtension::error, parent);
    text->setObjectName(name);
    body->addWidget(centred(text, parent));
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Later, not now: the widget may be the one whose click is being handled.
        if (QWidget* w = item->widget()) {
            // Hidden and detached at once, the old widget neither shows beside the new content nor
            // turns up in a search of the page while it waits for deletion.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout* inner = item->layout())
            clearLayout(inner);
        // takeAt() hands the item over, so it is deleted here. For a widget that is only the
        // wrapper; for a nested layout the item is the layout itself, which is why it is emptied
        // first.
        delete item;
    }
}

// The button only shows the speed it was given; the caller connects the click and changes the
// text.
QToolButton* speedButton(double speed, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QStringLiteral("speedButton"));
    b->setText(call_labels::speedLabel(speed));
    b->setFont(AppFonts::inter(13, 700));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    return b;
}

QToolButton* iconButton(char32_t glyph, const ThemedColor& color, const QString& tooltip, QWidget* parent, int size)
{
    auto* b = new GlyphToolButton(glyph, color, size, parent);
    b->setToolTip(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// With a test's fake clock passed in, the notice stays until the test moves the time on.
void showBar(QWidget* page, Clock* clock, const QString& text, bool error, std::chrono::milliseconds duration)
{
    TransientBar::Options options;
    options.duration = duration;
    options.clock = clock;
    TransientBar::show(page, text,
                       error ? ThemedColor(&AppColorsExtension::error) : ThemedColor(&AppColorsExtension::primary),
                       options);
}

}  // namespace call_ui

}  // namespace zorva
