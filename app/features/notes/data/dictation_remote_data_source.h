#pragma once

#include "app/core/utils/ordered_json.h"

#include <QCoroTask>
#include <QJsonValue>
#include <QString>

namespace zorva {

class DioClient;

// What the dictation's tools read and write on the server. The answers go back to the model as
// they came, so they are handed over undecoded. Failures throw as the REST client's do.
class DictationRemoteDataSource {
public:
    explicit DictationRemoteDataSource(DioClient& dio) : dio_(dio) {}

    // GET "/notes".
    QCoro::Task<QJsonValue> notes();
    // GET of a calendar range path ("/calendar?from=…&to=…", its values already escaped).
    QCoro::Task<QJsonValue> events(QString rangePath);
    // POST "/calendar".
    QCoro::Task<QJsonValue> createEvent(OrderedJson body);

private:
    DioClient& dio_;
};

}  // namespace zorva
