/*
 * Turns the relayed applicant JSON into value structs, and those back into ordered JSON or a
 * one-line text. Each decoder wraps its value in a JsonReader and fails by throwing, so no
 * half-filled struct is returned. The records made up only of optional texts share one key list
 * for decoding, encoding and printing, which small helpers walk through. The applicant record
 * nests the other records and relies on their own conversions, while the start answer is only
 * decoded.
 */
#include "app/features/kyc/domain/sumsub_applicant_entity.h"

#include "app/core/utils/json_reader.h"
#include "app/core/utils/ordered_json.h"

namespace zorva {

namespace {

using Texts = std::initializer_list<std::pair<const char*, std::optional<QString>*>>;
using ConstTexts = std::initializer_list<std::pair<const char*, const std::optional<QString>*>>;

// Each pair joins a JSON key to the address of the field it fills, and the value is written
// through that pointer. The targets must outlive the call; callers pass members of a local `out`,
// which is discarded if a wrongly typed field throws halfway.
void readTexts(const JsonReader& r, Texts fields)
{
    for (const auto& [key, target] : fields)
        *target = r.optionalString(QLatin1String(key));
}

// Keys are set one after another, so the order of the field list is the order handed to the JSON.
// The optional itself is passed on, so an absent field still gets its set call.
OrderedJson writeTexts(ConstTexts fields)
{
    OrderedJson out = OrderedJson::object();
    for (const auto& [key, value] : fields)
        out.set(QLatin1String(key), *value);
    return out;
}

// An absent value prints exactly like a field whose text is "null", so this output is for reading
// and cannot be decoded back.
QString textOf(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }

// With the name "X", a field a holding "1" and an absent field b, the parts are "a: 1" and "b:
// null" and the result is "X(a: 1, b: null)".
QString describe(const char* name, ConstTexts fields)
{
    QStringList parts;
    for (const auto& [key, value] : fields)
        parts << QLatin1String(key) + QStringLiteral(": ") + textOf(*value);
    return QLatin1String(name) + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Elements print through their own toString in list order; an empty list gives "[]".
template <typename T> QString listText(const QList<T>& list)
{
    QStringList parts;
    for (const T& element : list)
        parts << element.toString();
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// T::fromJson serves as the element decoder, so one bad element throws and fails the whole list.
// The reader returns a std::vector, which is copied into the QList the structs hold.
template <typename T> QList<T> readList(const JsonReader& r, const char* key)
{
    const std::vector<T> values = r.list<T>(QLatin1String(key), &T::fromJson);
    return QList<T>(values.begin(), values.end());
}

template <typename T> OrderedJson writeList(const QList<T>& list)
{
    OrderedJson out = OrderedJson::array();
    for (const T& element : list)
        out.append(element.toJson());
    return out;
}

// Only an absent record gives nullopt. An object, even an empty one, goes on to T::fromJson, so a
// person record decoded from {} prints with its fields as null, while an absent one prints as a
// bare null.
template <typename T> std::optional<T> readRecord(const JsonReader& r, const char* key)
{
    const std::optional<QJsonObject> object = r.optionalObject(QLatin1String(key));
    if (!object)
        return std::nullopt;
    return T::fromJson(*object);
}

}  // namespace

// This record mixes a text with a list, so it does not use the shared field lists: a new member
// has to be added to fromJson, toJson and toString separately.
SumsubReviewResult SumsubReviewResult::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("SumsubReviewResult"));
    SumsubReviewResult out;
    out.reviewAnswer = r.optionalString(QStringLiteral("reviewAnswer"));
    out.rejectLabels = r.stringList(QStringLiteral("rejectLabels"));
    return out;
}

OrderedJson SumsubReviewResult::toJson() const
{
    return OrderedJson::object()
        .set(QStringLiteral("reviewAnswer"), reviewAnswer)
        .set(QStringLiteral("rejectLabels"), rejectLabels);
}

QString SumsubReviewResult::toString() const
{
    // The multi-argument arg() substitutes in one pass, so a marker such as "%2" inside a server
    // text stays as it is. Chained arg() calls would take it for a placeholder.
    return QStringLiteral("SumsubReviewResult(reviewAnswer: %1, rejectLabels: [%2])")
        .arg(textOf(reviewAnswer), rejectLabels.join(QStringLiteral(", ")));
}

// F is put in front of each member name, so one list serves both directions: "&out." yields
// &out.firstName, which the decoder writes through, and "&" yields &firstName of the const object
// for toJson and toString. A member added to the struct but not here would be compared by
// operator== yet neither read, written nor printed.
#define ZORVA_PERSON_FIELDS(F)                                                                                         \
    {"firstName", F firstName}, {"lastName", F lastName}, {"middleName", F middleName}, {"dob", F dob},                \
        {"placeOfBirth", F placeOfBirth}, {"country", F country}, {"nationality", F nationality},                      \
    {                                                                                                                  \
        "gender", F gender                                                                                             \
    }
// The quoted part is the JSON key and the name after F the struct member. A renamed key needs only
// the quoted part changed, which also changes the label in toString.
#define ZORVA_DOC_FIELDS(F)                                                                                            \
    {"idDocType", F idDocType}, {"number", F number}, {"firstName", F firstName}, {"lastName", F lastName},            \
        {"issuedDate", F issuedDate}, {"validUntil", F validUntil}, {"issuedBy", F issuedBy},                          \
    {                                                                                                                  \
        "country", F country                                                                                           \
    }
// The order here sets the order in toJson and toString, but not the one users see:
// kyc_format::addressLine names its parts itself.
#define ZORVA_ADDRESS_FIELDS(F)                                                                                        \
    {"street", F street}, {"buildingNumber", F buildingNumber}, {"flatNumber", F flatNumber}, {"town", F town},        \
        {"state", F state}, {"postCode", F postCode},                                                                  \
    {                                                                                                                  \
        "country", F country                                                                                           \
    }

SumsubPersonInfo SumsubPersonInfo::fromJson(const QJsonValue& json)
{
    SumsubPersonInfo out;
    readTexts(JsonReader::of(json, QStringLiteral("SumsubPersonInfo")), {ZORVA_PERSON_FIELDS(&out.)});
    return out;
}
OrderedJson SumsubPersonInfo::toJson() const { return writeTexts({ZORVA_PERSON_FIELDS(&)}); }
QString SumsubPersonInfo::toString() const { return describe("SumsubPersonInfo", {ZORVA_PERSON_FIELDS(&)}); }

SumsubIdDoc SumsubIdDoc::fromJson(const QJsonValue& json)
{
    SumsubIdDoc out;
    readTexts(JsonReader::of(json, QStringLiteral("SumsubIdDoc")), {ZORVA_DOC_FIELDS(&out.)});
    return out;
}
OrderedJson SumsubIdDoc::toJson() const { return writeTexts({ZORVA_DOC_FIELDS(&)}); }
QString SumsubIdDoc::toString() const { return describe("SumsubIdDoc", {ZORVA_DOC_FIELDS(&)}); }

SumsubAddress SumsubAddress::fromJson(const QJsonValue& json)
{
    SumsubAddress out;
    readTexts(JsonReader::of(json, QStringLiteral("SumsubAddress")), {ZORVA_ADDRESS_FIELDS(&out.)});
    return out;
}
OrderedJson SumsubAddress::toJson() const { return writeTexts({ZORVA_ADDRESS_FIELDS(&)}); }
QString SumsubAddress::toString() const { return describe("SumsubAddress", {ZORVA_ADDRESS_FIELDS(&)}); }

#undef ZORVA_PERSON_FIELDS
#undef ZORVA_DOC_FIELDS
#undef ZORVA_ADDRESS_FIELDS

SumsubApplicantEntity SumsubApplicantEntity::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("SumsubApplicantEntity"));
    SumsubApplicantEntity out;
    // The one text this record cannot do without: decoding throws when it is missing, while the
    // other texts and the nested records may be absent.
    out.applicantId = r.requiredString(QStringLiteral("applicantId"));
    out.createdAt = r.optionalString(QStringLiteral("createdAt"));
    out.reviewStatus = r.optionalString(QStringLiteral("reviewStatus"));
    out.reviewResult = readRecord<SumsubReviewResult>(r, "reviewResult");
    out.info = readRecord<SumsubPersonInfo>(r, "info");
    out.addresses = readList<SumsubAddress>(r, "addresses");
    out.idDocs = readList<SumsubIdDoc>(r, "idDocs");
    return out;
}

OrderedJson SumsubApplicantEntity::toJson() const
{
    // An absent record is handed over as a default-constructed OrderedJson, so its key is set
    // either way and both branches of the conditional have the same type.
    return OrderedJson::object()
        .set(QStringLiteral("applicantId"), applicantId)
        .set(QStringLiteral("createdAt"), createdAt)
        .set(QStringLiteral("reviewStatus"), reviewStatus)
        .set(QStringLiteral("reviewResult"), reviewResult ? reviewResult->toJson() : OrderedJson())
        .set(QStringLiteral("info"), info ? info->toJson() : OrderedJson())
        .set(QStringLiteral("addresses"), writeList(addresses))
        .set(QStringLiteral("idDocs"), writeList(idDocs));
}

QString SumsubApplicantEntity::toString() const
{
    return QStringLiteral("SumsubApplicantEntity(applicantId: %1, createdAt: %2, reviewStatus: %3, reviewResult: %4, "
                          "info: %5, addresses: %6, idDocs: %7)")
        .arg(applicantId, textOf(createdAt), textOf(reviewStatus),
             reviewResult ? reviewResult->toString() : QStringLiteral("null"),
             info ? info->toString() : QStringLiteral("null"), listText(addresses), listText(idDocs));
}

KycStartResponse KycStartResponse::fromJson(const QJsonValue& json)
{
    const JsonReader r = JsonReader::of(json, QStringLiteral("KycStartResponse"));
    KycStartResponse out;
    out.applicantId = r.optionalString(QStringLiteral("applicantId"));
    // Read before the test, so a value of the wrong type fails the decoding even when
    // "applicantId" is present. With "applicantId" null and "sumsubApplicantId" "a1" the result is
    // "a1"; with "b2" and "a1" it stays "b2".
    const std::optional<QString> vendorId = r.optionalString(QStringLiteral("sumsubApplicantId"));
    if (!out.applicantId)
        out.applicantId = vendorId;
    out.webSdkUrl = r.string(QStringLiteral("webSdkUrl"));
    out.sdkBaseUrl = r.optionalString(QStringLiteral("sdkBaseUrl"));
    out.status = r.optionalString(QStringLiteral("status"));
    out.expiresAt = r.optionalString(QStringLiteral("expiresAt"));
    return out;
}

}  // namespace zorva
