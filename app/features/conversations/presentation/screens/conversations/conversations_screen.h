#pragma once

#include "app/features/conversations/presentation/screens/conversations/conversations_services.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QStackedLayout;

namespace zorva {

class ConversationsView;
class UsernamePrompt;

// The messenger home at "/dashboard/messenger", where sign-in ends. On entry it loads the
// conversations (when connected and not already loading) and the profile, and after its first
// frame checks that the user has a user name. Pages of its own (the archive, a topic list) are
// stacked over the home inside it and go back to it when they close.
class ConversationsScreen : public QWidget {
    Q_OBJECT
public:
    explicit ConversationsScreen(ConversationsServices services, QWidget* parent = nullptr);
    ~ConversationsScreen() override;

    ConversationsView* view() const { return view_; }
    // The page shown over the home, or null.
    QWidget* topPage() const;
    void pushPage(QWidget* page);
    void popPage();
    // The user-name prompt while it is open, else null.
    UsernamePrompt* usernamePrompt() const;
    // Runs the user-name check now (done once after the first frame).
    void checkUsername();

protected:
    void showEvent(QShowEvent* event) override;

private:
    ConversationsServices services_;
    QStackedLayout* pages_;
    ConversationsView* view_;
    bool firstFrameDone_ = false;
    QPointer<UsernamePrompt> prompt_;

    QCoro::Task<> runUsernameCheck();
    void showUsernamePrompt();
};

}  // namespace zorva
