#pragma once

#include "app/features/calendar/data/calendar_remote_data_source.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace zorva {

class DioClient;

// The calendar pages' calls to the server, in one place the screens take from the composition
// root: tasks, events and invitations, plus the two calls the editor makes of other features.
class CalendarServerCalls {
public:
    explicit CalendarServerCalls(DioClient& dio) : dio_(dio), tasks_(dio), calendar_(dio) {}

    TaskRemoteDataSource& tasks() { return tasks_; }
    CalendarRemoteDataSource& calendar() { return calendar_; }
    // The REST client itself, for the voice mode's tools.
    DioClient& client() { return dio_; }

    // POST "/voice/rooms/public" {"title"}: the new room's answer ("code", "link").
    QCoro::Task<QJsonValue> createPublicRoom(QString title);
    // GET "/messenger/conversations": the user's conversations as the server lists them.
    QCoro::Task<QJsonValue> conversations();

private:
    DioClient& dio_;
    TaskRemoteDataSource tasks_;
    CalendarRemoteDataSource calendar_;
};

}  // namespace zorva
