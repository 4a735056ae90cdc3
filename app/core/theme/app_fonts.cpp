#include "app/core/theme/app_fonts.h"
#include "app/core/theme/shipped_inter_faces.h"

#include "app/core/utils/async.h"
#include "app/core/utils/log.h"

#include <QDebug>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QResource>

#include <unordered_map>

// The fonts are compiled into a static library: naming the resource here keeps it in every program
// that links the library, not only in the app library that holds the library whole.
static void registerFontResources()
{
    Q_INIT_RESOURCE(fonts);
    Q_INIT_RESOURCE(icon_font);
}

namespace zorva {

namespace {

// Resource paths of the font files compiled into the library at build time.
struct InterFace {
    const char* path;
    int weight;
};
constexpr InterFace kInterFaces[] = {
    {":/fonts/Inter-Regular.otf", 400},
    {":/fonts/Inter-Medium.otf", 500},
    {":/fonts/Inter-SemiBold.otf", 600},
    {":/fonts/Inter-Bold.otf", 700},
};
constexpr const char* kIconFile = ":/fonts/MaterialIcons-Regular.ttf";

// The icon font is registered under a family of its own. A system with the icon-font package holds
// "Material Icons" in several files (TTF, WOFF, WOFF2), and the font database would draw from
// whichever it lists first: a WOFF2 face is decompressed each time it is opened, which cost the
// first frame tens of milliseconds. The build renames the family in the shipped file's naming
// table (rename_font_family.py, to a name of the same length, so no offset in the file moves).
constexpr char16_t kIconFamily[] = u"Zorva Material";

// The bytes of a compiled-in font. They stay where the program holds them: a copy of about 1 MB
// would cost a page fault for each of its pages, tens of milliseconds before the first frame on a
// virtual machine, and the font database reads only the tables it needs.
QByteArray resourceBytes(const QString& path)
{
    const QResource resource(path);
    if (!resource.isValid())
        return {};
    if (resource.compressionAlgorithm() != QResource::NoCompression)
        return resource.uncompressedData();
    return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), qsizetype(resource.size()));
}

bool registerIconFont()
{
    const int id = QFontDatabase::addApplicationFontFromData(resourceBytes(QString::fromLatin1(kIconFile)));
    return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(AppFonts::iconFamily());
}

}  // namespace

const QString& AppFonts::interFamily()
{
    static const QString family = QStringLiteral("Inter");
    return family;
}

const QString& AppFonts::iconFamily()
{
    static const QString family = QString::fromUtf16(kIconFamily);
    return family;
}

bool AppFonts::ensureLoaded()
{
    static const bool loaded = [] {
        registerFontResources();
        bool ok = true;
        // Asking the database lists the system's fonts, which the first text measured would do
        // anyway; the shipped faces then stand in only for weights the system lacks.
        QList<int> systemWeights;
        for (const QString& style : QFontDatabase::styles(interFamily()))
            if (!QFontDatabase::italic(interFamily(), style))
                systemWeights.append(QFontDatabase::weight(interFamily(), style));
        for (const QString& path : shippedInterFacesToRegister(systemWeights)) {
            if (QFontDatabase::addApplicationFontFromData(resourceBytes(path)) < 0) {
                qCWarning(lcTheme).noquote() << "[Theme] could not register font" << path;
                ok = false;
            }
        }
        if (!registerIconFont()) {
            qCWarning(lcTheme).noquote() << "[Theme] could not register font" << kIconFile;
            ok = false;
        }
        return ok;
    }();
    return loaded;
}

QStringList shippedInterFacesToRegister(const QList<int>& systemWeights)
{
    QStringList paths;
    for (const InterFace& face : kInterFaces)
        if (!systemWeights.contains(face.weight))
            paths.append(QString::fromLatin1(face.path));
    return paths;
}

void AppFonts::loadInBackground()
{
    startOffUiThread([] {
        ensureLoaded();
        // The font database's first scan of the system's fonts, which the first text measured
        // would otherwise wait for on the UI thread.
        QFontDatabase::families();
    });
}

QFont AppFonts::inter(qreal pixelSize, int weight)
{
    // A font asked for before its face is registered would stay resolved to a fallback.
    if (qGuiApp)
        ensureLoaded();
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
    if (qGuiApp)
        ensureLoaded();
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
    // Screens ask again for the same icons each time they refresh their texts (a language or theme
    // change, a state update). A new icon holds new pixmaps, and the pixmap cache keeps the sized
    // copies of each old one as well: memory grew with every visit. One icon per glyph, colour,
    // size and direction is built once and shared; QIcon copies share their pixmaps.
    struct Key {
        char32_t glyph;
        QRgb color;
        int pixelSize;
        bool rightToLeft;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const noexcept
        {
            return qHashMulti(0, quint32(k.glyph), k.color, k.pixelSize, k.rightToLeft);
        }
    };
    // Built on the UI thread only (QPixmap), so no lock. The few hundred icons the screens use fit
    // well below the bound, which keeps a caller that animates a colour from growing it forever.
    // Never destroyed: pixmaps must not outlive the application object in a static destructor.
    static auto& built = *new std::unordered_map<Key, QIcon, KeyHash>;
    constexpr size_t kMostIcons = 2048;
    const Key key{glyph, color.rgba(), pixelSize, QGuiApplication::layoutDirection() == Qt::RightToLeft};
    if (auto it = built.find(key); it != built.end())
        return it->second;
    if (built.size() >= kMostIcons)
        built.clear();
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
    built.emplace(key, icon);
    return icon;
}

}  // namespace zorva
