// Writes the application's icon files from the drawing the app itself uses, at build time:
//   app_icon_1024.png      the application icon
//   splash_icon_dark.png   the mark for dark backgrounds (512 px)
//   splash_icon_light.png  the mark for light backgrounds (512 px)
//   zorvadesk.ico          the Windows icon group, 16 to 256 px, each size as PNG data
// Usage: app_icon_tool <output directory>

#include "app/core/theme/app_icon.h"

#include <QBuffer>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

#include <cstdio>

using namespace zorva;

namespace {

bool writeIco(const QString& path)
{
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    constexpr int kCount = int(std::size(sizes));
    QList<QByteArray> images;
    for (int size : sizes) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!AppIcon::render(size).save(&buffer, "PNG"))
            return false;
        images << png;
    }
    QByteArray ico;
    const auto u16 = [&ico](quint16 v) {
        v = qToLittleEndian(v);
        ico.append(reinterpret_cast<const char*>(&v), 2);
    };
    const auto u32 = [&ico](quint32 v) {
        v = qToLittleEndian(v);
        ico.append(reinterpret_cast<const char*>(&v), 4);
    };
    u16(0);  // reserved
    u16(1);  // icon
    u16(kCount);
    quint32 offset = 6 + 16 * kCount;
    for (int i = 0; i < kCount; ++i) {
        ico.append(char(sizes[i] >= 256 ? 0 : sizes[i]));  // 0 stands for 256
        ico.append(char(sizes[i] >= 256 ? 0 : sizes[i]));
        ico.append(char(0));  // no palette
        ico.append(char(0));
        u16(1);   // planes
        u16(32);  // bits per pixel
        u32(quint32(images[i].size()));
        u32(offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& png : images)
        ico.append(png);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(ico) == ico.size();
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: app_icon_tool <output directory>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    const bool ok = AppIcon::render(1024).save(out.filePath("app_icon_1024.png"))
        && AppIcon::render(512, AppIcon::Variant::MarkDark).save(out.filePath("splash_icon_dark.png"))
        && AppIcon::render(512, AppIcon::Variant::MarkLight).save(out.filePath("splash_icon_light.png"))
        && writeIco(out.filePath("zorvadesk.ico"));
    if (!ok)
        std::fprintf(stderr, "app_icon_tool: could not write the icons to %s\n", argv[1]);
    return ok ? 0 : 1;
}
