/*
 * Turns key presses into intents and intents into calls on the actions given by the owner. A press
 * that reaches the widget is mapped by a static function that touches no state; a match is
 * accepted and carried out, anything else goes on to the base class. Carrying out means closing
 * the topmost modal or going to the intent's location, and an intent with neither does nothing.
 * The only state that changes is whether the first show has passed.
 */
#include "app/core/keyboard_shortcuts/shortcut_dispatcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace zorva {

namespace {

// Joins the call operators of several lambdas into one visitor. It has no deduction guide, so
// building it with braces relies on C++20 deduction for aggregates.
template <class... Ts> struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

// The lambdas naming a type win over the generic last one. A new intent without its own lambda
// therefore compiles and gets no location.
std::optional<QString> locationFor(const ShortcutIntent& intent)
{
    return std::visit(
        Overloaded{
            [](OpenSectionMessenger) -> std::optional<QString> { return QStringLiteral("/dashboard/messenger"); },
            [](OpenSectionCalls) -> std::optional<QString> { return QStringLiteral("/dashboard/call-history"); },
            [](OpenSectionAssistant) -> std::optional<QString> { return QStringLiteral("/dashboard/assistant"); },
            [](OpenSectionCalendar) -> std::optional<QString> { return QStringLiteral("/dashboard/calendar"); },
            [](OpenSectionWallet) -> std::optional<QString> { return QStringLiteral("/dashboard/billing/wallet"); },
            [](OpenSectionAiSettings) -> std::optional<QString> {
                return QStringLiteral("/dashboard/settings/ai-toggles");
            },
            [](OpenSectionSettings) -> std::optional<QString> { return QStringLiteral("/dashboard/settings"); },
            [](OpenSettings) -> std::optional<QString> { return QStringLiteral("/dashboard/settings"); },
            [](auto) -> std::optional<QString> { return std::nullopt; },
        },
        intent);
}

ShortcutDispatcher::ShortcutDispatcher(QWidget* content, ShortcutActions actions, QWidget* parent)
    : QWidget(parent), content_(content), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("ShortcutDispatcher"));
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The layout makes the content a child of this widget, which then destroys it.
    layout->addWidget(content);
}

std::optional<ShortcutIntent> ShortcutDispatcher::intentFor(const QKeyEvent& event)
{
    if (event.type() != QEvent::KeyPress || event.isAutoRepeat())
        return std::nullopt;
    // Exact modifiers only: the number pad adds its own modifier, so its digits never match.
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    // Escape is the only key bound without a modifier; a plain 1 stays unbound. On macOS Qt
    // reports the Command key as ControlModifier.
    if (modifiers == Qt::NoModifier)
        return event.key() == Qt::Key_Escape ? std::optional<ShortcutIntent>(CloseTopmostModal{}) : std::nullopt;
    if (modifiers != Qt::ControlModifier)
        return std::nullopt;
    switch (event.key()) {
    case Qt::Key_1: return OpenSectionMessenger{};
    case Qt::Key_2: return OpenSectionCalls{};
    case Qt::Key_3: return OpenSectionAssistant{};
    case Qt::Key_4: return OpenSectionCalendar{};
    case Qt::Key_5: return OpenSectionWallet{};
    case Qt::Key_6: return OpenSectionAiSettings{};
    case Qt::Key_K: return OpenGlobalSearch{};
    case Qt::Key_Comma: return OpenSettings{};
    case Qt::Key_I: return ToggleChatInfoPanel{};
    case Qt::Key_W: return CloseWindowOrPopup{};
    default: return std::nullopt;
    }
}

void ShortcutDispatcher::invoke(const ShortcutIntent& intent)
{
    // Handled apart because this intent has no location. Either action may be left empty, and
    // calling an empty std::function would throw.
    if (std::holds_alternative<CloseTopmostModal>(intent)) {
        if (actions_.closeTopmostModal)
            actions_.closeTopmostModal();
        return;
    }
    if (const std::optional<QString> location = locationFor(intent); location && actions_.go)
        actions_.go(*location);
}

void ShortcutDispatcher::keyPressEvent(QKeyEvent* event)
{
    const std::optional<ShortcutIntent> intent = intentFor(*event);
    if (!intent) {
        // The base class ignores the event, which lets it travel on to the parent widget.
        QWidget::keyPressEvent(event);
        return;
    }
    // Bound keys are used up, also those whose intent does nothing (search, info panel, Ctrl+W).
    event->accept();
    invoke(*intent);
}

void ShortcutDispatcher::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!focusTaken_) {
        // Set even when the focus is left alone, so a later show never moves it. With no focus
        // widget at all, isAncestorOf gets null and returns false, and the dispatcher takes the
        // focus.
        focusTaken_ = true;
        // Only when nothing inside the shell asked for the focus first.
        if (!isAncestorOf(QApplication::focusWidget()))
            setFocus(Qt::OtherFocusReason);
    }
}

}  // namespace zorva
