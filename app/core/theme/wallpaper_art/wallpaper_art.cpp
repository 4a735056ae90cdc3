// Draws the six chat wallpaper pictures and their thumbnails. Runs at build time; the pictures are
// ours, drawn from code, and the same on every build (fixed seeds, no time or system input).
//
//   wallpaper_art <output directory>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <random>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1200;
constexpr int kThumbWidth = 240;
constexpr int kThumbHeight = 150;

// Portable random numbers: the generator is fully specified, the scaling is ours.
class Random {
public:
    explicit Random(unsigned seed) : engine_(seed) {}
    // The engine gives 0 to 4294967295, so dividing by 2^32 yields a value from 0 up to but never
    // reaching 1.
    double unit() { return engine_() / 4294967296.0; }
    double range(double lo, double hi) { return lo + (hi - lo) * unit(); }

private:
    std::mt19937 engine_;
};

// The alpha byte inside the colour value is ignored and the parameter decides: 0xFF2E1A47 and
// 0x2E1A47 both come out opaque by default.
QColor rgb(QRgb v, int alpha = 255)
{
    QColor c = QColor::fromRgb(v);
    c.setAlpha(alpha);
    return c;
}

void fillVertical(QPainter& p, std::initializer_list<std::pair<double, QRgb>> stops)
{
    QLinearGradient g(0, 0, 0, kHeight);
    for (auto [at, color] : stops)
        g.setColorAt(at, rgb(color));
    p.fillRect(0, 0, kWidth, kHeight, g);
}

// The rim is the same colour at alpha 0, so the disc fades without a change of hue. The painter is
// left with no pen, which drawHills() relies on for its sun and ridges.
void softDisc(QPainter& p, QPointF center, double radius, QColor color)
{
    QRadialGradient g(center, radius);
    g.setColorAt(0, color);
    QColor edge = color;
    edge.setAlpha(0);
    g.setColorAt(1, edge);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(center, radius, radius);
}

// A ridge line across the picture: a sum of sines, filled down to the bottom edge.
QPainterPath ridge(double base, double amplitude, double phase, double frequency)
{
    QPainterPath path(QPointF(0, kHeight));
    for (int x = 0; x <= kWidth; x += 8) {
        const double t = double(x) / kWidth;
        // The three weights add up to 1, so the line stays within the amplitude on either side of
        // the base. A larger y is lower in the picture.
        const double y = base
            + amplitude
                * (std::sin(t * frequency * 6.283 + phase) * 0.6
                   + std::sin(t * frequency * 2.3 * 6.283 + phase * 1.7) * 0.3
                   + std::sin(t * frequency * 5.1 * 6.283 + phase * 0.4) * 0.1);
        path.lineTo(x, y);
    }
    path.lineTo(kWidth, kHeight);
    path.closeSubpath();
    return path;
}

// 1. Dusk over layered hills.
void drawHills(QPainter& p)
{
    fillVertical(p, {{0, 0xFF2E1A47}, {0.45, 0xFFE0607E}, {0.75, 0xFFFFB38A}, {1, 0xFFFFD6A5}});
    softDisc(p, QPointF(kWidth * 0.68, kHeight * 0.52), 420, rgb(0xFFF3C4, 150));
    p.setBrush(rgb(0xFFF1D6));
    p.drawEllipse(QPointF(kWidth * 0.68, kHeight * 0.52), 95, 95);
    const QRgb layers[] = {0xFF9A4E7A, 0xFF6F3A6E, 0xFF4A2A5C, 0xFF2B1A40};
    // Layers go from far to near, each covering the foot of the one before. Their bases are at
    // 696, 816, 936 and 1056, while the amplitude shrinks from 70 to 46.
    for (int i = 0; i < 4; ++i) {
        p.setBrush(rgb(layers[i]));
        p.drawPath(ridge(kHeight * (0.58 + 0.1 * i), 70 - 8 * i, 1.3 * i + 0.5, 1.2 + 0.35 * i));
    }
}

// 2. Light falling into deep water.
void drawOcean(QPainter& p)
{
    fillVertical(p, {{0, 0xFF1FA2C7}, {0.4, 0xFF0E5E8C}, {1, 0xFF071A3A}});
    p.setPen(Qt::NoPen);
    // Each picture with random parts seeds its own generator, so changing the draws in one leaves
    // the others alone.
    Random rnd(2);
    for (int i = 0; i < 9; ++i) {
        // Beams may start left of the picture, because they slant to the right on the way down.
        const double x = rnd.range(-200, kWidth);
        const double w = rnd.range(60, 180);
        QLinearGradient g(0, 0, 0, kHeight);
        g.setColorAt(0, rgb(0xBFF3FF, 60));
        g.setColorAt(1, rgb(0xBFF3FF, 0));
        QPainterPath beam;
        beam.moveTo(x, 0);
        beam.lineTo(x + w, 0);
        // The foot is 120 wider than the top: a beam 100 wide at the surface is 220 wide at the
        // bottom.
        beam.lineTo(x + w + 500, kHeight);
        beam.lineTo(x + 380, kHeight);
        beam.closeSubpath();
        p.setBrush(g);
        p.drawPath(beam);
    }
    for (int i = 0; i < 70; ++i) {
        const QPointF c(rnd.range(0, kWidth), rnd.range(kHeight * 0.2, kHeight));
        const double r = rnd.range(3, 16);
        p.setBrush(rgb(0xDFF8FF, int(rnd.range(25, 80))));
        p.setPen(QPen(rgb(0xFFFFFF, 70), 1.5));
        p.drawEllipse(c, r, r);
    }
}

// 3. Northern lights over a starry sky.
void drawAurora(QPainter& p)
{
    fillVertical(p, {{0, 0xFF030B1E}, {0.6, 0xFF0B1F3A}, {1, 0xFF12324A}});
    Random rnd(3);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 260; ++i) {
        const double r = rnd.range(0.6, 2.0);
        p.setBrush(rgb(0xFFFFFF, int(rnd.range(60, 220))));
        p.drawEllipse(QPointF(rnd.range(0, kWidth), rnd.range(0, kHeight * 0.8)), r, r);
    }
    // The ribbons are drawn small and scaled up, which softens them like a long exposure.
    QImage glow(kWidth / 8, kHeight / 8, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be cleared before the translucent ribbons are
    // blended into it.
    glow.fill(Qt::transparent);
    {
        QPainter g(&glow);
        g.setRenderHint(QPainter::Antialiasing);
        // Lets the ribbon code below keep full-size coordinates while painting on an image of 240
        // by 150.
        g.scale(1.0 / 8, 1.0 / 8);
        const QRgb colors[] = {0x3CF5B0, 0x22D3EE, 0xA855F7};
        for (int band = 0; band < 3; ++band) {
            for (int x = 0; x < kWidth; x += 6) {
                const double t = double(x) / kWidth;
                const double y =
                    kHeight * (0.3 + 0.08 * band) + 140 * std::sin(t * 5.2 + band * 1.4) + 50 * std::sin(t * 13 + band);
                // The height swings between 140 and 380, so it never reaches zero and the gradient
                // keeps its direction.
                const double h = 260 + 120 * std::sin(t * 7 + band * 2.1);
                QLinearGradient curtain(0, y - h, 0, y);
                curtain.setColorAt(0, rgb(colors[band], 0));
                curtain.setColorAt(0.8, rgb(colors[band], 90));
                curtain.setColorAt(1, rgb(colors[band], 0));
                // Strips are 7 wide at steps of 6, and the overlap keeps gaps from showing between
                // them.
                g.fillRect(QRectF(x, y - h, 7, h), curtain);
            }
        }
    }
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(QRect(0, 0, kWidth, kHeight), glow);
    // The dark ridge goes on last, to stand in front of both the stars and the ribbons.
    p.setBrush(rgb(0xFF050D1C));
    p.drawPath(ridge(kHeight * 0.86, 40, 2.0, 2.5));
}

// 4. A low-polygon field of blues and violets.
void drawLowPoly(QPainter& p)
{
    constexpr int cols = 16, rows = 10;
    Random rnd(4);
    QPointF pts[rows + 1][cols + 1];
    for (int r = 0; r <= rows; ++r)
        for (int c = 0; c <= cols; ++c) {
            // Points on the border don't move off it, so the mesh covers the whole picture and no
            // background is needed. Inner points shift by up to 0.35 of a 120-pixel cell, or 42
            // pixels, so two neighbours can't cross.
            const double jx = (c == 0 || c == cols) ? 0 : rnd.range(-0.35, 0.35);
            const double jy = (r == 0 || r == rows) ? 0 : rnd.range(-0.35, 0.35);
            pts[r][c] = QPointF((c + jx) * kWidth / cols, (r + jy) * kHeight / rows);
        }
    auto colorAt = [&](QPointF at) {
        const double u = at.x() / kWidth, v = at.y() / kHeight;
        const QColor a = rgb(0x4F46E5), b = rgb(0x06B6D4), c = rgb(0x9333EA);
        // The weights always add up to 1. At the centre, where u and v are 0.5, they are 0.25,
        // 0.375 and 0.375.
        const double wa = (1 - u) * (1 - v), wb = u * (1 - v) + u * v * 0.5, wc = v * (1 - u) + u * v * 0.5;
        // One draw per call, shared by the three channels, so a triangle gets lighter or darker as
        // a whole. It can push a channel out of range, hence the clamp: a red of 6 with a shade of
        // -18 becomes 0.
        const double shade = rnd.range(-18, 18);
        auto mix = [&](int ca, int cb, int cc) { return std::clamp(int(ca * wa + cb * wb + cc * wc + shade), 0, 255); };
        return QColor(mix(a.red(), b.red(), c.red()), mix(a.green(), b.green(), c.green()),
                      mix(a.blue(), b.blue(), c.blue()));
    };
    p.setRenderHint(QPainter::Antialiasing);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const QPointF q[4] = {pts[r][c], pts[r][c + 1], pts[r + 1][c + 1], pts[r + 1][c]};
            for (const auto& tri :
                 {std::array<QPointF, 3>{q[0], q[1], q[2]}, std::array<QPointF, 3>{q[0], q[2], q[3]}}) {
                const QPointF centre = (tri[0] + tri[1] + tri[2]) / 3;
                // Kept in a variable because each call draws a new shade, and the brush and pen
                // must match.
                const QColor fill = colorAt(centre);
                p.setBrush(fill);
                // The outline in the fill colour covers the thin seams that antialiasing leaves
                // between adjoining triangles.
                p.setPen(QPen(fill, 1));
                p.drawPolygon(tri.data(), 3);
            }
        }
}

// 5. Out-of-focus city lights.
void drawBokeh(QPainter& p)
{
    fillVertical(p, {{0, 0xFF1B1035}, {0.5, 0xFF2A1446}, {1, 0xFF3B0F2E}});
    Random rnd(5);
    const QRgb colors[] = {0xF472B6, 0xFBBF24, 0x60A5FA, 0xA78BFA, 0xF97316};
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 90; ++i) {
        // Centres may lie up to 50 pixels outside, so some lights are cut by the edges.
        const QPointF c(rnd.range(-50, kWidth + 50), rnd.range(-50, kHeight + 50));
        const double r = rnd.range(20, 110);
        const QRgb color = colors[int(rnd.unit() * 5) % 5];
        QRadialGradient g(c, r);
        g.setColorAt(0, rgb(color, int(rnd.range(40, 110))));
        // Alpha holds at 40 until 85% of the radius and then drops to 0, which gives a disc with a
        // soft rim instead of an even glow.
        g.setColorAt(0.85, rgb(color, 40));
        g.setColorAt(1, rgb(color, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawEllipse(c, r, r);
    }
}

// 6. Flowing lines over sand colours.
void drawWaves(QPainter& p)
{
    QLinearGradient g(0, 0, kWidth, kHeight);
    g.setColorAt(0, rgb(0xFFF7E0C4));
    g.setColorAt(0.5, rgb(0xFFF2B8A0));
    g.setColorAt(1, rgb(0xFFD98BA8));
    p.fillRect(0, 0, kWidth, kHeight, g);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < 46; ++i) {
        QPainterPath line;
        // Starts and ends 20 pixels outside the picture, so the line ends don't show.
        for (int x = -20; x <= kWidth + 20; x += 10) {
            const double t = double(x) / kWidth;
            // Base heights run from -100 to 1250, past both the top and the bottom. The phase
            // changes little from one line to the next, so neighbours run almost parallel.
            const double y = -100 + i * 30 + 90 * std::sin(t * 4.1 + i * 0.18) + 40 * std::sin(t * 9.3 - i * 0.07);
            if (x == -20)
                line.moveTo(x, y);
            else
                line.lineTo(x, y);
        }
        // Every third line is white, wider and more opaque; the others are thin and dark.
        p.setPen(QPen(rgb(i % 3 == 0 ? 0xFFFFFF : 0x8A3B5E, i % 3 == 0 ? 120 : 46), i % 3 == 0 ? 2.5 : 1.5));
        p.drawPath(line);
    }
}

bool save(const QImage& image, const QString& path, int quality)
{
    if (!image.save(path, "JPG", quality)) {
        std::fprintf(stderr, "wallpaper_art: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    // An application without a GUI is enough while the pictures are painted on QImage and draw no
    // text, since fonts need QGuiApplication.
    QCoreApplication app(argc, argv);
    // Wrong usage exits with 2, and a directory or file that can't be written exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: wallpaper_art <output directory>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path()))
        return 1;
    using Draw = void (*)(QPainter&);
    // The position here sets the file name: drawHills gives bg_1 and drawWaves bg_6, so reordering
    // renames the pictures. The loop's count must match the array.
    const Draw pictures[] = {drawHills, drawOcean, drawAurora, drawLowPoly, drawBokeh, drawWaves};
    for (int i = 0; i < 6; ++i) {
        QImage image(kWidth, kHeight, QImage::Format_RGB32);
        image.fill(Qt::black);
        {
            // The inner scope ends the painter before the image is saved and scaled, and gives
            // each picture fresh painter state.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            pictures[i](p);
        }
        const QString name = QStringLiteral("bg_%1").arg(i + 1);
        if (!save(image, out.filePath(name + QStringLiteral(".jpg")), 85))
            return 1;
        // Both sizes have the ratio 1.6, so ignoring the aspect ratio distorts nothing. A change
        // to one size must keep that true.
        const QImage thumb = image.scaled(kThumbWidth, kThumbHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (!save(thumb, out.filePath(name + QStringLiteral("_thumb.jpg")), 85))
            return 1;
    }
    return 0;
}
