/*
 * Builds the page for writing or editing a note and hands its text to the owner through callbacks.
 * The constructor lays out the widgets, fills them from the note if one was given, and ends in
 * retranslate(), which sets the texts and, through recolor(), the colours; title edits and
 * language or palette changes come back to these two methods. The save button and Ctrl+S both
 * start the save() coroutine, which `saving_` keeps from running twice at once. The page does not
 * close itself: a successful save or leave() is reported to onClosed, and the owner acts on it.
 */
#include "app/features/notes/presentation/note_edit_screen.h"

#include "app/core/api/api_exception.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/rainbow_color.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/async.h"
#include "app/features/notes/presentation/notes_metrics.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva {

namespace m = notes_metrics;

namespace {

QString editorFailureText(const std::exception& error)
{
    // The error comes in by reference and so keeps its real type: an ApiException gives its own
    // text, others fall back to what(), read as UTF-8.
    if (const auto* api = dynamic_cast<const ApiException*>(&error))
        return api->toString();
    return QString::fromUtf8(error.what());
}

}  // namespace

NoteEditScreen::NoteEditScreen(std::optional<NoteEntity> note, Callbacks callbacks, QWidget* parent)
    : QWidget(parent), note_(std::move(note)), callbacks_(std::move(callbacks))
{
    setObjectName(QStringLiteral("NoteEditScreen"));
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(m::kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, m::kPagePadding - 4, 0);
    back_ = new GlyphToolButton(MaterialIcons::arrowBack, &AppColorsExtension::textPrimary, 22, header);
    back_->setObjectName(QStringLiteral("noteBack"));
    heading_ = new QLabel(header);
    heading_->setTextFormat(Qt::PlainText);
    heading_->setAlignment(Qt::AlignCenter);
    heading_->setFont(AppFonts::inter(m::kTitleFontSize - 2, 700));
    save_ = new QPushButton(header);
    save_->setObjectName(QStringLiteral("noteSave"));
    save_->setFlat(true);
    save_->setCursor(Qt::PointingHandCursor);
    save_->setFont(AppFonts::inter(15, 700));
    spinner_ = new ProgressSpinner(20, header);
    spinner_->hide();
    auto* end = new QWidget(header);
    auto* endRow = new QHBoxLayout(end);
    endRow->setContentsMargins(0, 0, 0, 0);
    endRow->addWidget(spinner_);
    endRow->addWidget(save_);
    auto* start = new QWidget(header);  // keeps the heading centred against the save action
    auto* startRow = new QHBoxLayout(start);
    startRow->setContentsMargins(0, 0, 0, 0);
    startRow->addWidget(back_);
    startRow->addStretch(1);
    // Both ends have the same width whatever they show, so swapping the save button for the
    // spinner does not shift the heading.
    start->setFixedWidth(110);
    end->setFixedWidth(110);
    endRow->insertStretch(0, 1);
    row->addWidget(start);
    row->addWidget(heading_, 1);
    row->addWidget(end);
    page->addWidget(header);

    accentBar_ = new QWidget(this);
    accentBar_->setFixedHeight(3);
    // A plain QWidget fills itself with its Window colour only when this is set; recolor() puts
    // the accent there.
    accentBar_->setAutoFillBackground(true);
    page->addWidget(accentBar_);

    auto* body = new QWidget(this);
    // On a wider page the layout centres the body at this width.
    body->setMaximumWidth(m::kContentMaxWidth);
    auto* centre = new QHBoxLayout;
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(body, 1);
    page->addLayout(centre, 1);
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(m::kPagePadding + 4, 16, m::kPagePadding + 4, 16);
    col->setSpacing(8);

    title_ = new QLineEdit(body);
    title_->setObjectName(QStringLiteral("noteTitle"));
    title_->setFrame(false);
    title_->setFont(AppFonts::inter(24, 700));
    // Transparent, so that the background drawn by paintEvent() shows through.
    title_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    col->addWidget(title_);
    divider_ = new QWidget(body);
    divider_->setFixedHeight(1);
    divider_->setAutoFillBackground(true);
    col->addWidget(divider_);
    content_ = new QPlainTextEdit(body);
    content_->setObjectName(QStringLiteral("noteContent"));
    content_->setFrameShape(QFrame::NoFrame);
    content_->setFont(AppFonts::inter(16));
    content_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; }"));
    col->addWidget(content_, 1);

    // Filled before textChanged is connected, so recolor() does not run here; retranslate() below
    // does the first colouring.
    if (note_) {
        title_->setText(note_->title);
        content_->setPlainText(note_->content);
    }
    connect(title_, &QLineEdit::textChanged, this, [this] { recolor(); });
    connect(title_, &QLineEdit::returnPressed, content_, [this] { content_->setFocus(); });
    connect(save_, &QPushButton::clicked, this, [this] { startDetached(save(), QStringLiteral("[notes]")); });
    connect(back_, &QToolButton::clicked, this, [this] { leave(); });

    retranslate();
    title_->setFocus();
}

QColor NoteEditScreen::accentFor(const QString& title, const std::optional<NoteEntity>& note)
{
    // Trimmed as in save(), so the accent is that of the title to be stored: " Milk " and "Milk"
    // give the same colour.
    const QString trimmed = title.trimmed();
    if (!trimmed.isEmpty())
        return rainbowColorFor(trimmed);
    return rainbowColorFor(note ? note->id : QStringLiteral("note-new"));
}

QColor NoteEditScreen::accent() const { return accentFor(title_->text(), note_); }

void NoteEditScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    heading_->setText(note_ ? t->notesEdit() : t->notesNew());
    save_->setText(t->save());
    title_->setPlaceholderText(t->notesTitleHint());
    content_->setPlaceholderText(t->notesContentHint());
    recolor();
}

void NoteEditScreen::recolor()
{
    const AppColorsExtension& c = AppColors::of(this);
    const QColor accent = this->accent();
    // Palettes are set on the children, not on the page; setting the page's own would send it a
    // PaletteChange, and changeEvent() would call back into this method.
    auto fill = [](QWidget* widget, const QColor& color) {
        QPalette palette = widget->palette();
        palette.setColor(QPalette::Window, color);
        widget->setPalette(palette);
    };
    fill(accentBar_, accent);
    fill(divider_, withOpacity(accent, 0.25));
    QPalette heading = heading_->palette();
    heading.setColor(QPalette::WindowText, c.textPrimary);
    heading_->setPalette(heading);
    // The disabled colour is written with its alpha, which name() without a format would drop.
    save_->setStyleSheet(
        QStringLiteral("QPushButton { color: %1; background: transparent; border: none; padding: 6px 10px; }"
                       "QPushButton:disabled { color: %2; }")
            .arg(accent.name(), withOpacity(accent, 0.4).name(QColor::HexArgb)));
    for (QWidget* field : {static_cast<QWidget*>(title_), static_cast<QWidget*>(content_)}) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, c.textPrimary);
        palette.setColor(QPalette::PlaceholderText, withOpacity(c.textSecondary, 0.7));
        field->setPalette(palette);
    }
}

void NoteEditScreen::changeEvent(QEvent* event)
{
    // One call serves both events, since retranslate() ends with recolor().
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange)
        retranslate();
    QWidget::changeEvent(event);
}

void NoteEditScreen::keyPressEvent(QKeyEvent* event)
{
    // Keys arrive here when the focused field has not used them. During a save, Escape is passed
    // on to the base class instead of leaving.
    if (event->key() == Qt::Key_Escape && !saving_) {
        leave();
        return;
    }
    // Needs no check of `saving_`, because save() itself turns away a second call.
    if (event->key() == Qt::Key_S && event->modifiers().testFlag(Qt::ControlModifier)) {
        startDetached(save(), QStringLiteral("[notes]"));
        return;
    }
    QWidget::keyPressEvent(event);
}

void NoteEditScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), AppColors::of(this).background);
}

void NoteEditScreen::setSaving(bool saving)
{
    saving_ = saving;
    save_->setEnabled(!saving);
    save_->setVisible(!saving);
    spinner_->setVisible(saving);
}

void NoteEditScreen::leave()
{
    // Reports false whether or not the fields were changed; the text is not compared with the
    // note.
    if (callbacks_.onClosed)
        callbacks_.onClosed(false);
}

QCoro::Task<> NoteEditScreen::save()
{
    if (saving_)
        co_return;
    const QString title = title_->text().trimmed();
    // A title of only blanks ends the save without a message and without onClosed, so the page
    // stays as it is.
    if (title.isEmpty())
        co_return;
    // Only the outer blanks go: "  a\n  b\n" becomes "a\n  b", keeping the indent of the second
    // line.
    const QString content = content_->toPlainText().trimmed();
    // The page may be deleted while the callback is awaited. This pointer turns null then, and
    // must be checked before a member is touched again.
    QPointer<NoteEditScreen> self(this);
    setSaving(true);
    std::optional<QString> failure;
    try {
        if (note_) {
            // Copied into the coroutine's own frame, so the function and what it captured last
            // through the wait even if the page and its `callbacks_` are gone.
            auto onUpdate = callbacks_.onUpdate;
            co_await onUpdate(note_->id, title, content);
        } else {
            auto onCreate = callbacks_.onCreate;
            co_await onCreate(title, content);
        }
    } catch (const std::exception& error) {
        // Kept as text because the error ends with this handler, while showing it has to wait
        // until `self` has been checked.
        failure = editorFailureText(error);
    }
    if (!self)
        co_return;
    // Done before the outcome is looked at, so after a failure the save button is back for another
    // try with the text untouched.
    setSaving(false);
    if (failure) {
        const AppLocalizations* t = AppLocalizations::of(this);
        TransientBar::show(this, t ? t->errorWithMessage(*failure) : *failure, &AppColorsExtension::error);
        co_return;
    }
    if (callbacks_.onClosed)
        callbacks_.onClosed(true);
}

}  // namespace zorva
