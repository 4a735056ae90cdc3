#pragma once

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_theme.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>

class QVariantAnimation;
class QWidget;

namespace zorva {

enum class ThemeMode { Light, Dark, System };

// Holds the theme in force for a tree of widgets and animates switches between light and dark.
//
// The application has one controller for all its windows (`application()`); a widget tree can be
// given its own with `attach` (the gallery shows light and dark side by side that way). A switch
// blends the palette over 200 ms: on every frame the Qt palette of the tree is replaced, so every
// open widget repaints, and `colorsChanged` tells custom-painted ones. No timer runs between
// switches. Lives on the UI thread.
//
// It is a scope of the widget tree, not a service: code reaches it from a widget (`of(widget)`),
// never through the service locator, and it holds no service.
class ThemeController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTransitionDuration{200};

    // The controller of the whole application, created on first use with the light theme; it
    // installs the palette, the Inter font and the application style on QApplication.
    static ThemeController& application();

    // Gives `root` and everything below it its own theme. The controller is owned by `root`.
    static ThemeController* attach(QWidget* root, ThemeMode mode);

    // The controller whose tree contains `widget`: the nearest attached one, else the application's.
    static ThemeController& of(const QWidget* widget);

    ThemeMode mode() const { return mode_; }
    // Switches to `mode`; a change of brightness animates unless `animate` is false (the first
    // theme of a window that is not shown yet has nothing to animate from). Stores nothing.
    void setThemeMode(ThemeMode mode, bool animate = true);

    // Where "System" takes its brightness from. The default reads the platform palette as it was
    // before the application replaced it.
    void setSystemBrightnessSource(std::function<Brightness()> source);
    // Tells the controller that the operating system's setting may have changed.
    void systemBrightnessChanged();

    // The brightness being shown, or being switched to while animating.
    Brightness brightness() const { return target_; }
    // The theme on screen right now (text styles, control looks), built from the palette on
    // screen, so mid-way through a switch its colours are mid-way too.
    const ThemeData& theme() const { return shown_; }
    // The palette on screen right now, mid-way during a switch.
    const AppColorsExtension& colors() const { return colors_; }

    bool isAnimating() const;
    // The running switch, for tests that step through it; null when idle.
    QVariantAnimation* transition() const;

signals:
    // The palette on screen changed (every frame of a switch, and at its end).
    void colorsChanged();
    // The target brightness changed.
    void brightnessChanged(zorva::Brightness brightness);

private:
    ThemeController(QWidget* root, ThemeMode mode, QObject* parent);
    Brightness resolve(ThemeMode mode) const;
    void startTransitionTo(Brightness target);
    void apply();

    QPointer<QWidget> root_;  // null for the application controller
    ThemeMode mode_;
    Brightness target_;
    ThemeData shown_;
    AppColorsExtension colors_;
    AppColorsExtension from_;
    QVariantAnimation* animation_ = nullptr;
    std::function<Brightness()> systemSource_;
};

// Access to the palette of the theme in force for a widget.
struct AppColors {
    static const AppColorsExtension& of(const QWidget* widget);
};

// Short-hand for the theme in force for a widget.
const ThemeData& themeOf(const QWidget* widget);

// A colour that is either fixed or one of the palette's colours. A palette colour is read from the
// theme in force for a widget each time it is used, so it follows theme switches.
class ThemedColor {
public:
    ThemedColor(const QColor& fixed) : fixed_(fixed) {}
    ThemedColor(Qt::GlobalColor fixed) : fixed_(fixed) {}
    ThemedColor(QColor AppColorsExtension::*role) : role_(role) {}

    QColor resolve(const QWidget* widget) const { return role_ ? AppColors::of(widget).*role_ : fixed_; }
    bool operator==(const ThemedColor&) const = default;

private:
    QColor fixed_;
    QColor AppColorsExtension::*role_ = nullptr;
};

}  // namespace zorva
