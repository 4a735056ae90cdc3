#pragma once

#include "app/core/theme/app_text_field.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/effects.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/theme_controller.h"

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QHBoxLayout;
class QLineEdit;

namespace zorva {

// Glyphs of the icon font the signed-out screens draw.
namespace AuthGlyphs {
inline constexpr char32_t arrowBack = 0xE5C4;
inline constexpr char32_t email = 0xE0BE;
inline constexpr char32_t lock = 0xE897;
inline constexpr char32_t person = 0xE7FD;
inline constexpr char32_t alternateEmail = 0xE0E6;
inline constexpr char32_t visibility = 0xE8F4;
inline constexpr char32_t visibilityOff = 0xE8F5;
inline constexpr char32_t shield = 0xE8E8;      // verified_user
inline constexpr char32_t unreadMail = 0xE159;  // markunread
inline constexpr char32_t pin = 0xE0BC;         // dialpad
inline constexpr char32_t lockReset = 0xE0DA;   // vpn_key
}  // namespace AuthGlyphs

// The 64 x 64 rounded tile at the top of a step: the primary colour at 15 % holding a 32 px glyph.
class IconBadge : public QWidget {
    Q_OBJECT
public:
    explicit IconBadge(char32_t glyph, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {64, 64}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    char32_t glyph_;
};

// A field for a short code: large bold characters spaced apart, centred, at most `maxLength`
// characters (any characters; no counter), in a rounded box filled with the card colour whose
// border turns primary and 2 px with focus.
class CodeField : public QWidget {
    Q_OBJECT
public:
    CodeField(const QString& placeholder, int maxLength = 6, QWidget* parent = nullptr);

    QLineEdit* edit() const { return edit_; }
    QString text() const;
    void setText(const QString& text);
    void clear();
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void restyle();
    QLineEdit* edit_;
};

// Pages of which one shows; a change of page cross-fades from the old page to the new one. Only
// the page that shows takes room, so the frame around it fits each page.
class CrossFadeStack : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;
    explicit CrossFadeStack(QWidget* parent = nullptr);

    void addPage(QWidget* page);
    int count() const { return int(pages_.size()); }
    int currentIndex() const { return current_; }
    QWidget* currentPage() const;
    // Shows page `index`, fading the page that showed out over it.
    void fadeTo(int index);
    // The running fade, for tests that step through it; null when none runs.
    QVariantAnimation* fade() const { return fade_; }

private:
    std::vector<QWidget*> pages_;
    int current_ = -1;
    QPointer<QVariantAnimation> fade_;
};

// The brand row of the sign-in screen: the application icon (40 x 40, rounded, with a soft glow)
// and "Zorva ID" in bold, painted left to right from cyan to purple.
class BrandRow : public QWidget {
    Q_OBJECT
public:
    explicit BrandRow(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The glow and the name as outlines are costly, and the row is repainted with the blobs
    // behind it at each of their steps.
    KeptPicture picture_;
};

class TextBlock;

// A line of text of the signed-out screens in `style`, drawn in `color` (a palette colour follows
// theme switches).
TextBlock* themedText(const TextStyle& style, const ThemedColor& color, Qt::Alignment alignment = Qt::AlignLeft);

// The error line of a screen: 13 px in the error colour, centred, named "errorText".
TextBlock* errorLine();

// The top line of a card: a back button (named "backButton") and the title beside it.
struct HeaderRow {
    QHBoxLayout* layout;
    HoverIconButton* back;
    TextBlock* title;
};
HeaderRow makeHeaderRow();

// A text field of the signed-out screens whose label (and hint) follow the language: the texts are
// read again from the given functions on retranslate() and on every theme change.
class AuthTextField : public AppTextField {
    Q_OBJECT
public:
    AuthTextField(char32_t icon, std::function<QString()> label, QWidget* suffix = nullptr,
                  std::optional<QString> hint = std::nullopt, QWidget* parent = nullptr);
    void retranslate();

private:
    InputDecoration decorate(const QWidget* self) const;
    char32_t icon_;
    std::function<QString()> label_;
    std::optional<QString> hint_;
    QPointer<QWidget> suffix_;
};

}  // namespace zorva
