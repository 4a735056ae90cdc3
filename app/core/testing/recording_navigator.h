#pragma once

#include "app/core/router/navigator.h"

#include <QObject>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace zorva::testing {

// A navigator that only writes down what it is asked. Attach it to the window (or the screen) a
// test builds: Navigator::attach(window, &navigator).
class RecordingNavigator : public QObject, public Navigator {
    Q_OBJECT
    Q_INTERFACES(zorva::Navigator)
public:
    // Every call in order: "push <location>", "go <location>", "replace <location>", "pop".
    QStringList calls;
    // The locations of each kind of call, in order, and the pushes' extras and result handlers.
    QStringList pushed;
    QStringList gone;
    QStringList replaced;
    std::vector<QVariant> pushedExtras;
    std::vector<QVariant> goneExtras;
    std::vector<ResultHandler> results;
    int pops = 0;
    // What each pop was given, in order.
    std::vector<QVariant> popResults;
    // What canPop() answers.
    bool poppable = true;

    void go(const QString& location, const QVariant& extra = {}) override
    {
        calls << QStringLiteral("go ") + location;
        gone << location;
        goneExtras.push_back(extra);
    }
    void push(const QString& location, const QVariant& extra = {}, ResultHandler onResult = {}) override
    {
        calls << QStringLiteral("push ") + location;
        pushed << location;
        pushedExtras.push_back(extra);
        results.push_back(std::move(onResult));
    }
    void pushReplacement(const QString& location, const QVariant& = {}) override
    {
        calls << QStringLiteral("replace ") + location;
        replaced << location;
    }
    void pop(const QVariant& result = {}) override
    {
        calls << QStringLiteral("pop");
        ++pops;
        popResults.push_back(result);
    }
    bool canPop() const override { return poppable; }
};

}  // namespace zorva::testing
