/*
 * Asks for a user name and stores it on the server, then in the cached profile. Text is filtered
 * as it is typed; Enter or the button runs save(), which checks the name and starts submit(). That
 * coroutine either emits saved or leaves the kind of failure in errorKind_, which retranslate()
 * turns into text, so a failure and a language switch share one path. userNameMissing() stands
 * apart from the widget and tells its caller whether the prompt is needed.
 */
#include "app/features/conversations/presentation/screens/conversations/username_prompt.h"

#include "app/core/api/api_exception.h"
#include "app/core/storage/cache_service.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/loading_button.h"
#include "app/core/theme/text_block.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/utils/async.h"
#include "app/core/utils/log.h"
#include "app/features/conversations/presentation/screens/conversations/conversation_list_logic.h"
#include "app/features/conversations/presentation/screens/conversations/conversations_icons.h"
#include "app/features/profile/domain/profile_source.h"
#include "app/l10n/app_localizations.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace zorva {

namespace icons = conversations_icons;

namespace {

// The colour is looked up at each paint and not kept, so a repaint after a theme change is enough
// to recolour the badge.
class AtBadge : public QWidget {
public:
    using QWidget::QWidget;
    QSize sizeHint() const override { return {44, 44}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor primary = AppColors::of(this).primary;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primary, 0.14));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        paintIcon(p, QRectF(rect()), icons::atSign, 24, primary);
    }
};

// The field's frame with the "@" in front.
class FieldBox : public QWidget {
public:
    FieldBox(QWidget* parent) : QWidget(parent) {}
    bool focused = false;
    // Read only while painting, so a change must be followed by update(), as setError() does.
    bool failed = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const AppColorsExtension& c = AppColors::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(failed ? c.error : focused ? c.primary : withOpacity(c.border, 0.8), focused ? 1.6 : 1));
        p.setBrush(c.surface);
        // The inset is half of the widest pen, 1.6 / 2 = 0.8, so the outer half of the stroke is
        // not clipped at the widget's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8), 12, 12);
    }
};

}  // namespace

// Members are initialised in the order the header declares them, not in the order written here:
// fieldBox_ must stay declared before field_, which takes it as its parent.
UsernamePrompt::UsernamePrompt(ProfileSource* profile, CacheService* cache, QWidget* parent)
    : QWidget(parent), profile_(profile), cache_(cache), title_(new QLabel(this)),
      required_(new TextBlock(QString(), TextStyle{13, 400, 1.4, {}}, Qt::AlignLeft, this)),
      fieldBox_(new FieldBox(this)), field_(new QLineEdit(fieldBox_)), error_label_(new QLabel(this)),
      rules_(new QLabel(this)), save_(new LoadingButton(QString(), this))
{
    setObjectName(QStringLiteral("messenger_username_prompt"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 24);
    column->setSpacing(12);

    auto* head = new QHBoxLayout();
    head->setSpacing(14);
    auto* badge = new AtBadge(this);
    badge->setFixedSize(44, 44);
    head->addWidget(badge, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(4);
    title_->setFont(AppFonts::inter(18, 700));
    texts->addWidget(title_);
    required_->setColor(&AppColorsExtension::textSecondary);
    texts->addWidget(required_);
    head->addLayout(texts, 1);
    column->addLayout(head);

    fieldBox_->setFixedHeight(48);
    auto* fieldRow = new QHBoxLayout(fieldBox_);
    fieldRow->setContentsMargins(14, 0, 12, 0);
    fieldRow->setSpacing(2);
    auto* at = new QLabel(QStringLiteral("@"), fieldBox_);
    at->setFont(AppFonts::inter(16, 600));
    at->setForegroundRole(QPalette::Highlight);
    fieldRow->addWidget(at);
    field_->setFrame(false);
    field_->setFont(AppFonts::inter(16, 500));
    field_->setPlaceholderText(QStringLiteral("username"));
    field_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    field_->setMaxLength(64);
    field_->installEventFilter(this);
    fieldRow->addWidget(field_, 1);
    column->addWidget(fieldBox_);

    error_label_->setTextFormat(Qt::PlainText);
    error_label_->setFont(AppFonts::inter(12, 500));
    error_label_->hide();
    column->addWidget(error_label_);

    rules_->setFont(AppFonts::inter(12, 400));
    rules_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(rules_);
    column->addSpacing(4);
    column->addWidget(save_);

    // Typed and pasted text alike: anything outside the allowed characters is dropped at once.
    connect(field_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString kept = filterUsernameInput(text);
        if (kept != text) {
            // Moves the cursor back by the number of dropped characters: "-" typed between "a" and
            // "b" gives "a-b" with the cursor at 2, the kept text is "ab", and 2 - (3 - 2) = 1
            // puts it right after "a". setText() does not emit textEdited, so this handler is not
            // entered again.
            const int cursor = field_->cursorPosition() - int(text.size() - kept.size());
            field_->setText(kept);
            field_->setCursorPosition(std::clamp(cursor, 0, int(kept.size())));
        }
        // The message is about the text that was refused, so the first edit after it clears it.
        if (error_)
            setError(std::nullopt);
    });
    connect(field_, &QLineEdit::returnPressed, this, &UsernamePrompt::save);
    save_->setPressHandler([this] { save(); });
    // The labels and the button have no text before this call, and it needs all of them to exist.
    retranslate();
}

// Enter reaches this even while the button is busy, so saving_ is what keeps a second request from
// starting.
void UsernamePrompt::save()
{
    if (saving_)
        return;
    const QString name = field_->text().trimmed();
    if (!isValidUsername(name)) {
        errorKind_ = ErrorKind::Rules;
        setError(AppLocalizations::of(this) ? AppLocalizations::of(this)->convNicknameRules() : QString());
        return;
    }
    // Both flags must be set before submit() is called: a QCoro task runs at once up to its first
    // suspension, and without a profile source it fails and resets them right there. Set
    // afterwards, they would stay on.
    saving_ = true;
    save_->setBusy(true);
    startDetached(submit(name), QStringLiteral("[UsernamePrompt]"));
}

// Takes the name by value because the coroutine outlives the call that started it.
QCoro::Task<> UsernamePrompt::submit(QString name)
{
    QPointer<UsernamePrompt> self(this);
    // Copied to locals because the prompt may be destroyed during an await; the cache is still
    // updated then.
    ProfileSource* profileSource = profile_;
    CacheService* cache = cache_;
    ErrorKind failure = ErrorKind::None;
    try {
        if (!profileSource)
            throw std::runtime_error("no profile source");
        co_await profileSource->setUsername(name);
        if (cache) {
            // Only the name is replaced and the other cached fields are kept; with nothing cached,
            // the stored profile holds just the name.
            QJsonObject profile = cache->getProfile().value_or(QJsonObject());
            profile.insert(QStringLiteral("username"), name);
            co_await cache->saveProfile(profile);
        }
    } catch (const ApiException& error) {
        // Status 409 (conflict) is the one answer reported as a taken name; other failures share
        // the general save error.
        failure = error.statusCode() == 409 ? ErrorKind::Taken : ErrorKind::SaveFailed;
    } catch (const std::exception&) {
        failure = ErrorKind::SaveFailed;
    }
    // From here on members are used, so a prompt destroyed during the request ends here.
    if (!self)
        co_return;
    if (failure == ErrorKind::None) {
        // saving_ stays true after success, so a further Enter does nothing while the container
        // closes. A receiver may destroy the prompt, hence nothing is touched after the signal.
        emit saved(name);
        co_return;
    }
    saving_ = false;
    save_->setBusy(false);
    errorKind_ = failure;
    retranslate();
}

// Shows the text, or with nullopt hides the label and forgets the kind as well, so that a later
// language switch does not bring the old message back.
void UsernamePrompt::setError(const std::optional<QString>& error)
{
    error_ = error;
    if (!error)
        errorKind_ = ErrorKind::None;
    error_label_->setText(error.value_or(QString()));
    error_label_->setVisible(error.has_value());
    QPalette palette = error_label_->palette();
    palette.setColor(QPalette::WindowText, AppColors::of(this).error);
    error_label_->setPalette(palette);
    static_cast<FieldBox*>(fieldBox_)->failed = error.has_value();
    fieldBox_->update();
}

// Passing a text to setError() leaves errorKind_ as it is, so this can run again for each language
// switch.
void UsernamePrompt::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    title_->setText(t->convSetNickname());
    required_->setText(t->convNicknameRequired());
    rules_->setText(t->convNicknameRules());
    save_->setText(t->save());
    switch (errorKind_) {
    case ErrorKind::None: break;
    case ErrorKind::Rules: setError(t->convNicknameRules()); break;
    case ErrorKind::Taken: setError(t->convNicknameTaken()); break;
    case ErrorKind::SaveFailed: setError(t->convSaveError()); break;
    }
}

void UsernamePrompt::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

void UsernamePrompt::paintEvent(QPaintEvent*) {}

QSize UsernamePrompt::sizeHint() const
{
    // The height depends on the wrapping, so it needs a width: at 400 it is computed for 400,
    // while 100 or less counts as not laid out yet and 520 is used.
    const int w = width() > 100 ? width() : 520;
    return {w, layout()->totalHeightForWidth(w)};
}

void UsernamePrompt::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes the wrapped height, so the parent layout has to ask sizeHint() again.
    updateGeometry();
}

// A missing source is thrown into the same path as a failed request. With no cached profile to
// fall back on either, the name is empty and the answer is true.
QCoro::Task<bool> userNameMissing(ProfileSource* profileSource, CacheService* cache)
{
    std::optional<QJsonObject> profile;
    try {
        if (!profileSource)
            throw std::runtime_error("no profile source");
        QJsonObject fresh = co_await profileSource->getProfile();
        profile = fresh;
    } catch (const std::exception& caught) {
        logHandled(lcMessenger, QStringLiteral("[UsernamePrompt] profile not loaded"), caught);
        profile.reset();
    }
    if (profile) {
        // Outside the try block, so an error while storing goes to the caller and does not trigger
        // the fallback.
        if (cache)
            co_await cache->saveProfile(*profile);
    } else if (cache) {
        profile = cache->getProfile();
    }
    // A fresh profile without a name counts as missing even if the cache had one, and so does a
    // name of blanks.
    const QString name = profile ? profile->value(QStringLiteral("username")).toString() : QString();
    co_return name.trimmed().isEmpty();
}

}  // namespace zorva
