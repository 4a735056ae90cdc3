/*
 * Shows the chats a message can be forwarded to and reports the chosen one through hooks. Typing
 * in the search field stores the query and rebuilds the whole list: old rows are deleted, the
 * recipients are filtered, and a custom-painted button is made for each match. The recipients are
 * copied in once and never change, so each rebuild starts from the full list. The keys are
 * refilled in step with the rows.
 */
#include "app/features/chat_room/presentation/message_actions/forward_picker_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_icon.h"
#include "app/core/theme/reading_direction.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/features/messenger/presentation/chat_kit/chat_glyphs.h"
#include "app/features/messenger/presentation/chat_kit/chat_metrics.h"
#include "app/features/messenger/presentation/chat_kit/elided_label.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace {

// The name used for searching and for choosing the ring key. It is empty when the chat has neither
// name, whereas forwardTargetTitle then gives the fallback text.
QString nameOf(const ConversationEntity& c) { return c.name ? *c.name : c.otherUserName.value_or(QString()); }

QString firstLetter(const QString& title) { return nameInitial(title); }

// One target: avatar in a ring, then the title (and a subtitle for the saved row).
class TargetRow final : public QAbstractButton {
public:
    // The title is stored as the button's text, which paintEvent reads back. A subtitle makes the
    // row 60 px high instead of 56 to fit the second line.
    TargetRow(const QString& title, const QString& subtitle, QColor ring, bool saved, QWidget* parent)
        : QAbstractButton(parent), subtitle_(subtitle), ring_(ring), saved_(saved)
    {
        setText(title);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setFixedHeight(subtitle.isEmpty() ? 56 : 60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        if (underMouse() || isDown())
            p.fillRect(rect(), withOpacity(c.textSecondary, isDown() ? 0.14 : 0.07));
        const int side = ChatMetrics::kListAvatar;
        // Coordinates are written for a left-to-right row and passed through placedInRow, as are
        // the text boxes below, so avatar and text follow the row's reading direction together.
        const QRectF ringBox = placedInRow(this, QRectF(20, (height() - side) / 2.0, side, side));
        const QRectF inner = ringBox.adjusted(3, 3, -3, -3);
        p.setPen(Qt::NoPen);
        QLinearGradient g(inner.topLeft(), inner.bottomRight());
        if (saved_) {
            g.setColorAt(0, AppIcon::kBrandCyan);
            g.setColorAt(1, AppIcon::kBrandPurple);
        } else {
            g.setColorAt(0, ring_.lighter(125));
            g.setColorAt(1, ring_.darker(120));
        }
        // The 2 px pen runs along a circle inset by 1 px, so it covers the outer 2 px of the box.
        // The filled circle starts 3 px in, which leaves a 1 px gap between ring and avatar. The
        // saved row has no ring and fills the whole box.
        if (!saved_) {
            p.setPen(QPen(ring_, 2));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(ringBox.adjusted(1, 1, -1, -1));
            p.setPen(Qt::NoPen);
        }
        p.setBrush(g);
        p.drawEllipse(saved_ ? ringBox : inner);
        if (saved_) {
            paintIcon(p, ringBox, ChatGlyphs::cloud, 20, Qt::white);
        } else {
            p.setPen(Qt::white);
            p.setFont(AppFonts::inter(15, 700));
            p.drawText(inner, Qt::AlignCenter, firstLetter(text()));
        }
        // Left margin, avatar, then a 14 px gap; 16 px stay free at the far end. With a 48 px
        // avatar in a 400 px row, x = 82 and w = 302.
        const int x = 20 + side + 14;
        const int w = width() - x - 16;
        p.setPen(c.textPrimary);
        p.setFont(AppFonts::inter(15, 500));
        const QFontMetrics fm(p.font());
        const Qt::LayoutDirection direction = layoutDirection();
        // A lone title gets the full row height; with a subtitle, the title takes y 10 to 30 and
        // the subtitle 31 to 49 of the 60 px.
        if (subtitle_.isEmpty()) {
            drawRowText(p, placedInRow(this, QRectF(x, 0, w, height())), fm.elidedText(text(), Qt::ElideRight, w),
                        direction);
            return;
        }
        drawRowText(p, placedInRow(this, QRectF(x, 10, w, 20)), fm.elidedText(text(), Qt::ElideRight, w), direction);
        p.setPen(c.textSecondary);
        p.setFont(AppFonts::inter(13));
        drawRowText(p, placedInRow(this, QRectF(x, 31, w, 18)), subtitle_, direction);
    }

private:
    QString subtitle_;
    QColor ring_;
    bool saved_;
};

}  // namespace

// Tests whether a name is set, not whether it has text: a name set to an empty string is returned
// as it is.
QString forwardTargetTitle(const ConversationEntity& c, const QString& dialogText)
{
    if (c.name)
        return *c.name;
    if (c.otherUserName)
        return *c.otherUserName;
    return dialogText;
}

// An empty query is contained in every string, so it keeps all recipients, even unnamed ones. Once
// something is typed, unnamed chats drop out, because the fallback title is not searched. "ann"
// matches "Joanna".
std::vector<ConversationEntity> filterForwardTargets(const std::vector<ConversationEntity>& recipients,
                                                     const QString& query)
{
    std::vector<ConversationEntity> out;
    for (const ConversationEntity& c : recipients)
        if (nameOf(c).contains(query, Qt::CaseInsensitive))
            out.push_back(c);
    return out;
}

ForwardPickerSheet::ForwardPickerSheet(std::vector<ConversationEntity> recipients, Hooks hooks, QWidget* parent)
    : QWidget(parent), recipients_(std::move(recipients)), hooks_(std::move(hooks))
{
    setObjectName(QStringLiteral("forwardPickerSheet"));
    const AppLocalizations* t = AppLocalizations::of(parent ? parent : this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(4);
    column->addWidget(sheetTitle(t ? t->chatForwardTo() : QString(), this));
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("forwardSearch"));
    search_->setPlaceholderText(t ? t->chatSearchHint() : QString());
    search_->setClearButtonEnabled(true);
    search_->setFont(AppFonts::inter(14));
    search_->setMinimumHeight(40);
    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 4);
    searchRow->addWidget(search_);
    column->addLayout(searchRow);
    // Clearing the field also lands here, which brings the saved row and the full list back.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) {
        query_ = text;
        rebuild();
    });
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Made without a parent because setWidget below hands it to the scroll area, which then owns
    // it.
    auto* list = new QWidget;
    list->setAutoFillBackground(false);
    rows_ = new QVBoxLayout(list);
    rows_->setContentsMargins(0, 0, 0, 8);
    rows_->setSpacing(0);
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    // The first fill comes last, as it needs rows_ to exist.
    rebuild();
}

QStringList ForwardPickerSheet::rowKeys() const { return keys_; }

void ForwardPickerSheet::rebuild()
{
    // takeAt gives up the layout item but not its widget, so both are deleted. The closing stretch
    // has no widget, and deleting null does nothing. Rows die at once, so a rebuild must not run
    // from inside a row's own click.
    while (QLayoutItem* item = rows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    keys_.clear();
    const AppLocalizations* t = AppLocalizations::of(this);
    if (query_.isEmpty()) {
        // The ring colour stays unset because a saved row is painted in the brand gradient and
        // never reads it.
        auto* saved = new TargetRow(t ? t->savedTitle() : QString(), t ? t->messengerSavedSubtitle() : QString(),
                                    QColor(), true, this);
        saved->setObjectName(QStringLiteral("savedRow"));
        connect(saved, &QAbstractButton::clicked, this, [this] {
            if (hooks_.onSaved)
                hooks_.onSaved();
        });
        rows_->addWidget(saved);
        keys_ << QStringLiteral("saved");
    }
    const QString dialog = t ? t->chatDialog() : QString();
    for (const ConversationEntity& c : filterForwardTargets(recipients_, query_)) {
        // The saved-messages chat keeps its one name, whatever the server calls it.
        const QString title =
            c.type == ConversationEntity::kSaved && t ? t->savedTitle() : forwardTargetTitle(c, dialog);
        // Chats without a name would all share the fallback title and so one colour; keying them
        // by id lets their colours differ.
        const QString ringKey = nameOf(c).isEmpty() ? c.id : title;
        const QColor ring = hooks_.ringColor ? hooks_.ringColor(ringKey) : AppColors::of(this).primary;
        auto* row = new TargetRow(isolatedName(title), QString(), ring, false, this);
        // The id is copied because c refers into the filtered vector, a temporary that is gone
        // after the loop.
        connect(row, &QAbstractButton::clicked, this, [this, id = c.id] {
            if (hooks_.onPick)
                hooks_.onPick(id);
        });
        rows_->addWidget(row);
        keys_ << c.id;
    }
    // Takes up the spare height so that a few rows stay at the top instead of spreading out.
    rows_->addStretch();
}

}  // namespace zorva
