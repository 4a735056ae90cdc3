#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

class QWidget;

namespace zorva {

class SessionConfirmSheet;

// Shows an end-session question as a modal sheet from the bottom of the window of `screen`: a dim
// scrim (a click on it, or Esc, answers cancel) and the sheet on a rounded panel. Answers the
// function that closes it.
std::function<void()> showSessionSheet(QWidget* screen, SessionConfirmSheet* sheet);

// Asks `text` in a small modal dialog over the window of `screen` with two text buttons; closing it
// any other way answers no.
QCoro::Task<bool> askRevokeConfirmation(QWidget* screen, QString text, QString cancelLabel, QString confirmLabel);

}  // namespace zorva
