#pragma once

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_tool_button.h"
#include "app/core/theme/people_icons.h"

#include <functional>

class QBoxLayout;
class QLabel;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace zorva {

class PersonRow;

// The pieces the contact-request and user-search screens are built from.
namespace people_screen_parts {

namespace icons = MaterialIcons;

inline constexpr int kPagePadding = 16;
inline constexpr int kContentMaxWidth = 760;
inline constexpr int kTitleHeight = 56;
inline constexpr int kTitleSize = 20;

// The frame of a screen: a column of a readable width centred in `screen`, its layout answered,
// starting with the title bar (`title`, centred, after a back arrow that pops the navigator above
// `screen` when it can).
QVBoxLayout* screenColumn(QWidget* screen, QLabel*& title);
// A flat glyph button in the primary colour.
GlyphToolButton* iconButton(char32_t glyph, QWidget* parent);
inline void recolorIcon(GlyphToolButton* button, const QColor& color) { button->setColor(color); }

// A list area of three pages: 0 a centred message (`message`), 1 the scrolling rows (`rows`),
// 2 a centred spinner.
QStackedWidget* listPage(QWidget* parent, QLabel*& message, QVBoxLayout*& rows);
void showSpinner(QStackedWidget* page);
void clearRows(QVBoxLayout* rows);
void appendRow(QVBoxLayout* rows, PersonRow* row);
QList<PersonRow*> rowsOf(QVBoxLayout* rows);

}  // namespace people_screen_parts

}  // namespace zorva
