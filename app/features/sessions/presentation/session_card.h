#pragma once

#include "app/core/theme/hover_button.h"
#include "app/features/sessions/domain/session_entity.h"

#include <QWidget>

namespace zorva {

// The round end button of a session card: a sign-out glyph on a soft circle of the error colour.
class SessionEndButton : public HoverButton {
    Q_OBJECT
public:
    explicit SessionEndButton(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
};

// One session as a card: the device icon in a rounded tile, the device title on one line (cut
// with an ellipsis; "Current" badge for this device's session), the address line and the time
// line. The current session's card is framed and tinted in the brand colour and cannot be ended;
// every other card ends with the end button. Texts are given already localized.
class SessionCard : public QWidget {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString address;
        QString time;
        QString currentBadge;
    };

    SessionCard(const SessionEntity& session, QWidget* parent = nullptr);

    void setTexts(Texts texts);
    const Texts& texts() const { return texts_; }
    const SessionEntity& session() const { return session_; }
    // Null for the current session.
    SessionEndButton* endButton() const { return end_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void endRequested(const QString& sessionId);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    SessionEntity session_;
    Texts texts_;
    SessionEndButton* end_ = nullptr;
};

}  // namespace zorva
