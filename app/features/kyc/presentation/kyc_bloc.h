#pragma once

#include "app/core/bloc/bloc.h"
#include "app/features/kyc/domain/i_kyc_repository.h"

#include <memory>
#include <optional>
#include <variant>

namespace zorva {

struct KycStatusRequested {
    bool operator==(const KycStatusRequested&) const = default;
};
struct KycStartRequested {
    bool operator==(const KycStartRequested&) const = default;
};
struct KycSdkCompleted {
    bool operator==(const KycSdkCompleted&) const = default;
};
struct KycApplicantDataRequested {
    bool operator==(const KycApplicantDataRequested&) const = default;
};
// A vendor-side failure reported by a launcher that can run the flow.
struct KycSdkFailed {
    QString message;
    bool operator==(const KycSdkFailed&) const = default;
};
using KycEvent =
    std::variant<KycStatusRequested, KycStartRequested, KycSdkCompleted, KycSdkFailed, KycApplicantDataRequested>;

struct KycInitial {
    bool operator==(const KycInitial&) const = default;
};
struct KycLoading {
    bool operator==(const KycLoading&) const = default;
};
struct KycStatusLoaded {
    QString status;
    std::optional<QString> rejectionReason;
    std::optional<QString> verifiedAt;
    std::optional<SumsubApplicantEntity> applicantData;
    bool inProgress = false;
    bool operator==(const KycStatusLoaded&) const = default;
};
struct KycApplicantDataLoading {
    QString status;
    std::optional<QString> verifiedAt;
    bool operator==(const KycApplicantDataLoading&) const = default;
};
struct KycSdkReady {
    QString url;  // may be empty: the server offered no flow
    bool operator==(const KycSdkReady&) const = default;
};
struct KycSdkDone {
    bool operator==(const KycSdkDone&) const = default;
};
// An ApiException's message, a handler's fixed key, or "verificationError:" and a text.
struct KycError {
    QString message;
    bool operator==(const KycError&) const = default;
};
using KycState =
    std::variant<KycInitial, KycLoading, KycStatusLoaded, KycApplicantDataLoading, KycSdkReady, KycSdkDone, KycError>;

// The user's identity verification, one holder for the whole app. A "VERIFIED" status loads the
// applicant record by itself (one request per status). Handlers never throw: an ApiException gives
// its message, any other failure the handler's fixed key.
class KycBloc final : public Bloc<KycEvent, KycState> {
    Q_OBJECT
public:
    explicit KycBloc(std::shared_ptr<IKycRepository> repository, QObject* parent = nullptr);

private:
    QCoro::Task<> onStatus(const KycStatusRequested& event);
    QCoro::Task<> onStart(const KycStartRequested& event);
    QCoro::Task<> onSdkCompleted(const KycSdkCompleted& event);
    QCoro::Task<> onSdkFailed(const KycSdkFailed& event);
    QCoro::Task<> onApplicantData(const KycApplicantDataRequested& event);
    void fail(const std::exception& error, const char* fixedKey);

    std::shared_ptr<IKycRepository> repository_;
};

}  // namespace zorva
