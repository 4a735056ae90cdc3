/*
 * Lays out an applicant record as titled sections of cards and keeps the same content as plain
 * text in lines_. The constructor gathers label and value pairs, leaving out absent optional
 * fields, and the helpers turn each list of pairs into one card. Personal data comes first, then
 * documents, then addresses, and lines_ is filled in step with the layout so both share one order.
 * Everything is read during construction, so a changed record needs a new widget.
 */
#include "app/features/kyc/presentation/sumsub_data_card.h"

#include "app/core/theme/glass_card.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/text_block.h"
#include "app/features/kyc/presentation/kyc_format.h"
#include "app/l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace zorva {

namespace k = kyc_format;

namespace {

using Row = QPair<QString, QString>;

// Builds one card with an icon, a small label and a value per row. The widgets start without a
// parent and get one when their layout takes them in. An empty list gives a card without rows.
QWidget* rowsCard(const QList<Row>& rows)
{
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        auto* row = new QHBoxLayout;
        row->setSpacing(10);
        row->addWidget(new GlyphIcon(k::kCheckCircleGlyph, 18, QColor(0x22C55E)), 0, Qt::AlignTop);
        auto* text = new QVBoxLayout;
        text->setSpacing(2);
        auto* label = new TextBlock(rows[i].first, TextStyle{11, 500, 1.3, {}});
        label->setObjectName(QStringLiteral("rowLabel"));
        label->setColor(&AppColorsExtension::textSecondary);
        auto* value = new TextBlock(rows[i].second, TextStyle{14, 500, 1.35, {}});
        value->setObjectName(QStringLiteral("rowValue"));
        value->setColor(&AppColorsExtension::textPrimary);
        text->addWidget(label);
        text->addWidget(value);
        row->addLayout(text, 1);
        layout->addLayout(row);
        // Dividers stand only between rows: three rows get two, and a single row gets none.
        if (i + 1 < rows.size()) {
            auto* divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFixedHeight(1);
            divider->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.25); border: none;"));
            layout->addWidget(divider);
        }
    }
    return new GlassCard(inner);
}

TextBlock* sectionTitle(const QString& text)
{
    auto* title = new TextBlock(text, TextStyle{15, 700, 1.3, {}});
    title->setObjectName(QStringLiteral("sectionTitle"));
    title->setColor(&AppColorsExtension::textPrimary);
    return title;
}

// Presence decides, not content: an optional holding an empty string still makes a row, while
// nullopt leaves the label out as well.
void addRow(QList<Row>& rows, const QString& label, const std::optional<QString>& value)
{
    if (value)
        rows.append({label, *value});
}

}  // namespace

SumsubDataCard::SumsubDataCard(const AppLocalizations& t, const SumsubApplicantEntity& a, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SumsubDataCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Adds a title and its cards to the layout and to lines_ together. A section added by other
    // means must do both itself, as the address block below does.
    auto section = [&](const QString& title, const QList<QList<Row>>& cards) {
        layout->addWidget(sectionTitle(title));
        lines_ << title;
        for (const QList<Row>& rows : cards) {
            layout->addWidget(rowsCard(rows));
            for (const Row& row : rows)
                lines_ << row.first + QStringLiteral(": ") + row.second;
        }
    };
    if (a.info) {
        const SumsubPersonInfo& p = *a.info;
        QList<Row> rows;
        addRow(rows, t.lastName(), p.lastName);
        addRow(rows, t.firstName(), p.firstName);
        addRow(rows, t.middleName(), p.middleName);
        // Dates and the gender are unwrapped here instead of in addRow(), because they must be
        // turned into text before they can become a row.
        if (p.dob)
            rows.append({t.dateOfBirth(), k::formatDate(*p.dob)});
        addRow(rows, t.placeOfBirth(), p.placeOfBirth);
        addRow(rows, t.nationality(), p.nationality);
        if (p.gender)
            rows.append({t.gender(), k::genderText(t, *p.gender)});
        addRow(rows, t.country(), p.country);
        section(t.verifiedPersonalInfo(), {rows});
    }
    if (!a.idDocs.isEmpty()) {
        QList<QList<Row>> cards;
        // Each document gets its own card, in the order of the record, even when some of its
        // fields are missing.
        for (const SumsubIdDoc& doc : a.idDocs) {
            QList<Row> rows;
            if (doc.idDocType)
                rows.append({t.documentType(), k::documentTypeName(t, *doc.idDocType)});
            addRow(rows, t.docNumber(), doc.number);
            addRow(rows, t.firstName(), k::documentName(doc));
            if (doc.issuedDate)
                rows.append({t.docIssuedDate(), k::formatDate(*doc.issuedDate)});
            if (doc.validUntil)
                rows.append({t.docValidUntil(), k::formatDate(*doc.validUntil)});
            addRow(rows, t.docIssuedBy(), doc.issuedBy);
            addRow(rows, t.country(), doc.country);
            cards.append(rows);
        }
        section(t.documents(), cards);
    }
    if (!a.addresses.isEmpty()) {
        QList<QList<Row>> cards;
        // Every list appended here has exactly one row, which is what makes rows.first() below
        // valid.
        for (const SumsubAddress& address : a.addresses)
            cards.append({{t.address(), k::addressLine(t, address)}});
        // An address card holds its line alone, without a label row.
        layout->addWidget(sectionTitle(t.address()));
        // Address lines enter lines_ as the bare value, without the "label: " prefix that
        // section() would write.
        lines_ << t.address();
        for (const QList<Row>& rows : cards) {
            auto* inner = new TextBlock(rows.first().second, TextStyle{14, 500, 1.4, {}});
            inner->setObjectName(QStringLiteral("addressLine"));
            inner->setColor(&AppColorsExtension::textPrimary);
            layout->addWidget(new GlassCard(inner));
            lines_ << rows.first().second;
        }
    }
}

}  // namespace zorva
