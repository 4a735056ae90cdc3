#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>

namespace zorva {

class TextBlock;

// One permission of the onboarding: the icon badge, the title over the sub-title, and the status
// (an allow button before the request, then the allowed or the refused mark). A refused permission
// shows its hint under the panel; with a hint action the hint is underlined and runs it on a click.
class PermissionRowCard : public QWidget {
    Q_OBJECT
public:
    struct Content {
        char32_t icon = 0;
        QString title;
        QString subtitle;
        QString refusedHint;
        // The allow button's text and the two marks after the request.
        QString allowText;
        QString allowedText;
        QString refusedText;
        QColor accent;        // the badge before the request
        QColor secondAccent;  // carried with the card, not drawn
        std::function<void()> onAllow;
    };

    static inline const QColor kGrantedColor{0x66, 0xBB, 0x6A};

    explicit PermissionRowCard(Content content, QWidget* parent = nullptr);

    // The texts of `content` (its icon, colours and action stay), for a language change.
    void setTexts(const Content& content);

    // `hintAction` empty: the hint is plain text.
    void setStatus(bool requested, bool granted, std::function<void()> hintAction = {});
    bool isRequested() const { return requested_; }
    bool isGranted() const { return granted_; }

    QAbstractButton* allowButton() const { return allow_; }
    QWidget* hintLabel() const;
    QString statusText() const;
    bool hintHasAction() const { return bool(hintAction_); }
    QString hintText() const { return content_.refusedHint; }

private:
    class Badge;
    class HintLink;

    Content content_;
    bool requested_ = false;
    bool granted_ = false;
    std::function<void()> hintAction_;
    Badge* badge_;
    TextBlock* title_;
    TextBlock* subtitle_;
    QAbstractButton* allow_;
    TextBlock* status_;
    HintLink* hint_;
};

}  // namespace zorva
