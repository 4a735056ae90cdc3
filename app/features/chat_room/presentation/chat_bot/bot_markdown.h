#pragma once

#include "app/core/theme/app_colors.h"

#include <QColor>
#include <QString>
#include <QTextObjectInterface>

#include <memory>
#include <vector>

class QTextDocument;

namespace zorva {

// A bot answer's Markdown (GitHub's dialect, raw HTML shown as text) drawn into a text document,
// built block by block with a cursor: no HTML is ever parsed and no resource (local file, image)
// is ever loaded. Colour tags become coloured text, badges become inline boxes that a selection
// and a copy carry as their text. Paragraphs are 14 px with a line height of 145 %, headings of
// levels 1 to 3 are 20, 18 and 16 px, and a single line break inside a paragraph breaks the line.
class BotMarkdown {
public:
    // The property of a badge's inline object: its text, and the three colours it is drawn in.
    static constexpr int kBadgeObjectType = QTextFormat::UserObject + 41;
    enum BadgeProperty { BadgeText = QTextFormat::UserProperty + 41, BadgeColor, BadgeFill, BadgeBorder, BadgeName };
    // The colour name of coloured text (for tests and copies).
    static constexpr int kColorNameProperty = QTextFormat::UserProperty + 50;

    // Builds the document of `markdown` in `colors`; the document draws its badges itself.
    static std::unique_ptr<QTextDocument> build(const QString& markdown, const AppColorsExtension& colors);
    // Makes sure the document's layout draws badges (after a view replaced the layout).
    static void registerBadges(QTextDocument& document);

    // What a document shows, one run per stretch of one format: text ("\n" between blocks), its
    // colour name when coloured, bold, a badge's colour name and text, and a link's target.
    struct Run {
        QString text;
        QString color;
        bool bold = false;
        bool badge = false;
        QString href;
    };
    static std::vector<Run> runs(const QTextDocument& document);
};

// Draws the badges of a document: fill, 1 px border, radius 6, 6 px by 2 px inner spacing, the
// text 13 px semibold.
class BotBadgeObject : public QObject, public QTextObjectInterface {
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    using QObject::QObject;
    QSizeF intrinsicSize(QTextDocument* doc, int posInDocument, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* doc, int posInDocument,
                    const QTextFormat& format) override;
};

}  // namespace zorva
