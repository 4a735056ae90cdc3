#pragma once

#include "app/core/theme/theme_controller.h"

#include <QLabel>
#include <QStackedWidget>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <chrono>
#include <exception>
#include <functional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

class QBoxLayout;

namespace zorva {

class Clock;

class AppLocalizations;

// The plain pages of the call history: the history at the bottom, and the details, recordings
// and summaries pushed over it; each pushed page goes back with pop().
class CallHistoryPages : public QStackedWidget {
    Q_OBJECT
public:
    using QStackedWidget::QStackedWidget;

    void push(QWidget* page);
    // The top page goes (never the first one).
    void pop();
    // The stack a widget lies in, or null.
    static CallHistoryPages* of(const QWidget* widget);
};

// A pushed page's title bar: a back arrow that pops the page, the title, and actions on the right.
class PageTitleBar : public QWidget {
    Q_OBJECT
public:
    explicit PageTitleBar(QWidget* parent = nullptr);
    void setTitle(const QString& title) { title_->setText(title); }
    void addAction(QWidget* action);
    QToolButton* backButton() const { return back_; }

private:
    QLabel* title_;
    QToolButton* back_;
    QHBoxLayout* row_;
};

namespace call_ui {

// A failure in words of the language `context` shows (no answer, a refusal, a missing target or a
// general failure), never an exception's name or the server's own sentence.
QString failureText(const std::exception_ptr& error, const QWidget* context);
// A label of plain text in the given size, weight and palette colour.
QLabel* label(const QString& text, qreal size, int weight, const ThemedColor& color, QWidget* parent = nullptr);
// A 36 by 36 rounded tile filled with a gradient of `color` (lighter, it, darker) and a white glyph.
QWidget* iconTile(char32_t glyph, const QColor& color, QWidget* parent = nullptr, int size = 36);
// One of the personal room's three buttons: its icon and a short label side by side, tinted in
// `color`, or filled with it for the primary one.
QPushButton* roomButton(char32_t glyph, const QString& text, const QColor& color, bool primary, QWidget* parent);
// A section heading: a small round badge with the glyph on a gradient of the two colours, then the
// title in bold.
QWidget* sectionHeader(char32_t glyph, const QString& title, const QColor& from, const QColor& to,
                       QWidget* parent = nullptr);
// A heading with a glyph in the primary colour and the title in semibold.
QWidget* sectionTitle(char32_t glyph, const QString& title, QWidget* parent = nullptr);
// A glass card around `child`.
QWidget* card(QWidget* child, QWidget* parent = nullptr);
// The centred progress indicator, error text or message of a page.
QWidget* centred(QWidget* child, QWidget* parent = nullptr);
// A page's body while it loads: the centred spinner, named `name`.
void showLoading(QBoxLayout* body, QWidget* parent, const QString& name);
// A page's body when its load failed: the centred error text, named `name`.
void showLoadError(QBoxLayout* body, QWidget* parent, const QString& name);
// Removes and deletes every item of a layout.
void clearLayout(QLayout* layout);
// A short notice over the page's window, red for an error; hidden on `clock` (the page's own when
// null) after `duration`.
void showBar(QWidget* page, Clock* clock, const QString& text, bool error,
             std::chrono::milliseconds duration = std::chrono::milliseconds(4000));
// The speed button: the speed and "x".
QToolButton* speedButton(double speed, QWidget* parent = nullptr);
// A round icon button in the palette's colour.
QToolButton* iconButton(char32_t glyph, const ThemedColor& color, const QString& tooltip, QWidget* parent = nullptr,
                        int size = 22);

}  // namespace call_ui

// Material glyphs of the call history's screens.
namespace CallGlyphs {
inline constexpr char32_t robot = 0xF06C;         // smart_toy
inline constexpr char32_t mic = 0xE029;           // mic
inline constexpr char32_t document = 0xE873;      // description
inline constexpr char32_t record = 0xE061;        // fiber_manual_record
inline constexpr char32_t copy = 0xE14D;          // content_copy
inline constexpr char32_t share = 0xE80D;         // share
inline constexpr char32_t video = 0xE04B;         // videocam
inline constexpr char32_t plus = 0xE145;          // add
inline constexpr char32_t chevron = 0xE5CC;       // chevron_right
inline constexpr char32_t linkOff = 0xE16F;       // link_off
inline constexpr char32_t error = 0xE001;         // error_outline
inline constexpr char32_t contacts = 0xE0BA;      // contacts
inline constexpr char32_t call = 0xE0B0;          // call
inline constexpr char32_t play = 0xE037;          // play_arrow
inline constexpr char32_t pause = 0xE034;         // pause
inline constexpr char32_t download = 0xE2C4;      // file_download
inline constexpr char32_t people = 0xE7FB;        // people
inline constexpr char32_t outgoing = 0xE0B2;      // call_made
inline constexpr char32_t incoming = 0xE0B5;      // call_received
inline constexpr char32_t lightbulb = 0xE0F0;     // lightbulb
inline constexpr char32_t task = 0xE85D;          // assignment
inline constexpr char32_t checkCircle = 0xE86C;   // check_circle
inline constexpr char32_t sparkle = 0xE65F;       // auto_awesome
inline constexpr char32_t arrowForward = 0xE5C8;  // arrow_forward
inline constexpr char32_t summary = 0xF071;       // summarize
inline constexpr char32_t mesh = 0xE9F4;          // hub
inline constexpr char32_t back = 0xE5C4;          // arrow_back
inline constexpr char32_t check = 0xE5CA;         // check
}  // namespace CallGlyphs

}  // namespace zorva
