#pragma once

#include "app/core/theme/app_theme.h"
#include "app/core/theme/field_metrics.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace zorva {

// How one text field looks: a filled rounded box with a border per state, an optional leading
// icon, a label that floats up when the field has focus or text, an optional hint and an optional
// trailing element (for example a show-password toggle).
struct InputDecoration {
    std::optional<char32_t> icon;
    QColor iconColor;
    QString label;
    std::optional<QString> hint;
    QPointer<QWidget> suffix;
    QColor fill;
    FieldBorder border;
    FieldBorder enabledBorder;
    FieldBorder focusedBorder;
    FieldBorder errorBorder;
    FieldBorder focusedErrorBorder;
    QColor labelColor;
    QColor hintColor;

    // The theme's own decoration for fields, with the given label.
    static InputDecoration fromTheme(const ThemeData& theme, const QString& label = {});
};

// A single-line text field drawn with an InputDecoration. The text itself lives in a frameless
// QLineEdit (`edit()`), so everything a QLineEdit offers (echo mode, validators, signals) applies.
// An error text switches the border to the error colour and shows the text under the box.
class AppTextField : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBoxHeight = FieldMetrics::kBoxHeight;

    explicit AppTextField(InputDecoration decoration, QWidget* parent = nullptr);
    // A field whose decoration is recomputed from the theme on every palette change.
    AppTextField(std::function<InputDecoration(const QWidget*)> decorate, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);

    void setErrorText(const std::optional<QString>& error);
    std::optional<QString> errorText() const { return error_; }

    const InputDecoration& decoration() const { return decoration_; }
    void setDecoration(InputDecoration decoration);
    // Whether the label sits small at the top of the box (focus or text) rather than in the middle.
    bool isLabelFloating() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void init();
    void relayout();
    QRect visual(const QRect& logical) const;
    void animateLabel();
    QLineEdit* edit_;
    InputDecoration decoration_;
    std::function<InputDecoration(const QWidget*)> decorate_;
    std::optional<QString> error_;
    QVariantAnimation* labelAnimation_ = nullptr;
    qreal labelFloat_ = 0;  // 0 resting in the middle, 1 floating
};

}  // namespace zorva
