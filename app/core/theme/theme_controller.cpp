/*
 * Resolves a mode to light or dark, keeps the palette on screen and copies it into Qt palettes, at
 * once or blended frame by frame. A switch ends in apply(), which rebuilds the theme from target_
 * and colors_, sets the palettes and then emits colorsChanged. Lookup goes through a dynamic
 * property that holds the controller: of() climbs the parents to the nearest widget that has one.
 * The platform's brightness must be read before the application palette is replaced, which
 * installApplicationLook() sees to.
 */
#include "app/core/theme/theme_controller.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_style.h"

#include <QApplication>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWidget>

namespace zorva {

namespace {

constexpr const char* kControllerProperty = "_zorva_theme_controller";

ThemeData themeFor(Brightness b) { return AppTheme::desktop(b); }

const AppColorsExtension& paletteFor(Brightness b)
{
    return b == Brightness::Dark ? AppColorsExtension::dark() : AppColorsExtension::light();
}

Brightness platformBrightness()
{
    // Captured once, before the application palette is replaced by ours.
    static const Brightness initial = [] {
        const QColor window = QGuiApplication::palette().color(QPalette::Window);
        // lightness() runs from 0 to 255: a window colour of #202020 gives 32 and counts as dark,
        // while 128 already counts as light.
        return window.lightness() < 128 ? Brightness::Dark : Brightness::Light;
    }();
    return initial;
}

}  // namespace

ThemeController::ThemeController(QWidget* root, ThemeMode mode, QObject* parent)
    : QObject(parent), root_(root), mode_(mode), systemSource_(platformBrightness)
{
    target_ = resolve(mode);
    shown_ = themeFor(target_);
    colors_ = shown_.colors;
    from_ = colors_;
}

void ThemeController::installApplicationLook()
{
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The installed style marks the work as done, so a later call does not put the light palette
    // back over one a controller has set.
    if (!app || qobject_cast<AppStyle*>(app->style()))
        return;
    // Called for its side effect: the first call fixes the static value, and after setPalette()
    // below it would read our light palette instead.
    platformBrightness();
    AppFonts::ensureLoaded();
    const ThemeData light = themeFor(Brightness::Light);
    app->setStyle(new AppStyle());
    app->setFont(light.textTheme.bodyMedium->font());
    QApplication::setPalette(qtPaletteFor(light.colors));
}

ThemeController* ThemeController::createForApplication(ThemeMode mode, QObject* owner)
{
    installApplicationLook();
    auto* controller = new ThemeController(nullptr, mode, owner);
    controller->apply();
    return controller;
}

ThemeController* ThemeController::attach(QWidget* root, ThemeMode mode)
{
    installApplicationLook();
    auto* controller = new ThemeController(root, mode, root);
    root->setProperty(kControllerProperty, QVariant::fromValue<QObject*>(controller));
    controller->apply();
    return controller;
}

void ThemeController::attach(QWidget* window, ThemeController& controller)
{
    window->setProperty(kControllerProperty, QVariant::fromValue<QObject*>(&controller));
    if (!controller.windows_.contains(window))
        controller.windows_.append(window);
    // Without a root_ the controller writes the application palette, so the window needs none of
    // its own.
    if (controller.root_)
        window->setPalette(qtPaletteFor(controller.colors_));
    window->update();
}

// A window attached to another controller since then carries that one's pointer, so the property
// is cleared only where it still names this object.
ThemeController::~ThemeController()
{
    // A window that outlives its controller must not point at it.
    for (const QPointer<QWidget>& window : std::as_const(windows_))
        if (window && window->property(kControllerProperty).value<QObject*>() == this)
            window->setProperty(kControllerProperty, QVariant());
}

const ThemeController& ThemeController::unattached()
{
    // Never switched, animated or connected to anything it could outlive.
    static const ThemeController light(nullptr, ThemeMode::Light, nullptr);
    return light;
}

ThemeController* ThemeController::attachedAt(const QWidget* root)
{
    const QVariant v = root ? root->property(kControllerProperty) : QVariant();
    // Setting an invalid QVariant, as the destructor does, removes a dynamic property, so a
    // released window reads as unattached here.
    return v.isValid() ? qobject_cast<ThemeController*>(v.value<QObject*>()) : nullptr;
}

const ThemeController& ThemeController::of(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (ThemeController* c = attachedAt(w))
            return *c;
    return unattached();
}

Brightness ThemeController::resolve(ThemeMode mode) const
{
    switch (mode) {
    case ThemeMode::Light: return Brightness::Light;
    case ThemeMode::Dark: return Brightness::Dark;
    case ThemeMode::System: break;
    }
    // An empty source means light; calling an empty std::function would throw.
    return systemSource_ ? systemSource_() : Brightness::Light;
}

void ThemeController::setThemeMode(ThemeMode mode, bool animate)
{
    mode_ = mode;
    const Brightness target = resolve(mode);
    if (animate) {
        // Compared with the target, not with the colours on screen: asking again for the
        // brightness a running switch is heading to lets it carry on undisturbed.
        if (target != target_)
            startTransitionTo(target);
        return;
    }
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
        animation_ = nullptr;
    }
    // apply() runs even when the target stays the same, because a switch cut short leaves colors_
    // between the two palettes.
    const bool changed = target != target_;
    target_ = target;
    colors_ = paletteFor(target_);
    apply();
    if (changed)
        emit brightnessChanged(target);
}

void ThemeController::setSystemBrightnessSource(std::function<Brightness()> source)
{
    systemSource_ = std::move(source);
    systemBrightnessChanged();
}

void ThemeController::systemBrightnessChanged()
{
    if (mode_ == ThemeMode::System)
        setThemeMode(mode_);
}

// A paused transition counts as not animating, although transition() still returns it.
bool ThemeController::isAnimating() const { return animation_ && animation_->state() == QAbstractAnimation::Running; }

QVariantAnimation* ThemeController::transition() const { return animation_; }

void ThemeController::startTransitionTo(Brightness target)
{
    // A switch during a switch starts from what is on screen now.
    from_ = colors_;
    target_ = target;
    if (animation_) {
        animation_->stop();
        animation_->deleteLater();
    }
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(int(kTransitionDuration.count()));
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    // A replaced animation lives on until deleteLater() takes effect, so each handler compares its
    // own pointer with animation_ and ignores signals from an older one.
    QVariantAnimation* anim = animation_;
    connect(anim, &QVariantAnimation::valueChanged, this, [this, anim](const QVariant& v) {
        if (anim != animation_)
            return;
        // Blends from the fixed from_; starting from colors_ would compound the frames. With the
        // default linear easing, 100 of 200 ms gives 0.5, half of each palette.
        colors_ = from_.lerp(paletteFor(target_), v.toDouble());
        apply();
    });
    connect(anim, &QAbstractAnimation::finished, this, [this, anim] {
        if (anim != animation_)
            return;
        colors_ = paletteFor(target_);
        apply();
        animation_ = nullptr;
        // Deleted later because this handler runs inside the animation's own signal.
        anim->deleteLater();
    });
    // Emitted before the first frame: brightness() already gives the new value while colors() can
    // still be the old palette.
    emit brightnessChanged(target);
    anim->start();
}

void ThemeController::apply()
{
    // The theme on screen: the target's structure with the palette on screen.
    ThemeData shown = AppTheme::build(target_, colors_);
    shown.textTheme = desktopTextTheme(shown);
    // The member is assigned in place, so references from theme() stay valid but their contents
    // change.
    shown_ = std::move(shown);
    const QPalette palette = qtPaletteFor(colors_);
    for (const QPointer<QWidget>& window : std::as_const(windows_))
        if (window && root_)
            window->setPalette(palette);
    if (root_) {
        root_->setPalette(palette);
        root_->update();
    } else if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        QApplication::setPalette(palette);
        // Tool tips keep a palette of their own, taken once when the first one opens.
        QToolTip::setPalette(palette);
        // Widgets that carry a palette of their own do not see the application's change.
        for (QWidget* w : QApplication::topLevelWidgets())
            w->update();
    }
    // Comes last so that listeners find theme(), colors() and the Qt palettes already in
    // agreement.
    emit colorsChanged();
}

const AppColorsExtension& AppColors::of(const QWidget* widget) { return ThemeController::of(widget).colors(); }

const ThemeData& themeOf(const QWidget* widget) { return ThemeController::of(widget).theme(); }

}  // namespace zorva
