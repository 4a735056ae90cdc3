/*
 * Builds a scrollable sheet from a ready-made record of who read a message and who reacted to it.
 * The constructor does the work in one pass: title, readers, divider, reactions, then a last sweep
 * that recolours the labels marked by object name. The rows follow the order of the data given,
 * and a text copy of each row goes to rows_ as it is built. The painted circle and divider look up
 * their colours again on each paint.
 */
#include "app/features/chat_room/presentation/message_actions/message_info_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/bidi_text.h"
#include "app/core/utils/reader_numbers.h"
#include "app/features/messenger/presentation/chat_kit/sheet_row.h"
#include "app/l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace {

// The plain text format keeps a name that holds angle brackets from being read by QLabel as rich
// text.
QLabel* plain(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// A section's title.
QLabel* sectionHeader(const QString& text, QWidget* parent)
{
    auto* label = plain(text, AppFonts::inter(13, 600), parent);
    label->setContentsMargins(20, 10, 20, 6);
    label->setObjectName(QStringLiteral("sectionHeader"));
    return label;
}

// The italic placeholder of an empty section.
QLabel* emptyRow(const QString& text, QWidget* parent)
{
    QFont font = AppFonts::inter(14);
    font.setItalic(true);
    auto* label = plain(text, font, parent);
    label->setContentsMargins(20, 6, 20, 10);
    label->setObjectName(QStringLiteral("emptyRow"));
    return label;
}

// The reader's initial in a circle.
class Initial final : public QWidget {
public:
    Initial(const QString& name, QWidget* parent) : QWidget(parent)
    {
        letter_ = nameInitial(name);
        setFixedSize(34, 34);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(c.primary, 0.2));
        p.drawEllipse(QRectF(rect()));
        p.setPen(c.primary);
        p.setFont(AppFonts::inter(14, 700));
        p.drawText(rect(), Qt::AlignCenter, letter_);
    }

private:
    QString letter_;
};

class InfoDivider final : public QWidget {
public:
    // Nine pixels high with the line at y 4, which leaves four pixels free above it and four
    // below.
    explicit InfoDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter(this).fillRect(QRect(0, 4, width(), 1), AppColors::of(this).border);
    }
};

}  // namespace

MessageInfoSheet::MessageInfoSheet(const MessageInfoData& info, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("messageInfoSheet"));
    // The texts are looked up from the parent when there is one. Where no localization is found,
    // the titles and placeholders stay empty and the sheet is still built.
    const AppLocalizations* t = AppLocalizations::of(parent ? parent : this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 4, 0, 0);
    outer->setSpacing(0);
    // The title goes into the outer layout, not into the scrolled body, so it stays in place while
    // the rows move.
    outer->addWidget(sheetTitle(t ? t->messageInfo() : QString(), this));
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Created without a parent; the scroll area takes ownership in setWidget() once the rows are
    // in.
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 12);
    column->setSpacing(0);

    column->addWidget(sectionHeader(t ? t->readBy() : QString(), body));
    if (info.readers.empty()) {
        column->addWidget(emptyRow(t ? t->notReadYet() : QString(), body));
        rows_ << (t ? t->notReadYet() : QString());
    }
    for (const auto& reader : info.readers) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 6, 20, 6);
        row->setSpacing(12);
        row->addWidget(new Initial(reader.name, body));
        // Stretch 1 gives the name the spare width and pushes the time to the far edge. The
        // isolated form of the name is for display only: rows_ gets the bare name.
        row->addWidget(plain(isolatedName(reader.name), AppFonts::inter(15), body), 1);
        const QString time =
            readerDateTime(reader.readAt.toLocal().toDateTime(), u"HH:mm", t ? t->localeName() : QStringLiteral("en"));
        auto* when = plain(time, AppFonts::inter(13), body);
        when->setObjectName(QStringLiteral("readTime"));
        row->addWidget(when);
        column->addLayout(row);
        rows_ << reader.name + QLatin1Char(' ') + time;
    }
    column->addWidget(new InfoDivider(body));
    column->addWidget(sectionHeader(t ? t->reactionsLabel() : QString(), body));
    if (info.reactions.empty()) {
        column->addWidget(emptyRow(t ? t->noReactions() : QString(), body));
        rows_ << (t ? t->noReactions() : QString());
    }
    for (const auto& reaction : info.reactions) {
        auto* row = new QHBoxLayout;
        row->setContentsMargins(20, 6, 20, 6);
        row->setSpacing(12);
        // Starts from the widget's own font, not Inter, and changes only the size.
        QFont emojiFont = font();
        emojiFont.setPixelSize(20);
        row->addWidget(plain(reaction.emoji, emojiFont, body));
        row->addWidget(plain(isolatedName(reaction.name), AppFonts::inter(15), body), 1);
        column->addLayout(row);
        rows_ << reaction.emoji + QLatin1Char(' ') + reaction.name;
    }
    // Takes up the spare height so that a few rows stay at the top.
    column->addStretch();
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);
    // Secondary texts in the palette's secondary colour.
    for (QLabel* label : findChildren<QLabel*>()) {
        if (label->objectName() == QLatin1String("sectionHeader") || label->objectName() == QLatin1String("emptyRow")
            || label->objectName() == QLatin1String("readTime")) {
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, AppColors::of(this).textSecondary);
            label->setPalette(pal);
        }
    }
}

}  // namespace zorva
