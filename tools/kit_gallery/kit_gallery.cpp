// A developer's gallery of the theme and the UI kit: every kit widget in the light and the dark
// theme side by side, the signed-out frame wide and narrow, and every chat wallpaper.
//
//   zorva_gallery                    opens the gallery windows
//   zorva_gallery --screenshots DIR  renders each window to DIR/<name>.png and exits
//   zorva_gallery --language CODE    also shows the sign-in and password-reset forms in that
//                                    language and direction; with --screenshots it writes them
//                                    as forms-<code>-<light|dark>.png, then switches to German
//                                    at run time and writes forms-<code>-to-de-light.png

#include "app/core/desktop/desktop_adaptive_scaffold.h"
#include "app/core/desktop/desktop_input_decoration.h"
#include "app/core/desktop/hover_lift.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/app_text_field.h"
#include "app/core/theme/chat_wallpaper_painter.h"
#include "app/core/theme/chat_wallpaper_pictures.h"
#include "app/core/theme/empty_state_view.h"
#include "app/core/theme/glass_card.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/pulsing_badge.h"
#include "app/core/theme/skeleton_box.h"
#include "app/core/theme/status_badge.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/toggle_switch.h"
#include "app/l10n/localization_scope.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

using namespace zorva;

namespace {

// Copies the theme's titleLarge before raising the weight to 600, so the shared style stays as it
// was. The colour is handed over as a pointer to a member of AppColorsExtension and not as a fixed
// colour value, so it names a role in the theme; caption() does the same.
TextBlock* heading(const QString& text, const ThemeData& theme, QWidget* parent)
{
    TextStyle style = *theme.textTheme.titleLarge;
    style.weight = 600;
    auto* block = new TextBlock(text, style, Qt::AlignLeft, parent);
    block->setColor(&AppColorsExtension::textPrimary);
    return block;
}

// Takes the bodySmall style unchanged. As in heading(), the size and weight are read from the
// theme passed in, so that has to be the theme of the column the text goes into.
TextBlock* caption(const QString& text, const ThemeData& theme, QWidget* parent)
{
    auto* block = new TextBlock(text, *theme.textTheme.bodySmall, Qt::AlignLeft, parent);
    block->setColor(&AppColorsExtension::textSecondary);
    return block;
}

// A page filled with the theme's background, following the scope it lives in.
class Page : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The background is looked up on every paint and nothing is cached, so a repaint after a
        // theme change picks up the new colour.
        QPainter p(this);
        p.fillRect(rect(), AppColors::of(this).background);
    }
};

// Something colourful behind the glass card, so the frosted backdrop shows.
class Stripes : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto& c = AppColors::of(this);
        QColor colors[] = {c.primary, c.secondary, c.success, c.error};
        // The centres run in a zigzag: x is 40, 130, 220, 310 and y alternates between 50 and 100.
        // With a radius of 36 the circles reach from y 14 to y 136, so they stick out 16 pixels
        // above and 10 below the card that kitColumn() lays over them at y 30 to 126.
        for (int i = 0; i < 4; ++i) {
            p.setPen(Qt::NoPen);
            p.setBrush(colors[i]);
            p.drawEllipse(QPointF(40 + i * 90, 50 + (i % 2) * 50), 36, 36);
        }
    }
};

// A round picture with fixed initials that gives the pulsing badge something to surround. The 48
// pixel size is tied to the corner radius of 24 that kitColumn() passes to PulsingBadge: half the
// size, hence a full circle. Change both together.
class Avatar : public QWidget {
public:
    explicit Avatar(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(48, 48); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppColors::of(this).primaryGradient.toGradient(QRectF(rect())));
        p.drawEllipse(QRectF(rect()));
        // The ellipse is drawn without an outline, but text is drawn with the pen, so a pen has to
        // be set again before drawText().
        p.setPen(Qt::white);
        p.setFont(AppFonts::inter(18, 600));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("AK"));
    }
};

// Builds one column of samples under a theme scope of its own, which is how main() can put a light
// and a dark one in the same window. The page comes back without a parent: the caller adds it to a
// layout or shows it as a window. The title is only the heading and does not affect the theme.
QWidget* kitColumn(ThemeMode mode, const QString& title)
{
    auto* page = new Page;
    // The scope is attached before any child is created, because the text styles and the icon
    // colour below are read from its theme while the column is being built.
    ThemeController* scope = ThemeController::attach(page, mode);
    const ThemeData& theme = scope->theme();
    const auto& c = theme.colors;
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(28, 24, 28, 28);
    col->setSpacing(14);
    col->addWidget(heading(title, theme, page));

    // Standard controls
    col->addWidget(caption(QStringLiteral("Standard controls"), theme, page));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(new QPushButton(QStringLiteral("Elevated"), page));
    auto* outlined = new QPushButton(QStringLiteral("Outlined"), page);
    // QPushButton declares no such property, so Qt stores it on the object as a dynamic property
    // under exactly this name. A misspelt name would raise no error.
    outlined->setProperty("buttonVariant", QStringLiteral("outlined"));
    buttons->addWidget(outlined);
    auto* flat = new QPushButton(QStringLiteral("Text"), page);
    flat->setFlat(true);
    buttons->addWidget(flat);
    auto* disabled = new QPushButton(QStringLiteral("Disabled"), page);
    disabled->setEnabled(false);
    buttons->addWidget(disabled);
    col->addLayout(buttons);
    auto* inputs = new QHBoxLayout;
    auto* plain = new QLineEdit(page);
    plain->setPlaceholderText(QStringLiteral("Plain text field"));
    inputs->addWidget(plain);
    auto* wrong = new QLineEdit(QStringLiteral("not an e-mail"), page);
    wrong->setProperty("hasError", true);
    inputs->addWidget(wrong);
    col->addLayout(inputs);
    auto* row = new QHBoxLayout;
    auto* on = new ToggleSwitch(page);
    on->setChecked(true);
    row->addWidget(on);
    row->addWidget(new ToggleSwitch(page));
    auto* check = new QCheckBox(QStringLiteral("Remember me"), page);
    check->setChecked(true);
    row->addWidget(check);
    auto* combo = new QComboBox(page);
    combo->addItems({QStringLiteral("English"), QStringLiteral("Русский")});
    row->addWidget(combo);
    row->addStretch(1);
    col->addLayout(row);

    // Glass card over colour, with status badges inside
    col->addWidget(caption(QStringLiteral("GlassCard, StatusBadge"), theme, page));
    // The stage has no layout on purpose: a layout would place the stripes and the card next to
    // each other, while here they must overlap. Both get their geometry by hand, and the stage has
    // a fixed height because without a layout it gets no size hint from its children.
    auto* stage = new QWidget(page);
    stage->setFixedHeight(150);
    auto* stripes = new Stripes(stage);
    stripes->setGeometry(0, 0, 420, 150);
    // The body and its contents are created without a parent. The layout adopts the widgets added
    // to it, including those in the nested badge row, and the finished body is then handed to the
    // card.
    auto* cardBody = new QWidget;
    auto* cardLayout = new QVBoxLayout(cardBody);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(8);
    auto* balance = new TextBlock(QStringLiteral("Balance 1 250 ₽"), *theme.textTheme.titleMedium, Qt::AlignLeft);
    balance->setColor(&AppColorsExtension::textPrimary);
    cardLayout->addWidget(balance);
    auto* badges = new QHBoxLayout;
    badges->setSpacing(6);
    badges->addWidget(new StatusBadge(QStringLiteral("Verified"), &AppColorsExtension::success));
    badges->addWidget(new StatusBadge(QStringLiteral("Pending"), &AppColorsExtension::warning));
    badges->addWidget(new StatusBadge(QStringLiteral("Blocked"), &AppColorsExtension::error));
    badges->addWidget(new StatusBadge(QStringLiteral("Owner"), &AppColorsExtension::primary));
    badges->addStretch(1);
    cardLayout->addLayout(badges);
    // Created after the stripes, so it lies above them in the stacking order of the stage's
    // children.
    auto* card = new GlassCard(cardBody, std::nullopt, stage);
    card->setGeometry(20, 30, 380, 96);
    col->addWidget(stage);

    // Loading buttons
    col->addWidget(caption(QStringLiteral("LoadingButton: enabled, busy, no handler"), theme, page));
    auto* loading = new QHBoxLayout;
    loading->setSpacing(12);
    auto* enabled = new LoadingButton(QStringLiteral("Sign in"), page);
    // The handler does nothing, but it has to be there: a button without one is a state of its
    // own, shown by the third button in this row.
    enabled->setPressHandler([] {});
    auto* lift = new HoverLift(enabled, &AppColorsExtension::primary, 2, 180, page);
    // The wrapper goes into the layout, not the button, since the button already belongs to the
    // wrapper.
    loading->addWidget(lift);
    auto* busy = new LoadingButton(QStringLiteral("Sign in"), page);
    busy->setPressHandler([] {});
    // Busy is set by hand and never cleared here, so this button keeps showing its busy state.
    busy->setBusy(true);
    loading->addWidget(busy);
    loading->addWidget(new LoadingButton(QStringLiteral("Sign in"), page));
    col->addLayout(loading);

    // Skeleton and pulsing badge
    col->addWidget(caption(QStringLiteral("SkeletonBox, PulsingBadge"), theme, page));
    auto* skel = new QHBoxLayout;
    skel->setSpacing(16);
    auto* pulse = new PulsingBadge(new Avatar, &AppColorsExtension::secondary, true, CornerRadii::all(24), 1400, page);
    skel->addWidget(pulse);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(8);
    // The first bar asks for the fill width and the second for 180 pixels. The stretch factor of 1
    // given to this column below hands it the rest of the row beside the badge, so the two bars
    // show different lengths.
    lines->addWidget(new SkeletonBox(SkeletonBox::kFill, 14, page));
    lines->addWidget(new SkeletonBox(180, 14, page));
    skel->addLayout(lines, 1);
    col->addLayout(skel);

    // Text fields
    col->addWidget(caption(QStringLiteral("AppTextField: theme and desktop decorations"), theme, page));
    // The decoration is given as a function of the widget, not as a finished value, so the theme
    // is looked up from the widget itself each time the function is called.
    auto* themed = new AppTextField(
        [](const QWidget* w) { return InputDecoration::fromTheme(themeOf(w), QStringLiteral("Name")); }, page);
    col->addWidget(themed);
    // Made before the password field because it is passed in as the field's trailing widget. It
    // has no click handler, so it shows the look only.
    auto* eye = new QPushButton(page);
    eye->setFlat(true);
    eye->setFixedSize(40, 40);
    eye->setIcon(materialIcon(MaterialIcons::visibility, c.textSecondary, 22));
    auto* password = makeDesktopTextField(MaterialIcons::lock, QStringLiteral("Password"), std::nullopt, eye, page);
    // The echo mode belongs to the inner QLineEdit and is set through edit(), while the text below
    // is set on the field itself.
    password->edit()->setEchoMode(QLineEdit::Password);
    password->setText(QStringLiteral("secret"));
    col->addWidget(password);
    auto* email = makeDesktopTextField(MaterialIcons::email, QStringLiteral("E-mail"),
                                       QStringLiteral("you@example.com"), nullptr, page);
    email->setText(QStringLiteral("user@"));
    // The message is set directly and no validation runs, so the error look does not depend on the
    // text above it.
    email->setErrorText(QStringLiteral("Enter a valid e-mail address"));
    col->addWidget(email);

    // Empty state
    auto* action = new QPushButton(QStringLiteral("Add contact"), page);
    action->setProperty("buttonVariant", QStringLiteral("outlined"));
    auto* empty = new EmptyStateView(MaterialIcons::person, QStringLiteral("No contacts yet"),
                                     QStringLiteral("People you add or chat with appear here"), action,
                                     {&AppColorsExtension::primary, &AppColorsExtension::primaryDark}, page);
    empty->setMinimumHeight(300);
    col->addWidget(empty);
    return page;
}

// Builds the sign-in form with fixed English texts for the scaffold windows. The styles are read
// from themeOf(form) during construction, so a parent that already has a theme scope should be
// passed in; scaffoldWindow() attaches the scope to its host first for this reason.
QWidget* signInForm(QWidget* parent = nullptr)
{
    auto* form = new QWidget(parent);
    auto* col = new QVBoxLayout(form);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    const ThemeData& theme = themeOf(form);
    TextStyle title = *theme.textTheme.headlineMedium;
    // Changes a local copy, so other users of headlineMedium keep their size.
    title.size = 28;
    col->addWidget(new TextBlock(QStringLiteral("Welcome back"), title, Qt::AlignHCenter, form));
    col->addWidget(
        new TextBlock(QStringLiteral("Sign in to your Zorva ID"), *theme.textTheme.bodyMedium, Qt::AlignHCenter, form));
    col->addSpacing(8);
    // This field and the widgets below are made without a parent; the form adopts them when they
    // are added to its layout.
    col->addWidget(
        makeDesktopTextField(MaterialIcons::email, QStringLiteral("E-mail"), QStringLiteral("you@example.com")));
    auto* pw = makeDesktopTextField(MaterialIcons::lock, QStringLiteral("Password"));
    pw->edit()->setEchoMode(QLineEdit::Password);
    col->addWidget(pw);
    auto* button = new LoadingButton(QStringLiteral("Sign in"));
    button->setPressHandler([] {});
    col->addWidget(new HoverLift(button, &AppColorsExtension::primary));
    return form;
}

// The sign-in and password-reset forms side by side, with every text from the localization table,
// so that a language's script, text lengths and direction can be looked at. Rebuilt on a language
// switch like a real screen's retranslate().
class LocalizedForms : public QWidget {
public:
    // The order matters: build() fetches the row through layout() and reads the theme of this
    // widget, so both the scope and the layout must exist before it runs.
    explicit LocalizedForms(ThemeMode mode)
    {
        ThemeController::attach(this, mode);
        // Qt fills the widget with its palette's window colour before painting, which gives the
        // area around the two cards a background in the grabbed picture too.
        setAutoFillBackground(true);
        new QHBoxLayout(this);
        build();
    }

protected:
    void changeEvent(QEvent* event) override
    {
        // Rebuilding replaces every text at once, so no label has to be remembered and updated one
        // by one. Other change events leave the forms alone, and the base class still receives
        // each event.
        if (event->type() == QEvent::LanguageChange)
            build();
        QWidget::changeEvent(event);
    }

private:
    // Fills the row with two cards, the sign-in form and the reset form. It runs once from the
    // constructor and again on each language change, so it first empties the row and must not rely
    // on anything left from an earlier run.
    void build()
    {
        QLayout* row = layout();
        // takeAt() only detaches the item, so the widget and the item are deleted separately;
        // deleting a card also deletes its contents. The deletion is immediate, so build() must
        // not be called from a signal of a widget inside the cards. On the first run the row is
        // empty and the loop does nothing.
        while (QLayoutItem* item = row->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        const AppLocalizations& t = *AppLocalizations::of(this);
        const ThemeData& theme = themeOf(this);
        row->setContentsMargins(32, 32, 32, 32);
        row->setSpacing(32);

        auto* signInBody = new QWidget;
        // The fixed width is what makes the wrapped height computable: heightForWidth() is asked
        // for exactly this width once all rows have been added.
        signInBody->setFixedWidth(340);
        auto* a = new QVBoxLayout(signInBody);
        a->setSpacing(14);
        a->addWidget(new TextBlock(t.login(), *theme.textTheme.headlineMedium, Qt::AlignHCenter));
        a->addWidget(new TextBlock(t.loginSubtitle(), *theme.textTheme.bodyMedium, Qt::AlignHCenter));
        a->addWidget(makeDesktopTextField(MaterialIcons::email, t.email(), QStringLiteral("you@example.com")));
        auto* pw = makeDesktopTextField(MaterialIcons::lock, t.password());
        pw->setText(QStringLiteral("secret"));
        pw->edit()->setEchoMode(QLineEdit::Password);
        a->addWidget(pw);
        auto* forgot = new QPushButton(t.forgotPassword());
        forgot->setProperty("buttonVariant", QStringLiteral("text"));
        // The leading edge is the left one in a left-to-right language and the right one in a
        // right-to-left language, so the button changes sides with the direction. The alignment
        // also keeps it from being stretched across the card.
        a->addWidget(forgot, 0, Qt::AlignLeading);
        auto* go = new LoadingButton(t.loginSignIn());
        go->setPressHandler([] {});
        a->addWidget(go);
        a->addWidget(new TextBlock(t.noAccount(), *theme.textTheme.bodyMedium, Qt::AlignHCenter));
        auto* create =
            new QPushButton(materialIcon(MaterialIcons::arrowForward, themeOf(this).colors.primary, 20), t.register_());
        create->setProperty("buttonVariant", QStringLiteral("outlined"));
        a->addWidget(create);
        // The card sizes itself from its content's size hint; give it the wrapped height.
        signInBody->setMinimumHeight(signInBody->heightForWidth(signInBody->width()));
        auto* signIn = new GlassCard(signInBody, std::nullopt, this);

        auto* resetBody = new QWidget;
        resetBody->setFixedWidth(340);
        auto* b = new QVBoxLayout(resetBody);
        b->setSpacing(14);
        b->addWidget(new TextBlock(t.forgotPasswordTitle(), *theme.textTheme.headlineMedium, Qt::AlignHCenter));
        b->addWidget(new TextBlock(t.forgotPasswordSubtitle(), *theme.textTheme.bodyMedium, Qt::AlignHCenter));
        auto* code = makeDesktopTextField(MaterialIcons::lock, t.enterResetCode());
        code->setText(QStringLiteral("123456"));
        b->addWidget(code);
        auto* fresh = makeDesktopTextField(MaterialIcons::lock, t.newPassword());
        fresh->setText(QStringLiteral("abc"));
        // Set directly, like the sample text above it, so that the translated error line can be
        // seen under the field.
        fresh->setErrorText(t.passwordTooWeak());
        b->addWidget(fresh);
        b->addWidget(makeDesktopTextField(MaterialIcons::lock, t.confirmNewPassword()));
        auto* resetButton = new LoadingButton(t.resetPasswordButton());
        resetButton->setPressHandler([] {});
        b->addWidget(resetButton);
        auto* resend = new QPushButton(t.resendCode());
        resend->setProperty("buttonVariant", QStringLiteral("outlined"));
        b->addWidget(resend);
        auto* cancel = new QPushButton(t.cancel());
        cancel->setProperty("buttonVariant", QStringLiteral("text"));
        b->addWidget(cancel);
        b->addWidget(new StatusBadge(t.kycPending(), &AppColorsExtension::warning), 0, Qt::AlignLeading);
        // Three translations that take an argument, an address, a number of minutes and a number
        // of files, joined by line breaks into one block. This shows how each language places the
        // inserted value in its sentence.
        b->addWidget(new TextBlock(t.resetCodeSent(QStringLiteral("you@example.com")) + u'\n'
                                       + t.presenceLastSeenMinutesAgo(5) + u'\n' + t.analystSeamFiles(3),
                                   *theme.textTheme.bodyMedium, Qt::AlignLeading));
        // Must come after the last row has been added; a row added later would not be counted in
        // the height.
        resetBody->setMinimumHeight(resetBody->heightForWidth(resetBody->width()));
        auto* reset = new GlassCard(resetBody, std::nullopt, this);

        row->addWidget(signIn);
        row->addWidget(reset);
        // Long translations wrap: size the window for the wrapped height.
        adjustSize();
    }
};

// Puts the sign-in form into the adaptive scaffold in a top-level window of the given size. main()
// uses it at 1000 by 680 and at 480 by 560 to show the wide and the narrow frame. The margins are
// zero so that the scaffold gets the full window.
QWidget* scaffoldWindow(ThemeMode mode, QSize size)
{
    auto* host = new QWidget;
    ThemeController::attach(host, mode);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scaffold =
        new DesktopAdaptiveScaffold(signInForm(host), DesktopAdaptiveScaffold::kSignInWidth, nullptr, host);
    layout->addWidget(scaffold);
    host->resize(size);
    return host;
}

// Draws the palettes in an upper row and the pictures in a lower one. It keeps only a reference to
// the picture store, so the store has to outlive the strip.
class WallpaperStrip : public QWidget {
public:
    explicit WallpaperStrip(ChatWallpaperPictures& pictures) : pictures_(pictures)
    {
        // Eight columns of 130 pixels with gaps of 20 make a step of 150: the last one ends at 20
        // + 7 * 150 + 130 = 1200, and the right margin brings the width to 1220. Two rows of 260
        // with three gaps of 20 give a height of 580. The numbers in paintEvent() follow the same
        // grid.
        setFixedSize(8 * 150 + 20, 2 * 260 + 3 * 20);
        ThemeController::attach(this, ThemeMode::Light);
        // Repaints when a picture arrives after the strip is already on screen. update() has
        // several overloads, and the empty qOverload picks the one without arguments.
        connect(&pictures_, &ChatWallpaperPictures::pictureReady, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), QColor(0x20, 0x20, 0x28));
        const auto& palettes = chatWallpaperPalettes();
        // Needs at least eight palettes. The flag passed to the painter alternates, false for the
        // first palette and true for the second, so neighbouring cells show both settings.
        for (int i = 0; i < 8; ++i) {
            const QRect cell(20 + i * 150, 20, 130, 260);
            p.drawPixmap(cell.topLeft(), ChatWallpaperPainter(palettes[i], i % 2 == 1).cachedFrame(cell.size(), 1.0));
        }
        const QStringList& ids = ChatWallpaperChoice::pictureIds();
        // The pictures are wider, 180 pixels at a step of 200, and start at y 300, which is 20 +
        // 260 + 20. Six fit, the sixth ending at 1200; a seventh would start at 1220, outside the
        // fixed width.
        for (int i = 0; i < ids.size(); ++i)
            pictures_.paint(p, QRect(20 + i * 200, 300, 180, 260), ids[i], false, QColor(0x30, 0x30, 0x3a));
    }

private:
    ChatWallpaperPictures& pictures_;
};

}  // namespace

// Builds all windows first and shows them, then either hands over to the user or takes the
// pictures from timers. The timer callbacks refer to local variables of this function, which works
// because they run inside app.exec(), before main() returns.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    ThemeController::installApplicationLook();
    const QStringList args = app.arguments();
    const int shotIndex = args.indexOf(QStringLiteral("--screenshots"));
    // A flag given last, without a value, counts as not given: with two arguments in the list and
    // the flag at index 1, the test 2 < 2 fails and the directory stays empty, so the windows open
    // for the user. The language below is read the same way.
    const QString shotDir = shotIndex >= 0 && shotIndex + 1 < args.size() ? args[shotIndex + 1] : QString();
    const int languageIndex = args.indexOf(QStringLiteral("--language"));
    const QString language =
        languageIndex >= 0 && languageIndex + 1 < args.size() ? args[languageIndex + 1] : QString();
    // The scope of the localized forms; it also sets the application's layout direction.
    QWidget localeRoot;
    // The scope hangs on a widget that is never shown but lives until the end of main(), since the
    // timer callback below still uses the scope to switch the language.
    auto* localeScope = new LocalizationScope(&localeRoot);
    localeScope->setLocale(language.isEmpty() ? QStringLiteral("en") : language);

    // Screenshots are taken at once, so the pictures are decoded before the wallpaper strip paints.
    ChatWallpaperPictures pictures;
    for (const QString& id : ChatWallpaperChoice::pictureIds())
        QCoro::waitFor(pictures.load(id));

    auto* kit = new QWidget;
    auto* kitLayout = new QHBoxLayout(kit);
    kitLayout->setContentsMargins(0, 0, 0, 0);
    kitLayout->setSpacing(0);
    kitLayout->addWidget(kitColumn(ThemeMode::Light, QStringLiteral("Light")));
    kitLayout->addWidget(kitColumn(ThemeMode::Dark, QStringLiteral("Dark")));
    kit->setWindowTitle(QStringLiteral("Zorva kit gallery"));
    // 1040 pixels give each column 520, the width used again for the switching column below.
    kit->resize(1040, kit->sizeHint().height());

    // The name serves twice, as the window title and as the file name without its extension, so it
    // has to be unique in the list.
    struct Shot {
        QString name;
        QWidget* window;
    };
    std::vector<Shot> shots{
        {QStringLiteral("kit"), kit},
        {QStringLiteral("scaffold-wide-dark"), scaffoldWindow(ThemeMode::Dark, QSize(1000, 680))},
        {QStringLiteral("scaffold-wide-light"), scaffoldWindow(ThemeMode::Light, QSize(1000, 680))},
        {QStringLiteral("scaffold-narrow-dark"), scaffoldWindow(ThemeMode::Dark, QSize(480, 560))},
        {QStringLiteral("wallpapers"), new WallpaperStrip(pictures)},
    };
    // Stays null when no language was asked for; the timer callback uses this to decide whether
    // the switch to German is to be shown.
    QWidget* formsLight = nullptr;
    if (!language.isEmpty()) {
        formsLight = new LocalizedForms(ThemeMode::Light);
        // For the language ar this gives forms-ar-light.
        shots.push_back({QStringLiteral("forms-%1-light").arg(language), formsLight});
        shots.push_back({QStringLiteral("forms-%1-dark").arg(language), new LocalizedForms(ThemeMode::Dark)});
    }
    for (const auto& s : shots) {
        s.window->setWindowTitle(s.name);
        s.window->show();
    }
    if (shotDir.isEmpty())
        return app.exec();

    QDir().mkpath(shotDir);
    // One more column, caught half-way through a switch from light to dark.
    QWidget* switching = kitColumn(ThemeMode::Light, QStringLiteral("Switching"));
    switching->resize(520, kit->height());
    switching->show();

    // Let layouts settle and animations reach a visible frame before grabbing.
    QTimer::singleShot(700, &app, [&] {
        ThemeController& scope = *ThemeController::attachedAt(switching);
        scope.setThemeMode(ThemeMode::Dark);
        // Setting the dark mode starts the animated transition. It is paused before its time is
        // set to 100 milliseconds, so the picture does not depend on how fast the machine runs.
        scope.transition()->pause();
        scope.transition()->setCurrentTime(100);
        switching->grab().save(QDir(shotDir).filePath(QStringLiteral("kit-mid-switch.png")));
        for (const auto& s : shots) {
            const QString path = QDir(shotDir).filePath(s.name + QStringLiteral(".png"));
            // grab() renders the widget at once, without waiting for a paint event. A failed write
            // is only reported, and the remaining pictures are still taken.
            if (!s.window->grab().save(path))
                qWarning("could not write %s", qPrintable(path));
        }
        if (!formsLight) {
            app.quit();
            return;
        }
        // A switch at run time: texts and direction must follow without reopening the window.
        localeScope->setLocale(QStringLiteral("de"));
        // The event loop gets 300 milliseconds to lay out and paint the rebuilt forms before the
        // last picture. By then the outer callback has returned, so this one may use variables of
        // main() but none declared in the outer callback, such as path.
        QTimer::singleShot(300, &app, [&] {
            formsLight->grab().save(QDir(shotDir).filePath(QStringLiteral("forms-%1-to-de-light.png").arg(language)));
            app.quit();
        });
    });
    return app.exec();
}
