#pragma once

#include "app/features/sessions/presentation/session_confirm_sheet.h"
#include "app/features/sessions/presentation/sessions_bloc.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollArea;
class QStackedLayout;
class QVBoxLayout;

namespace zorva {

class HoverIconButton;
class LinkTextButton;
class Clock;
class PageHeader;
class SessionCard;
class SmallSpinner;
class TextBlock;

// "Active Sessions": where the account is signed in. It asks the app's one sessions state holder
// for a fresh list when it opens and shows, top to bottom, this device's session, then the other
// devices with "end all"; a card's button ends one session. Both questions are asked in a sheet
// from the bottom. Every failure shows one transient bar (the same failure twice in a row is one
// state, so one bar).
class SessionsScreen : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        // Shows `sheet` as a modal sheet from the bottom of `screen` and answers a function that
        // closes it. The sheet's answer signals reach the screen whichever way it is shown.
        std::function<std::function<void()>(QWidget* screen, SessionConfirmSheet* sheet)> showSheet;
    };

    SessionsScreen(std::shared_ptr<SessionsBloc> bloc, Clock& clock, Hooks hooks, QWidget* parent = nullptr);
    ~SessionsScreen() override;

    enum class Body { Progress, NoSessions, List, Empty };
    Body body() const;
    QList<SessionCard*> cards() const;
    // The end-all button of the other devices' row; null when there is no such row.
    LinkTextButton* endAllButton() const { return endAll_; }
    // The sheet that is open, or null.
    SessionConfirmSheet* openSheet() const { return sheet_; }
    void refresh();

    // The end-session and end-all questions.
    void confirmTerminate(const QString& sessionId);
    void confirmTerminateAll();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void retranslate();
    void render();
    void rebuildList(const QList<SessionEntity>& sessions);
    void present(SessionConfirmSheet* sheet, std::function<void()> onConfirm);

    std::shared_ptr<SessionsBloc> bloc_;
    Clock& clock_;
    Hooks hooks_;
    bool loadRequested_ = false;

    PageHeader* header_;
    HoverIconButton* refresh_;
    QStackedLayout* pages_;
    QWidget* progressPage_;
    SmallSpinner* spinner_;
    TextBlock* noSessions_;
    QWidget* listPage_;
    QScrollArea* scroll_;
    QVBoxLayout* listColumn_ = nullptr;
    QWidget* emptyPage_;
    LinkTextButton* endAll_ = nullptr;
    QPointer<SessionConfirmSheet> sheet_;
    std::function<void()> closeSheet_;
};

}  // namespace zorva
