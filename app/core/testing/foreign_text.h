#pragma once

#include <QRegularExpression>
#include <QStringList>
#include <QWidget>

namespace zorva::testing {

// The texts under `root` (and of `root`) that hold Cyrillic or Arabic letters: labels, buttons,
// fields and their placeholders, tooltips, accessible names and window titles, shown or not. On a
// screen in English each is a text its reader would meet untranslated. Each entry names the
// widget's class and object name.
inline QStringList foreignTexts(const QWidget* root)
{
    static const QRegularExpression script(QStringLiteral("[\\x{0400}-\\x{052F}\\x{0600}-\\x{06FF}]"));
    QList<const QWidget*> widgets{root};
    for (const QWidget* widget : root->findChildren<QWidget*>())
        widgets << widget;
    QStringList found;
    for (const QWidget* widget : std::as_const(widgets)) {
        const QString texts[] = {widget->property("text").toString(),
                                 widget->property("placeholderText").toString(),
                                 widget->toolTip(),
                                 widget->accessibleName(),
                                 widget->accessibleDescription(),
                                 widget->windowTitle()};
        for (const QString& text : texts)
            if (script.match(text).hasMatch())
                found << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ')
                        + widget->objectName() + QStringLiteral(": ") + text;
    }
    return found;
}

}  // namespace zorva::testing
