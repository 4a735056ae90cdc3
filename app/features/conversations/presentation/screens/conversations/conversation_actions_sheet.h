#pragma once

#include <QWidget>

namespace zorva {

// The content of a conversation's actions sheet: its name as the title, then pin or unpin (only
// when it is not archived), archive or unarchive, and delete in the error colour. Each row emits
// its signal once; the sheet around it closes first.
class ConversationActionsSheet : public QWidget {
    Q_OBJECT
public:
    enum class Action { TogglePin, ToggleArchive, Delete, Unarchive };

    ConversationActionsSheet(const QString& title, bool pinned, bool archived, QWidget* parent = nullptr);
    // The archive's sheet: one unarchive row.
    static ConversationActionsSheet* unarchiveOnly(QWidget* parent = nullptr);

    QList<QWidget*> rows() const { return rows_; }

signals:
    void chosen(zorva::ConversationActionsSheet::Action action);

protected:
    void changeEvent(QEvent* event) override;

private:
    ConversationActionsSheet(QWidget* parent);
    void addRow(Action action, char32_t glyph, bool danger, bool success);
    void retranslate();

    QString title_;
    bool pinned_ = false;
    bool archived_ = false;
    QList<QWidget*> rows_;
    QList<Action> actions_;
};

}  // namespace zorva
