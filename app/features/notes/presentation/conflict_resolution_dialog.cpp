/*
 * Shows the two versions of a conflicted note one above the other and asks which one stays. run()
 * opens the dialog, waits for its result and passes a choice on to the caller's callback; the
 * dialog itself changes no note. The constructor builds the widgets with their fixed texts left
 * empty, then retranslate() fills in the wording and recolor() the theme colours, and both run
 * again when the language or palette changes. layoutPanel() centres the panel and limits it to the
 * window, with the versions in a scroll area.
 */
#include "app/features/notes/presentation/conflict_resolution_dialog.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/dialog_card.h"
#include "app/core/widgets/sheet_metrics.h"
#include "app/features/notes/presentation/clamped_text.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace {

// The two sides keep these colours in every theme; recolor() does not touch the block headings
// painted with them.
const QColor kLocalColor(0x21, 0x96, 0xF3);
const QColor kServerColor(0x43, 0xA0, 0x47);

// A value of the server's version as it is shown: a text as it is, anything else as nothing.
QString textOf(const QJsonObject& object, const char* key)
{
    const QJsonValue value = object.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

// A framed block in one colour: the frame at 40 % of it, a faint fill.
class VersionBlock : public QWidget {
public:
    VersionBlock(const QColor& color, QWidget* parent) : QWidget(parent), color_(color) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fill = color_;
        fill.setAlphaF(0.06);
        QColor frame = color_;
        frame.setAlphaF(0.4);
        p.setPen(QPen(frame, 1.2));
        p.setBrush(fill);
        // The inset of 0.6 is half the pen width of 1.2, so the whole stroke lies inside the
        // widget and is not clipped at its edges.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 12, 12);
    }

private:
    QColor color_;
};

// Plain text is forced because QLabel otherwise guesses the format: a note titled "<b>x</b>" has
// to appear as typed, not as a bold x.
QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    return label;
}

// Starts from the label's current palette so that only the text colour changes.
void paintLabel(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

// The parameters are taken by value so that they live in the coroutine frame; `onResolve` is
// needed after the wait, when the caller's own objects may be gone. The task ends only once the
// callback's work has ended.
QCoro::Task<> ConflictResolutionDialog::run(QWidget* anchor, NoteEntity note, OnResolve onResolve)
{
    ConflictResolutionDialog* dialog = show(anchor, note);
    QCoro::Task<QVariant> closing = dialog->result();
    const QVariant choice = co_await closing;
    // The validity has to be checked before the number: an invalid QVariant converts to 0, which
    // is KeepMine, so closing without a choice would otherwise count as keeping the local version.
    if (!choice.isValid() || !onResolve)
        co_return;
    const ConflictResolution resolution = static_cast<ConflictResolution>(choice.toInt());
    co_await onResolve(resolution);
}

ConflictResolutionDialog* ConflictResolutionDialog::show(QWidget* anchor, const NoteEntity& note)
{
    auto* dialog = new ConflictResolutionDialog(anchor, note);
    dialog->open();
    // The keyboard starts on the keep button, so pressing Space at once keeps the local version.
    dialog->keepMine_->setFocus(Qt::OtherFocusReason);
    return dialog;
}

// Builds a title, a scrolling body with one block per version, and a row of buttons. Texts of the
// note are set here once; translated texts and theme colours follow at the end.
ConflictResolutionDialog::ConflictResolutionDialog(QWidget* anchor, const NoteEntity& note) : ModalOverlay(anchor, true)
{
    setObjectName(QStringLiteral("conflictResolutionDialog"));
    auto* card = new DialogCard(panel());
    auto* outer = new QVBoxLayout(panel());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(card);

    auto* layout = new QVBoxLayout(card);
    const int pad = SheetMetrics::kDialogPadding;
    layout->setContentsMargins(pad, pad - 2, pad, pad - 8);
    layout->setSpacing(12);

    title_ = plainLabel({}, AppFonts::inter(18, 600), card);
    title_->setObjectName(QStringLiteral("dialogTitle"));
    layout->addWidget(title_);

    auto* scroll = new QScrollArea(card);
    scroll->setObjectName(QStringLiteral("conflictBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    // The body takes the width of the viewport, so long titles wrap instead of running out to the
    // side, where there is no scroll bar.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport and the body stay unpainted so that the card behind them shows through.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 4, 0);
    bodyLayout->setSpacing(12);
    intro_ = plainLabel({}, AppFonts::inter(13), body);
    bodyLayout->addWidget(intro_);

    // A note without a conflict gives an empty object, and the server block then shows empty texts
    // instead of failing.
    const QJsonObject server = note.conflictedWith.value_or(QJsonObject());
    serverDeleted_ = isDeletedOnServer(server);
    // Builds one block and returns its title and content widgets. The heading goes out through a
    // pointer because it must be kept in a member for retranslate(), while the title label joins
    // `bodyLabels_` for recolor().
    auto addBlock = [&](const QColor& color, QLabel** heading, const QString& title, const QString& content,
                        const char* name) {
        auto* block = new VersionBlock(color, body);
        block->setObjectName(QString::fromLatin1(name));
        auto* col = new QVBoxLayout(block);
        col->setContentsMargins(14, 12, 14, 12);
        col->setSpacing(6);
        auto* head = plainLabel({}, AppFonts::inter(13, 700), block);
        *heading = head;
        paintLabel(head, color);
        col->addWidget(head);
        auto* titleLabel = plainLabel(title, AppFonts::inter(15, 600), block);
        titleLabel->setObjectName(QStringLiteral("versionTitle"));
        bodyLabels_.append(titleLabel);
        col->addWidget(titleLabel);
        // The title wraps in full, but the content stops after `kContentLines` lines, so one long
        // note cannot push the other version far down.
        auto* text = new ClampedTextView(content, AppFonts::inter(14), kContentLines, block);
        text->setObjectName(QStringLiteral("versionContent"));
        col->addWidget(text);
        bodyLayout->addWidget(block);
        return std::make_pair(titleLabel, text);
    };
    localContent_ = addBlock(kLocalColor, &localHeading_, note.title, note.content, "localVersion").second;
    const auto serverParts =
        addBlock(kServerColor, &serverHeading_, textOf(server, "title"), textOf(server, "content"), "serverVersion");
    // Only the server's title label is kept by name: retranslate() replaces its text when the note
    // was deleted there. The local title is reached through `bodyLabels_` alone.
    serverTitle_ = serverParts.first;
    serverContent_ = serverParts.second;
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    // The scroll area gets the spare height and gives way first, so the title and the buttons stay
    // visible when the window is low.
    layout->addWidget(scroll, 1);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    buttons->addStretch(1);
    // A null variant leaves the property unset, so the keep button has the default button style
    // and the other two the "text" one.
    auto makeButton = [card](const char* variant, const char* name) {
        auto* button = new QPushButton(card);
        button->setObjectName(QString::fromLatin1(name));
        if (variant)
            button->setProperty("buttonVariant", QString::fromLatin1(variant));
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(SheetMetrics::kDialogButtonHeight);
        return button;
    };
    close_ = makeButton("text", "conflictClose");
    acceptServer_ = makeButton("text", "conflictAcceptServer");
    keepMine_ = makeButton(nullptr, "conflictKeepMine");
    buttons->addWidget(close_);
    buttons->addWidget(acceptServer_);
    buttons->addWidget(keepMine_);
    layout->addLayout(buttons);
    connect(close_, &QAbstractButton::clicked, this, [this] { close(); });
    connect(acceptServer_, &QAbstractButton::clicked, this, [this] { choose(ConflictResolution::AcceptServer); });
    connect(keepMine_, &QAbstractButton::clicked, this, [this] { choose(ConflictResolution::KeepMine); });
    // These two come last because they use the labels, content views and buttons made above
    // without checking most of them for null.
    retranslate();
    recolor();
}

void ConflictResolutionDialog::retranslate()
{
    // Without localizations in reach the texts stay as they are.
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->notesConflictTitle());
    intro_->setText(t->notesConflictIntro());
    localHeading_->setText(t->notesConflictMine());
    serverHeading_->setText(t->notesConflictServer());
    // Set only for a deleted note, as the label otherwise holds the server's own title, which must
    // survive a change of language.
    if (serverDeleted_)
        serverTitle_->setText(t->errorNotFound());
    close_->setText(t->voiceClose());
    acceptServer_->setText(t->notesConflictAcceptServer());
    keepMine_->setText(t->notesConflictKeepMine());
    // The width is taken again after each change of text, so a longer translation is not squeezed
    // in the button row.
    for (QAbstractButton* button : {close_, acceptServer_, keepMine_})
        button->setMinimumWidth(button->sizeHint().width());
}

void ConflictResolutionDialog::recolor()
{
    const auto& c = AppColors::of(this);
    paintLabel(title_, c.textPrimary);
    paintLabel(intro_, c.textSecondary);
    // Covers the version titles; the coloured headings are left out of this list on purpose of
    // keeping each side's colour.
    for (QLabel* label : std::as_const(bodyLabels_))
        paintLabel(label, c.textPrimary);
    for (ClampedTextView* text : {localContent_, serverContent_})
        if (text)
            text->setColor(c.textSecondary);
}

void ConflictResolutionDialog::changeEvent(QEvent* event)
{
    // recolor() sets palettes on the labels and not on the dialog, so it does not bring this event
    // back to the dialog in a loop.
    if (event->type() == QEvent::PaletteChange)
        recolor();
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    ModalOverlay::changeEvent(event);
}

// Places the panel from the window size and the opening progress. In a window 800 high with 300
// wanted, the panel is 340 high and rests at y = 230; at progress 0 it starts 16 lower, at 246,
// and at 0.5 it is at 238.
void ConflictResolutionDialog::layoutPanel()
{
    const int w = std::min(SheetMetrics::kDialogWidth + 120, width() - 32);
    // The labels wrap, so the height is asked for at the final width; a layout with no such answer
    // gives a value that is not positive, and the size hint is used instead.
    const int hfw = panel()->layout()->heightForWidth(w);
    const int wanted = hfw > 0 ? hfw : panel()->sizeHint().height();
    // Leaves 48 free in the window's height: at 400 high the panel gets at most 352, and the body
    // scrolls.
    const int h = std::min(wanted + 40, height() - 48);
    const qreal t = progress();
    const int y = (height() - h) / 2 + int((1 - t) * 16);
    panel()->setGeometry((width() - w) / 2, y, w, h);
}

}  // namespace zorva
