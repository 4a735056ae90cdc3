/*
 * Shows the assistant as one of four stacked pages (idle, connecting, error, connected) and passes
 * taps on to a controller that holds the call state. The controller's signals lead back to render
 * functions that read its current state afresh, so they can be repeated at any time. The
 * controller also uses the screen as its view, to ask for confirmation, show notices, navigate,
 * change settings and pick files. Confirmations queue one behind another, and two animations are
 * paced by the call state. The controller has to exist before the pages are built and is released
 * before the widgets go.
 */
#include "app/features/assistant/presentation/screen/assistant_screen.h"

#include "app/core/router/navigator.h"
#include "app/core/theme/app_colors.h"
#include "app/core/theme/app_fonts.h"
#include "app/core/theme/plain_scroll_area.h"
#include "app/core/theme/shown_animation.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/features/assistant/presentation/assistant_chat_bloc.h"
#include "app/features/assistant/presentation/assistant_metrics.h"
#include "app/features/assistant/presentation/chat/assistant_action_navigation.h"
#include "app/features/assistant/presentation/chat/assistant_input_bar.h"
#include "app/features/assistant/presentation/screen/assistant_question_texts.h"
#include "app/features/assistant/presentation/screen/assistant_screen_parts.h"
#include "app/l10n/app_localizations.h"
#include "app/l10n/localization_scope.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace zorva {

namespace m = assistant_metrics;

namespace {

// Plain text is forced because QLabel otherwise guesses the format: a transcript line or error
// text containing tags would be rendered as markup instead of shown as written.
QLabel* plainLabel(QWidget* parent, int size, int weight = 400)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppFonts::inter(size, weight));
    return label;
}

// Changes one role in a copy of the label's own palette and leaves the others alone. The palette
// change event goes to the label, not to the screen, so retranslate() can call this without
// starting itself again.
void colorLabel(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

}  // namespace

AssistantScreen::AssistantScreen(Services services, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), stack_(new QStackedLayout(this)),
      pulse_(new ShownAnimation(this, m::kPulseMs / 2, true)), orbit_(new ShownAnimation(this, m::kOrbitMs, false))
{
    setObjectName(QStringLiteral("assistantScreen"));
    // No question before the first: it is shown at once.
    lastQuestion_.complete(true);
    // Comes before the build calls because buildConnected() hands the controller's chat thread to
    // the feed. The view passed in has no widgets yet at this point.
    controller_ = std::make_unique<AssistantScreenController>(services_.controller, *this);
    buildIdle();
    buildConnecting();
    buildError();
    buildConnected();

    // The pulse breathes out and back in over `kPulseMs`; the orbit repeats, and each of its ticks
    // moves the ring, the orb and the waves by the time since the previous tick. Both run only while
    // the screen is shown (see paceAnimations for their pace and rest).
    pulse_->animation()->setEasingCurve(QEasingCurve::InOutSine);
    pulse_->setFrameInterval(m::kPulseFrameMs);
    // Maps the animation's value to a scale: 0 gives 1.0, 0.5 gives half of the growth, 1 gives
    // kPulseScale. The orb gets the same scale from onOrbitTick().
    connect(pulse_, &ShownAnimation::valueChanged, this, [this](double value) {
        pulseScale_ = 1.0 + value * (m::kPulseScale - 1.0);
        if (idleMark_)
            idleMark_->setPulse(pulseScale_);
    });
    connect(orbit_, &ShownAnimation::valueChanged, this, &AssistantScreen::onOrbitTick);
    // Started once and never restarted; each tick takes its step as the difference from the
    // previous reading.
    orbitClock_.start();
    // The pulse stays wanted until stopAnimations(), and only its rest time changes. The orbit is
    // switched on and off in paceAnimations().
    pulse_->setWanted(true);

    // Any state change redraws everything, while a new transcript line takes the shorter path
    // below and leaves pages, controls and animation pace alone.
    connect(controller_.get(), &AssistantScreenController::changed, this, &AssistantScreen::render);
    connect(controller_.get(), &AssistantScreenController::transcriptChanged, this, [this] {
        renderChat();
        renderTranslator();
    });
    connect(&controller_->chat(), &BlocBase::stateChanged, this, &AssistantScreen::onChatState);
    // The signals connected above report later changes only, so the texts, the chat status and the
    // call state of this moment are applied by hand once.
    retranslate();
    onChatState();
    render();

    // The first frame: the server prompt and the connect.
    QPointer<AssistantScreen> self(this);
    // Posted to the event loop so that the constructor has returned, and the caller can place the
    // screen in its window, before the controller starts to act through it. The flag lets it
    // happen once.
    QTimer::singleShot(0, this, [self] {
        if (self && !self->firstFrameDone_) {
            self->firstFrameDone_ = true;
            self->controller_->firstFrame();
        }
    });
}

AssistantScreen::~AssistantScreen()
{
    // The ticks read the controller, so they have to end before it is reset.
    stopAnimations();
    // The controller releases the session while the widgets it reports to still exist.
    disconnect(controller_.get(), nullptr, this, nullptr);
    // The signals are cut just before this, so nothing the controller emits while it goes can call
    // render() on a screen that no longer has one.
    controller_.reset();
}

// ---- building ----

void AssistantScreen::buildIdle()
{
    idlePage_ = new QWidget(this);
    idlePage_->setObjectName(QStringLiteral("assistantIdle"));
    idlePage_->setCursor(Qt::PointingHandCursor);
    // The page, the mark and the label share this screen's filter, so a tap on any of them starts
    // the session. The text chat button is left out and keeps its own click.
    idlePage_->installEventFilter(this);
    auto* column = new QVBoxLayout(idlePage_);
    column->addStretch();
    idleMark_ = new AssistantIdleMark(idlePage_);
    idleMark_->installEventFilter(this);
    column->addWidget(idleMark_, 0, Qt::AlignHCenter);
    idleLabel_ = plainLabel(idlePage_, 16, 500);
    idleLabel_->installEventFilter(this);
    column->addWidget(idleLabel_, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    idleChat_ = new QPushButton(idlePage_);
    idleChat_->setObjectName(QStringLiteral("assistantIdleTextChat"));
    idleChat_->setProperty("buttonVariant", QStringLiteral("outlined"));
    idleChat_->setCursor(Qt::PointingHandCursor);
    // Leads to the connected page without a session: render() shows that page when the controller
    // reports a text chat.
    connect(idleChat_, &QPushButton::clicked, this, [this] { controller_->openTextChat(); });
    column->addWidget(idleChat_, 0, Qt::AlignHCenter);
    column->addStretch();
    stack_->addWidget(idlePage_);
}

void AssistantScreen::buildConnecting()
{
    connectingPage_ = new QWidget(this);
    auto* column = new QVBoxLayout(connectingPage_);
    column->addStretch();
    // The ring has no timer of its own; onOrbitTick() gives it the time while the call state is
    // connecting.
    ring_ = new AssistantConnectingRing(connectingPage_);
    column->addWidget(ring_, 0, Qt::AlignHCenter);
    column->addSpacing(20);
    connectingLabel_ = plainLabel(connectingPage_, 15);
    column->addWidget(connectingLabel_, 0, Qt::AlignHCenter);
    column->addStretch();
    stack_->addWidget(connectingPage_);
}

void AssistantScreen::buildError()
{
    errorPage_ = new QWidget(this);
    auto* column = new QVBoxLayout(errorPage_);
    column->setContentsMargins(32, 32, 32, 32);
    column->addStretch();
    errorIcon_ = new QLabel(errorPage_);
    errorIcon_->setAlignment(Qt::AlignCenter);
    column->addWidget(errorIcon_, 0, Qt::AlignHCenter);
    errorTitle_ = plainLabel(errorPage_, 18, 600);
    column->addWidget(errorTitle_, 0, Qt::AlignHCenter);
    errorText_ = plainLabel(errorPage_, 13);
    errorText_->setObjectName(QStringLiteral("assistantErrorText"));
    errorText_->setAlignment(Qt::AlignCenter);
    errorText_->setWordWrap(true);
    column->addWidget(errorText_);
    column->addSpacing(12);
    retry_ = new QPushButton(errorPage_);
    retry_->setObjectName(QStringLiteral("assistantRetry"));
    retry_->setCursor(Qt::PointingHandCursor);
    connect(retry_, &QPushButton::clicked, this, [this] {
        // A click that arrives after the state has left the error starts no second connect.
        if (controller_->callState() == AssistantScreenController::CallState::error)
            controller_->connectSession();
    });
    errorChat_ = new QPushButton(errorPage_);
    errorChat_->setObjectName(QStringLiteral("assistantErrorTextChat"));
    errorChat_->setProperty("buttonVariant", QStringLiteral("outlined"));
    errorChat_->setCursor(Qt::PointingHandCursor);
    connect(errorChat_, &QPushButton::clicked, this, [this] { controller_->openTextChat(); });
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    buttons->addStretch(1);
    buttons->addWidget(retry_);
    buttons->addWidget(errorChat_);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch();
    stack_->addWidget(errorPage_);
}

// Builds the page shared by voice, text chat and translator. The stack in the middle switches
// between feed, translator list and listening text; the badge, the input bar and the call buttons
// are shown or hidden by render() and renderControls().
void AssistantScreen::buildConnected()
{
    connectedPage_ = new QWidget(this);
    connectedPage_->setObjectName(QStringLiteral("assistantConnected"));
    auto* column = new QVBoxLayout(connectedPage_);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(4);

    main_ = new QStackedWidget(connectedPage_);
    feed_ = new AssistantChatFeed(controller_->chat().thread(), services_.feed, main_);
    connect(feed_, &AssistantChatFeed::retryRequested, this, [this] { controller_->retryChat(); });
    connect(feed_, &AssistantChatFeed::olderRequested, this, [this] { controller_->loadOlderMessages(); });
    connect(feed_, &AssistantChatFeed::actionTapped, this, &AssistantScreen::onChatActionTap);
    translatorList_ = new PlainScrollArea(main_);
    translatorList_->setObjectName(QStringLiteral("assistantTranslatorList"));
    translatorList_->setWidgetResizable(true);
    translatorContent_ = new QWidget(translatorList_);
    translatorColumn_ = new QVBoxLayout(translatorContent_);
    translatorColumn_->setContentsMargins(16, 12, 16, 12);
    translatorColumn_->setSpacing(8);
    // This stretch stays at index 0 and presses the cards to the bottom while they are few.
    // renderTranslator() counts on it when it clears the list.
    translatorColumn_->addStretch();
    translatorList_->setWidget(translatorContent_);
    listening_ = plainLabel(main_, 16);
    listening_->setAlignment(Qt::AlignCenter);
    main_->addWidget(feed_);
    main_->addWidget(translatorList_);
    main_->addWidget(listening_);
    column->addWidget(main_, 1);

    badge_ = plainLabel(connectedPage_, 13, 500);
    badge_->setObjectName(QStringLiteral("assistantTranslatorBadge"));
    badge_->setContentsMargins(14, 6, 14, 6);
    column->addWidget(badge_, 0, Qt::AlignHCenter);

    // The clock is dereferenced here, so the services must carry one; the drafts are passed on as
    // a pointer.
    inputBar_ = new AssistantInputBar(services_.drafts, *services_.controller.clock, connectedPage_);
    connect(inputBar_, &AssistantInputBar::sent, this, [this](const QString& text) { controller_->sendText(text); });
    connect(inputBar_, &AssistantInputBar::attachRequested, this, [this] { controller_->attachFile(); });
    column->addWidget(inputBar_);

    auto* controls = new QHBoxLayout;
    controls->setSpacing(0);
    speaker_ = new AssistantCallButton(m::kSpeakerOffGlyph, connectedPage_);
    speaker_->setObjectName(QStringLiteral("assistantSpeaker"));
    orb_ = new AssistantOrb(connectedPage_);
    orb_->setObjectName(QStringLiteral("assistantOrb"));
    microphone_ = new AssistantCallButton(m::kMicGlyph, connectedPage_);
    microphone_->setObjectName(QStringLiteral("assistantMicrophone"));
    controls->addStretch(1);
    controls->addWidget(speaker_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    controls->addWidget(orb_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    controls->addWidget(microphone_, 0, Qt::AlignVCenter);
    controls->addStretch(1);
    column->addLayout(controls);
    orbNote_ = plainLabel(connectedPage_, 12);
    orbNote_->setObjectName(QStringLiteral("assistantOrbNote"));
    orbNote_->setAlignment(Qt::AlignCenter);
    orbNote_->setWordWrap(true);
    column->addWidget(orbNote_);
    connect(speaker_, &QAbstractButton::clicked, this, [this] { controller_->toggleSpeaker(); });
    connect(microphone_, &QAbstractButton::clicked, this, [this] { controller_->toggleMute(); });
    // In a session the orb ends it; in the text chat it tries voice again.
    connect(orb_, &QAbstractButton::clicked, this, [this] {
        if (controller_->isTextChat())
            controller_->connectSession();
        else
            controller_->endCall();
    });
    stack_->addWidget(connectedPage_);
}

bool AssistantScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease
        && (watched == idlePage_ || watched == idleMark_ || watched == idleLabel_)) {
        // Only an idle screen connects, so a second tap during the page change does not start
        // another session.
        if (controller_->callState() == AssistantScreenController::CallState::idle)
            controller_->connectSession();
        // The release is consumed in every call state, so one on the mark or the label does not
        // travel on to the page and count again.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- rendering ----

QWidget* AssistantScreen::translatorView() const { return translatorList_; }

// The badge keeps its last text while hidden, so the mode is asked first and any other mode gives
// an empty string.
QString AssistantScreen::badgeText() const
{
    return controller_->mode() == AssistantScreenController::Mode::translator ? badge_->text() : QString();
}

// Reads the page really on the stack, not the call state. The connected page has two names,
// because the text chat uses it as well.
QString AssistantScreen::shownView() const
{
    QWidget* current = stack_->currentWidget();
    if (current == idlePage_)
        return QStringLiteral("idle");
    if (current == connectingPage_)
        return QStringLiteral("connecting");
    if (current == errorPage_)
        return QStringLiteral("error");
    return controller_->isTextChat() ? QStringLiteral("chat") : QStringLiteral("connected");
}

// Takes everything from the controller and keeps no copy, so extra calls do no harm. The page is
// chosen first and the animations are paced last.
void AssistantScreen::render()
{
    using CallState = AssistantScreenController::CallState;
    switch (controller_->callState()) {
    // A text chat has no session, so its call state can be idle while the thread is on screen;
    // without this check the idle page would cover it.
    case CallState::idle: stack_->setCurrentWidget(controller_->isTextChat() ? connectedPage_ : idlePage_); break;
    case CallState::connecting: stack_->setCurrentWidget(connectingPage_); break;
    case CallState::error: stack_->setCurrentWidget(errorPage_); break;
    case CallState::connected: stack_->setCurrentWidget(connectedPage_); break;
    }
    errorText_->setText(controller_->errorText());
    const bool translator = controller_->mode() == AssistantScreenController::Mode::translator;
    badge_->setVisible(translator);
    inputBar_->setVisible(!translator);
    inputBar_->setAttaching(controller_->isAttaching());
    renderControls();
    renderChat();
    renderTranslator();
    paceAnimations();
    update();
}

void AssistantScreen::renderControls()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const AppColorsExtension& c = AppColors::of(this);
    const bool speakerOn = controller_->isSpeakerOn();
    const bool muted = controller_->isMuted();
    // The text chat has no session: no speaker or microphone to switch, and the orb says why.
    const bool chat = controller_->isTextChat();
    speaker_->setVisible(!chat);
    microphone_->setVisible(!chat);
    orbNote_->setVisible(chat);
    orbNote_->setText(chat ? orbNote() : QString());
    orb_->setToolTip(chat ? orbNote() : QString());
    // Without localizations the two buttons keep their former look until retranslate() runs with
    // them; visibility and the orb do not depend on texts.
    if (t) {
        speaker_->setLook(speakerOn ? m::kSpeakerOnGlyph : m::kSpeakerOffGlyph,
                          speakerOn ? t->assistantSpeakerOn() : t->assistantSpeaker(), speakerOn ? c.accent : c.surface,
                          speakerOn ? QColor(Qt::white) : c.textPrimary);
        microphone_->setLook(muted ? m::kMicOffGlyph : m::kMicGlyph,
                             muted ? t->assistantUnmute() : t->assistantMicrophone(), muted ? c.error : c.surface,
                             muted ? QColor(Qt::white) : c.textPrimary);
    }
    // Gives the orb its frame at once, so a change of speaker shows even when the orbit is at rest
    // and sends no ticks.
    orb_->setFrame(orbitSeconds_, controller_->isSpeaking(), pulseScale_);
}

// Empty outside the text chat. Inside it the text names the reason voice is unavailable, or, when
// there is none, invites a tap; renderControls() uses it for both the note and the tooltip.
QString AssistantScreen::orbNote() const
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t || !controller_->isTextChat())
        return {};
    using VoiceUnavailable = AssistantScreenController::VoiceUnavailable;
    switch (controller_->voiceUnavailable()) {
    case VoiceUnavailable::noMicrophone: return t->assistantVoiceNoMicrophone();
    case VoiceUnavailable::microphoneBlocked: return t->assistantVoiceMicrophoneBlocked();
    case VoiceUnavailable::none: break;
    }
    return t->assistantTapToStart();
}

void AssistantScreen::renderChat()
{
    const bool translator = controller_->mode() == AssistantScreenController::Mode::translator;
    // In translator mode the middle stack belongs to renderTranslator(). Each of the two functions
    // checks the mode, so only one sets the current widget and their order does not matter.
    if (!translator) {
        main_->setCurrentWidget(feed_);
        feed_->setPending(controller_->pendingReplicas());
    }
}

// Rebuilds the badge and the whole list from the transcript on each call instead of patching
// cards, so an entry whose text or translation has changed needs no tracking.
void AssistantScreen::renderTranslator()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    const bool translator = controller_->mode() == AssistantScreenController::Mode::translator;
    if (!translator)
        return;
    const VoiceTranscript& transcript = controller_->transcript();
    if (transcript.isEmpty()) {
        // With no lines yet, a text telling whether the assistant speaks or listens takes the
        // place of an empty list.
        main_->setCurrentWidget(listening_);
        if (t)
            listening_->setText(controller_->isSpeaking() ? t->assistantAiSpeaking() : t->assistantAiListening());
    } else {
        main_->setCurrentWidget(translatorList_);
    }
    // The badge: the globe, the mode, and the pair once both languages are known.
    const TranslatorLanguagePair& pair = controller_->languages();
    // Until both languages are known the detecting text stands here; after that it is the two
    // displays with the arrow between them.
    QString languages = pair.complete() ? languageDisplay(pair.a) + QStringLiteral(" ⇄ ") + languageDisplay(pair.b)
                                        : (t ? t->assistantTranslatorDetecting() : QString());
    const QString mode = t ? t->assistantTranslatorBadge() : QString();
    badge_->setText(QStringLiteral("🌐 ") + mode + QStringLiteral(" · ") + languages);

    // The transcript: a card per utterance with its translation, a bubble for any other line.
    while (translatorColumn_->count() > 1) {
        // Index 0 is the stretch, so items are taken from 1 until it alone is left: with three
        // cards the count goes 4, 3, 2, 1. takeAt() only releases the item, so the widget and the
        // item are both deleted here.
        QLayoutItem* item = translatorColumn_->takeAt(1);
        delete item->widget();
        delete item;
    }
    const AppColorsExtension& c = AppColors::of(this);
    const int maxBubble = int(width() * m::kTranscriptBubbleFraction);
    for (const VoiceTranscriptEntry& entry : transcript.entries()) {
        // A paired translation is drawn inside the card of its utterance below; without this skip
        // it would appear a second time as a bubble.
        if (entry.role == QLatin1String("assistant") && transcript.isPairedAssistant(entry))
            continue;
        if (entry.role == QLatin1String("user")) {
            auto* card = new QFrame(translatorContent_);
            // The name limits the style rule to the card. A rule for plain QFrame would reach the
            // labels inside too, since QLabel derives from QFrame.
            card->setObjectName(QStringLiteral("translatorCard"));
            card->setStyleSheet(QStringLiteral("QFrame#translatorCard { background: %1; border-radius: 14px; }")
                                    .arg(c.card.name(QColor::HexArgb)));
            auto* grid = new QGridLayout(card);
            grid->setContentsMargins(12, 10, 12, 10);
            grid->setHorizontalSpacing(10);
            auto* flag = plainLabel(card, 18);
            flag->setText(languageDisplay(entry.originalLang));
            flag->setFixedWidth(32);
            auto* text = plainLabel(card, 14);
            text->setWordWrap(true);
            text->setText(entry.text);
            colorLabel(text, c.textPrimary);
            grid->addWidget(flag, 0, 0, Qt::AlignTop);
            grid->addWidget(text, 0, 1);
            const VoiceTranscriptEntry* paired = transcript.pairedOf(entry);
            // The second row appears only once there is translated text, so an utterance still
            // waiting for it stands alone in its card.
            if (paired && !paired->text.isEmpty()) {
                auto* flag2 = plainLabel(card, 18);
                // The flag comes from the language pair: it is the partner of the utterance's
                // language, not a language read from the paired entry.
                flag2->setText(languageDisplay(pair.other(entry.originalLang)));
                flag2->setFixedWidth(32);
                auto* translation = plainLabel(card, 14);
                QFont italic = translation->font();
                italic.setItalic(true);
                translation->setFont(italic);
                translation->setWordWrap(true);
                translation->setText(paired->text);
                colorLabel(translation, c.textSecondary);
                grid->addWidget(flag2, 1, 0, Qt::AlignTop);
                grid->addWidget(translation, 1, 1);
            }
            translatorColumn_->addWidget(card);
        } else {
            auto* row = new QWidget(translatorContent_);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            auto* bubble = plainLabel(row, 14);
            bubble->setWordWrap(true);
            bubble->setText(entry.text);
            // The floor keeps the bubble readable when the screen is very narrow or has no size
            // yet: a width of 0 would give a maximum of 0, and 120 is used instead.
            bubble->setMaximumWidth(std::max(120, maxBubble));
            bubble->setContentsMargins(12, 8, 12, 8);
            bubble->setStyleSheet(
                QStringLiteral("background: %1; color: %2; border-radius: 14px;")
                    .arg(withOpacity(c.primary, 0.12).name(QColor::HexArgb), c.textPrimary.name(QColor::HexArgb)));
            line->addWidget(bubble);
            line->addStretch();
            translatorColumn_->addWidget(row);
        }
    }
    scrollTranscriptToBottom();
}

// Applies texts and theme colours together, as a change of language, palette or parent all end
// here. Without localizations it does nothing, colours included. The two render calls at the end
// refresh what depends on the controller's state as well.
void AssistantScreen::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    const AppColorsExtension& c = AppColors::of(this);
    idleLabel_->setText(t->assistantTapToStart());
    connectingLabel_->setText(t->assistantConnectingToAssistant());
    errorTitle_->setText(t->assistantConnectionError());
    retry_->setText(t->retry());
    idleChat_->setText(t->assistantChatInText());
    errorChat_->setText(t->assistantChatInText());
    retry_->setIcon(materialIcon(m::kRefreshGlyph, Qt::white, 18));
    errorIcon_->setPixmap(materialIcon(m::kErrorGlyph, c.error, 56).pixmap(56, 56));
    colorLabel(idleLabel_, c.textSecondary);
    colorLabel(connectingLabel_, c.textSecondary);
    colorLabel(errorTitle_, c.textPrimary);
    colorLabel(errorText_, c.textSecondary);
    colorLabel(listening_, c.textSecondary);
    colorLabel(orbNote_, c.textSecondary);
    colorLabel(badge_, c.textPrimary);
    // HexArgb keeps the alpha in the colour's name; the default format would drop it and paint the
    // badge opaque.
    badge_->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 14px; }")
                              .arg(withOpacity(c.primary, 0.14).name(QColor::HexArgb)));
    renderControls();
    renderTranslator();
}

void AssistantScreen::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A new parent counts as well, because the localizations are looked up from this widget and
    // may be found only once it has been placed.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::ParentChange)
        retranslate();
}

void AssistantScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), AppColors::of(this).background);
}

// ---- animations ----

void AssistantScreen::paceAnimations()
{
    using CallState = AssistantScreenController::CallState;
    const CallState state = controller_->callState();
    const bool connected = state == CallState::connected;
    // Speech counts only inside a session, so no other state can set the livelier pace.
    const bool speaking = connected && controller_->isSpeaking();
    // The ring turns while connecting; the orb moves while connected. A turning ring and spreading
    // waves look smooth at 30 frames a second, the listening orb's slow breath at 15; a listening
    // orb comes to rest a few seconds after the assistant last spoke, and the idle mark after two
    // breaths, so a page left alone draws nothing.
    orbit_->setWanted(state == CallState::connecting || connected);
    orbit_->setFrameInterval(connected && !speaking ? m::kQuietFrameMs : m::kLivelyFrameMs);
    // The 0 goes with the ring and the speaking orb, which must keep moving for as long as their
    // state lasts.
    orbit_->setRestAfter(connected && !speaking ? m::kOrbRestMs : 0);
    pulse_->setRestAfter(speaking ? 0 : m::kRestingBreaths * m::kPulseMs);
    // Wakes only when speech starts or ends. render() comes here on every change, and waking each
    // time would keep a listening orb from ever coming to rest. At the end of speech the wake lets
    // the orb breathe on before it rests.
    if (speaking != orbSpoke_) {
        orbSpoke_ = speaking;
        orbit_->wake();
        pulse_->wake();
    }
}

// Withdraws the wish for both animations; a later render() would ask for the orbit again, so this
// belongs at the end of the screen's life.
void AssistantScreen::stopAnimations()
{
    pulse_->setWanted(false);
    orbit_->setWanted(false);
}

bool AssistantScreen::animationsRunning() const { return pulse_->isRunning() || orbit_->isRunning(); }

void AssistantScreen::onOrbitTick()
{
    const qint64 now = orbitClock_.isValid() ? orbitClock_.elapsed() : 0;
    const qint64 delta = now - lastTickMs_;
    // Stored before the check below, so a skipped tick still becomes the new starting point. Ticks
    // at 1000 and 1033 ms add 0.033 s; one at 9000 is dropped for its 7967 ms, and the next at
    // 9033 adds 0.033 s again.
    lastTickMs_ = now;
    // A tick after a stall (a hidden window, a debugger) does not jump the animations.
    if (delta <= 0 || delta > 500)
        return;
    orbitSeconds_ += double(delta) / 1000.0;
    // The pulse's own frames are fewer than the orbit's: its value follows every step.
    pulseScale_ = 1.0 + pulse_->value() * (m::kPulseScale - 1.0);
    using CallState = AssistantScreenController::CallState;
    if (controller_->callState() == CallState::connecting)
        ring_->setTime(orbitSeconds_);
    else if (controller_->callState() == CallState::connected)
        orb_->setFrame(orbitSeconds_, controller_->isSpeaking(), pulseScale_);
}

// ---- chat ----

void AssistantScreen::onChatState()
{
    const AssistantChatState& state = controller_->chat().state();
    feed_->setStatus(state.status);
    feed_->setPending(controller_->pendingReplicas());
    // Sending is held back only while a message is on its way; after an error the user can send
    // again.
    inputBar_->setSendEnabled(state.status != AssistantChatStatus::sending);
    // A bar only on the way into the error, not for every state that stays there.
    if (state.status == AssistantChatStatus::error && lastChatStatus_ != AssistantChatStatus::error) {
        const AppLocalizations* t = AppLocalizations::of(this);
        // The thread is on screen in a session or in the text chat; in other states an error bar
        // would refer to something the user cannot see.
        const bool threadShown =
            controller_->callState() == AssistantScreenController::CallState::connected || controller_->isTextChat();
        if (t && threadShown) {
            TransientBar::show(this,
                               state.error == QStringLiteral("tool_loop_limit") ? t->assistantToolLoopError()
                                                                                : t->assistantError(),
                               &AppColorsExtension::error, services_.controller.clock);
        }
    }
    // Stored even when no bar was shown, so an error met on another page does not bring up a bar
    // later. Going from error to sending and back to error does show a new one.
    lastChatStatus_ = state.status;
}

void AssistantScreen::onChatActionTap(const AssistantAction& action)
{
    // The navigation reports whether the action led anywhere; if not, the user gets a notice
    // instead of a tap without effect.
    if (!navigateToAssistantAction(Navigator::of(this), services_.feed.launch, action))
        showNotice(AssistantNotice::actionUnavailable);
}

// ---- AssistantScreenView ----

AssistantConfirmDialog* AssistantScreen::openQuestion() const { return openQuestion_; }

// Asks the user and returns the answer; false also stands for a declined question, a closed dialog
// and a screen that has gone. The confirmation is taken by value because the coroutine may outlive
// the caller's argument. After each wait the screen may be gone, so members are reached through
// the guarded pointer.
QCoro::Task<bool> AssistantScreen::confirmAction(AssistantConfirmation confirmation)
{
    QPointer<AssistantScreen> self(this);
    // One question at a time: this one waits until the one before it has its answer.
    Completer<bool> mine;
    // Done before the first wait, so questions queue in the order of the calls. With A open, B
    // waits for A's completer and C for B's, each holding only the one before it.
    Completer<bool> before = std::exchange(lastQuestion_, mine);
    // Remembers the count of declines at the time of asking. A question asked at 2 that wakes to
    // find 3 was declined while it waited and returns false without being shown.
    const int declines = declines_;
    if (!before.isCompleted()) {
        auto waiting = before.wait();
        co_await waiting;
    }
    bool yes = false;
    if (self && self->declines_ == declines) {
        const AppLocalizations* t = AppLocalizations::of(self);
        AssistantConfirmDialog::Spec spec;
        if (t) {
            const AssistantQuestionTexts texts = AssistantQuestionTexts::of(*t, confirmation);
            spec.title = texts.title;
            spec.lines = texts.lines;
            spec.confirmLabel = texts.confirmLabel;
            spec.cancelLabel = t->cancel();
            spec.avatarName = texts.avatarName;
            spec.avatarUrl = texts.avatarUrl;
            spec.glyph = texts.isCall ? m::kPhoneGlyph : m::kCheckGlyph;
            spec.confirmGlyph = texts.isCall ? m::kPhoneGlyph : 0;
        }
        spec.images = self->services_.images;
        AssistantConfirmDialog* dialog = AssistantConfirmDialog::show(self, spec);
        // Lets declinePendingConfirmations() find the dialog and close it while the coroutine is
        // suspended on its result.
        self->openQuestion_ = dialog;
        QCoro::Task<QVariant> closing = dialog->result();
        const QVariant answer = co_await std::move(closing);
        // A dialog closed without an answer gives an invalid value, which counts as no.
        yes = answer.isValid() && answer.toBool();
    }
    // Reached on every path, also when no dialog was shown, or the next question would wait for
    // ever. The true only says that this turn is over; the answer is returned separately.
    mine.complete(true);
    co_return yes;
}

void AssistantScreen::declinePendingConfirmations()
{
    // Raised before the open dialog is closed: closing it ends that question's turn and wakes the
    // next one, which must already see the new count or it would be shown.
    ++declines_;
    // The member is emptied before the close, so a call that comes back in finds no dialog. One
    // that is already closing keeps the answer it was given.
    if (QPointer<AssistantConfirmDialog> open = std::exchange(openQuestion_, nullptr); open && !open->isClosing())
        open->close(QVariant(false));
}

void AssistantScreen::showNotice(AssistantNotice notice)
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    QString text;
    // Holds a pointer to a member of the theme's colours, not a colour, so the bar can look the
    // value up in its theme. Error is the default, and only the ordinary end of a session replaces
    // it.
    ThemedColor color = &AppColorsExtension::error;
    switch (notice) {
    case AssistantNotice::sessionEndedNoFunds: text = t->billingSessionTerminatedNoFunds(); break;
    case AssistantNotice::sessionEnded:
        text = t->billingSessionTerminatedGeneric();
        color = &AppColorsExtension::primary;
        break;
    case AssistantNotice::error: text = t->assistantError(); break;
    case AssistantNotice::actionUnavailable: text = t->assistantActionUnavailable(); break;
    }
    TransientBar::show(this, text, color, services_.controller.clock);
}

void AssistantScreen::push(const QString& location)
{
    // With no navigator above the screen the request is dropped.
    if (Navigator* navigator = Navigator::of(this))
        navigator->push(location);
}

QString AssistantScreen::languageCode() const
{
    const LocalizationScope* scope = LocalizationScope::of(this);
    // English is the answer when the screen stands outside a localization scope.
    return scope ? scope->languageCode() : QStringLiteral("en");
}

void AssistantScreen::setThemeMode(const QString& mode)
{
    if (!services_.setThemeMode)
        return;
    // Only the exact words "dark" and "system" are recognised; "light" and any other string give
    // the light theme.
    services_.setThemeMode(this,
                           mode == QLatin1String("dark")         ? ThemeMode::Dark
                               : mode == QLatin1String("system") ? ThemeMode::System
                                                                 : ThemeMode::Light);
}

void AssistantScreen::setLocale(const QString& languageCode)
{
    if (services_.setLocale)
        services_.setLocale(this, languageCode);
}

QCoro::Task<QString> AssistantScreen::pickFile()
{
    // Without a picker the result is an empty path, so the caller has to take an empty string as
    // no file.
    if (!services_.pickFile)
        co_return QString();
    QCoro::Task<QString> picking = services_.pickFile();
    // Nothing of the screen is used after this wait, so the screen may go while the picker is
    // open.
    QString path = co_await picking;
    co_return path;
}

void AssistantScreen::scrollTranscriptToBottom()
{
    // A hidden list is not scrolled; the listening text or the feed may be in its place.
    if (!translatorList_ || !translatorList_->isVisible())
        return;
    QPointer<PlainScrollArea> list(translatorList_);
    // Deferred by one turn of the event loop, because the layout has not yet measured the cards
    // just added and the scroll bar's maximum would still be the old one.
    QTimer::singleShot(0, translatorList_, [list] {
        if (list)
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    });
}

}  // namespace zorva
