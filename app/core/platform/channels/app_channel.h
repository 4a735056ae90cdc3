#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>

#include <stdexcept>

namespace zorva {

// A call on an app channel that no native side answers.
class MissingPluginException : public std::runtime_error {
public:
    MissingPluginException(const QString& method, const QString& channel);
    const QString& message() const { return message_; }
    // "MissingPluginException(No implementation found for method <m> on channel <c>)"
    QString toString() const;

private:
    QString message_;
};

// A named channel to native code: a method call with arguments answers one value (null for none)
// or fails. Values are the standard codec's: null, bool, numbers, text, lists and maps.
class MethodChannel {
public:
    virtual ~MethodChannel() = default;
    virtual QString name() const = 0;
    virtual QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) = 0;
};

// A named stream of events from native code. `listen` starts it; events and errors arrive as
// signals. UI thread only.
class EventChannel : public QObject {
    Q_OBJECT
public:
    virtual QString name() const = 0;
    virtual void listen() = 0;

signals:
    void event(const QVariant& value);
    void error(const QString& message);
};

// The channels of this desktop build: their native side does not exist. Every method call fails
// with MissingPluginException; listening to an event channel fails inside the channel, which logs
// the failure once, and the stream stays silent.
class UnimplementedMethodChannel final : public MethodChannel {
public:
    explicit UnimplementedMethodChannel(QString name) : name_(std::move(name)) {}
    QString name() const override { return name_; }
    QCoro::Task<QVariant> invokeMethod(const QString& method, const QVariant& arguments = {}) override;

private:
    QString name_;
};

class UnimplementedEventChannel final : public EventChannel {
    Q_OBJECT
public:
    explicit UnimplementedEventChannel(QString name) : name_(std::move(name)) {}
    QString name() const override { return name_; }
    void listen() override;

private:
    QString name_;
    bool reported_ = false;
};

}  // namespace zorva
