/*
 * Builds the bodies of four modal bottom sheets and turns a click inside them into the sheet's
 * closing result. The four builders share one path: sheetBody makes a padded column, a heading and
 * the controls go into it, BottomSheet::show takes the body, and then the clicks are connected.
 * The connections come last because their lambdas capture the sheet, which does not exist before
 * show. The builders return at once without waiting for an answer, so the caller reads the result
 * from the returned sheet. OptionRow and SheetButton paint themselves from theme colours resolved
 * at paint time.
 */
#include "app/features/groups/presentation/widgets/group_sheets.h"

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/groups/presentation/widgets/group_widgets.h"
#include "app/features/groups/presentation/widgets/groups_metrics.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorva::group_sheets {

namespace m = groups_metrics;
namespace icons = groups_icons;
using group_widgets::ThemedLabel;

namespace {

// An option row: a tinted icon square, a title and an optional description; destructive rows
// are tinted in their colour.
class OptionRow : public QAbstractButton {
public:
    // Keeps its own copy of the option, because paintEvent reads the colour and the destructive
    // flag long after the caller's option may be gone.
    OptionRow(const Option& option, QWidget* parent) : QAbstractButton(parent), option_(option)
    {
        setObjectName(option.objectName);
        setCursor(Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);
        icon_ = new GlyphIcon(option.glyph, 20, option.color, this);
        icon_->setFixedSize(m::kTileIconBox, m::kTileIconBox);
        row->addWidget(icon_);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title =
            new ThemedLabel(option.title, 15, 600,
                            option.destructive ? option.color : ThemedColor(&AppColorsExtension::textPrimary), this);
        title->setObjectName(QStringLiteral("optionTitle"));
        texts->addWidget(title);
        // Without a description no second label is created, so a lookup of "optionDescription"
        // finds nothing and the title stands alone in the column.
        if (!option.description.isEmpty()) {
            auto* description = new ThemedLabel(option.description, 12, 400, &AppColorsExtension::textSecondary, this);
            description->setObjectName(QStringLiteral("optionDescription"));
            texts->addWidget(description);
        }
        row->addLayout(texts, 1);
        if (option.chevron)
            row->addWidget(new GlyphIcon(icons::chevronRight, 20, &AppColorsExtension::textSecondary, this));
        // Runs after all the children have been added, since it changes just those that exist by
        // now. With it a press on the icon, a text or the chevron lands on the row itself; a child
        // added later would need the same attribute.
        for (QWidget* child : findChildren<QWidget*>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QSize sizeHint() const override { return QSize(320, 60); }

protected:
    // Draws the panel and the tinted square behind the icon; the icon, labels and chevron are
    // child widgets and paint themselves on top afterwards. The tint is resolved here and not
    // stored, so a repaint after a theme change picks up the new colour.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& c = AppColors::of(this);
        const QColor tint = option_.color.resolve(this);
        p.setPen(QPen(option_.destructive ? withOpacity(tint, 0.4) : c.border, 1));
        p.setBrush(option_.destructive ? withOpacity(tint, 0.08) : c.surface);
        // A 1 pixel pen is centred on its path, so the half pixel inset keeps the border sharp and
        // inside the widget: at a width of 320 the path runs from 0.5 to 319.5 and the stroke
        // covers whole pixels at both ends.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(tint, 0.14));
        // The square is taken from the icon's laid out geometry, so it stays behind the glyph when
        // the layout moves or mirrors it.
        p.drawRoundedRect(icon_->geometry(), 10, 10);
    }

private:
    Option option_;
    GlyphIcon* icon_;
};

// A filled or outlined button of a sheet.
class SheetButton : public QPushButton {
public:
    // A button given a fill is painted solid with white text; with std::nullopt it gets a
    // transparent face, a border and the primary text colour.
    SheetButton(const QString& text, std::optional<ThemedColor> fill, QWidget* parent)
        : QPushButton(text, parent), fill_(std::move(fill))
    {
        setCursor(Qt::PointingHandCursor);
        setFont(AppFonts::inter(15, 600));
        setMinimumHeight(46);
        setFlat(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const AppColorsExtension& c = AppColors::of(this);
        if (fill_) {
            p.setPen(Qt::NoPen);
            p.setBrush(fill_->resolve(this));
        } else {
            p.setPen(QPen(c.border, 1));
            p.setBrush(Qt::transparent);
        }
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.setPen(fill_ ? QColor(Qt::white) : c.textPrimary);
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    std::optional<ThemedColor> fill_;
};

// Returns a widget without a parent and sets `col` to its layout. Each builder passes the widget
// on to BottomSheet::show once it is filled. The top margin is 0, so the space above the heading
// comes from the heading's own margins.
QWidget* sheetBody(QVBoxLayout*& col)
{
    auto* body = new QWidget;
    col = new QVBoxLayout(body);
    col->setContentsMargins(m::kPagePadding, 0, m::kPagePadding, m::kPagePadding);
    col->setSpacing(10);
    return body;
}

// Creates both buttons and hands them back through `cancel` and `confirm`, overwriting what the
// pointers held. They are returned unconnected, since what each one closes the sheet with differs
// between callers. The equal stretch shares the width evenly.
QHBoxLayout* buttonRow(QWidget* body, QPushButton*& cancel, QPushButton*& confirm, const QString& cancelLabel,
                       const QString& confirmLabel, const ThemedColor& confirmColor)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    cancel = new SheetButton(cancelLabel, std::nullopt, body);
    cancel->setObjectName(QStringLiteral("sheetCancel"));
    confirm = new SheetButton(confirmLabel, confirmColor, body);
    confirm->setObjectName(QStringLiteral("sheetConfirm"));
    row->addWidget(cancel, 1);
    row->addWidget(confirm, 1);
    return row;
}

}  // namespace

BottomSheet* showOptions(QWidget* anchor, char32_t glyph, const ThemedColor& glyphColor, const QString& title,
                         const QString& subtitle, const std::vector<Option>& options)
{
    QVBoxLayout* col = nullptr;
    QWidget* body = sheetBody(col);
    col->addWidget(group_widgets::sheetHeading(glyph, glyphColor, title, subtitle, body));
    std::vector<OptionRow*> rows;
    for (const Option& option : options) {
        auto* row = new OptionRow(option, body);
        col->addWidget(row);
        rows.push_back(row);
    }
    BottomSheet* sheet = BottomSheet::show(anchor, body);
    // rows[i] was made from options[i], so one index serves both. The value is copied into the
    // lambda because `options` belongs to the caller and may be gone by the time of the tap: with
    // values 7 and 9, a tap on the second row closes with 9.
    for (std::size_t i = 0; i < rows.size(); ++i)
        QObject::connect(rows[i], &QAbstractButton::clicked, sheet,
                         [sheet, value = options[i].value] { sheet->close(QVariant(value)); });
    return sheet;
}

BottomSheet* showConfirm(QWidget* anchor, char32_t glyph, const ThemedColor& color, const QString& title,
                         const QString& message, const QString& cancelLabel, const QString& confirmLabel)
{
    QVBoxLayout* col = nullptr;
    QWidget* body = sheetBody(col);
    col->addWidget(group_widgets::sheetHeading(glyph, color, title, message, body));
    QPushButton* cancel = nullptr;
    QPushButton* confirm = nullptr;
    col->addLayout(buttonRow(body, cancel, confirm, cancelLabel, confirmLabel, color));
    BottomSheet* sheet = BottomSheet::show(anchor, body);
    // Cancel gives a valid QVariant holding false, while a dismissed sheet gives none. toBool() is
    // false for both, so a caller that must tell them apart has to check isValid() first.
    QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->close(QVariant(false)); });
    QObject::connect(confirm, &QPushButton::clicked, sheet, [sheet] { sheet->close(QVariant(true)); });
    return sheet;
}

BottomSheet* showTextEditor(QWidget* anchor, char32_t glyph, const QString& title, const QString& hint,
                            const QString& text, bool multiline, const QString& cancelLabel, const QString& saveLabel)
{
    QVBoxLayout* col = nullptr;
    QWidget* body = sheetBody(col);
    col->addWidget(group_widgets::sheetHeading(glyph, &AppColorsExtension::primary, title, {}, body));
    // The two editors share no common way to read their text, so `read` hides which one was built
    // and the Save connection below serves both.
    std::function<QString()> read;
    QWidget* field = nullptr;
    if (multiline) {
        auto* edit = new QPlainTextEdit(body);
        edit->setObjectName(QStringLiteral("sheetField"));
        edit->setPlainText(text);
        edit->setPlaceholderText(hint);
        edit->setFont(AppFonts::inter(15));
        // Four lines of text plus 16 pixels: a line spacing of 18 gives 18 * 4 + 16 = 88. The
        // metrics come from the editor's font, so setFont has to come first.
        edit->setFixedHeight(QFontMetrics(edit->font()).lineSpacing() * 4 + 16);
        read = [edit] { return edit->toPlainText(); };
        field = edit;
    } else {
        auto* edit = new QLineEdit(body);
        edit->setObjectName(QStringLiteral("sheetField"));
        edit->setText(text);
        edit->setPlaceholderText(hint);
        edit->setFont(AppFonts::inter(15));
        edit->setMinimumHeight(44);
        read = [edit] { return edit->text(); };
        field = edit;
    }
    col->addWidget(field);
    QPushButton* cancel = nullptr;
    QPushButton* save = nullptr;
    col->addLayout(buttonRow(body, cancel, save, cancelLabel, saveLabel, &AppColorsExtension::primary));
    BottomSheet* sheet = BottomSheet::show(anchor, body);
    // Focus is requested after show because until then the field sits in a bare body that has no
    // parent and is not on screen.
    field->setFocus();
    QObject::connect(cancel, &QPushButton::clicked, sheet, [sheet] { sheet->close(); });
    // The text is read at the moment of the click, not when the sheet opens. Saving an emptied
    // field still passes a QVariant that holds a string, whereas Cancel passes no value, so
    // clearing a text and cancelling stay distinct.
    QObject::connect(save, &QPushButton::clicked, sheet, [sheet, read] { sheet->close(QVariant(read())); });
    return sheet;
}

BottomSheet* showSourcePicker(QWidget* anchor, const QString& title, const QString& first, const QString& second,
                              const QString& firstUnavailable)
{
    QVBoxLayout* col = nullptr;
    QWidget* body = sheetBody(col);
    // A glyph of 0 makes sheetHeading leave out the icon.
    col->addWidget(group_widgets::sheetHeading(0, &AppColorsExtension::primary, title, {}, body));
    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    // The reason doubles as the first tile's description, so it appears as a second line under the
    // title, and its presence also switches the tile to the secondary colour. When it is empty the
    // tile has no second line and takes the primary colour.
    std::vector<Option> tiles{
        {icons::camera,
         firstUnavailable.isEmpty() ? ThemedColor(&AppColorsExtension::primary)
                                    : ThemedColor(&AppColorsExtension::textSecondary),
         first, firstUnavailable, false, false, QStringLiteral("sourceCamera"), 0},
        {icons::photoLibrary, QColor(0x8E, 0x44, 0xAD), second, {}, false, false, QStringLiteral("sourceGallery"), 1}};
    std::vector<QAbstractButton*> buttons;
    for (const Option& tile : tiles) {
        auto* button = new OptionRow(tile, body);
        // Half the row each, whatever their texts ask (a reason under a title is wider).
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(button, 1);
        buttons.push_back(button);
    }
    // A disabled button emits no clicked signal for a tap, so the connection made below stays
    // silent for this tile and the sheet remains open. OptionRow::paintEvent does not look at the
    // enabled state, which is why the dimming is done by an effect; it covers the child icon and
    // labels too, and the button owns it.
    if (!firstUnavailable.isEmpty()) {
        buttons.front()->setEnabled(false);
        buttons.front()->setCursor(Qt::ArrowCursor);
        buttons.front()->setToolTip(firstUnavailable);
        auto* dimmed = new QGraphicsOpacityEffect(buttons.front());
        dimmed->setOpacity(0.55);
        buttons.front()->setGraphicsEffect(dimmed);
    }
    col->addLayout(row);
    BottomSheet* sheet = BottomSheet::show(anchor, body);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        QObject::connect(buttons[i], &QAbstractButton::clicked, sheet,
                         [sheet, value = tiles[i].value] { sheet->close(QVariant(value)); });
    return sheet;
}

}  // namespace zorva::group_sheets
