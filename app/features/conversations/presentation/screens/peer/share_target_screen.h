#pragma once

#include "app/core/files/incoming_files.h"
#include "app/features/messenger/domain/conversation_entity.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QImage>
#include <QVariantList>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;

namespace zorva {

class Clock;
class MessengerBloc;
class PeerAppBar;
class PeerProfileApi;
class ShareIntentService;

namespace share_target {

// What kind of file a shared record is: by its "type" ("image", "video", "text", "url", "file"),
// else by its MIME type, else by its name's extension.
enum class FileKind { Image, Video, Text, Address, Other };
FileKind kindOf(const QVariant& file);
QString pathOf(const QVariant& file);
// The name a conversation is offered under: a group's name ("Group" without one), else the other
// user's name ("Dialog" without one).
QString displayName(const ConversationEntity& conversation, const QString& groupFallback,
                    const QString& dialogFallback);
// The chat route's extra: the files, and a topic's id and title only when one was picked.
QVariantMap chatExtra(const QVariantList& files, const std::optional<QString>& topicId,
                      const std::optional<QString>& topicTitle);

}  // namespace share_target

// The conversations the user may post to, as the share target lists them.
class RecipientModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    void setConversations(std::vector<ConversationEntity> conversations);
    const ConversationEntity& conversation(int row) const { return conversations_.at(size_t(row)); }

private:
    std::vector<ConversationEntity> conversations_;
};

// Files another application shared with this one, at "/share-target" outside the signed-in frame:
// a preview of what is shared, then the conversations the user may post to. Picking one (and, in a
// group with topics, a topic) forgets the pending shared files and opens that chat with the files
// in its route extra, where the chat room sends them. The page is reached by navigating to it with
// a list of files (the files another program opens with this one). Only regular files go on: the
// files are looked at off the UI thread first (incoming_files), the rest are named in a refusal
// line, and the chats wait until the look is done.
class ShareTargetScreen : public QWidget {
    Q_OBJECT
public:
    struct Services {
        MessengerBloc* messenger = nullptr;
        PeerProfileApi* api = nullptr;
        ShareIntentService* shareIntent = nullptr;
        Clock* clock = nullptr;  // bounds the look at the files
    };

    ShareTargetScreen(QVariantList files, Services services, QWidget* parent = nullptr);

    QString description() const;
    share_target::FileKind previewKind() const;
    RecipientModel* recipients() const { return model_; }
    QListView* list() const { return list_; }
    bool showsNoChats() const;
    // Whether the files have been looked at (the chats can be picked only then).
    bool filesChecked() const { return checked_; }
    // The files that go on: those of the route that are regular files (all of them until checked).
    const QVariantList& files() const { return files_; }
    // Why files were left out, one a line; empty when none was.
    QString refusalText() const;
    // Whether the preview shows the first file's picture.
    bool showsPicture() const { return !picture_.isNull(); }

    void sendToConversation(const ConversationEntity& conversation);
    QCoro::Task<> showTopicPicker(ConversationEntity conversation);
    void navigateToChat(const QString& conversationId, const std::optional<QString>& topicId = std::nullopt,
                        const std::optional<QString>& topicTitle = std::nullopt);

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void refreshRecipients();
    void close();
    QCoro::Task<> checkFiles();
    void paintPreview();

    QVariantList files_;
    Services services_;
    bool checked_ = false;
    std::vector<IncomingFile> refused_;
    QImage picture_;
    QLabel* refusal_;
    PeerAppBar* bar_;
    QLabel* preview_;
    QLabel* description_;
    QLabel* selectLabel_;
    QStackedWidget* listHolder_;
    QLabel* noChats_;
    RecipientModel* model_;
    QListView* list_;
};

}  // namespace zorva
