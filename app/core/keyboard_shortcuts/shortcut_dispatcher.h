#pragma once

#include "app/core/keyboard_shortcuts/shortcut_intents.h"

#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;

namespace zorva {

// What the shortcuts do outside the shell: replace the current location, and close the topmost
// route of the navigator that holds the shell when that route allows it.
struct ShortcutActions {
    std::function<void(const QString& location)> go;
    std::function<void()> closeTopmostModal;
};

// The keyboard shortcuts of the signed-in frame, around the shell's whole surface:
//   Ctrl+1..6 open Messenger, Calls, Assistant, Calendar, Wallet and AI settings; Ctrl+, opens
//   Settings; Ctrl+K, Ctrl+I and Ctrl+W are taken and do nothing; Esc closes the topmost modal.
// A binding matches only its exact modifiers (Ctrl+Shift+1 does nothing), only the main-row digits
// (the number pad's do nothing), and never a key repeat. Keys reach it when no widget nearer the
// focus has used them, so a text field keeps the keys it edits with. The dispatcher itself is the
// focus point: it takes the focus when first shown, so the keys work before the first click.
class ShortcutDispatcher : public QWidget {
    Q_OBJECT
public:
    ShortcutDispatcher(QWidget* content, ShortcutActions actions, QWidget* parent = nullptr);

    QWidget* content() const { return content_; }

    // The intent bound to a key press, or none.
    static std::optional<ShortcutIntent> intentFor(const QKeyEvent& event);
    // Carries out an intent.
    void invoke(const ShortcutIntent& intent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* content_;
    ShortcutActions actions_;
    bool focusTaken_ = false;
};

}  // namespace zorva
