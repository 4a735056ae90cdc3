#pragma once

#include "app/core/platform/image_picker.h"
#include "app/features/profile/domain/profile_bloc.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QScrollArea;
class QStackedLayout;
class QStackedWidget;
class QVBoxLayout;

namespace zorva::engine {
class CodeScanner;
}

namespace zorva {

class Clock;
class ImageCache;
class ProfileAvatar;
class ProfileQrCard;
class ProfileScannerPage;
class PullToRefresh;
class PulsingBadge;

// The signed-in user's own profile at "/dashboard/profile": what the shared ProfileBloc holds,
// the user's QR code, the verification status, the ways to the profile's sub-screens, and in-place
// changes of the avatar and the user name. A scanner page for another user's code opens over it.
// Opening it asks the state holder for the profile; the body follows the holder's state. Server
// calls that outlive the screen end quietly: nothing is reloaded or shown after it has gone.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::shared_ptr<ProfileBloc> bloc;
        Clock* clock = nullptr;
        // Avatar pictures; the avatar shows initials without it.
        ImageCache* images = nullptr;
        // POST "/profile/avatar" with the picture as JPEG.
        std::function<QCoro::Task<>(QByteArray jpeg)> uploadAvatar;
        // PATCH "/profile/username".
        std::function<QCoro::Task<>(QString username)> setUsername;
        // The avatar address in the raw profile cache ("" without one).
        std::function<QString()> cachedAvatarUrl;
        std::function<QCoro::Task<std::optional<PickedImage>>(ImageSource source, PickImageOptions options)> pickImage;
        // Whether a camera is connected; without one the avatar's camera choice is disabled and
        // says why. Unset: no camera.
        std::function<bool()> hasCamera;
        // The system share sheet with a text.
        std::function<void(const QWidget* anchor, const QString& text)> share;
        // A camera code scanner; null when the machine has none.
        std::function<engine::CodeScanner*()> makeScanner;
    };

    explicit ProfileScreen(Services services, QWidget* parent = nullptr);
    ~ProfileScreen() override;

    // The parts tests and the screenshots reach.
    QWidget* skeleton() const { return skeleton_; }
    QWidget* errorView() const { return errorPage_; }
    QScrollArea* list() const { return scroll_; }
    QWidget* listContent() const { return content_; }
    ProfileAvatar* avatar() const { return avatar_; }
    ProfileQrCard* qrCard() const { return qrCard_; }
    PulsingBadge* verificationBadge() const { return badge_; }
    ProfileScannerPage* scannerPage() const;
    PullToRefresh* pullToRefresh() const { return pull_; }

    void openScanner();
    void closeScanner();
    // The avatar change from a chosen source, and the user-name change to `name`, as the screen
    // runs them after the sheet or dialog (tests start them directly).
    QCoro::Task<> changeAvatar(ImageSource source);
    QCoro::Task<> changeUsername(QString name);
    // Sends `name`; answers why it was refused, in the reader's words, or none once it is taken
    // (the profile then reloads and says so).
    QCoro::Task<std::optional<QString>> submitUsername(QString name);

protected:
    void changeEvent(QEvent* event) override;

private:
    void render();
    void showProfile(const UserEntity& user);
    void showError(const QString& message);
    void retranslate();
    void push(const QString& location, const QVariant& extra = {});
    void reload();
    void showBar(const QString& text, bool failure);
    QCoro::Task<> askAvatarSource();
    QCoro::Task<> askUsername();
    QWidget* buildList(const UserEntity& user);

    Services services_;
    QStackedLayout* pages_;
    QLabel* title_;
    QWidget* scanButton_;
    QStackedWidget* body_;
    QWidget* skeleton_;
    QWidget* errorPage_;
    QLabel* errorText_;
    QWidget* retry_;
    QScrollArea* scroll_;
    PullToRefresh* pull_;
    QWidget* content_ = nullptr;
    ProfileAvatar* avatar_ = nullptr;
    ProfileQrCard* qrCard_ = nullptr;
    PulsingBadge* badge_ = nullptr;
    QPointer<ProfileScannerPage> scanner_;
    std::optional<UserEntity> shown_;
};

}  // namespace zorva
