/*
 * Builds the list of actions offered for a conversation, as a column of self-painted rows under an
 * optional title, and emits chosen with the action clicked. It only reports the choice; carrying
 * it out is left to whoever listens. The public constructor and unarchiveOnly both add rows
 * through addRow, which keeps rows_ and actions_ in step, and finish with retranslate. That method
 * sets the texts and runs again when the language changes.
 */
#include "app/features/messenger/presentation/screens/conversations/conversation_actions_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/features/messenger/presentation/screens/conversations/conversations_icons.h"
#include "app/l10n/app_localizations.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zorva {

namespace icons = conversations_icons;

namespace {

// Shown while the conversation is not pinned; a pinned one gets icons::pin.
constexpr char32_t kPinOutlined = 0xF10D;

class ActionRow : public QAbstractButton {
public:
    ActionRow(char32_t glyph, bool danger, bool success, QWidget* parent)
        : QAbstractButton(parent), glyph_(glyph), danger_(danger), success_(success)
    {
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(50);
    }
    void setGlyph(char32_t glyph) { glyph_ = glyph; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse()) {
            p.setPen(Qt::NoPen);
            p.setBrush(withOpacity(danger_ ? c.error : c.primary, 0.08));
            p.drawRoundedRect(QRectF(rect()).adjusted(6, 1, -6, -1), 12, 12);
        }
        // Danger wins over success if both are set. The icon takes this colour only for those two
        // kinds; in a plain row it is drawn in the secondary text colour.
        const QColor ink = danger_ ? c.error : success_ ? c.success : c.textPrimary;
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // In a row 300 wide and 50 high the icon's top is 13, and its left edge is 22, or 300 - 22
        // - 24 = 254 from right to left.
        const QRectF icon(rtl ? width() - 22 - 24 : 22, (height() - 24) / 2.0, 24, 24);
        paintIcon(p, icon, glyph_, 22, danger_ || success_ ? ink : c.textSecondary);
        p.setPen(ink);
        p.setFont(AppFonts::inter(15, 500));
        // Continues that example: the text spans 62 to 284 from left to right, and 16 to 238 when
        // mirrored, leaving 16 pixels to the icon and to the edge.
        const QRectF text = rtl ? QRectF(16, 0, icon.left() - 32, height())
                                : QRectF(icon.right() + 16, 0, width() - icon.right() - 32, height());
        p.drawText(text, Qt::AlignVCenter | (rtl ? Qt::AlignRight : Qt::AlignLeft), this->text());
    }

private:
    char32_t glyph_;
    bool danger_;
    bool success_;
};

}  // namespace

// Creates the layout that addRow needs, so both ways of building a sheet go through this
// constructor first.
ConversationActionsSheet::ConversationActionsSheet(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(6, 4, 6, 12);
    column->setSpacing(0);
}

ConversationActionsSheet::ConversationActionsSheet(const QString& title, bool pinned, bool archived, QWidget* parent)
    : ConversationActionsSheet(parent)
{
    setObjectName(QStringLiteral("messenger_conversation_actions"));
    title_ = title;
    pinned_ = pinned;
    archived_ = archived;
    titleLabel_ = new QLabel(this);
    // A title that contains markup is shown literally; by default QLabel would detect and render
    // it.
    titleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setFont(AppFonts::inter(16, 700));
    titleLabel_->setContentsMargins(22, 6, 22, 10);
    layout()->addWidget(titleLabel_);
    // An archived conversation gets no pin row, only unarchive and delete.
    if (!archived)
        addRow(Action::TogglePin, pinned ? icons::pin : kPinOutlined, false, false);
    addRow(Action::ToggleArchive, archived ? icons::unarchive : icons::archive, false, false);
    addRow(Action::Delete, icons::deleteIcon, true, false);
    retranslate();
}

// This sheet has no title label, which is why retranslate checks for one. Its action is Unarchive
// rather than ToggleArchive, so the text does not depend on archived_.
ConversationActionsSheet* ConversationActionsSheet::unarchiveOnly(QWidget* parent)
{
    auto* sheet = new ConversationActionsSheet(parent);
    sheet->setObjectName(QStringLiteral("messenger_unarchive_sheet"));
    sheet->addRow(Action::Unarchive, icons::unarchive, false, true);
    sheet->retranslate();
    return sheet;
}

void ConversationActionsSheet::addRow(Action action, char32_t glyph, bool danger, bool success)
{
    auto* row = new ActionRow(glyph, danger, success, this);
    // Both lists grow together: retranslate uses the same index for a row and its action.
    rows_ << row;
    actions_ << action;
    layout()->addWidget(row);
    connect(row, &QAbstractButton::clicked, this, [this, action] { emit chosen(action); });
}

void ConversationActionsSheet::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    // Without localizations in reach the texts stay as they are.
    if (!t)
        return;
    if (titleLabel_)
        titleLabel_->setText(title_);
    for (int i = 0; i < rows_.size(); ++i) {
        // The cast holds because addRow puts nothing but ActionRow objects in the list.
        auto* row = static_cast<QAbstractButton*>(rows_[i]);
        switch (actions_[i]) {
        case Action::TogglePin:
            row->setText(pinned_ ? t->messengerUnpin() : t->messengerPin());
            break;
        case Action::ToggleArchive:
            row->setText(archived_ ? t->messengerUnarchive() : t->messengerArchive());
            break;
        case Action::Delete:
            row->setText(t->messengerDeleteChat());
            break;
        case Action::Unarchive:
            row->setText(t->messengerUnarchive());
            break;
        }
    }
}

void ConversationActionsSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

}  // namespace zorva
