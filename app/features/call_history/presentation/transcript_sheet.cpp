/*
 * Builds the sheet for a call that the AI twin answered. A fixed header names the caller and the
 * date; below it a scroll area holds the summary and one bubble for each turn that has text. The
 * finished content goes to DraggableSheet, which shows it over the anchor. Texts come from the
 * anchor's localization, or from English fallbacks when it has none, and the background tints are
 * worked out once while the sheet is built.
 */
#include "app/features/call_history/presentation/transcript_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/widgets/draggable_sheet.h"
#include "app/core/widgets/linkified_text.h"
#include "app/features/call_history/presentation/call_history_labels.h"
#include "app/features/call_history/presentation/call_history_widgets.h"
#include "app/l10n/app_localizations.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zorva {

namespace {

// One turn of the conversation: the AI on the left in the primary tint, the caller on the right.
QWidget* turnBubble(const QString& speaker, const QString& text, bool ai, engine::UrlLauncherPlugin* launcher,
                    QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    auto* bubble = new QFrame(row);
    // The name ties the style rule to this frame. A QLabel is a QFrame too, so a rule for plain
    // QFrame would also paint the background and corners on labels inside the bubble.
    bubble->setObjectName(ai ? QStringLiteral("aiTurn") : QStringLiteral("callerTurn"));
    const AppColorsExtension& c = AppColors::of(parent);
    QColor tint = ai ? c.primary : c.contrast;
    tint.setAlphaF(ai ? 0.14 : 0.07);
    // HexArgb writes the alpha into the colour text; the default format of name() drops it and the
    // tint would be opaque.
    bubble->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border-radius: 12px; }")
                              .arg(bubble->objectName(), tint.name(QColor::HexArgb)));
    auto* col = new QVBoxLayout(bubble);
    col->setContentsMargins(12, 8, 12, 8);
    col->addWidget(call_ui::label(
        speaker, 11, 700,
        ai ? ThemedColor(&AppColorsExtension::primary) : ThemedColor(&AppColorsExtension::textSecondary), bubble));
    TextStyle style{14, 400, 0, c.textPrimary};
    auto* body = new LinkifiedText(text, style, std::nullopt, launcher, bubble);
    body->setWordWrap(true);
    col->addWidget(body);
    bubble->setMaximumWidth(460);
    // The stretch takes the free width on the side away from the bubble, which pushes the AI's
    // turns to the left and the caller's to the right.
    if (ai) {
        line->addWidget(bubble);
        line->addStretch(1);
    } else {
        line->addStretch(1);
        line->addWidget(bubble);
    }
    return row;
}

}  // namespace

DraggableSheet* showAiTwinTranscript(QWidget* anchor, const CallEntry& row, const Instant& now,
                                     engine::UrlLauncherPlugin* launcher)
{
    const AppLocalizations* l10n = AppLocalizations::of(anchor);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("transcriptContent"));
    auto* col = new QVBoxLayout(content);
    col->setContentsMargins(20, 4, 20, 12);
    col->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* badge = call_ui::iconTile(CallGlyphs::robot, AppColors::of(anchor).primary, content, 40);
    header->addWidget(badge);
    auto* who = new QVBoxLayout;
    who->addWidget(call_ui::label(l10n ? l10n->callHistoryAiTwinAnswered() : QStringLiteral("AI TWIN ANSWERED"), 12,
                                  700, &AppColorsExtension::primary, content));
    const QString party = call_labels::partyName(row, l10n);
    // With a localization the name is set into a phrase; without one it stands alone.
    auto* from = call_ui::label(l10n ? l10n->callHistoryFromCaller(party) : party, 16, 600,
                                &AppColorsExtension::textPrimary, content);
    from->setObjectName(QStringLiteral("transcriptCaller"));
    who->addWidget(from);
    who->addWidget(call_ui::label(call_labels::formatDate(row.startedAt, now, l10n), 12, 400,
                                  &AppColorsExtension::textSecondary, content));
    header->addLayout(who, 1);
    col->addLayout(header);
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(128,128,128,0.3);"));
    col->addWidget(divider);

    auto* scroll = new QScrollArea(content);
    // Lets the inner widget follow the viewport's width, so that long text wraps. The horizontal
    // bar is switched off below, and text wider than the sheet could not be reached.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget(scroll);
    inner->setAutoFillBackground(false);
    auto* list = new QVBoxLayout(inner);
    list->setContentsMargins(0, 0, 4, 0);
    list->setSpacing(6);
    auto* summaryBlock = new QFrame(inner);
    summaryBlock->setObjectName(QStringLiteral("twinSummary"));
    QColor tint = AppColors::of(anchor).primary;
    tint.setAlphaF(0.10);
    summaryBlock->setStyleSheet(
        QStringLiteral("QFrame#twinSummary { background: %1; border-radius: 12px; }").arg(tint.name(QColor::HexArgb)));
    auto* summaryCol = new QVBoxLayout(summaryBlock);
    summaryCol->addWidget(call_ui::label(l10n ? l10n->callHistoryAiTwinSummary() : QStringLiteral("CALL SUMMARY"), 11,
                                         700, &AppColorsExtension::primary, summaryBlock));
    TextStyle style{14, 400, 0, AppColors::of(anchor).textPrimary};
    // A call without a summary still gets the block, with an empty text under its heading.
    auto* summary =
        new LinkifiedText(row.aiTwinSummary.value_or(QString()), style, std::nullopt, launcher, summaryBlock);
    summary->setWordWrap(true);
    summaryCol->addWidget(summary);
    list->addWidget(summaryBlock);
    // A missing transcript and an empty one are treated alike: no heading and no bubbles.
    if (row.aiTwinTranscript && !row.aiTwinTranscript->isEmpty()) {
        list->addWidget(call_ui::label(l10n ? l10n->callHistoryAiTwinTranscript() : QStringLiteral("TRANSCRIPT"), 11,
                                       700, &AppColorsExtension::textSecondary, inner));
        for (const QJsonObject& turn : *row.aiTwinTranscript) {
            const QString text = call_labels::textOf(turn, QStringLiteral("text"));
            if (text.isEmpty())
                continue;
            // The exact role "assistant" marks the AI. Another role, or one that is absent, puts
            // the turn on the caller's side under the caller's name.
            const bool ai = call_labels::textOf(turn, QStringLiteral("role")) == QStringLiteral("assistant");
            const QString speaker = ai ? (l10n ? l10n->callHistoryTranscriptAi() : QStringLiteral("AI")) : party;
            list->addWidget(turnBubble(speaker, text, ai, launcher, inner));
        }
    }
    // Takes the spare height, so a short conversation stays at the top instead of being spread
    // over the sheet.
    list->addStretch(1);
    // Set after the layout is in place: QScrollArea needs the widget's layout to exist before it
    // takes the widget.
    scroll->setWidget(inner);
    col->addWidget(scroll, 1);

    // The fractions go in by position as initial, minimum, maximum (0.75, 0.45, 0.95), which is
    // not the order in which the header declares them.
    DraggableSheet* sheet = DraggableSheet::show(
        anchor, content,
        {transcript_sheet::kInitialFraction, transcript_sheet::kMinFraction, transcript_sheet::kMaxFraction});
    sheet->setObjectName(QStringLiteral("transcriptSheet"));
    return sheet;
}

}  // namespace zorva
