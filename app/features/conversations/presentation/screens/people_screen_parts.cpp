/*
 * Builds the shared frame and list area of the people screens from plain Qt layouts.
 * screenColumn() returns the column under the title bar, and a screen puts its own content there,
 * such as the stack from listPage(). The row helpers depend on how listPage() sets up its layout:
 * the rows come first and one stretch stays last. Page numbers follow the order in which the pages
 * are added.
 */
#include "app/features/conversations/presentation/screens/people_screen_parts.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/progress_spinner.h"
#include "app/features/conversations/presentation/widgets/person_row.h"

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>

namespace zorva::people_screen_parts {

QVBoxLayout* screenColumn(QWidget* screen, QLabel*& title)
{
    auto* outer = new QVBoxLayout(screen);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(screen);
    column->setMaximumWidth(kContentMaxWidth);
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    // The only item in the line, so it fills the width up to its maximum and is centred beyond
    // that: a 1000 px screen leaves 120 px on either side of 760.
    centre->addWidget(column, 1);
    outer->addLayout(centre);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* bar = new QWidget(column);
    bar->setFixedHeight(kTitleHeight);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 8, 0);
    auto* backButton = new GlyphToolButton(icons::arrowBack, &AppColorsExtension::textPrimary, 22, bar);
    backButton->setObjectName(QStringLiteral("backButton"));
    // The navigator is looked up at click time and may be missing. `bar` is the connection's
    // context and a descendant of `screen`, so the captured pointer is not used after the screen
    // is gone.
    QObject::connect(backButton, &QToolButton::clicked, bar, [screen] {
        Navigator* navigator = Navigator::of(screen);
        if (navigator && navigator->canPop())
            navigator->pop();
    });
    // Keeps the title centred against the back arrow.
    auto* balance = new QWidget(bar);
    balance->setFixedSize(backButton->sizeHint());
    auto* start = new QWidget(bar);
    start->setFixedSize(backButton->sizeHint());
    auto* startRow = new QHBoxLayout(start);
    startRow->setContentsMargins(0, 0, 0, 0);
    startRow->addWidget(backButton);
    title = new QLabel(bar);
    // Stops QLabel from detecting and rendering markup in the text.
    title->setTextFormat(Qt::PlainText);
    title->setAlignment(Qt::AlignCenter);
    title->setFont(AppFonts::inter(kTitleSize, 700));
    row->addWidget(start);
    row->addWidget(title, 1);
    row->addWidget(balance);
    col->addWidget(bar);
    return col;
}

GlyphToolButton* iconButton(char32_t glyph, QWidget* parent)
{
    return new GlyphToolButton(glyph, &AppColorsExtension::primary, 22, parent);
}

QStackedWidget* listPage(QWidget* parent, QLabel*& message, QVBoxLayout*& rows)
{
    auto* stack = new QStackedWidget(parent);
    auto* messagePage = new QWidget(stack);
    auto* messageCol = new QVBoxLayout(messagePage);
    message = new QLabel(messagePage);
    message->setTextFormat(Qt::PlainText);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    message->setFont(AppFonts::inter(14));
    message->setForegroundRole(QPalette::PlaceholderText);
    messageCol->addWidget(message, 0, Qt::AlignCenter);
    stack->addWidget(messagePage);

    auto* scroll = new QScrollArea(stack);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 4, 0, 4);
    rows->setSpacing(0);
    // The stretch takes the spare height and holds the rows at the top; appendRow() counts on it
    // being last.
    rows->addStretch(1);
    scroll->setWidget(content);
    // setWidget() turns the content's background filling on, so it is switched off only
    // afterwards; otherwise the parent's background would be covered.
    scroll->viewport()->setAutoFillBackground(false);
    content->setAutoFillBackground(false);
    stack->addWidget(scroll);

    auto* spinnerPage = new QWidget(stack);
    auto* spinnerCol = new QVBoxLayout(spinnerPage);
    spinnerCol->addWidget(new ProgressSpinner(32, spinnerPage), 0, Qt::AlignCenter);
    stack->addWidget(spinnerPage);
    return stack;
}

// The spinner is the third page added in listPage(), hence index 2.
void showSpinner(QStackedWidget* page) { page->setCurrentIndex(2); }

void clearRows(QVBoxLayout* rows)
{
    // A row may be the sender of the click that led here: it goes when control is back in the loop.
    for (PersonRow* row : rowsOf(rows)) {
        // Taken out of the layout and hidden at once, so rowsOf() no longer finds the row although
        // its deletion is still pending. The loop walks a separate list, so removals do not shift
        // it.
        rows->removeWidget(row);
        row->hide();
        row->deleteLater();
    }
}

// Inserts before the trailing stretch: with no rows count() is 1 and the first row goes to index
// 0. The layout must come from listPage().
void appendRow(QVBoxLayout* rows, PersonRow* row) { rows->insertWidget(rows->count() - 1, row); }

// The stretch has no widget, so the cast gives null and it is skipped, as is any widget of another
// type.
QList<PersonRow*> rowsOf(QVBoxLayout* rows)
{
    QList<PersonRow*> out;
    for (int i = 0; i < rows->count(); ++i)
        if (auto* row = qobject_cast<PersonRow*>(rows->itemAt(i)->widget()))
            out.append(row);
    return out;
}

}  // namespace zorva::people_screen_parts
