#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace zorva {

// The one way an id from the server, a link, a peer or a message becomes part of a request path or
// an app location. Everything outside the unreserved set (A-Z a-z 0-9 - . _ ~) is percent-encoded as
// UTF-8, so "/", "?", "#" and "%" in an id cannot reach another endpoint. The segments "." and ".."
// are encoded whole, but URL parsing decodes them again; HttpClient refuses to send any path that
// still has such a segment, so they cannot walk up the path either.
QString escapePathSegment(const QString& segment);

// A query value (or name): the same encoding, so "&", "=", "+" and "#" stay inside the value.
QString escapeQueryValue(const QString& value);

// A query value in the form HTML forms use: the same encoding, except that a space becomes "+"
// ("My Folder" gives "My+Folder"; a literal "+" is "%2B").
QString escapeQueryComponent(const QString& value);

// "name=value&name=value" with both sides escaped, in the given order; empty for no pairs.
QString buildQuery(const QList<QPair<QString, QString>>& pairs);

}  // namespace zorva
