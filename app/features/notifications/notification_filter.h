#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace zorva {

// Which captured notifications to fetch: from one app, from one sender, how far back, how many.
// The filtering itself is the native listener's.
struct NotificationFilter {
    std::optional<QString> app;
    std::optional<QString> sender;
    int sinceMinutes = 0;
    int limit = 0;

    // "NotificationFilter(app: …, sender: …, sinceMinutes: …, limit: …)", an absent value as null.
    QString toString() const;
    // {"app" (when present), "sender" (when present), "sinceMinutes", "limit"}
    QVariantMap toMethodArgs() const;

    bool operator==(const NotificationFilter&) const = default;
};

size_t qHash(const NotificationFilter& f, size_t seed = 0);

// A reply the native side did not send: a short code and, maybe, a message.
class NotificationReplyException : public std::exception {
public:
    NotificationReplyException(QString error, std::optional<QString> message)
        : error_(std::move(error)), message_(std::move(message)), text_(toString().toStdString())
    {
    }
    const QString& error() const { return error_; }
    const std::optional<QString>& message() const { return message_; }
    // "NotificationReplyException: <error>" and " (<message>)" when there is a non-empty message.
    QString toString() const
    {
        QString s = QStringLiteral("NotificationReplyException: ") + error_;
        if (message_ && !message_->isEmpty())
            s += QStringLiteral(" (") + *message_ + QLatin1Char(')');
        return s;
    }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    QString error_;
    std::optional<QString> message_;
    std::string text_;
};

}  // namespace zorva
