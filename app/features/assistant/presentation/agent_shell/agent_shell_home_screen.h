#pragma once

#include "app/features/assistant/presentation/agent_shell/agent_shell_bloc.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zorva {

class AgentClient;
class Clock;
class GlyphToolButton;

// What the agent shell needs: the agent, the clock, and the notification-access check of the
// device (absent where no such service is registered).
struct AgentShellServices {
    std::shared_ptr<AgentClient> agent;
    Clock* clock = nullptr;
    std::function<QCoro::Task<bool>()> isNotificationAccessGranted;
    std::function<QCoro::Task<>()> openNotificationAccessSettings;
};

// "/agent-shell": a plain developer screen where goals typed by the user go to the server's agent
// and its answers come back as a chat. It also asks for the notification access that the
// assistant's tools for other messengers need: a banner while the device says no, checked again
// whenever the application comes back to the foreground. Where the check itself fails (the
// desktop), no banner is shown. The conversation lasts as long as the screen.
class AgentShellHomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit AgentShellHomeScreen(AgentShellServices services, QWidget* parent = nullptr);
    ~AgentShellHomeScreen() override;

    AgentShellBloc& bloc() { return *bloc_; }
    QLineEdit* input() const { return input_; }
    QPushButton* sendButton() const { return send_; }
    QWidget* banner() const { return banner_; }
    QLabel* errorLabel() const { return error_; }
    // The texts of the conversation's rows, top to bottom (the "thinking" row last while busy).
    QStringList rowTexts() const;
    void checkPermission();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void submit();
    void render();
    void recolor();
    void retranslate();
    QCoro::Task<> askPermission();

    AgentShellServices services_;
    std::unique_ptr<AgentShellBloc> bloc_;
    std::optional<bool> granted_;

    QLabel* title_;
    GlyphToolButton* voice_;
    QWidget* banner_;
    QLabel* bannerText_;
    QPushButton* openSettings_;
    QStackedLayout* pages_;
    QLabel* empty_;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* rows_;
    QLineEdit* input_;
    QPushButton* send_;
    QLabel* error_;
    QWidget* header_;
    QWidget* inputBar_;
};

}  // namespace zorva
