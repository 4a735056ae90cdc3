#pragma once

#include "app/features/kyc/presentation/kyc_bloc.h"

#include <QWidget>

#include <memory>

class QScrollArea;
class QStackedLayout;

namespace zorva {

class Clock;
class KycLauncherPlatform;
class PullToRefresh;
class TextBlock;

// "/dashboard/kyc": where the user's identity verification stands, the way to start, continue or
// retry it, and for a verified user the verified data. It draws the app's one KycBloc, asks for
// the status on opening, and runs the vendor's flow through the launcher when the holder has its
// address.
class KycScreen : public QWidget {
    Q_OBJECT
public:
    enum class Body { Nothing, Loading, Error, Done, Status };

    KycScreen(std::shared_ptr<KycBloc> bloc, std::shared_ptr<KycLauncherPlatform> launcher, Clock& clock,
              QWidget* parent = nullptr);

    Body body() const;
    // The texts of the status body shown now, top to bottom (tests read what the user reads).
    QStringList statusTexts() const;
    QCoro::Task<> launch(QString url);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();
    void onState();
    QWidget* statusBody(const QString& status, const std::optional<QString>& verifiedAt, const KycStatusLoaded* loaded,
                        bool dataLoading);

    std::shared_ptr<KycBloc> bloc_;
    std::shared_ptr<KycLauncherPlatform> launcher_;
    Clock& clock_;
    TextBlock* title_;
    QStackedLayout* pages_;
    QWidget* nothingPage_;
    QWidget* loadingPage_;
    QWidget* errorPage_;
    TextBlock* errorText_;
    QWidget* donePage_;
    QWidget* statusPage_;
    QScrollArea* scroll_;
    PullToRefresh* pull_;
    bool opened_ = false;
    bool textsShown_ = false;
};

}  // namespace zorva
