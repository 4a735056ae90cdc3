#pragma once

#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"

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

// The floating top of the messenger home: the 56-high app bar (centred title, then at the end the
// balance chip and the contact-requests button) and the search field under it. It paints its own
// background, and a bottom edge while the list scrolls under it.
class ConversationsHeader : public QWidget {
    Q_OBJECT
public:
    ConversationsHeader(QWidget* balanceChip, QWidget* parent = nullptr);

    ConversationSearchField* searchField() const { return search_; }
    BadgeIconButton* requestsButton() const { return requests_; }

    void setRequestCount(int count);
    // Whether content lies under the header (it then shows its bottom edge).
    void setRaised(bool raised);
    bool isRaised() const { return raised_; }
    void retranslate();

signals:
    void requestsClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    class TitleLabel;
    QWidget* title_;
    BadgeIconButton* requests_;
    ConversationSearchField* search_;
    bool raised_ = false;
};

// The row of the five filter chips, which scrolls with the list. The Unread chip shows the unread
// count while it is not selected and the count is at least 1.
class FilterChipsRow : public QWidget {
    Q_OBJECT
public:
    explicit FilterChipsRow(QWidget* parent = nullptr);

    TabChip* chip(FilterTab tab) const { return chips_[size_t(tab)]; }
    void setFilter(FilterTab tab);
    void setUnreadCount(int count);
    void retranslate();

signals:
    void filterChosen(zorva::FilterTab tab);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateUnreadChip();

    std::array<TabChip*, 5> chips_{};
    FilterTab filter_ = FilterTab::all;
    int unread_ = 0;
};

}  // namespace zorva
