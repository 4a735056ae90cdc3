#pragma once

#include "app/core/utils/clock.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QLabel;
class QMimeData;
class QPlainTextEdit;
class QTextDocument;
class QVariantAnimation;

namespace zorva {

class GlyphButton;

// The hold button of the composer: a microphone (voice notes) or a video camera (video notes),
// a stop sign while recording. A tap flips between voice and video; a long press starts recording
// and its release stops it. Icon changes cross-fade.
class HoldButton : public QWidget {
    Q_OBJECT
public:
    HoldButton(Clock& clock, QWidget* parent = nullptr);

    bool voiceMode() const { return voiceMode_; }
    void setRecording(bool recording);

    QSize sizeHint() const override;

signals:
    void tapped();
    void longPressStarted();
    void longPressEnded();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    friend class InputBar;
    char32_t currentGlyph() const;
    QColor colorOf(char32_t glyph) const;
    void crossFadeFrom(char32_t previous);

    Clock& clock_;
    bool voiceMode_ = true;
    bool recording_ = false;
    bool pressed_ = false;
    bool longPressing_ = false;
    bool hovered_ = false;
    char32_t fadingFrom_ = 0;
    qreal fade_ = 1;
    QVariantAnimation* fadeAnimation_;
    std::unique_ptr<ClockTimer> longPressTimer_;
};

// The composer's bottom bar: attach button, the text field (1 to 5 lines, then it scrolls), the
// hold button for voice and video notes, and the send button. Enter sends (Shift and Alt change
// nothing); Ctrl+Enter or Meta+Enter puts a line break in place of the selection. While a voice
// note is recorded the field gives way to a "Recording..." line and the send button goes.
class InputBar : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void()> onSend;
        std::function<void()> onAttach;
        std::function<void()> onVoiceStart;
        std::function<void()> onVoiceStop;
        std::function<void()> onVideoStart;
        std::function<void()> onVideoStop;
        // Whether pasted or dropped data holds files to attach, and taking them; data they leave
        // (text) is inserted as text.
        std::function<bool(const QMimeData*)> holdsFiles;
        std::function<bool(const QMimeData*)> onFiles;
    };

    InputBar(QTextDocument* document, Hooks hooks, Clock& clock, QWidget* parent = nullptr);

    void setRecording(bool recording);
    bool isRecording() const { return recording_; }
    bool voiceMode() const;

    QPlainTextEdit* field() const { return field_; }
    GlyphButton* attachButton() const { return attach_; }
    GlyphButton* sendButton() const { return send_; }
    HoldButton* holdButton() const { return hold_; }

    // The key handler of the field; true when the key was consumed.
    bool handleKey(QKeyEvent* event);
    // Puts the caret at the end of the text (after the text was replaced).
    void moveCaretToEnd();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    void applyColors();
    void updateFieldHeight();

    Hooks hooks_;
    GlyphButton* attach_;
    QPlainTextEdit* field_;
    QWidget* recordingLine_;
    QLabel* recordingText_;
    HoldButton* hold_;
    GlyphButton* send_;
    bool recording_ = false;
};

}  // namespace zorva
