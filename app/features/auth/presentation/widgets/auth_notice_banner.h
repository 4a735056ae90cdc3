#pragma once

#include <QWidget>

#include <functional>

namespace zorva {

class AppLocalizations;
class TextBlock;

// A note at the top of the sign-in screen that tells why the user is there: the run cannot keep a
// sign-in (no credential store could keep the storage key, so tokens live in memory only), or the
// session ended on the server. A rounded box tinted with the warning colour, its glyph and the
// text, which follows the language and the theme. `onShown` runs the first time the note is on
// screen.
class AuthNoticeBanner : public QWidget {
    Q_OBJECT
public:
    using TextOf = QString (AppLocalizations::*)() const;

    static constexpr char32_t kGlyph = 0xE002;  // warning
    static constexpr int kRadius = 12;
    static constexpr int kPadding = 12;
    static constexpr int kGlyphSize = 20;
    static constexpr int kGap = 10;

    AuthNoticeBanner(TextOf textOf, std::function<void()> onShown = {}, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void applyMargins();
    TextOf textOf_;
    TextBlock* text_;
    std::function<void()> onShown_;
};

}  // namespace zorva
