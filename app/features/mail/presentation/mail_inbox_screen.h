#pragma once

#include "app/core/router/navigator.h"
#include "app/features/mail/presentation/mail_bloc.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QListView;
class QStackedLayout;

namespace zorva {

class Clock;
class HoverIconButton;
class LinkTextButton;
class MailFab;
class LoadingButton;
class MailAppBar;
class MailFolderBar;
class MailListModel;
class MailTile;
class ProgressSpinner;
class PullToRefresh;
class SwipeToDismiss;
class TextBlock;

// The mailbox: the folder chips, the paged list of the folder on show with swipe-to-delete and
// pull-to-refresh, and the ways into reading, writing, drafts, folders, the address set-up and the
// app passwords. It renders the state of its own MailBloc, made for this visit and closed with it.
class MailInboxScreen : public QWidget {
    Q_OBJECT
public:
    MailInboxScreen(std::shared_ptr<MailBloc> bloc, Clock& clock, QWidget* parent = nullptr);
    ~MailInboxScreen() override;

    enum class Body { Loading, NoAccount, Error, List, Empty };
    Body body() const;

    MailBloc& bloc() const { return *bloc_; }
    MailAppBar* appBar() const { return bar_; }
    MailFolderBar* folderBar() const { return folders_; }
    QListView* list() const { return list_; }
    MailListModel* model() const { return model_; }
    SwipeToDismiss* swipe() const { return swipe_; }
    QWidget* composeButton() const { return compose_; }
    LoadingButton* chooseAddressButton() const { return chooseAddress_; }
    LinkTextButton* retryButton() const { return retry_; }

    // The row tap: a draft opens in the compose screen, any other message is marked read and opened.
    void openRow(int row);
    void promptNewFolder();
    void confirmDeleteFolder(const MailFolderEntity& folder);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void retranslate();
    void render();
    void placeComposeButton();
    void maybeLoadMore();
    Navigator::ResultHandler followUp(std::optional<std::int64_t> uid);

    std::shared_ptr<MailBloc> bloc_;
    Clock& clock_;

    MailAppBar* bar_;
    HoverIconButton* keyAction_;
    MailFolderBar* folders_;
    QStackedLayout* pages_;
    QWidget* loadingPage_;
    QWidget* noAccountPage_;
    TextBlock* noAccountTitle_;
    LoadingButton* chooseAddress_;
    QWidget* errorPage_;
    LinkTextButton* retry_;
    QWidget* listPage_;
    QListView* list_;
    MailListModel* model_;
    MailTile* tile_;
    SwipeToDismiss* swipe_;
    PullToRefresh* pull_;
    QWidget* emptyPage_;
    TextBlock* emptyText_;
    QAbstractButton* compose_;
};

}  // namespace zorva
