#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

// An app location: a path beginning with "/" and an optional query ("/dashboard/voice?room=a").
// The text is kept as given; the path's segments and the query's values are read decoded, so an id
// that a link escaped ("a%2Fb") arrives whole ("a/b") as one segment.
class Location {
public:
    Location() = default;
    explicit Location(QString text);

    const QString& text() const { return text_; }
    // Everything before the first "?" (or "#"), still encoded.
    QString path() const { return path_; }
    // Everything after the first "?", without a fragment; empty when there is none.
    QString query() const { return query_; }
    // The decoded path segments; "/a//b/" gives "a", "", "b", "".
    QStringList segments() const;

    bool hasQueryKey(const QString& key) const;
    // The first value of `key`, decoded; none when the key is absent.
    std::optional<QString> queryValue(const QString& key) const;

    bool operator==(const Location& other) const { return text_ == other.text_; }

private:
    QString text_;
    QString path_;
    QString query_;
};

// Decodes one percent-encoded segment or query component ("+" stays "+").
QString decodeComponent(const QString& encoded);

// The decoded path segments of an address, split before decoding so that an escaped "/" stays
// inside its segment; "/a/" gives "a", "". No path gives none.
QStringList linkPathSegments(const QString& encodedPath);

// `path` is `prefix` or lies under it segment by segment: "/auth/login" and "/auth/login/x" are
// under "/auth/login", "/auth/login-x" is not.
bool pathIsUnder(const QString& path, const QString& prefix);

}  // namespace zorva

namespace zorva {

// A location or link as a log line may show it: every query value and any fragment replaced by
// "…", so tokens, codes and keys in them never reach the log.
QString locationForLog(const QString& location);

}  // namespace zorva
