#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace zorva {

class SessionConfirmSheet;

// Shows an end-session question in the window's bottom sheet; dismissing the sheet (the scrim,
// Escape) answers cancel. Answers the function that closes it.
std::function<void()> showSessionSheet(QWidget* screen, SessionConfirmSheet* sheet);

// Asks `text` in the window's confirmation dialog; any way of closing it other than the confirm
// button answers no.
QCoro::Task<bool> askRevokeConfirmation(QWidget* screen, QString text, QString cancelLabel, QString confirmLabel);

}  // namespace zorva
