#pragma once

// Names, file names and subjects as another user can write them, what the app must show of each,
// and a paint device that keeps the texts a widget or a delegate draws, so a test can feed every
// hostile name through a surface and look at what it shows.

#include "app/core/utils/bidi_text.h"

#include <QList>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTextItem>

#include <functional>

namespace zorva::testing {

struct HostileName {
    const char* tag;
    QString written;  // as the server hands it over
    QString shown;    // as the app shows it (isolatedName, shownOutsideText)
};

inline QList<HostileName> hostileNames()
{
    const QString fsi{QChar(kFirstStrongIsolate)};
    const QString pdi{QChar(kPopDirectionalIsolate)};
    const QString arabic = QStringLiteral("\u0645\u062D\u0645\u062F");
    return {
        {"override in a file name", QStringLiteral("invoice\u202Efdp.sh"), QStringLiteral("invoicefdp.sh")},
        {"override, then pop", QStringLiteral("Eve\u202Enimda\u202C.png"), QStringLiteral("Evenimda.png")},
        {"right-to-left embedding", QStringLiteral("\u202BAnna\u202C Lee"), QStringLiteral("Anna Lee")},
        {"unclosed isolate", QStringLiteral("\u2067Bob Stone"), QStringLiteral("Bob Stone")},
        {"marks", QStringLiteral("\u200FMallory\u200E Ltd"), QStringLiteral("Mallory Ltd")},
        {"arabic letter mark", QStringLiteral("\u061CAli Baba"), QStringLiteral("Ali Baba")},
        {"arabic name", arabic, fsi + arabic + pdi},
        {"arabic name with override", arabic + QStringLiteral("\u202E 12"), fsi + arabic + QStringLiteral(" 12") + pdi},
        {"plain", QStringLiteral("Anna Petrova"), QStringLiteral("Anna Petrova")},
    };
}

// The table's rows for a QtTest `_data()` function: columns "written" and "shown".
inline void addHostileNameRows()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    for (const HostileName& name : hostileNames())
        QTest::newRow(name.tag) << name.written << name.shown;
}

// Message texts as another user can write them, and what the app must show of each
// (shownOutsideText): controls that reorder or hide gone, right-to-left writing and emoji sequences
// as written.
inline QList<HostileName> hostileTexts()
{
    const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466");
    const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD");
    const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
    const QString persian = QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645");
    return {
        {"overrides", QStringLiteral("invoice \u202Efdp.exe sent \u202Egnp.scr"),
         QStringLiteral("invoice fdp.exe sent gnp.scr")},
        {"left-to-right override", QStringLiteral("pay \u202D") + hebrew + QStringLiteral(" 10 USD"),
         QStringLiteral("pay ") + hebrew + QStringLiteral(" 10 USD")},
        {"isolate without its pop", QStringLiteral("\u2067Bob owes 100 USD"), QStringLiteral("Bob owes 100 USD")},
        {"every isolate", QStringLiteral("\u2066report\u2069.\u2067exe\u2068 ok\u2069"),
         QStringLiteral("report.exe ok")},
        {"arabic letter mark", QStringLiteral("\u061Call good \u061C12"), QStringLiteral("all good 12")},
        {"joiners in a word", QStringLiteral("pay\u200Dpal\u200C.com\u200D\u200D login"),
         QStringLiteral("paypal.com login")},
        {"arabic", arabic, arabic},
        {"hebrew with digits", hebrew + QStringLiteral(" 12"), hebrew + QStringLiteral(" 12")},
        {"persian non-joiner", persian, persian},
        {"family emoji", QStringLiteral("family ") + family, QStringLiteral("family ") + family},
    };
}

// The message table's rows for a QtTest `_data()` function: columns "written" and "shown".
inline void addHostileTextRows()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("shown");
    for (const HostileName& text : hostileTexts())
        QTest::newRow(text.tag) << text.written << text.shown;
}

// Whether `text` (what a surface shows) shows `name` as it should: no direction control but the
// isolates the app puts around a name, and every word of the expected name. The words may be
// drawn in separate runs (a right-to-left run and its digits), so each is looked for on its own.
inline bool showsHonestly(const QString& text, const QString& shown)
{
    for (const QChar c : text)
        if (isBidiControl(c.unicode()) && c != QChar(kFirstStrongIsolate) && c != QChar(kPopDirectionalIsolate))
            return false;
    const QString plain = withoutBidiControls(text);
    for (const QString& word : withoutBidiControls(shown).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!plain.contains(word))
            return false;
    return true;
}

// A paint device that draws nothing and keeps the text of every run a painter draws on it.
class PaintedText final : public QPaintDevice {
public:
    // The texts `paint` draws, one entry per run, joined by " | ".
    static QString of(const std::function<void(QPainter&)>& paint, QSize size = {800, 200})
    {
        PaintedText device(size);
        {
            QPainter painter(&device);
            paint(painter);
        }
        return device.engine_.texts.join(QStringLiteral(" | "));
    }

    QPaintEngine* paintEngine() const override { return &engine_; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return size_.width();
        case PdmHeight: return size_.height();
        case PdmWidthMM: return size_.width() * 254 / 960;
        case PdmHeightMM: return size_.height() * 254 / 960;
        case PdmDepth: return 32;
        case PdmNumColors: return INT_MAX;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 96;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    class Engine final : public QPaintEngine {
    public:
        Engine() : QPaintEngine(QPaintEngine::AllFeatures) {}
        QStringList texts;
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawPath(const QPainterPath&) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return QPaintEngine::User; }
    };

    explicit PaintedText(QSize size) : size_(size) {}

    QSize size_;
    mutable Engine engine_;
};

}  // namespace zorva::testing
