/*
 * Turns a bot's Markdown into a styled QTextDocument and reads such a document back as runs.
 * build() lets colorPrepass replace colour tags with numbered tokens, then md4c parses the result
 * and calls Builder for blocks, spans and text in reading order. Builder writes through one cursor
 * and keeps a stack of character formats whose top styles the next text; tokens are swapped for
 * their tags as the text goes in. A badge is a single object character with its data in format
 * properties, from which BotBadgeObject measures and paints it and runs() recovers its text.
 */
#include "app/features/chat_room/presentation/chat_bot/bot_markdown.h"

#include "app/core/theme/app_fonts.h"
#include "app/features/chat_room/presentation/chat_bot/bot_markup.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>

#include <md4c.h>

#include <vector>

namespace zorva {

namespace {

constexpr qreal kParagraphPx = 14;
constexpr qreal kLineHeightPercent = 145;
// Used for measuring as well as painting a badge; the two must agree or the text no longer fits
// its box.
constexpr qreal kBadgePx = 13;

// md4c's strings come with a size and are not zero-terminated, so the size has to be passed on.
QString attributeText(const MD_ATTRIBUTE& a) { return QString::fromUtf8(a.text, qsizetype(a.size)); }

// Takes the entity with its "&" and ";". For "&#x41;" the middle part is "x41", read as
// hexadecimal 41, which gives "A"; without the x the digits are decimal.
QString decodeEntity(const QString& entity)
{
    if (entity.startsWith(QLatin1String("&#"))) {
        bool ok = false;
        const QString digits = entity.mid(2, entity.size() - 3);
        const uint code = digits.startsWith(QLatin1Char('x'), Qt::CaseInsensitive) ? digits.mid(1).toUInt(&ok, 16)
                                                                                   : digits.toUInt(&ok, 10);
        // Zero, surrogate halves and values past the end of Unicode are not characters that can be
        // shown; they become the replacement character, as do digits that fail to parse.
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return QString(QChar::ReplacementCharacter);
    }
    static const QHash<QString, QString> named{
        {QStringLiteral("&amp;"), QStringLiteral("&")},    {QStringLiteral("&lt;"), QStringLiteral("<")},
        {QStringLiteral("&gt;"), QStringLiteral(">")},     {QStringLiteral("&quot;"), QStringLiteral("\"")},
        {QStringLiteral("&apos;"), QStringLiteral("'")},   {QStringLiteral("&nbsp;"), QString(QChar(0xA0))},
        {QStringLiteral("&mdash;"), QStringLiteral("—")},  {QStringLiteral("&ndash;"), QStringLiteral("–")},
        {QStringLiteral("&laquo;"), QStringLiteral("«")},  {QStringLiteral("&raquo;"), QStringLiteral("»")},
        {QStringLiteral("&hellip;"), QStringLiteral("…")}, {QStringLiteral("&copy;"), QStringLiteral("©")},
    };
    // A name that is not in the table is shown as it was written.
    return named.value(entity, entity);
}

// Receives md4c's callbacks and writes the document as they come. The bottom entry of formats_ is
// the base text style and is not popped, so back() and front() are valid throughout. The document
// and the colours are held by reference and must outlive the parse.
class Builder {
public:
    Builder(QTextDocument& doc, const AppColorsExtension& colors, std::vector<botmarkup::ColorTag> tags)
        : doc_(doc), cursor_(&doc), colors_(colors), tags_(std::move(tags))
    {
        QTextCharFormat base;
        base.setFont(AppFonts::inter(kParagraphPx));
        base.setForeground(colors.textPrimary);
        formats_.push_back(base);
    }

    // The static functions fit md4c's C callbacks: self is the pointer given to md_parse, and
    // returning 0 tells the parser to go on, where another value would stop it.
    static int enterBlock(MD_BLOCKTYPE type, void* detail, void* self)
    {
        static_cast<Builder*>(self)->onEnterBlock(type, detail);
        return 0;
    }
    static int leaveBlock(MD_BLOCKTYPE type, void* detail, void* self)
    {
        static_cast<Builder*>(self)->onLeaveBlock(type, detail);
        return 0;
    }
    static int enterSpan(MD_SPANTYPE type, void* detail, void* self)
    {
        static_cast<Builder*>(self)->onEnterSpan(type, detail);
        return 0;
    }
    static int leaveSpan(MD_SPANTYPE, void*, void* self)
    {
        auto* b = static_cast<Builder*>(self);
        // onEnterSpan pushes one format for every span, even a type it does not style, so one pop
        // here is right without looking at the type.
        if (b->formats_.size() > 1)
            b->formats_.pop_back();
        return 0;
    }
    static int text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self)
    {
        static_cast<Builder*>(self)->onText(type, QString::fromUtf8(text, qsizetype(size)));
        return 0;
    }

private:
    struct ListLevel {
        QTextListFormat format;
        // Null until the first item arrives, because a QTextList is made around an existing block.
        QTextList* list = nullptr;
    };

    QTextBlockFormat paragraphFormat() const
    {
        QTextBlockFormat f;
        f.setLineHeight(kLineHeightPercent, QTextBlockFormat::ProportionalHeight);
        f.setBottomMargin(6);
        // Quotes show as indentation: a paragraph two quotes deep starts 28 pixels in.
        f.setLeftMargin(quoteDepth_ * 14);
        return f;
    }

    // Opens the block that the next text goes into. Outside tables, its character format is the
    // base one, so a heading's or code block's style does not leak into the following block.
    void newBlock(const QTextBlockFormat& format)
    {
        if (table_) {
            // A cell holds its one block already.
            cursor_.setBlockFormat(format);
            return;
        }
        // A new QTextDocument already holds one empty block. The first block takes it over;
        // inserting another would leave an empty line at the top.
        if (!started_) {
            started_ = true;
            cursor_.setBlockFormat(format);
            cursor_.setBlockCharFormat(formats_.front());
            return;
        }
        cursor_.insertBlock(format, formats_.front());
    }

    void onEnterBlock(MD_BLOCKTYPE type, void* detail)
    {
        switch (type) {
        case MD_BLOCK_DOC: break;
        case MD_BLOCK_QUOTE: ++quoteDepth_; break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL: {
            ListLevel level;
            // lists_ does not hold the new level yet: a top-level list gets 0 + 1 = 1, one nested
            // in it 2. A top-level list inside one quote gets 2 as well.
            level.format.setIndent(int(lists_.size()) + 1 + quoteDepth_);
            if (type == MD_BLOCK_UL) {
                // Bullets alternate with depth: disc, circle, disc.
                level.format.setStyle(lists_.size() % 2 ? QTextListFormat::ListCircle : QTextListFormat::ListDisc);
            } else {
                level.format.setStyle(QTextListFormat::ListDecimal);
                // Qt 6.4's lists always count from 1, whatever number the list starts with.
                Q_UNUSED(detail);
            }
            lists_.push_back(level);
            break;
        }
        case MD_BLOCK_LI: {
            QTextBlockFormat f = paragraphFormat();
            f.setBottomMargin(2);
            newBlock(f);
            // The item's block is open now. In a loose list md4c also reports a paragraph inside
            // the item, and without this flag that paragraph would open a second block and leave
            // the bullet alone on an empty line.
            pendingItemBlock_ = true;
            ListLevel& level = lists_.back();
            // The first item creates the list around the cursor's block, and later items join it;
            // creating one for each item would restart the numbering.
            if (!level.list)
                level.list = cursor_.createList(level.format);
            else
                level.list->add(cursor_.block());
            const auto* li = static_cast<MD_BLOCK_LI_DETAIL*>(detail);
            // Any mark but a space counts as ticked, so "x" and "X" look the same.
            if (li && li->is_task)
                insertPlain(li->task_mark == ' ' ? QStringLiteral("☐ ") : QStringLiteral("☑ "));
            break;
        }
        case MD_BLOCK_HR: {
            QTextBlockFormat f = paragraphFormat();
            f.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                          QTextLength(QTextLength::PercentageLength, 100));
            newBlock(f);
            break;
        }
        case MD_BLOCK_H: {
            const unsigned level = static_cast<MD_BLOCK_H_DETAIL*>(detail)->level;
            QTextBlockFormat f = paragraphFormat();
            f.setTopMargin(4);
            newBlock(f);
            QTextCharFormat c = formats_.back();
            // Levels 1 to 3 get 20, 18 and 16 pixels; deeper ones keep the paragraph size and
            // stand out by weight alone.
            const qreal px = level == 1 ? 20 : level == 2 ? 18 : level == 3 ? 16 : kParagraphPx;
            c.setFont(AppFonts::inter(px, level == 1 ? 700 : 600));
            c.setForeground(colors_.textPrimary);
            // Pushed, not just applied, so that spans inside the heading start from its font;
            // onLeaveBlock pops it.
            formats_.push_back(c);
            headingOpen_ = true;
            break;
        }
        case MD_BLOCK_CODE: {
            QTextBlockFormat f = paragraphFormat();
            f.setBackground(
                QColor(colors_.textSecondary.red(), colors_.textSecondary.green(), colors_.textSecondary.blue(), 30));
            newBlock(f);
            QTextCharFormat c = formats_.back();
            QFont mono(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            mono.setPixelSize(13);
            c.setFont(mono);
            formats_.push_back(c);
            // Makes onText turn line ends into line separators, which keeps the whole code in this
            // one block with its background.
            codeOpen_ = true;
            break;
        }
        case MD_BLOCK_P:
            // Only the first paragraph of a list item takes over the item's block; a second one
            // opens its own.
            if (pendingItemBlock_)
                pendingItemBlock_ = false;
            else
                newBlock(paragraphFormat());
            break;
        case MD_BLOCK_TABLE: {
            const auto* t = static_cast<MD_BLOCK_TABLE_DETAIL*>(detail);
            newBlock(paragraphFormat());
            QTextTableFormat tf;
            tf.setBorder(1);
            tf.setBorderBrush(colors_.border);
            tf.setCellPadding(4);
            tf.setCellSpacing(0);
            tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            // The table is made at full size up front from md4c's counts, and the cells are then
            // filled in place. insertTable needs at least one column.
            table_ =
                cursor_.insertTable(int(t->head_row_count + t->body_row_count), int(std::max(1u, t->col_count)), tf);
            // Rows and columns are counted up on entry, so both start one before the first.
            row_ = -1;
            break;
        }
        case MD_BLOCK_TR:
            ++row_;
            col_ = -1;
            break;
        case MD_BLOCK_TH:
        case MD_BLOCK_TD:
            ++col_;
            // cellAt is asked only for cells inside the table; otherwise the cursor stays where it
            // was.
            if (table_ && row_ < table_->rows() && col_ < table_->columns())
                cursor_ = table_->cellAt(row_, col_).firstCursorPosition();
            if (type == MD_BLOCK_TH) {
                QTextCharFormat c = formats_.back();
                c.setFontWeight(QFont::DemiBold);
                // Header cells push a format of their own, which thOpen_ lets onLeaveBlock take
                // off again; ordinary cells push none.
                formats_.push_back(c);
                thOpen_ = true;
            }
            break;
        default: break;
        }
    }

    void onLeaveBlock(MD_BLOCKTYPE type, void*)
    {
        switch (type) {
        case MD_BLOCK_QUOTE: --quoteDepth_; break;
        case MD_BLOCK_UL:
        case MD_BLOCK_OL:
            if (!lists_.empty())
                lists_.pop_back();
            break;
        case MD_BLOCK_LI: pendingItemBlock_ = false; break;
        case MD_BLOCK_H:
        case MD_BLOCK_CODE:
            if (formats_.size() > 1)
                formats_.pop_back();
            headingOpen_ = codeOpen_ = false;
            break;
        case MD_BLOCK_TH:
            if (thOpen_ && formats_.size() > 1)
                formats_.pop_back();
            thOpen_ = false;
            break;
        case MD_BLOCK_TABLE:
            if (table_) {
                // The cursor is still in a cell. Stepping to the block after the last cell leaves
                // the table, and from there it goes to the end, where writing continues.
                cursor_ = table_->lastCursorPosition();
                cursor_.movePosition(QTextCursor::NextBlock);
                cursor_.movePosition(QTextCursor::End);
            }
            // From here on newBlock inserts blocks again instead of restyling a cell's block.
            table_ = nullptr;
            break;
        default: break;
        }
    }

    void onEnterSpan(MD_SPANTYPE type, void* detail)
    {
        // Starts from the current top, so nested spans add up: strong inside emphasis is bold and
        // italic.
        QTextCharFormat c = formats_.back();
        switch (type) {
        case MD_SPAN_EM: c.setFontItalic(true); break;
        case MD_SPAN_STRONG: c.setFontWeight(QFont::Bold); break;
        case MD_SPAN_DEL: c.setFontStrikeOut(true); break;
        case MD_SPAN_U: c.setFontUnderline(true); break;
        case MD_SPAN_CODE: {
            QFont mono(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            mono.setPixelSize(13);
            // setFont replaces the weight too, so it is carried over; otherwise code inside bold
            // text would turn regular.
            mono.setWeight(c.font().weight());
            c.setFont(mono);
            c.setBackground(
                QColor(colors_.textSecondary.red(), colors_.textSecondary.green(), colors_.textSecondary.blue(), 30));
            break;
        }
        case MD_SPAN_A: {
            const QString href = attributeText(static_cast<MD_SPAN_A_DETAIL*>(detail)->href);
            c.setAnchor(true);
            c.setAnchorHref(href);
            c.setForeground(colors_.primary);
            c.setFontUnderline(true);
            break;
        }
        // A picture is shown as its description: nothing is fetched for it.
        case MD_SPAN_IMG: c.setFontItalic(true); break;
        default: break;
        }
        formats_.push_back(c);
    }

    void onText(MD_TEXTTYPE type, const QString& text)
    {
        // Text that comes before any block was opened still gets the paragraph format.
        if (!started_)
            newBlock(paragraphFormat());
        switch (type) {
        case MD_TEXT_NULLCHAR: insertPlain(QString(QChar::ReplacementCharacter)); break;
        case MD_TEXT_BR:
        // Soft breaks are shown as line breaks too. A line separator stays inside the block, so no
        // paragraph margin appears between the lines.
        case MD_TEXT_SOFTBR: insertPlain(QString(QChar::LineSeparator)); break;
        case MD_TEXT_ENTITY: insertWithTags(decodeEntity(text)); break;
        case MD_TEXT_CODE: {
            QString t = text;
            // insertText would start a new block at each line feed, splitting the code and losing
            // its single background.
            if (codeOpen_)
                t.replace(QLatin1Char('\n'), QChar::LineSeparator);
            // Trailing line end of a code block's last line.
            if (codeOpen_ && t.endsWith(QChar::LineSeparator) && cursorAtBlockTailOfCode(t))
                t.chop(1);
            insertWithTags(t);
            break;
        }
        default: insertWithTags(text); break;
        }
    }

    bool cursorAtBlockTailOfCode(const QString&) const { return false; }

    void insertPlain(const QString& text) { cursor_.insertText(text, formats_.back()); }

    // Plain text in the current format, with each tag token replaced by its coloured text or badge.
    void insertWithTags(const QString& text)
    {
        qsizetype from = 0;
        while (from < text.size()) {
            const qsizetype open = text.indexOf(QChar(botmarkup::kTokenOpen), from);
            if (open < 0) {
                insertPlain(text.mid(from));
                return;
            }
            const qsizetype close = text.indexOf(QChar(botmarkup::kTokenClose), open);
            bool ok = false;
            const int index = close > open ? text.mid(open + 1, close - open - 1).toInt(&ok) : -1;
            // Not a usable token: no closing character, no number, or an index beyond tags_. The
            // opening character is written as text and the scan resumes right behind it, so each
            // pass moves forward and the loop ends.
            if (!ok || index < 0 || index >= int(tags_.size())) {
                insertPlain(text.mid(from, open + 1 - from));
                from = open + 1;
                continue;
            }
            if (open > from)
                insertPlain(text.mid(from, open - from));
            insertTag(tags_[size_t(index)]);
            from = close + 1;
        }
    }

    void insertTag(const botmarkup::ColorTag& tag)
    {
        const auto color = botmarkup::MarkdownColorPalette::textColor(colors_, tag.color);
        QString inner = tag.inner;
        if (!tag.badge) {
            inner.replace(QLatin1Char('\n'), QChar::LineSeparator);
            QTextCharFormat c = formats_.back();
            // An unknown colour name leaves the text in the surrounding style, without a name for
            // runs() to report.
            if (color) {
                c.setForeground(*color);
                c.setProperty(BotMarkdown::kColorNameProperty, tag.color);
            }
            cursor_.insertText(inner, c);
            return;
        }
        const auto fill = botmarkup::MarkdownColorPalette::badgeBackground(colors_, tag.color);
        const auto border = botmarkup::MarkdownColorPalette::badgeBorder(colors_, tag.color);
        // A badge needs all three colours; if one is missing its text is still shown, as plain
        // text.
        if (!color || !fill || !border) {
            insertPlain(inner);
            return;
        }
        QTextCharFormat c = formats_.back();
        c.setObjectType(BotMarkdown::kBadgeObjectType);
        // A badge is painted as one line, so line ends and repeated spaces shrink to single
        // spaces.
        c.setProperty(BotMarkdown::BadgeText, inner.simplified());
        c.setProperty(BotMarkdown::BadgeColor, *color);
        c.setProperty(BotMarkdown::BadgeFill, *fill);
        c.setProperty(BotMarkdown::BadgeBorder, *border);
        c.setProperty(BotMarkdown::BadgeName, tag.color);
        c.setVerticalAlignment(QTextCharFormat::AlignMiddle);
        // This one character stands for the whole badge: the layout sees its object type and asks
        // the registered handler for size and painting.
        cursor_.insertText(QString(QChar::ObjectReplacementCharacter), c);
    }

    QTextDocument& doc_;
    QTextCursor cursor_;
    const AppColorsExtension& colors_;
    std::vector<botmarkup::ColorTag> tags_;
    // The top styles the next text; headings, code blocks, header cells and spans push on entry
    // and pop on leaving.
    std::vector<QTextCharFormat> formats_;
    // The open lists, outermost first; an item belongs to the last one.
    std::vector<ListLevel> lists_;
    // Set only between entering and leaving a table; newBlock relies on it to tell cells from
    // ordinary text.
    QTextTable* table_ = nullptr;
    int row_ = -1;
    int col_ = -1;
    int quoteDepth_ = 0;
    bool started_ = false;
    bool pendingItemBlock_ = false;
    bool headingOpen_ = false;
    bool codeOpen_ = false;
    bool thOpen_ = false;
};

}  // namespace

// The order counts: tags are lifted out before parsing, spacing and line ends are tidied once the
// text is complete, and the badge handler is registered at the end.
std::unique_ptr<QTextDocument> BotMarkdown::build(const QString& markdown, const AppColorsExtension& colors)
{
    auto doc = std::make_unique<QTextDocument>();
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    doc->setDefaultFont(AppFonts::inter(kParagraphPx));
    botmarkup::Prepass pre = botmarkup::colorPrepass(markdown);
    Builder builder(*doc, colors, std::move(pre.tags));
    MD_PARSER parser{};
    parser.abi_version = 0;
    // The GitHub dialect adds tables, task lists and strikethrough; NOHTML makes raw HTML come
    // through as ordinary text.
    parser.flags = MD_DIALECT_GITHUB | MD_FLAG_NOHTML;
    parser.enter_block = &Builder::enterBlock;
    parser.leave_block = &Builder::leaveBlock;
    parser.enter_span = &Builder::enterSpan;
    parser.leave_span = &Builder::leaveSpan;
    parser.text = &Builder::text;
    // Kept in a variable because the parser reads from its buffer during the whole md_parse call.
    const QByteArray utf8 = pre.markdown.toUtf8();
    md_parse(utf8.constData(), MD_SIZE(utf8.size()), &parser, &builder);
    // The last block needs no space under it: the bubble's footer follows.
    {
        QTextCursor last(doc->lastBlock());
        QTextBlockFormat f = last.blockFormat();
        f.setBottomMargin(0);
        last.setBlockFormat(f);
    }
    // Code blocks end their last line with a line end; the empty line it leaves is dropped.
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // "a", line end, "b", line end is stored as one block ending in a separator; just that
        // last character goes. Deleting inside a block removes no block, so the walk can carry on.
        if (b.text().endsWith(QChar::LineSeparator)) {
            QTextCursor c(b);
            c.movePosition(QTextCursor::EndOfBlock);
            c.deletePreviousChar();
        }
    }
    // Asking for the layout creates it, and from then on every insertion lays the document out
    // again: so the badges' painter comes last, once the text is whole.
    registerBadges(*doc);
    return doc;
}

void BotMarkdown::registerBadges(QTextDocument& document)
{
    auto* layout = document.documentLayout();
    // Handlers sit on the layout, and a second one would replace the first. This check makes
    // repeated calls harmless, as when BotTextView registers after build() already did.
    if (layout->handlerForObject(kBadgeObjectType))
        return;
    layout->registerHandler(kBadgeObjectType, new BotBadgeObject(&document));
}

// A run is a stretch of text in one format, with a "\n" run between blocks. AiBotContent relies on
// the href in each run to find what text a link shows.
std::vector<BotMarkdown::Run> BotMarkdown::runs(const QTextDocument& document)
{
    std::vector<Run> out;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next()) {
        if (b != document.begin())
            out.push_back(Run{QStringLiteral("\n")});
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat c = f.charFormat();
            Run r;
            // The fragment's own text is only the object character, so the words and the colour
            // name come from the properties insertTag stored.
            if (c.objectType() == kBadgeObjectType) {
                r.badge = true;
                r.text = c.property(BadgeText).toString();
                r.color = c.property(BadgeName).toString();
            } else {
                r.text = f.text();
                r.text.replace(QChar::LineSeparator, QLatin1Char('\n'));
                r.color = c.property(kColorNameProperty).toString();
                // DemiBold, as in table headers, is 600 and stays below Bold at 700, so it is not
                // reported as bold.
                r.bold = c.fontWeight() >= QFont::Bold;
                r.href = c.anchorHref();
            }
            out.push_back(r);
        }
    }
    return out;
}

// Leaves 12 + 2 beside the text and 4 + 2 above and below together: a text 30 wide in a font 16
// high takes 44 by 22. The font must be the one drawObject uses.
QSizeF BotBadgeObject::intrinsicSize(QTextDocument*, int, const QTextFormat& format)
{
    const QFontMetricsF m(AppFonts::inter(kBadgePx, 600));
    const QString text = format.property(BotMarkdown::BadgeText).toString();
    return QSizeF(m.horizontalAdvance(text) + 12 + 2, m.height() + 4 + 2);
}

void BotBadgeObject::drawObject(QPainter* painter, const QRectF& rect, QTextDocument*, int, const QTextFormat& format)
{
    // The painter is the layout's and goes on to draw other text, so its pen, brush and font are
    // put back afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(format.property(BotMarkdown::BadgeBorder).value<QColor>(), 1));
    painter->setBrush(format.property(BotMarkdown::BadgeFill).value<QColor>());
    // A pen 1 wide straddles its path, so half a pixel inwards keeps the whole border inside the
    // rectangle.
    painter->drawRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->setPen(format.property(BotMarkdown::BadgeColor).value<QColor>());
    painter->setFont(AppFonts::inter(kBadgePx, 600));
    painter->drawText(rect, Qt::AlignCenter, format.property(BotMarkdown::BadgeText).toString());
    painter->restore();
}

}  // namespace zorva
