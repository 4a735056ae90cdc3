#pragma once

#include "app/core/utils/instant.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <stdexcept>

namespace zorva {

class DioClient;

// The server refused an edit because its copy changed since the version the edit was based on.
class NoteConflictException : public std::runtime_error {
public:
    explicit NoteConflictException(QJsonObject currentNote);
    // The server's version, or an empty object when the answer carried none.
    const QJsonObject& currentNote() const { return currentNote_; }

private:
    QJsonObject currentNote_;
};

// The notes' calls to the identity server's "/notes" resource. Failures are ApiException as the
// REST client reports them, but for the two mapped below.
class NotesRemoteDataSource {
public:
    static constexpr int kPageSize = 200;

    explicit NotesRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // One page of the user's notes; the answer must be an array of objects.
    QCoro::Task<QList<QJsonObject>> getAll(int offset = 0, int limit = kPageSize);
    QCoro::Task<QJsonObject> create(QString id, QString title, QString content, QString source);
    // Keys without a value stay out of the body. A 409 throws NoteConflictException.
    QCoro::Task<QJsonObject> update(QString id, std::optional<QString> title, std::optional<QString> content,
                                    std::optional<Instant> expectedUpdatedAt);
    // A note the server no longer has (404) counts as deleted.
    QCoro::Task<> remove(QString id);

private:
    DioClient& dio_;
};

}  // namespace zorva
