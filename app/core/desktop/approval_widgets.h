#pragma once

#include "app/core/theme/hover_button.h"
#include "app/core/theme/theme_controller.h"

#include <QWidget>

class QVBoxLayout;

// Parts of the pages that approve a device and list the trusted ones: a spinner, a panel, a
// full-width action button and the page and outcome layouts those screens share.
namespace zorva {

class GlyphIcon;
class LoadingButton;
class ShownAnimation;
class TextBlock;

// A small turning arc in the primary colour that turns only while spinning and shown.
class SmallSpinner : public QWidget {
    Q_OBJECT
public:
    explicit SmallSpinner(int size, QWidget* parent = nullptr);
    void setSpinning(bool spinning);
    bool isSpinning() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ShownAnimation* turn_;
};

// A rounded panel in the card colour with a faint border, holding a few lines.
class DetailPanel : public QWidget {
    Q_OBJECT
public:
    explicit DetailPanel(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A full-width action button with a leading glyph: filled with a colour (white label), or
// outlined (label and border in the text colour). Dimmed and inert while disabled.
class ActionButton : public HoverButton {
    Q_OBJECT
public:
    enum class Look { Filled, Outlined };
    ActionButton(Look look, char32_t glyph, const ThemedColor& color, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look look_;
    char32_t glyph_;
    ThemedColor color_;
};

// A page of an approval screen opened by a 48 px glyph in the primary colour, the title (24 px,
// bold) and the explanation (14 px, secondary text colour), centred. The caller goes on in
// `column`.
struct ApprovalPage {
    QWidget* page;
    QVBoxLayout* column;
    TextBlock* title;
    TextBlock* body;
};
ApprovalPage makeApprovalPage(char32_t glyph);

// The view an approval screen ends on: a 48 px glyph, one bold line (named "outcomeTitle" unless
// renamed) and one filled button.
class ApprovalOutcomeView : public QWidget {
    Q_OBJECT
public:
    ApprovalOutcomeView(char32_t glyph, const ThemedColor& glyphColor, QWidget* parent = nullptr);

    GlyphIcon* icon() const { return icon_; }
    TextBlock* title() const { return title_; }
    LoadingButton* button() const { return button_; }

private:
    GlyphIcon* icon_;
    TextBlock* title_;
    LoadingButton* button_;
};

}  // namespace zorva
