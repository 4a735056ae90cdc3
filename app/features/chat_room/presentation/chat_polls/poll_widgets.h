#pragma once

#include "app/features/messenger/domain/poll.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace zorva {

class AppTextField;
class PollApi;
class ProgressSpinner;
class ToggleSwitch;

// The poll creation sheet's content: the question (focused), two to ten option fields (each
// removable while more than two are left; an add button while fewer than ten), the anonymous and
// multiple-choice switches and Create. Create with a blank question or fewer than two filled
// options does nothing; otherwise `onCreate` gets the draft (the opener closes the sheet).
class PollCreateSheet : public QWidget {
    Q_OBJECT
public:
    using OnCreate = std::function<void(polls::PollDraft draft, bool isAnonymous, bool isMultiple)>;

    explicit PollCreateSheet(OnCreate onCreate, QWidget* parent = nullptr);

    AppTextField* questionField() const { return question_; }
    QList<AppTextField*> optionFields() const { return options_; }
    QWidget* addOptionButton() const { return add_; }
    ToggleSwitch* anonymousSwitch() const { return anonymous_; }
    ToggleSwitch* multipleSwitch() const { return multiple_; }
    // Whether option `index` shows its remove button.
    bool canRemove(int index) const;

    void addOption();
    void removeOption(int index);
    // Create, as the button does.
    void create();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void relayoutOptions();

    OnCreate onCreate_;
    AppTextField* question_;
    QVBoxLayout* optionRows_;
    QList<AppTextField*> options_;
    QList<QWidget*> removeButtons_;
    QList<QWidget*> rows_;
    QWidget* add_;
    ToggleSwitch* anonymous_;
    ToggleSwitch* multiple_;
};

// One option of a poll: its text and count on a tinted tile, the bar of its share over it, and a
// border when the user voted for it.
class PollOptionRow : public QWidget {
    Q_OBJECT
public:
    PollOptionRow(Poll::Option option, double share, bool mine, bool onOwnBubble, QWidget* parent = nullptr);

    const Poll::Option& option() const { return option_; }
    bool isMine() const { return mine_; }
    // The bar's width now: 0.6 times the window's width times the share, at most the tile's.
    double barWidth() const;
    QSize sizeHint() const override;

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Poll::Option option_;
    double share_;
    bool mine_;
    bool onOwnBubble_;
};

// The live view of a "[POLL]" message: loads the poll when made (a spinner meanwhile, "Poll
// unavailable" when it cannot be loaded), then the question, the multiple-choice note, one row per
// option and the vote count. A tap on an option votes and shows the server's answer; a failed vote
// changes nothing and says nothing. When the server says the poll changed (someone else voted),
// reload() shows its counts anew.
class PollWidget : public QWidget {
    Q_OBJECT
public:
    PollWidget(QString messageId, bool isMe, PollApi& api, std::function<std::optional<QString>()> currentUserId,
               QWidget* parent = nullptr);

    const std::optional<Poll>& poll() const { return poll_; }
    bool isLoading() const { return loading_; }
    QList<PollOptionRow*> optionRows() const;
    QString footerText() const;
    // Votes for option `index` as a tap does.
    void vote(int index);
    // Loads the poll again without a spinner; a failure keeps what is shown.
    void reload();

signals:
    // The content changed height.
    void contentChanged();

protected:
    void changeEvent(QEvent* event) override;

private:
    void load(bool keepShownOnFailure);
    void rebuild();

    QString messageId_;
    bool isMe_;
    PollApi& api_;
    std::function<std::optional<QString>()> currentUserId_;
    std::optional<Poll> poll_;
    bool loading_ = true;
    QVBoxLayout* column_;
    QLabel* footer_ = nullptr;
};

}  // namespace zorva
