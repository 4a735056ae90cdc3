#pragma once

#include "app/features/oauth/domain/oauth_authorize_params.h"
#include "app/features/oauth/presentation/oauth_authorize_bloc.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QStackedLayout;
class QVBoxLayout;

namespace zorva {

class LoadingButton;

// The consent screen: who asks, where the answer goes (its host in ASCII, so a look-alike host shows
// as the punycode it is), for which scopes, and the user's answer, in the app's language. Success,
// cancel and the service's web page open their address in the browser and then close the screen,
// or, for a resumed request with nothing below it (the stack was replaced), go to the messenger. A
// redirect refused by OAuthRedirect is never opened.
class OAuthAuthorizeScreen final : public QWidget {
    Q_OBJECT
public:
    // Hands a URI to the system; false when it was refused.
    using OpenUrl = std::function<bool(const QUrl&)>;

    OAuthAuthorizeScreen(OAuthAuthorizeParams params, std::shared_ptr<OAuthAuthorizeBloc> bloc, OpenUrl openUrl,
                         QString webBaseUrl, QWidget* parent = nullptr);
    ~OAuthAuthorizeScreen() override;

    // Whether a redirect may be handed to the system (OAuthRedirect's rule).
    static bool isOpenableRedirect(const QUrl& url);
    // The identity service's web consent page for the same request.
    static QUrl webAuthorizeUrl(const QString& webBaseUrl, const OAuthAuthorizeParams& params);

    OAuthAuthorizeBloc& bloc() { return *bloc_; }

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void retranslate();
    void showConsent(const GrantInfo& info, bool approving);
    void openRedirectAndClose(const QUrl& url);
    void leave();
    void loadLogo(const std::optional<QString>& address);

    OAuthAuthorizeParams params_;
    std::shared_ptr<OAuthAuthorizeBloc> bloc_;
    OpenUrl openUrl_;
    QString webBaseUrl_;
    bool loadRequested_ = false;
    std::optional<GrantInfo> shownInfo_;
    QString shownLogo_;

    QStackedLayout* pages_ = nullptr;
    QWidget* progressPage_ = nullptr;
    QWidget* consentPage_ = nullptr;
    QWidget* failurePage_ = nullptr;
    QLabel* logo_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* destination_ = nullptr;
    QLabel* loopbackWarning_ = nullptr;
    QVBoxLayout* scopeRows_ = nullptr;
    LoadingButton* approve_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* failureMessage_ = nullptr;
    LoadingButton* retry_ = nullptr;
    QPushButton* browser_ = nullptr;
    QNetworkAccessManager* network_ = nullptr;
};

}  // namespace zorva
