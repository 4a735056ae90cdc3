#pragma once

#include "app/features/messenger/presentation/screens/conversations/conversation_list_logic.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace zorva {

// One filter chip: a rounded pill with its label and, when given and above 0, a small count pill.
// Selected it is filled with the primary colour and black text; the change of look animates.
class TabChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit TabChip(QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setCount(std::optional<int> count);
    std::optional<int> count() const { return count_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool selected_ = false;
    std::optional<int> count_;
    double look_ = 0;  // 0 plain .. 1 selected
    QVariantAnimation* animation_;
};

// An icon button with a small round count badge in the error colour (none at 0).
class BadgeIconButton : public QAbstractButton {
    Q_OBJECT
public:
    BadgeIconButton(char32_t glyph, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return count_; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
    int count_ = 0;
};

// The rounded search field: a search icon in front, the text, and a clear cross only while the
// trimmed text is not empty.
class ConversationSearchField : public QWidget {
    Q_OBJECT
public:
    explicit ConversationSearchField(QWidget* parent = nullptr);
    QLineEdit* edit() const { return edit_; }
    void setHint(const QString& hint);
    bool clearVisible() const;
    QSize sizeHint() const override;

signals:
    void textChanged(const QString& text);
    void cleared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRect clearRect() const;
    QLineEdit* edit_;
    bool focused_ = false;
};

// The top of the messenger home: the 56-high app bar (centred title, then at the end the balance
// chip and the contact-requests button), the search field and the five filter chips.
class ConversationsHeader : public QWidget {
    Q_OBJECT
public:
    ConversationsHeader(QWidget* balanceChip, QWidget* parent = nullptr);

    ConversationSearchField* searchField() const { return search_; }
    BadgeIconButton* requestsButton() const { return requests_; }
    TabChip* chip(FilterTab tab) const { return chips_[size_t(tab)]; }

    void setFilter(FilterTab tab);
    void setUnreadCount(int count);
    void setRequestCount(int count);
    void retranslate();

signals:
    void filterChosen(zorva::FilterTab tab);
    void requestsClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateUnreadChip();

    class TitleLabel;
    QWidget* title_;
    BadgeIconButton* requests_;
    ConversationSearchField* search_;
    std::array<TabChip*, 5> chips_{};
    FilterTab filter_ = FilterTab::all;
    int unread_ = 0;
};

}  // namespace zorva
