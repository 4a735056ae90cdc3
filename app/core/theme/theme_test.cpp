/*
 * Checks palettes, blending, text sizes, font registration, style metrics, theme lookup and shadow
 * painting against fixed expectations or a reference drawn on the spot. Table-driven tests come in
 * pairs: the _data function fills rows, and Qt Test runs its partner once for each row. Animated
 * switches are moved by hand with setCurrentTime() instead of waiting for the clock. The tests
 * share one application object, so a style, application palette or font that one of them installs
 * is still there for those after it.
 */
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/shipped_inter_faces.h"
#include "app/core/theme/theme_controller.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QToolTip>
#include <QVariantAnimation>

#include <cmath>
#include <limits>
#include <memory>

using namespace zorva;

namespace {

using ColorField = QColor AppColorsExtension::*;

// Ties a name to a pointer to member, so one table row can read the same field from the light and
// the dark palette.
struct NamedField {
    const char* name;
    ColorField field;
};

// The names are the keys used by the "field" column of the palette table; a row whose name is
// missing here fails its test at QVERIFY(f).
constexpr NamedField kColorFields[] = {
    {"primary", &AppColorsExtension::primary},
    {"primaryDark", &AppColorsExtension::primaryDark},
    {"accent", &AppColorsExtension::accent},
    {"secondary", &AppColorsExtension::secondary},
    {"surface", &AppColorsExtension::surface},
    {"background", &AppColorsExtension::background},
    {"card", &AppColorsExtension::card},
    {"textPrimary", &AppColorsExtension::textPrimary},
    {"textSecondary", &AppColorsExtension::textSecondary},
    {"error", &AppColorsExtension::error},
    {"warning", &AppColorsExtension::warning},
    {"success", &AppColorsExtension::success},
    {"border", &AppColorsExtension::border},
    {"contrast", &AppColorsExtension::contrast},
};

ColorField fieldNamed(const QByteArray& name)
{
    // QByteArray compares with a C string by content, not by address. An unknown name falls
    // through to a null member pointer, which the caller must check before using it.
    for (const auto& f : kColorFields)
        if (name == f.name)
            return f.field;
    return nullptr;
}

}  // namespace

// Qt Test finds the tests through the meta-object: private slots run in the order declared here,
// and those ending in _data supply rows instead of running as tests.
class ThemeTest : public QObject {
    Q_OBJECT
private slots:
    void paletteColoursMatchTheTable_data();
    void paletteColoursMatchTheTable();
    void paletteNumbersAndGradients();
    void lerpBlendsColoursAndNumbersAndFlipsGradientsAtHalf_data();
    void lerpBlendsColoursAndNumbersAndFlipsGradientsAtHalf();
    void lerpWithNanTakesTargetGradients();
    void opacityReplacesAlpha();
    void themeBuilderColourScheme();
    void desktopTextScaleReplacesSizesAndKeepsWeights();
    void shippedFontsAreRegisteredFromResources();
    void shippedInterFillsTheWeightsTheSystemLacks_data();
    void shippedInterFillsTheWeightsTheSystemLacks();
    void switchAnimatesOverTwoHundredMsAndStopsWhenDone();
    void attachedScopeHasItsOwnPalette();
    void textFieldsAndButtonsTakeThemeShapes();
    void scrollBarSliderSpansTheWholeBar();
    void applicationSwitchReachesEveryOpenWindow();
    void aWidgetFindsItsThemeThroughItsParentsOnly();
    void aBoxShadowMatchesTheBlurOfTheWholeBox_data();
    void aBoxShadowMatchesTheBlurOfTheWholeBox();
};

void ThemeTest::paletteColoursMatchTheTable_data()
{
    // The column types must match the types named in QFETCH exactly, or Qt Test stops with an
    // assertion. The u suffix on the values below keeps them unsigned 32-bit numbers for the
    // quint32 columns.
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<quint32>("light");
    QTest::addColumn<quint32>("dark");
    QTest::newRow("primary") << QByteArray("primary") << 0xFF1570D6u << 0xFF167EF2u;
    QTest::newRow("primaryDark") << QByteArray("primaryDark") << 0xFF0D5FD8u << 0xFF0D5FD8u;
    QTest::newRow("accent") << QByteArray("accent") << 0xFF1570D6u << 0xFF0D5FD8u;
    QTest::newRow("secondary") << QByteArray("secondary") << 0xFFD97706u << 0xFFFBBF24u;
    QTest::newRow("surface") << QByteArray("surface") << 0xFFF8FAFCu << 0xFF142338u;
    QTest::newRow("background") << QByteArray("background") << 0xFFF1F5F9u << 0xFF0A1628u;
    QTest::newRow("card") << QByteArray("card") << 0xFFFFFFFFu << 0xFF142338u;
    QTest::newRow("textPrimary") << QByteArray("textPrimary") << 0xFF0F172Au << 0xFFE2E8F0u;
    QTest::newRow("textSecondary") << QByteArray("textSecondary") << 0xFF64748Bu << 0xFF94A3B8u;
    QTest::newRow("error") << QByteArray("error") << 0xFFDC2626u << 0xFFEF4444u;
    QTest::newRow("warning") << QByteArray("warning") << 0xFFD97706u << 0xFFF59E0Bu;
    QTest::newRow("success") << QByteArray("success") << 0xFF16A34Au << 0xFF22C55Eu;
    QTest::newRow("border") << QByteArray("border") << 0xFFCBD5E1u << 0xFF1E3A5Fu;
    QTest::newRow("contrast") << QByteArray("contrast") << 0xFF000000u << 0xFFFFFFFFu;
}

void ThemeTest::paletteColoursMatchTheTable()
{
    QFETCH(QByteArray, field);
    QFETCH(quint32, light);
    QFETCH(quint32, dark);
    const ColorField f = fieldNamed(field);
    // Stops the test here for an unknown name, since reading through a null member pointer below
    // would be undefined behaviour.
    QVERIFY(f);
    // The parentheses are needed because .* binds more loosely than the call to rgba(). The value
    // is laid out as 0xAARRGGBB, so the leading FF also checks that the colour is opaque.
    QCOMPARE(quint32((AppColorsExtension::light().*f).rgba()), light);
    QCOMPARE(quint32((AppColorsExtension::dark().*f).rgba()), dark);
}

void ThemeTest::paletteNumbersAndGradients()
{
    const auto& l = AppColorsExtension::light();
    const auto& d = AppColorsExtension::dark();
    QCOMPARE(l.glassFillOpacity, 0.04);
    QCOMPARE(l.glassBorderOpacity, 0.08);
    QCOMPARE(l.glassBlur, 20.0);
    QCOMPARE(d.glassFillOpacity, 0.1);
    QCOMPARE(d.glassBorderOpacity, 0.15);
    QCOMPARE(d.glassBlur, 24.0);

    QCOMPARE(l.primaryGradient.from.rgba(), 0xFF1570D6u);
    QCOMPARE(l.primaryGradient.to.rgba(), 0xFF0D5FD8u);
    QCOMPARE(d.primaryGradient.from.rgba(), 0xFF167EF2u);
    QCOMPARE(d.primaryGradient.to.rgba(), 0xFF0D5FD8u);
    QCOMPARE(l.primaryGradient.start, QPointF(0, 0));
    QCOMPARE(l.primaryGradient.end, QPointF(1, 1));
    QCOMPARE(l.backgroundGradient.from.rgba(), 0xFFF1F5F9u);
    QCOMPARE(l.backgroundGradient.to.rgba(), 0xFFE2E8F0u);
    QCOMPARE(d.backgroundGradient.from.rgba(), 0xFF0A1628u);
    QCOMPARE(d.backgroundGradient.to.rgba(), 0xFF0F2035u);
    QCOMPARE(d.backgroundGradient.start, QPointF(0, 0));
    QCOMPARE(d.backgroundGradient.end, QPointF(0, 1));

    // Gradient points are fractions of the rectangle they are applied to: (0, 0) lands on its
    // corner (10, 20), and (1, 1) on (10 + 100, 20 + 50) = (110, 70).
    const QLinearGradient g = l.primaryGradient.toGradient(QRectF(10, 20, 100, 50));
    QCOMPARE(g.start(), QPointF(10, 20));
    QCOMPARE(g.finalStop(), QPointF(110, 70));
    QCOMPARE(g.spread(), QGradient::PadSpread);
}

void ThemeTest::lerpBlendsColoursAndNumbersAndFlipsGradientsAtHalf_data()
{
    QTest::addColumn<double>("t");
    QTest::addColumn<quint32>("primary");
    QTest::addColumn<double>("glassBlur");
    QTest::addColumn<bool>("targetGradients");
    // primary 0xFF1570D6 -> 0xFF167EF2: red 0x15->0x16, green 0x70->0x7E, blue 0xD6->0xF2.
    QTest::newRow("start") << 0.0 << 0xFF1570D6u << 20.0 << false;
    // Channels round to the nearest integer: red 21 + 0.49 = 21.49 gives 0x15, green 112 + 14 *
    // 0.49 = 118.86 gives 0x77, blue 214 + 28 * 0.49 = 227.72 gives 0xE4. The blur is 20 + 4 *
    // 0.49 = 21.96.
    QTest::newRow("just before half") << 0.49 << 0xFF1577E4u << 21.96 << false;
    // Only red differs from the row above: 21.5 rounds up to 0x16. Gradients are not blended but
    // swapped whole, and 0.5 itself already belongs to the target.
    QTest::newRow("half") << 0.5 << 0xFF1677E4u << 22.0 << true;
    QTest::newRow("end") << 1.0 << 0xFF167EF2u << 24.0 << true;
}

void ThemeTest::lerpBlendsColoursAndNumbersAndFlipsGradientsAtHalf()
{
    QFETCH(double, t);
    QFETCH(quint32, primary);
    QFETCH(double, glassBlur);
    QFETCH(bool, targetGradients);
    const auto& l = AppColorsExtension::light();
    const auto& d = AppColorsExtension::dark();
    const AppColorsExtension m = l.lerp(d, t);
    QCOMPARE(quint32(m.primary.rgba()), primary);
    // The blend is floating-point arithmetic, so the result is compared within a tolerance instead
    // of bit for bit.
    QVERIFY(std::abs(m.glassBlur - glassBlur) < 1e-9);
    QCOMPARE(m.primaryGradient, targetGradients ? d.primaryGradient : l.primaryGradient);
    QCOMPARE(m.backgroundGradient, targetGradients ? d.backgroundGradient : l.backgroundGradient);
    // The midpoint of 0 and 255 is 127.5, which rounds up to 128; the opacity is 0.04 + 0.06 * 0.5
    // = 0.07.
    if (t == 0.5) {
        // contrast black -> white meets in the middle; fill opacity 0.04 -> 0.1 as well.
        QCOMPARE(m.contrast.red(), 128);
        QVERIFY(std::abs(m.glassFillOpacity - 0.07) < 1e-9);
    }
    // At the end the whole palette must equal the target, which also covers the fields not
    // compared one by one above.
    if (t == 1.0)
        QCOMPARE(m, d);
}

void ThemeTest::lerpWithNanTakesTargetGradients()
{
    const auto& l = AppColorsExtension::light();
    const auto& d = AppColorsExtension::dark();
    // Ordered comparisons with NaN are false, so the form of the condition decides the outcome: t
    // < 0.5 ? source : target yields the target, while t >= 0.5 ? target : source would yield the
    // source. The checks below pin the first result.
    const AppColorsExtension m = l.lerp(d, std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(m.primaryGradient, d.primaryGradient);
    QCOMPARE(m.backgroundGradient, d.backgroundGradient);
}

void ThemeTest::opacityReplacesAlpha()
{
    // The old alpha of 0x80 must not survive: multiplying it by 1.0 would leave 0x80, replacing it
    // gives 0xFF.
    QCOMPARE(withOpacity(QColor::fromRgba(0x80FF0000), 1.0).rgba(), 0xFFFF0000u);
    QCOMPARE(withOpacity(QColor::fromRgba(0xFF000000), 0.08).alpha(), 20);  // 20.4 rounds down
    QCOMPARE(withOpacity(QColor::fromRgba(0xFF000000), 0.35).alpha(), 89);  // 89.25
    QCOMPARE(withOpacity(QColor::fromRgba(0x10FFFFFF), 0.5).alpha(), 128);  // 127.5 rounds up
}

void ThemeTest::themeBuilderColourScheme()
{
    // These are the base themes, not the desktop ones, which is why headlineLarge is 28 here and
    // 40 in the desktop test below.
    const ThemeData light = AppTheme::light();
    const ThemeData dark = AppTheme::dark();
    QCOMPARE(light.colorScheme.onSecondary, QColor(Qt::black));
    QCOMPARE(dark.colorScheme.onSecondary, QColor(Qt::white));
    // Loops over pointers so that the two themes are not copied into the initialiser list.
    for (const ThemeData* t : {&light, &dark}) {
        QCOMPARE(t->colorScheme.onPrimary, QColor(Qt::white));
        QCOMPARE(t->colorScheme.onError, QColor(Qt::white));
        QCOMPARE(t->colorScheme.primary, t->colors.primary);
        QCOMPARE(t->colorScheme.onSurface, t->colors.textPrimary);
        QCOMPARE(t->scaffoldBackground, t->colors.background);
        // contrast is black in the light palette and white in the dark one, so a single expression
        // covers both themes.
        QCOMPARE(t->dividerColor, withOpacity(t->colors.contrast, 0.08));
        QCOMPARE(t->appBarBackground, withOpacity(t->colors.surface, 0.8));
        QCOMPARE(t->dialogBackground, withOpacity(t->colors.surface, 0.95));
        QCOMPARE(t->inputDecoration.fill, withOpacity(t->colors.contrast, 0.05));
        QCOMPARE(t->inputDecoration.focusedBorder.width, 1.5);
        QCOMPARE(t->switchTrackOn, withOpacity(t->colors.primary, 0.3));
        QCOMPARE(t->textTheme.headlineLarge->size, 28.0);
        QCOMPARE(t->textTheme.headlineLarge->weight, 700);
        QCOMPARE(t->textTheme.bodyMedium->color, t->colors.textSecondary);
    }
}

void ThemeTest::desktopTextScaleReplacesSizesAndKeepsWeights()
{
    const ThemeData desk = AppTheme::desktop(Brightness::Light);
    const TextTheme& tt = desk.textTheme;
    QCOMPARE(tt.headlineLarge->size, 40.0);
    // The height is a factor of the font size, as TextBlock uses it: 40 * 1.15 makes a line of 46
    // pixels.
    QCOMPARE(tt.headlineLarge->height, 1.15);
    QCOMPARE(tt.headlineLarge->weight, 700);
    QCOMPARE(tt.headlineLarge->color, AppColorsExtension::light().textPrimary);
    QCOMPARE(tt.displayLarge->size, 56.0);
    QCOMPARE(tt.headlineMedium->size, 34.0);
    QCOMPARE(tt.headlineSmall->size, 28.0);
    QCOMPARE(tt.titleLarge->size, 22.0);
    QCOMPARE(tt.titleMedium->size, 17.0);
    QCOMPARE(tt.titleMedium->height, 1.4);
    QCOMPARE(tt.bodyLarge->size, 16.0);
    QCOMPARE(tt.bodyMedium->size, 15.0);
    QCOMPARE(tt.bodyMedium->color, AppColorsExtension::light().textSecondary);
    QCOMPARE(tt.bodySmall->size, 13.0);
    QCOMPARE(tt.bodySmall->height, 1.45);
    QCOMPARE(tt.labelLarge->size, 14.0);  // not scaled

    ThemeData partial = AppTheme::dark();
    // The text styles are optional. One that is absent has to stay absent through the scaling,
    // neither dereferenced nor filled in with a default.
    partial.textTheme.titleLarge.reset();
    QVERIFY(!desktopTextTheme(partial).titleLarge.has_value());
}

void ThemeTest::shippedFontsAreRegisteredFromResources()
{
    QVERIFY(AppFonts::ensureLoaded());
    QVERIFY(QFontDatabase::families().contains(AppFonts::interFamily()));
    QVERIFY(QFontDatabase::families().contains(AppFonts::iconFamily()));
    // QFontInfo reports the family that was really matched, whereas QFont::family() only repeats
    // the request, so a silent fallback to another font would show up here.
    for (int weight : {400, 500, 600, 700})
        QCOMPARE(QFontInfo(AppFonts::inter(16, weight)).family(), AppFonts::interFamily());
    // The shipped icon face, never a system copy of the same font (a WOFF2 file is slow to open).
    QCOMPARE(QFontInfo(AppFonts::icons(24)).family(), AppFonts::iconFamily());
    QVERIFY(AppFonts::iconFamily() != QStringLiteral("Material Icons"));
    const QFontMetrics icons(AppFonts::icons(24));
    // The glyphs are char32_t, and a QChar holds just 16 bits, hence the UCS-4 lookup. A failure
    // prints the code point in hexadecimal.
    for (char32_t glyph :
         {MaterialIcons::bubbleChart, MaterialIcons::wbTwilight, MaterialIcons::eco, MaterialIcons::star,
          MaterialIcons::favorite, MaterialIcons::nightlightRound, MaterialIcons::wbSunny, MaterialIcons::remove,
          MaterialIcons::cropSquare, MaterialIcons::close})
        QVERIFY2(icons.inFontUcs4(glyph), qPrintable(QString::number(uint(glyph), 16)));
}

void ThemeTest::shippedInterFillsTheWeightsTheSystemLacks_data()
{
    QTest::addColumn<QList<int>>("systemWeights");
    QTest::addColumn<QStringList>("registered");
    const QString regular = QStringLiteral(":/fonts/Inter-Regular.otf");
    const QString medium = QStringLiteral(":/fonts/Inter-Medium.otf");
    const QString semiBold = QStringLiteral(":/fonts/Inter-SemiBold.otf");
    const QString bold = QStringLiteral(":/fonts/Inter-Bold.otf");
    QTest::newRow("no Inter on the system") << QList<int>{} << QStringList{regular, medium, semiBold, bold};
    // The weights 100 and 900 have no shipped counterpart, so having them on the system must make
    // no difference.
    QTest::newRow("every weight on the system") << QList<int>{100, 400, 500, 600, 700, 900} << QStringList{};
    // With 400 and 700 present, 500 and 600 are the gaps to fill, expected in ascending order.
    QTest::newRow("some weights") << QList<int>{400, 700} << QStringList{medium, semiBold};
}

void ThemeTest::shippedInterFillsTheWeightsTheSystemLacks()
{
    QFETCH(QList<int>, systemWeights);
    QFETCH(QStringList, registered);
    // The system's weights are passed in as an argument, so the result does not depend on the
    // fonts of the machine running the test.
    QCOMPARE(shippedInterFacesToRegister(systemWeights), registered);
    // Every registered face is one the program holds (its resources are in once the fonts are).
    AppFonts::ensureLoaded();
    for (const QString& path : registered)
        QVERIFY2(QFile::exists(path), qPrintable(path));
}

void ThemeTest::switchAnimatesOverTwoHundredMsAndStopsWhenDone()
{
    QWidget root;
    ThemeController* c = ThemeController::attach(&root, ThemeMode::Light);
    QCOMPARE(c->colors(), AppColorsExtension::light());
    QVERIFY(!c->isAnimating());

    // The spy starts after attach(), whose own apply() has already emitted colorsChanged once, so
    // just the switch is counted.
    QSignalSpy colors(c, &ThemeController::colorsChanged);
    c->setThemeMode(ThemeMode::Dark);
    QVERIFY(c->isAnimating());
    QCOMPARE(c->brightness(), Brightness::Dark);
    QVariantAnimation* anim = c->transition();
    QVERIFY(anim);
    QCOMPARE(anim->duration(), 200);

    // Pausing keeps the animation's timer from moving the time between setting it and checking the
    // colours.
    anim->pause();
    // 100 of 200 ms is a progress of 0.5 under the default linear easing, hence the lerp at 0.5
    // expected below.
    anim->setCurrentTime(100);
    QCOMPARE(c->colors(), AppColorsExtension::light().lerp(AppColorsExtension::dark(), 0.5));
    QCOMPARE(root.palette().color(QPalette::Window), c->colors().background);

    anim->setCurrentTime(200);  // reaching the end finishes the animation
    // The finished handler has cleared transition() and scheduled the animation for deletion, so
    // anim must not be used from here on.
    QCOMPARE(c->colors(), AppColorsExtension::dark());
    QVERIFY(!c->isAnimating());
    // At least two signals are due: one for the step to 100 ms and one for the end.
    QVERIFY(colors.count() >= 2);
    QCOMPARE(AppColors::of(&root), AppColorsExtension::dark());

    // Same brightness again: nothing to animate.
    c->setThemeMode(ThemeMode::Dark);
    QVERIFY(!c->isAnimating());

    // System mode follows the source it is given.
    c->setSystemBrightnessSource([] { return Brightness::Dark; });
    // The source already says dark and the target is dark, so changing the mode alone starts no
    // switch.
    c->setThemeMode(ThemeMode::System);
    QVERIFY(!c->isAnimating());
    // The mode is System now, so installing a source resolves the brightness again at once, with
    // no further call needed.
    c->setSystemBrightnessSource([] { return Brightness::Light; });
    QVERIFY(c->isAnimating());
    QCOMPARE(c->brightness(), Brightness::Light);

    // A switch asked to skip the animation (a window not shown yet) lands at once, also mid-switch.
    c->setThemeMode(ThemeMode::Dark, false);
    QVERIFY(!c->isAnimating());
    QCOMPARE(c->colors(), AppColorsExtension::dark());
    QCOMPARE(root.palette().color(QPalette::Window), AppColorsExtension::dark().background);
}

void ThemeTest::attachedScopeHasItsOwnPalette()
{
    QWidget outer;
    auto* darkRoot = new QWidget(&outer);
    auto* inner = new QLabel(darkRoot);
    // Attached after the label exists: Qt hands the palette down to children already there, and
    // of() looks the controller up at each call instead of remembering it.
    ThemeController::attach(darkRoot, ThemeMode::Dark);
    QCOMPARE(AppColors::of(inner), AppColorsExtension::dark());
    // The controller sits on the child, and lookup climbs upwards only, so the outer widget gets
    // the fixed light theme.
    QCOMPARE(AppColors::of(&outer), AppColorsExtension::light());
    QCOMPARE(inner->palette().color(QPalette::WindowText), AppColorsExtension::dark().textPrimary);
}

void ThemeTest::textFieldsAndButtonsTakeThemeShapes()
{
    ThemeController::installApplicationLook();
    QWidget w;
    auto* button = new QPushButton(QStringLiteral("Continue"), &w);
    auto* field = new QLineEdit(&w);
    // QPushButton::sizeHint() polishes the widget, so a font the style sets while polishing is in
    // place before the font checks below.
    QVERIFY(button->sizeHint().height() >= 52);
    QVERIFY(field->sizeHint().height() >= 48);
    QCOMPARE(button->font().pixelSize(), 16);
    QCOMPARE(button->font().weight(), QFont::DemiBold);
}

void ThemeTest::scrollBarSliderSpansTheWholeBar()
{
    ThemeController::installApplicationLook();
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 100);
    bar.setPageStep(100);
    bar.resize(10, 200);
    // The option is filled in by hand because QScrollBar::initStyleOption() is protected.
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = 0;
    option.maximum = 100;
    option.pageStep = 100;
    // The slider covers pageStep / (range + pageStep) = 100 / 200 of the 200 pixels, which is 100.
    // At position 100 of 100 it starts at 200 - 100 = 100.
    option.sliderPosition = 100;
    option.rect = QRect(0, 0, 10, 200);
    QStyle* style = QApplication::style();
    // Half the content visible: half the bar; at the end of the range: at the bottom. No arrows.
    QCOMPARE(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar),
             QRect(0, 100, 10, 100));
    QVERIFY(style->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, &bar).isEmpty());
    QCOMPARE(style->pixelMetric(QStyle::PM_ScrollBarExtent), 10);
}

void ThemeTest::applicationSwitchReachesEveryOpenWindow()
{
    // The owner is held by pointer so that the test can destroy the controller while the windows
    // are still alive.
    auto owner = std::make_unique<QObject>();
    ThemeController& app = *ThemeController::createForApplication(ThemeMode::Light, owner.get());
    QWidget first;
    QWidget second;
    auto* inner = new QLabel(QStringLiteral("text"), &second);
    // A sheet opens as a child of its window, so it finds the window's controller.
    auto* sheet = new QWidget(&first);
    ThemeController::attach(&first, app);
    ThemeController::attach(&second, app);
    first.show();
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));

    int paletteChanges = 0;
    // Counts the palette changes the label receives. It overrides a virtual method and declares no
    // signals or slots, so it needs no Q_OBJECT, which a local class could not have anyway.
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::PaletteChange)
                ++*count;
            // Returning false lets the event go on to the label, which still has to handle its
            // palette change.
            return false;
        }
    } counter;
    counter.count = &paletteChanges;
    // Installed after the windows are attached and shown, so events delivered during that setup
    // are not counted.
    inner->installEventFilter(&counter);

    app.setThemeMode(ThemeMode::Dark);
    // transition() is not null here because the controller was created light and the switch to
    // dark has just started one.
    app.transition()->setCurrentTime(200);
    QVERIFY(!app.isAnimating());
    QCOMPARE(AppColors::of(&first), AppColorsExtension::dark());
    QCOMPARE(AppColors::of(sheet), AppColorsExtension::dark());
    // Delivers events still queued by the switch before the label's palette and the counter are
    // read.
    QCoreApplication::processEvents();
    QCOMPARE(inner->palette().color(QPalette::WindowText), AppColorsExtension::dark().textPrimary);
    QVERIFY(paletteChanges > 0);
    QCOMPARE(themeOf(inner).colors, AppColorsExtension::dark());
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipBase), AppColorsExtension::dark().surface);

    app.setThemeMode(ThemeMode::Light);
    app.transition()->setCurrentTime(200);
    QCOMPARE(AppColors::of(&first), AppColorsExtension::light());

    // Windows that outlive the controller fall back to the fixed light theme, not a dangling one.
    app.setThemeMode(ThemeMode::Dark, false);
    // Deletes the controller as a child of the owner, so app must not be used afterwards. The
    // windows were dark just before, so reading light below can only come from the fallback.
    owner.reset();
    QCOMPARE(AppColors::of(sheet), AppColorsExtension::light());
    QCOMPARE(AppColors::of(inner), AppColorsExtension::light());
}

void ThemeTest::aWidgetFindsItsThemeThroughItsParentsOnly()
{
    // The application's controller is reached through the windows it is attached to, never from a
    // widget outside them.
    auto owner = std::make_unique<QObject>();
    ThemeController& app = *ThemeController::createForApplication(ThemeMode::Dark, owner.get());
    QWidget window;
    ThemeController::attach(&window, app);
    auto page = std::make_unique<QWidget>();
    // The application's controller is dark at this point, so light shows that a page without a
    // parent does not reach it.
    QCOMPARE(AppColors::of(page.get()), AppColorsExtension::light());
    page->setParent(&window);
    // The window became the page's parent a line earlier and will delete it, so the unique_ptr
    // gives up its ownership.
    QCOMPARE(AppColors::of(page.release()), AppColorsExtension::dark());
    QWidget dialog;
    QCOMPARE(AppColors::of(&dialog), AppColorsExtension::light());
    ThemeController::attach(&dialog, app);
    // The label gets its parent in the constructor, so it finds the dialog's controller straight
    // away and is deleted with the dialog.
    QCOMPARE(AppColors::of(new QLabel(&dialog)), AppColorsExtension::dark());

    // A widget tree with a controller of its own keeps it.
    QWidget gallery;
    ThemeController::attach(&gallery, ThemeMode::Light);
    QCOMPARE(AppColors::of(new QLabel(&gallery)), AppColorsExtension::light());
}

void ThemeTest::aBoxShadowMatchesTheBlurOfTheWholeBox_data()
{
    QTest::addColumn<QSizeF>("size");
    // The radii below are written as qreal(8) and so on because a plain 8 would be an int and
    // would not match this column's type.
    QTest::addColumn<qreal>("radius");
    QTest::newRow("small, drawn whole") << QSizeF(40, 30) << qreal(8);
    QTest::newRow("a list page tall") << QSizeF(120, 2400) << qreal(12);
    QTest::newRow("wide") << QSizeF(1600, 60) << qreal(16);
    QTest::newRow("large both ways") << QSizeF(700, 500) << qreal(0);
}

// The shadow of a long box is stretched from a short one; it must look like the blur of the
// whole box, edges, corners and middle alike.
void ThemeTest::aBoxShadowMatchesTheBlurOfTheWholeBox()
{
    QFETCH(QSizeF, size);
    QFETCH(qreal, radius);
    // The final 2 is how far the reference shape further down grows on each side, so the two must
    // change together.
    const BoxShadow shadow{QColor(0, 0, 0, 120), QPointF(0, 4), 10, 2};
    const QRectF rect(QPointF(60, 60), size);
    // Leaves 60 pixels to the left, right and top and 68 below, room for the blur and the downward
    // shift of 4. The first row gives 160 by 158.
    const QSize canvas = (size + QSizeF(120, 128)).toSize();
    QImage painted(canvas, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it has to be cleared before painting blends onto
    // it.
    painted.fill(Qt::transparent);
    {
        // The inner scope destroys the painter, which ends painting on the image before its pixels
        // are read.
        QPainter p(&painted);
        paintBoxShadow(p, rect, CornerRadii::all(radius), shadow);
    }
    QImage shape(canvas, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter p(&shape);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow.color);
        // Builds the reference directly: the box grown by 2, moved by the offset and drawn in full
        // size. For the first row the 40 by 30 box at (60, 60) becomes 44 by 34 at (58, 62).
        p.drawPath(roundedRectPath(rect.adjusted(-2, -2, 2, 2).translated(shadow.offset), CornerRadii::all(radius)));
    }
    const QImage expected = blurred(shape, shadow.sigma());
    // Keeps the largest difference over the whole canvas instead of stopping at the first, so a
    // failure message tells how far off the painting is.
    int worst = 0;
    for (int y = 0; y < canvas.height(); ++y)
        for (int x = 0; x < canvas.width(); ++x)
            worst = std::max(worst, std::abs(qAlpha(painted.pixel(x, y)) - qAlpha(expected.pixel(x, y))));
    // The shadow is black, so its shape lies in the alpha channel alone. Alpha peaks at about 120,
    // and a difference of up to 8 is accepted between the two ways of drawing.
    QVERIFY2(worst <= 8, qPrintable(QStringLiteral("alpha differs by up to %1").arg(worst)));
}

// Supplies main() with the application object that widgets need. The class with Q_OBJECT is
// defined in a .cpp, so its moc output is included below it.
QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
