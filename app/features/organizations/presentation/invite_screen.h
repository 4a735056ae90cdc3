#pragma once

#include "app/features/organizations/domain/i_tenant_repository.h"
#include "app/features/organizations/presentation/tenant_bloc.h"

#include <QCoroTask>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;

namespace zorva {

class Clock;
class LoadingButton;
class TextBlock;

// "/invite": accepting or declining an invitation into an organisation that came as a link. The
// link says nothing the user can trust, so the screen first reads from the server what the token
// offers and says it in words (the organisation, the role, who sent it); "Accept" works only once
// that is shown, and a token the server does not know shows the server's sentence instead. Once
// the user accepted, the organisation list loaded by the shared TenantBloc leads to
// "/dashboard/organization"; a list loaded before acceptance moves nothing.
class InviteScreen : public QWidget {
    Q_OBJECT
public:
    InviteScreen(QString token, std::shared_ptr<TenantBloc> bloc, std::shared_ptr<ITenantRepository> repository,
                 Clock& clock, QWidget* parent = nullptr);

    const QString& token() const { return token_; }
    bool isAccepted() const { return accepted_; }
    LoadingButton* acceptButton() const { return accept_; }
    QAbstractButton* rejectButton() const { return reject_; }
    // The sentence under the title: what the invitation offers, or why it cannot be accepted.
    QString description() const;
    const std::optional<TenantInvitationEntity>& invitation() const { return invitation_; }
    void accept();
    void reject();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void onState();
    QCoro::Task<> loadInvitation();

    QString token_;
    std::shared_ptr<TenantBloc> bloc_;
    std::shared_ptr<ITenantRepository> repository_;
    Clock& clock_;
    std::optional<TenantInvitationEntity> invitation_;
    std::optional<QString> loadError_;
    TextBlock* title_;
    TextBlock* description_;
    LoadingButton* accept_;
    QAbstractButton* reject_;
    bool accepted_ = false;
};

}  // namespace zorva
