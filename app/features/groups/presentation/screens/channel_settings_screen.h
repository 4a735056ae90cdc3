#pragma once

#include "app/features/messenger/domain/channel_details.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QStackedWidget;

namespace zorva {

class ChannelsRepository;
class Clock;
class ProgressSpinner;

namespace group_widgets {
class PageBar;
class ThemedLabel;
}  // namespace group_widgets

// "/dashboard/messenger/{id}/channel-settings": a channel's name (at most 64 characters) and
// description (at most 300) for its managers, and its deletion for its owner. Anyone else is sent
// back as soon as the channel's details say so. A save or deletion has the conversation list read
// again through `reloadConversations`.
class ChannelSettingsScreen : public QWidget {
    Q_OBJECT
public:
    ChannelSettingsScreen(QString channelId, ChannelsRepository& channels, std::function<void()> reloadConversations,
                          Clock* clock, QWidget* parent = nullptr);

    bool isLoading() const { return loading_; }
    bool isSaving() const { return saving_; }
    std::optional<QString> loadError() const { return loadError_; }
    QLineEdit* nameField() const { return name_; }
    QPlainTextEdit* descriptionField() const { return description_; }
    QWidget* deleteButton() const { return delete_; }
    QWidget* saveButton() const { return save_; }

    QCoro::Task<> save();
    QCoro::Task<> deleteChannel();

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QCoro::Task<> load();
    void rebuild();

    QString channelId_;
    ChannelsRepository& repository_;
    std::function<void()> reloadConversations_;
    Clock* clock_;
    std::optional<ChannelDetails> details_;
    bool loading_ = true;
    bool saving_ = false;
    std::optional<QString> loadError_;
    group_widgets::PageBar* bar_;
    QStackedWidget* body_;
    group_widgets::ThemedLabel* error_;
    group_widgets::ThemedLabel* nameLabel_;
    group_widgets::ThemedLabel* descriptionLabel_;
    QLineEdit* name_;
    QPlainTextEdit* description_;
    QWidget* delete_;
    QWidget* save_;
    ProgressSpinner* saveSpinner_;
};

}  // namespace zorva
