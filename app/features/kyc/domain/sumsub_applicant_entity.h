#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace zorva {

class OrderedJson;

// The verification vendor's applicant record as the server relays it, and its parts. Decoding is
// strict: a text field holding anything but text or null, a nested record that is not an object, or
// a list element of the wrong shape fails with JsonDecodeError. Lists keep their order, and
// equality compares them in order. `toString()` is "Name(field: value, ...)" with "null" for none.
struct SumsubReviewResult {
    std::optional<QString> reviewAnswer;
    QStringList rejectLabels;

    bool operator==(const SumsubReviewResult&) const = default;
    static SumsubReviewResult fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct SumsubPersonInfo {
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> middleName;
    std::optional<QString> dob;
    std::optional<QString> placeOfBirth;
    std::optional<QString> country;
    std::optional<QString> nationality;
    std::optional<QString> gender;

    bool operator==(const SumsubPersonInfo&) const = default;
    static SumsubPersonInfo fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct SumsubIdDoc {
    std::optional<QString> idDocType;
    std::optional<QString> number;
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> issuedDate;
    std::optional<QString> validUntil;
    std::optional<QString> issuedBy;
    std::optional<QString> country;

    bool operator==(const SumsubIdDoc&) const = default;
    static SumsubIdDoc fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct SumsubAddress {
    std::optional<QString> street;
    std::optional<QString> buildingNumber;
    std::optional<QString> flatNumber;
    std::optional<QString> town;
    std::optional<QString> state;
    std::optional<QString> postCode;
    std::optional<QString> country;

    bool operator==(const SumsubAddress&) const = default;
    static SumsubAddress fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;
};

struct SumsubApplicantEntity {
    QString applicantId;
    std::optional<QString> createdAt;
    std::optional<QString> reviewStatus;
    std::optional<SumsubReviewResult> reviewResult;
    std::optional<SumsubPersonInfo> info;
    QList<SumsubAddress> addresses;
    QList<SumsubIdDoc> idDocs;

    bool operator==(const SumsubApplicantEntity&) const = default;
    static SumsubApplicantEntity fromJson(const QJsonValue& json);
    OrderedJson toJson() const;
    QString toString() const;
};

// The answer to starting verification. Each key may be missing or null; a present value must be
// text. Only `webSdkUrl` is read ("" when the server gave none).
struct KycStartResponse {
    std::optional<QString> applicantId;  // "applicantId", else "sumsubApplicantId"
    QString webSdkUrl;
    std::optional<QString> sdkBaseUrl;
    std::optional<QString> status;
    std::optional<QString> expiresAt;

    bool operator==(const KycStartResponse&) const = default;
    static KycStartResponse fromJson(const QJsonValue& json);
};

}  // namespace zorva
