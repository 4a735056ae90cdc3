#pragma once

#include "app/core/platform/channels/app_channel.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <utility>

namespace zorva::testing {

// A method channel whose native side the test scripts: each method answers the value put under
// its name, fails as the test says, or (by default) fails as a channel without a native side does.
// Every call is recorded, failed ones included.
class FakeMethodChannel final : public MethodChannel {
public:
    explicit FakeMethodChannel(QString name) : name_(std::move(name)) {}

    QString name() const override { return name_; }
    QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) override;

    void answer(const QString& method, const QVariant& value) { answers_.insert(method, value); }
    void fail(const QString& method, const QString& message) { failures_.insert(method, message); }
    // Methods nobody scripted answer null instead of failing.
    void answerNullByDefault() { nullByDefault_ = true; }

    const QList<std::pair<QString, QVariant>>& calls() const { return calls_; }
    QStringList methodsCalled() const;

private:
    QString name_;
    QHash<QString, QVariant> answers_;
    QHash<QString, QString> failures_;
    bool nullByDefault_ = false;
    QList<std::pair<QString, QVariant>> calls_;
};

// An event channel the test feeds: `send` and `sendError` deliver at once.
class FakeEventChannel final : public EventChannel {
    Q_OBJECT
public:
    explicit FakeEventChannel(QString name) : name_(std::move(name)) {}

    QString name() const override { return name_; }
    void listen() override { ++listens_; }
    int listens() const { return listens_; }

    void send(const QVariant& value) { emit event(value); }
    void sendError(const QString& message) { emit error(message); }

private:
    QString name_;
    int listens_ = 0;
};

}  // namespace zorva::testing
