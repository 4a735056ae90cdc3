#pragma once

#include "app/core/theme/app_colors.h"
#include "app/core/utils/instant.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace zorva::botmarkup {

// A bot answer taken apart: its action labels (as written, spaces kept), its call-recording
// addresses and the Markdown text left once every marker is gone.
struct BotBody {
    QStringList actions;
    QStringList recordings;
    QString text;
    bool operator==(const BotBody&) const = default;
};

// Actions first, then listen markers, then recording links are taken out, and the rest trimmed.
// An action's label ends at the first "]" of its line: a marker split over lines stays as text.
BotBody parseBotBody(const QString& content);

// The colours the tags may name ("red", "blue", "yellow", "green"), from the palette shown now.
struct MarkdownColorPalette {
    static std::optional<QColor> textColor(const AppColorsExtension& colors, const QString& name);
    static std::optional<QColor> badgeBackground(const AppColorsExtension& colors, const QString& name);
    static std::optional<QColor> badgeBorder(const AppColorsExtension& colors, const QString& name);
};

// One colour tag or badge found in the text before Markdown reads it: its inner text is shown as
// written (no Markdown inside).
struct ColorTag {
    bool badge = false;
    QString color;
    QString inner;
    bool operator==(const ColorTag&) const = default;
};

// The text with each tag replaced by a private token that Markdown passes through as plain text.
// At every position the colour tags are tried before the badges. A tag may run over a line break
// but not over an empty line, and none is looked for in code spans and fenced code.
struct Prepass {
    QString markdown;
    std::vector<ColorTag> tags;
};
Prepass colorPrepass(const QString& text);
// The token that stands for tag `index`, and its delimiters.
inline constexpr char16_t kTokenOpen = 0xE000;
inline constexpr char16_t kTokenClose = 0xE001;
QString tokenFor(int index);

// What an action card looks like for its label; the first matching rule wins.
struct ActionStyle {
    QColor color;
    char32_t icon = 0;
    bool operator==(const ActionStyle&) const = default;
};
ActionStyle pickActionStyle(const QString& label);

// The address a tapped link opens: "https://" goes before a target that does not begin with
// "http"; only http, https and mailto addresses are opened, anything else gives none.
std::optional<QUrl> linkTarget(const QString& href);

// Taps on action cards are accepted at most once per 1500 ms, across every bot message of the
// running program. The first tap is measured from 1 January 2000, local midnight.
class ActionTapThrottle {
public:
    static constexpr qint64 kIntervalMs = 1500;
    ActionTapThrottle();
    // True when the tap counts (and is remembered); false when it came too soon after the last one.
    bool accept(const Instant& now);
    // The one the running program shares.
    static ActionTapThrottle& shared();

private:
    Instant last_;
};

}  // namespace zorva::botmarkup
