#pragma once

#include "app/features/organizations/presentation/tenant_bloc.h"

#include <QWidget>

#include <memory>

class QAbstractButton;

namespace zorva {

class Clock;
class LoadingButton;
class TextBlock;

// "/invite": accepting or declining an invitation into an organisation that came as a link. Once
// the user accepted, the organisation list loaded by the shared TenantBloc leads to
// "/dashboard/organization"; a list loaded before acceptance moves nothing.
class InviteScreen : public QWidget {
    Q_OBJECT
public:
    InviteScreen(QString token, std::shared_ptr<TenantBloc> bloc, Clock& clock, QWidget* parent = nullptr);

    const QString& token() const { return token_; }
    bool isAccepted() const { return accepted_; }
    LoadingButton* acceptButton() const { return accept_; }
    QAbstractButton* rejectButton() const { return reject_; }
    void accept();
    void reject();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void onState();

    QString token_;
    std::shared_ptr<TenantBloc> bloc_;
    Clock& clock_;
    TextBlock* title_;
    TextBlock* description_;
    LoadingButton* accept_;
    QAbstractButton* reject_;
    bool accepted_ = false;
};

}  // namespace zorva
