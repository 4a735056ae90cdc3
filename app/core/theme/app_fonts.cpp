#include "app/core/theme/app_fonts.h"

#include "app/core/utils/log.h"

#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

// The fonts are compiled into a static library: naming the resource here keeps it in every program
// that links the library, not only in the app library that holds the library whole.
static void registerFontResources() { Q_INIT_RESOURCE(fonts); }

namespace zorva {

namespace {

// Resource paths of the font files compiled into the library at build time.
constexpr const char* kFontFiles[] = {
    ":/fonts/Inter-Regular.otf", ":/fonts/Inter-Medium.otf",          ":/fonts/Inter-SemiBold.otf",
    ":/fonts/Inter-Bold.otf",    ":/fonts/MaterialIcons-Regular.ttf",
};

}  // namespace

const QString& AppFonts::interFamily()
{
    static const QString family = QStringLiteral("Inter");
    return family;
}

const QString& AppFonts::iconFamily()
{
    static const QString family = QStringLiteral("Material Icons");
    return family;
}

bool AppFonts::ensureLoaded()
{
    static const bool loaded = [] {
        registerFontResources();
        bool ok = true;
        for (const char* path : kFontFiles) {
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(path)) < 0) {
                qCWarning(lcTheme).noquote() << "[Theme] could not register font" << path;
                ok = false;
            }
        }
        return ok;
    }();
    return loaded;
}

QFont AppFonts::inter(qreal pixelSize, int weight)
{
    QFont font(interFamily());
    // Inter first; characters it lacks come from the families after it, then from the system's
    // fallback. Arabic script is named here because the system would otherwise pick the first
    // Arabic font it lists, a Kufi display face in which Urdu's heh goal reads as a Latin "o".
    // The colour emoji face comes before the system's fallback, which would otherwise draw the
    // reactions and smileys in messages in monochrome outline faces or as empty boxes.
    font.setFamilies({interFamily(), QStringLiteral("Noto Color Emoji"), QStringLiteral("Noto Sans Arabic")});
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(QFont::Weight(weight));
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont AppFonts::icons(qreal pixelSize)
{
    QFont font(iconFamily());
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

bool isDirectionalIcon(char32_t glyph)
{
    // Material's list of icons mirrored in right-to-left layouts, as far as this code draws them.
    static constexpr char32_t kDirectional[] = {
        MaterialIcons::arrowBack,
        MaterialIcons::arrowForward,
        MaterialIcons::chevronLeft,
        MaterialIcons::chevronRight,
        MaterialIcons::send,
        MaterialIcons::reply,
        MaterialIcons::forward,
        MaterialIcons::logout,
        0xE5E0,
        0xE5E1,  // arrow_back_ios, arrow_forward_ios
        0xE408,
        0xE409,  // navigate_before, navigate_next
        0xE314,
        0xE315,  // keyboard_arrow_left, keyboard_arrow_right
        0xE879,
        0xEA77,  // exit_to_app, login
        0xE166,
        0xE15A,  // undo, redo
        0xE15F,  // reply_all
        0xE5DC,
        0xE5DD,  // first_page, last_page
    };
    for (char32_t g : kDirectional) {
        if (g == glyph)
            return true;
    }
    return false;
}

void paintIcon(QPainter& painter, const QRectF& box, char32_t glyph, qreal pixelSize, const QColor& color)
{
    painter.save();
    if (painter.layoutDirection() == Qt::RightToLeft && isDirectionalIcon(glyph)) {
        // Mirror around the box's vertical centre line.
        const qreal centre = box.center().x();
        painter.translate(centre, 0);
        painter.scale(-1, 1);
        painter.translate(-centre, 0);
    }
    painter.setFont(AppFonts::icons(pixelSize));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QString::fromUcs4(&glyph, 1));
    painter.restore();
}

QIcon materialIcon(char32_t glyph, const QColor& color, int pixelSize)
{
    QIcon icon;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setLayoutDirection(QGuiApplication::layoutDirection());
        p.setRenderHint(QPainter::TextAntialiasing);
        paintIcon(p, QRectF(0, 0, pixelSize, pixelSize), glyph, pixelSize, color);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace zorva
