#pragma once

#include "app/core/theme/hover_button.h"
#include "app/core/theme/theme_controller.h"

#include <QColor>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace zorva {

class HoverIconButton;
class ToggleSwitch;

// The app bar of the settings pages: the title centred, an optional back button at the start and
// an optional widget at the end. Back pops the navigator, or opens the settings when nothing lies
// below.
class SettingsPageHeader : public QWidget {
    Q_OBJECT
public:
    SettingsPageHeader(bool withBack, QWidget* trailing, QWidget* parent = nullptr);
    void setTitle(const QString& title);
    QString title() const;
    HoverIconButton* backButton() const { return back_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    HoverIconButton* back_ = nullptr;
    QWidget* trailing_;
    class Title;
    Title* title_;
};

// The three row kinds of the settings hub and the cards and bar they sit in. Every text is plain.

// A section's title: a short vertical accent bar and the text in small semi-bold letters.
class SettingsSectionTitle : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionTitle(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return text_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// A row that opens something: an icon on a small coloured square, the title, an optional trailing
// value and a chevron. A row with its own title colour and no trailing value has no chevron.
class SettingsNavTile : public HoverButton {
    Q_OBJECT
public:
    SettingsNavTile(char32_t glyph, ThemedColor iconColor, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const { return text(); }
    void setTrailing(const QString& value);
    QString trailing() const { return trailing_; }
    void setTitleColor(ThemedColor color) { titleColor_ = color; }
    bool hasChevron() const { return !titleColor_ || !trailing_.isEmpty(); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    ThemedColor iconColor_;
    std::optional<ThemedColor> titleColor_;
    QString trailing_;
};

// A row with a switch at its end: icon square, title, a one-line description. The switch reports
// the user's flip through `flipped`; the row never changes its position by itself, the owner
// shows the value it decides on with setOn.
class SettingsSwitchTile : public QWidget {
    Q_OBJECT
public:
    SettingsSwitchTile(char32_t glyph, ThemedColor iconColor, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setDescription(const QString& description);
    QString title() const { return title_; }
    QString description() const { return description_; }
    void setOn(bool on);
    bool isOn() const;
    ToggleSwitch* toggle() const { return switch_; }

    QSize sizeHint() const override;

signals:
    void flipped(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    char32_t glyph_;
    ThemedColor iconColor_;
    QString title_;
    QString description_;
    ToggleSwitch* switch_;
};

// The rows of one section in one glass card, one-pixel dividers in the border colour between the
// visible rows (a row may be added without a divider above it).
class SettingsSectionCard : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSectionCard(QWidget* parent = nullptr);
    void addRow(QWidget* row, bool dividerAbove = true);
    // Draws the dividers again after rows were shown or hidden.
    void refreshDividers();

private:
    class Column;
    Column* column_;
};

// The full-width red sign-out bar.
class SignOutBar : public QAbstractButton {
    Q_OBJECT
public:
    explicit SignOutBar(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorva
