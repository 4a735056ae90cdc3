#pragma once

#include "app/core/theme/theme_controller.h"

#include <QColor>
#include <QList>
#include <QWidget>

#include <optional>

namespace zorva {

class ShownAnimation;
class TextBlock;

// The placeholder of an empty list: a breathing gradient emblem with an icon, a title, an optional
// subtitle and an optional action, in a column centred in the space it is given. The emblem grows
// to 1.05 and back twice per 5.2 s cycle while its glow follows; the animation runs only while
// the view is shown, at about 20 frames a second, and rests after two cycles: an empty page left
// open costs nothing.
class EmptyStateView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBreathMs = 2600;
    static constexpr int kBreathFrameMs = 50;
    static constexpr int kBreathRestMs = 2 * 2 * kBreathMs;

    // `colors` must hold at least one colour (the first colours the glow); an empty list is
    // replaced by the primary colour of the theme.
    EmptyStateView(char32_t icon, const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                   QWidget* action = nullptr, QList<ThemedColor> colors = {}, QWidget* parent = nullptr);

    TextBlock* titleBlock() const { return title_; }
    TextBlock* subtitleBlock() const { return subtitle_; }
    // The emblem's circle in view coordinates, unscaled.
    QRect emblemRect() const;
    // The current breathing value v (0..1).
    double breath() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recolor();
    QRect emblemDirtyRect() const;
    char32_t icon_;
    QList<ThemedColor> colors_;
    QWidget* emblemSlot_;
    TextBlock* title_;
    TextBlock* subtitle_ = nullptr;
    ShownAnimation* breath_;
};

}  // namespace zorva
