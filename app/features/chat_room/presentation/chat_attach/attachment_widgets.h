#pragma once

#include "app/features/chat_room/presentation/chat_attach/attachment_rules.h"
#include "app/features/messenger/domain/conversation_entity.h"

#include <QAbstractListModel>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QHBoxLayout;
class QListView;
class QProgressBar;

namespace zorva {

class GlyphButton;
class ImageCache;

// The attach menu's content: one row of five round items (photo or video, camera, file, contact,
// poll). A tap closes the sheet first, then runs the item's action.
class AttachMenu : public QWidget {
    Q_OBJECT
public:
    enum class Item { PhotoVideo, Camera, File, Contact, Poll };

    explicit AttachMenu(std::function<void(Item)> onChosen, QWidget* parent = nullptr);

    // The item buttons in their order.
    QList<QWidget*> items() const { return items_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    std::function<void(Item)> onChosen_;
    QList<QWidget*> items_;
    QList<QLabel*> labels_;
};

// The strip of files waiting to be sent: a header with the count and a cancel action, then one
// square tile per file (a picture, a video mark, or a file icon with the cut name), each with a
// remove badge, and the add tile at the end.
class PendingStrip : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> onCancelAll;
        std::function<void(int index)> onRemove;
        std::function<void()> onAdd;
    };

    explicit PendingStrip(Hooks hooks, QWidget* parent = nullptr);

    void setFiles(const std::vector<PendingFile>& files);
    QString headerText() const;
    // The tiles' texts as shown (document names cut; empty for pictures and videos).
    QStringList tileTexts() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    Hooks hooks_;
    QLabel* header_;
    QWidget* cancel_;
    QHBoxLayout* tiles_;
    QList<QWidget*> tileWidgets_;
    int count_ = 0;
};

// A spinner and "Preparing file…" while a picker is open.
class PreparingRow : public QWidget {
    Q_OBJECT
public:
    explicit PreparingRow(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QLabel* text_;
};

// "Uploading… N%" over a thin progress bar, and a cancel cross.
class UploadRow : public QWidget {
    Q_OBJECT
public:
    explicit UploadRow(std::function<void()> onCancel, QWidget* parent = nullptr);

    void setProgress(double fraction);
    QString text() const;
    // The whole percentage shown for `fraction`: truncated, never rounded up.
    static int percentOf(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QLabel* text_;
    QWidget* bar_;
    GlyphButton* cancel_;
    double fraction_ = 0;
};

// The direct conversations a contact card can name.
class ContactCandidatesModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, AvatarRole, InitialRole };

    explicit ContactCandidatesModel(std::vector<ConversationEntity> candidates, QString userText,
                                    QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const ConversationEntity& at(int row) const { return candidates_[size_t(row)]; }
    // The name a row shows: the other user's name, else `userText`.
    QString nameAt(int row) const;
    // What the round avatar shows without a picture: the name's first character upper-cased, or
    // "?" for an empty name.
    static QString initialOf(const QString& name);

private:
    std::vector<ConversationEntity> candidates_;
    QString userText_;
};

// The contact picker's content: a title and the list of candidates (or "No contacts").
class ContactPickerView : public QWidget {
    Q_OBJECT
public:
    ContactPickerView(std::vector<ConversationEntity> candidates, ImageCache* images,
                      std::function<void(const ConversationEntity&, const QString& shownName)> onPicked,
                      QWidget* parent = nullptr);

    QListView* list() const { return list_; }
    ContactCandidatesModel& model() const { return *model_; }
    // Picks a row as a tap would.
    void pick(int row);

private:
    ContactCandidatesModel* model_;
    QListView* list_ = nullptr;
    std::function<void(const ConversationEntity&, const QString&)> onPicked_;
};

}  // namespace zorva
