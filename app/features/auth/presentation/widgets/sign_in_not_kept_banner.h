#pragma once

#include <QWidget>

#include <functional>

namespace zorva {

class TextBlock;

// The note at the top of the sign-in screen in a run that cannot keep a sign-in (no credential
// store could keep the storage key, so tokens live in memory only): why the user will be signed
// out when the app closes and that a keyring fixes it. A rounded box tinted with the warning
// colour, its glyph and the text, which follows the language and the theme. `onShown` runs the
// first time the note is on screen.
class SignInNotKeptBanner : public QWidget {
    Q_OBJECT
public:
    static constexpr char32_t kGlyph = 0xE002;  // warning
    static constexpr int kRadius = 12;
    static constexpr int kPadding = 12;
    static constexpr int kGlyphSize = 20;
    static constexpr int kGap = 10;

    explicit SignInNotKeptBanner(std::function<void()> onShown = {}, QWidget* parent = nullptr);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void retranslate();
    void applyMargins();
    TextBlock* text_;
    std::function<void()> onShown_;
};

}  // namespace zorva
