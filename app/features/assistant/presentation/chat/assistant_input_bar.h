#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class QPlainTextEdit;

namespace zorva {

class AssistantDraftStorage;
class Clock;
class ClockTimer;
class HoverIconButton;
class ProgressSpinner;

// The assistant thread's text field: attach, a field of one to five lines (Enter starts a new
// line), send. The unsent text is kept as the draft half a second after the last change and
// restored when a bar is made; sending clears field and draft at once. A bar that goes drops the
// save still pending. UI thread.
class AssistantInputBar : public QWidget {
    Q_OBJECT
public:
    AssistantInputBar(AssistantDraftStorage* drafts, Clock& clock, QWidget* parent = nullptr);
    ~AssistantInputBar() override;

    // Sending is allowed (the thread is not busy).
    void setSendEnabled(bool enabled);
    // An attachment uploads: the attach button becomes a progress indicator.
    void setAttaching(bool attaching);
    void retranslate();

    QString text() const;
    void setText(const QString& text);
    // The send button's action.
    void send();
    bool canSend() const;

    QPlainTextEdit* field() const { return field_; }
    HoverIconButton* attachButton() const { return attach_; }
    HoverIconButton* sendButton() const { return send_; }

signals:
    void sent(const QString& text);
    void attachRequested();

protected:
    void changeEvent(QEvent* event) override;

private:
    void onTextChanged();
    void fitHeight();
    void refreshSend();

    AssistantDraftStorage* drafts_;
    Clock& clock_;
    std::unique_ptr<ClockTimer> draftTimer_;
    bool enabled_ = true;
    bool attaching_ = false;
    HoverIconButton* attach_;
    ProgressSpinner* spinner_;
    QPlainTextEdit* field_;
    HoverIconButton* send_;
};

}  // namespace zorva
