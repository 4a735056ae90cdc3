#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QStackedLayout;
class QVariantAnimation;

namespace zorva {

class Room;
class RoomClient;

// The sheet that listens in to an outbound call with a business: it joins the call's media room
// as a silent listener (every track subscribed, nothing published, no microphone) and shows
// connecting, connected (a pulsing headset and the business's name) or failed, until the user
// disconnects. Closing the sheet leaves the room; a connection that completes after the sheet
// closed is left at once, so no room stays connected behind a closed sheet. The access token is
// never logged.
class OutboundListenSheet : public QWidget {
    Q_OBJECT
public:
    enum class View { Connecting, Connected, Failed };
    static constexpr int kPulseMs = 900;
    static constexpr double kPulseLow = 0.08;
    static constexpr double kPulseHigh = 0.20;

    OutboundListenSheet(QString businessName, QString token, QString wsUrl, RoomClient& rooms,
                        QWidget* parent = nullptr);
    ~OutboundListenSheet() override;

    View view() const;
    const std::optional<QString>& error() const { return error_; }
    // The headset circle's fill opacity now (between kPulseLow and kPulseHigh).
    double pulse() const { return pulse_; }
    QWidget* disconnectButton() const { return disconnect_; }

    // Opens the sheet over the window of `anchor` (not closed by a click outside it).
    static OutboundListenSheet* open(QWidget* anchor, QString businessName, QString token, QString wsUrl,
                                     RoomClient& rooms);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    static QCoro::Task<> connectRoom(QPointer<OutboundListenSheet> self, std::shared_ptr<Room> room, QString wsUrl,
                                     QString token);
    static void leave(std::shared_ptr<Room> room);
    void showView();

    QString businessName_;
    QString token_;
    std::shared_ptr<Room> room_;
    bool connecting_ = true;
    std::optional<QString> error_;
    double pulse_ = kPulseLow;
    QVariantAnimation* pulseAnimation_;
    QStackedLayout* views_;
    QLabel* connectingText_;
    QLabel* connectedText_;
    QLabel* failedText_;
    QLabel* name_;
    QLabel* errorText_;
    QWidget* headset_;
    QWidget* disconnect_;
};

}  // namespace zorva
