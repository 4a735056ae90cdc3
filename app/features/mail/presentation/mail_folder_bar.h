#pragma once

#include "app/features/mail/domain/mail_entities.h"

#include <QAbstractButton>
#include <QWidget>

#include <memory>

class QHBoxLayout;
class QScrollArea;

namespace zorva {

class Clock;
class ClockTimer;

// A chip of the mail screens (folders, attachments): a rounded label cut with an ellipsis, with an
// optional glyph before it, filled while selected. A press held for
// `kLongPressMs` (or a right click) is a long press instead of a click.
class MailChip : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int kLongPressMs = 500;

    MailChip(const QString& label, char32_t leadingGlyph, Clock& clock, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    QSize sizeHint() const override;

signals:
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    char32_t glyph_;
    Clock& clock_;
    bool selected_ = false;
    bool longPressFired_ = false;
    std::unique_ptr<ClockTimer> hold_;
};

// The horizontally scrolling row of folder chips and the "New folder" chip.
class MailFolderBar : public QWidget {
    Q_OBJECT
public:
    MailFolderBar(Clock& clock, QWidget* parent = nullptr);

    // Rebuilds the chips; `labels` holds the shown text of each folder.
    void setFolders(const QList<MailFolderEntity>& folders, const QStringList& labels, const QString& current,
                    const QString& newFolderLabel);
    QList<MailChip*> chips() const;
    MailChip* newFolderChip() const { return newFolder_; }

signals:
    void folderTapped(const QString& path);
    void folderLongPressed(const MailFolderEntity& folder);
    void newFolderRequested();

private:
    Clock& clock_;
    QScrollArea* scroll_;
    QWidget* row_ = nullptr;
    MailChip* newFolder_ = nullptr;
};

}  // namespace zorva
