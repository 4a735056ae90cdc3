#pragma once

#include "app/core/theme/theme_controller.h"

#include <QAbstractButton>
#include <QImage>
#include <QWidget>

#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;

namespace zorva {

// One person in a list of the request and search screens: a round avatar (the picture, or the
// first letter of the label upper-cased, black and bold, on the primary colour; "?" for an empty
// label), a title, up to two subtitle lines and controls at the end. A row with a tap handler
// highlights under the mouse and runs it on a click outside its controls. Texts are plain.
class PersonRow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAvatarRadius = 22;
    static constexpr int kPaddingH = 16;
    static constexpr int kPaddingV = 10;
    static constexpr int kGap = 14;

    explicit PersonRow(QWidget* parent = nullptr);

    void setAvatar(const QString& label, const QImage& picture = {});
    void setTitle(const QString& title);
    // The subtitle in `color` (a palette colour follows theme switches); an empty text hides it.
    void setSubtitle(const QString& subtitle, const ThemedColor& color = &AppColorsExtension::textSecondary,
                     int pixelSize = 13);
    // Adds a control at the end of the row (after those added before).
    void addTrailing(QWidget* widget);
    void setTapHandler(std::function<void()> onTap);

    QString title() const;
    QString subtitle() const;
    QString avatarLabel() const { return avatarLabel_; }
    bool isTappable() const { return bool(onTap_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void recolor();

    QWidget* avatar_;
    QLabel* title_;
    QLabel* subtitle_;
    QHBoxLayout* trailing_;
    QString avatarLabel_;
    QImage picture_;
    ThemedColor subtitleColor_{&AppColorsExtension::textSecondary};
    std::function<void()> onTap_;
    bool hovered_ = false;
};

// A round control with one glyph: the glyph in `color` on that colour at `tint` (none when 0), a
// little stronger under the mouse. Without a click handler it is a plain mark (an hourglass).
class RoundIconButton : public QAbstractButton {
    Q_OBJECT
public:
    RoundIconButton(char32_t glyph, const ThemedColor& color, int diameter = 36, double tint = 0.15,
                    QWidget* parent = nullptr);
    char32_t glyph() const { return glyph_; }
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    ThemedColor color_;
    int diameter_;
    double tint_;
};

// The round avatar of PersonRow on its own.
void paintPersonAvatar(QPainter& painter, const QRectF& box, const QString& label, const QImage& picture,
                       const QColor& fill);

}  // namespace zorva
