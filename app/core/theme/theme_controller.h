#pragma once

#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_theme.h"

#include <QList>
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
// The root view creates the application's controller (`createForApplication`), which sets the
// application palette, and attaches it to every top-level window it opens; sheets, dialogs and
// popups live inside those windows and so find it. A window of its own (a dialog without parent, a
// tool window) is attached explicitly by whoever opens it. A widget tree can also be given a controller of
// its own with `attach(root, mode)` (the gallery shows light and dark side by side that way). A
// switch blends the palette over 200 ms: on every frame the Qt palette of the tree is replaced, so
// every open widget repaints, and `colorsChanged` tells custom-painted ones. No timer runs between
// switches. Lives on the UI thread.
//
// It is a scope of the widget tree, not a service: code reaches it from a widget (`of(widget)`),
// never through the service locator or a global, and it holds no service.
class ThemeController : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kTransitionDuration{200};

    // Installs the look every window starts from: the application style, the Inter font and the
    // light palette. Idempotent; the controllers below call it themselves.
    static void installApplicationLook();

    // The application's controller, owned by `owner` (the root view): its palette becomes the
    // application palette, so plain Qt widgets of every window follow it. Attach it to each
    // top-level window with `attach(window, controller)`. One at a time.
    static ThemeController* createForApplication(ThemeMode mode, QObject* owner);

    // Gives `root` and everything below it its own theme. The controller is owned by `root`.
    static ThemeController* attach(QWidget* root, ThemeMode mode);
    // Makes `window` and everything below it follow `controller`, which stays owned elsewhere; the
    // link goes when the controller does.
    static void attach(QWidget* window, ThemeController& controller);

    // The controller whose tree contains `widget`: the nearest attached one, found through the
    // widget's parents only. A widget outside every attached tree (not placed in a window yet)
    // reads the fixed light theme, which no switch changes; a widget that keeps colours reads them
    // again when it joins its tree (the router tells the pages it places).
    static const ThemeController& of(const QWidget* widget);
    // The controller attached at `root` itself, to switch it; null if none is.
    static ThemeController* attachedAt(const QWidget* root);
    ~ThemeController() override;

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

    static const ThemeController& unattached();

    QPointer<QWidget> root_;            // null for the application controller
    QList<QPointer<QWidget>> windows_;  // windows attached to a controller owned elsewhere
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
