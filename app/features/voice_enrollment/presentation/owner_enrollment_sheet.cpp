/*
 * Records a voice sample of fixed length in a bottom sheet and hands it to the VoiceEnrollmentBloc
 * for upload. A tap on the microphone starts the recorder and a timer; when the time is up the
 * recorder is stopped, and its finished signal passes the file on. The visible page follows the
 * bloc's state through render, and an enrolled state closes the sheet with true. The sheet owns
 * the sample while path_ is set, and deletes it if it is destroyed before handing it over.
 */
#include "app/features/voice_enrollment/presentation/owner_enrollment_sheet.h"

#include "app/core/theme/app_fonts.h"
#include "app/core/theme/glyph_icon.h"
#include "app/core/theme/hover_icon_button.h"
#include "app/core/theme/link_text_button.h"
#include "app/core/theme/progress_spinner.h"
#include "app/core/theme/theme_controller.h"
#include "app/core/theme/transient_bar.h"
#include "app/core/utils/clock.h"
#include "app/core/utils/uuid.h"
#include "app/core/widgets/bottom_sheet.h"
#include "app/features/voice_enrollment/presentation/owner_voice_metrics.h"
#include "app/features/voice_enrollment/presentation/voice_enrollment_bloc.h"
#include "app/l10n/app_localizations.h"
#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace zorva {

namespace m = owner_voice_metrics;

Q_LOGGING_CATEGORY(lcVoiceEnrollment, "zorva.voiceenrollment")

namespace {

// The values are the page indexes of the stacked widget, so their order must match the order in
// which the constructor inserts the pages.
enum Page { kMicPage, kRecordingPage, kSubmittingPage, kFailedPage };

QLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text keeps a failure message that contains markup from being rendered as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(font);
    return label;
}

void setTextColor(QLabel* label, const QColor& color)
{
    // The label's own palette is changed, not the sheet's, so recolor can run from the sheet's
    // palette event without setting off another one.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
}

// A unique name the sample never shares with another run or another user's guess.
QString sampleName(const Clock& clock)
{
    // The name joins the time in milliseconds and a random UUID without its hyphens, so two
    // samples from the same millisecond still differ.
    return QStringLiteral("owner_enroll_%1_%2.wav")
        .arg(clock.now().millisecondsSinceEpoch())
        .arg(newUuidV4().remove(QLatin1Char('-')));
}

}  // namespace

// Falls back to the English table when there is none for the code.
std::unique_ptr<AppLocalizations> ownerVoiceTexts(const QString& languageCode)
{
    std::unique_ptr<AppLocalizations> table = createAppLocalizations(languageCode);
    return table ? std::move(table) : createAppLocalizations(u"en");
}

// An empty language code means that the texts follow the application's language; changeEvent looks
// at this.
OwnerEnrollmentSheet::OwnerEnrollmentSheet(VoiceEnrollmentBloc& bloc, Services services, QWidget* parent)
    : OwnerEnrollmentSheet(bloc, std::move(services), QString(), parent)
{
}

OwnerEnrollmentSheet::OwnerEnrollmentSheet(VoiceEnrollmentBloc& bloc, Services services, const QString& languageCode,
                                           QWidget* parent)
    : QWidget(parent), bloc_(&bloc), services_(std::move(services)), languageCode_(languageCode),
      texts_(ownerVoiceTexts(languageCode))
{
    setObjectName(QStringLiteral("ownerEnrollmentSheet"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(m::kSheetPadding, m::kSheetPadding, m::kSheetPadding, m::kSheetPadding);
    layout->setSpacing(m::kSheetGap);

    title_ = plainLabel(texts_->ownerVoiceSheetTitle(), AppFonts::inter(m::kSheetTitlePx, 700), this);
    text_ = plainLabel(texts_->ownerVoiceSheetBody(), AppFonts::inter(m::kSheetTextPx), this);
    layout->addWidget(title_);
    layout->addWidget(text_);

    block_ = new QStackedWidget(this);
    // The fixed height keeps the sheet from changing size as its pages change.
    block_->setFixedHeight(m::kStateBlockHeight);

    auto* micPage = new QWidget(block_);
    auto* micLayout = new QVBoxLayout(micPage);
    auto* mic = new HoverIconButton(m::kMicGlyph, &AppColorsExtension::primary, m::kMicButton, micPage);
    mic->setObjectName(QStringLiteral("micButton"));
    mic->setAccessibleName(texts_->ownerVoiceRecord());
    micButton_ = mic;
    micLayout->addWidget(mic, 0, Qt::AlignCenter);
    connect(mic, &QAbstractButton::clicked, this, [this] { startRecording(); });

    auto* recordingPage = new QWidget(block_);
    auto* recordingLayout = new QVBoxLayout(recordingPage);
    recordingIcon_ = new GlyphIcon(m::kMicGlyph, m::kRecordingGlyphPx, QColor(Qt::red), recordingPage);
    elapsedLabel_ = plainLabel({}, AppFonts::inter(m::kSheetTextPx, 600), recordingPage);
    recordingLayout->addWidget(recordingIcon_, 0, Qt::AlignCenter);
    recordingLayout->addWidget(elapsedLabel_);

    auto* submittingPage = new QWidget(block_);
    auto* submittingLayout = new QVBoxLayout(submittingPage);
    auto* spinner = new ProgressSpinner(m::kSpinner, submittingPage);
    submittingLabel_ = plainLabel(texts_->ownerVoiceSending(), AppFonts::inter(m::kSheetTextPx), submittingPage);
    submittingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    submittingLayout->addWidget(submittingLabel_);

    auto* failedPage = new QWidget(block_);
    auto* failedLayout = new QVBoxLayout(failedPage);
    failedLabel_ = plainLabel({}, AppFonts::inter(m::kSheetTextPx), failedPage);
    failedLayout->addWidget(failedLabel_, 0, Qt::AlignCenter);

    // The pages go in by ascending index, since an insertion beyond the current count would merely
    // append.
    block_->insertWidget(kMicPage, micPage);
    block_->insertWidget(kRecordingPage, recordingPage);
    block_->insertWidget(kSubmittingPage, submittingPage);
    block_->insertWidget(kFailedPage, failedPage);
    layout->addWidget(block_);

    auto* cancel = new LinkTextButton(&AppColorsExtension::primary, m::kSheetTextPx, 500, this);
    cancel->setText(texts_->cancel());
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_ = cancel;
    layout->addWidget(cancel, 0, Qt::AlignCenter);
    connect(cancel, &QAbstractButton::clicked, this, [this] { closeSheet(false); });

    // The recorder may be null. The sheet still opens then, but startRecording refuses to begin.
    if (services_.recorder)
        connect(services_.recorder, &engine::AudioRecorderPlugin::finished, this,
                [this](const QString& path) { onRecorderFinished(path); });
    connect(&bloc, &BlocBase::stateChanged, this, [this] {
        render();
        if (bloc_ && std::holds_alternative<EnrollmentEnrolled>(bloc_->state()))
            closeSheet(true);
    });
    // The first colours and page are set by hand, because the bloc may already be in some state
    // and signals nothing when the sheet connects.
    recolor();
    render();
}

// Covers every way the sheet can go away in mid-recording. After a submit path_ is empty, so the
// file being uploaded is not touched.
OwnerEnrollmentSheet::~OwnerEnrollmentSheet() { discardRecording(); }

// Does nothing to files unless a recording is pending. The timer goes first so that no further
// tick can ask for a stop, and the recorder is cancelled before its file is removed.
void OwnerEnrollmentSheet::discardRecording()
{
    timer_.reset();
    if (path_.isEmpty())
        return;
    // An unfinished sample is neither completed nor submitted, and must not stay on disk.
    if (services_.recorder)
        services_.recorder->cancel();
    QFile::remove(path_);
    path_.clear();
    stopping_ = false;
}

QString OwnerEnrollmentSheet::blockText() const
{
    switch (block_->currentIndex()) {
    case kRecordingPage: return elapsedLabel_->text();
    case kSubmittingPage: return submittingLabel_->text();
    case kFailedPage: return failedLabel_->text();
    // The microphone page has no text of its own.
    default: return {};
    }
}

void OwnerEnrollmentSheet::render()
{
    if (!bloc_)
        return;
    const VoiceEnrollmentState& state = bloc_->state();
    if (std::holds_alternative<EnrollmentRecording>(state)) {
        elapsedLabel_->setText(texts_->ownerVoiceElapsed(elapsed_, m::kRecordingSeconds));
        block_->setCurrentIndex(kRecordingPage);
    } else if (std::holds_alternative<EnrollmentSubmitting>(state)) {
        block_->setCurrentIndex(kSubmittingPage);
    } else if (const auto* failed = std::get_if<EnrollmentFailed>(&state)) {
        failedLabel_->setText(texts_->errorWithDetail(failed->message));
        block_->setCurrentIndex(kFailedPage);
    } else {
        // All other states, the enrolled one included, show the microphone page.
        block_->setCurrentIndex(kMicPage);
    }
}

void OwnerEnrollmentSheet::retranslate()
{
    const AppLocalizations* t = AppLocalizations::of(this);
    if (!t)
        return;
    // The sheet loads a table of its own for the new language instead of keeping a pointer to the
    // window's.
    texts_ = ownerVoiceTexts(t->localeName());
    title_->setText(texts_->ownerVoiceSheetTitle());
    text_->setText(texts_->ownerVoiceSheetBody());
    micButton_->setAccessibleName(texts_->ownerVoiceRecord());
    submittingLabel_->setText(texts_->ownerVoiceSending());
    cancelButton_->setText(texts_->cancel());
    // The elapsed time and the failure message are put together in render, so they need another
    // run to change language.
    render();
}

void OwnerEnrollmentSheet::recolor()
{
    const auto& c = AppColors::of(this);
    setTextColor(title_, c.textPrimary);
    setTextColor(text_, c.textSecondary);
    setTextColor(elapsedLabel_, c.textPrimary);
    setTextColor(submittingLabel_, c.textSecondary);
    setTextColor(failedLabel_, QColor(Qt::red));
}

void OwnerEnrollmentSheet::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        recolor();
    // A sheet made for a given language keeps it. Otherwise a change of parent counts as well,
    // because the texts are looked up through the widget tree.
    if (languageCode_.isEmpty() && (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange))
        retranslate();
    QWidget::changeEvent(event);
}

// Checks everything that can refuse before it changes any member. A missing device, directory or
// recorder start therefore leaves the sheet as it was, ready for another tap.
void OwnerEnrollmentSheet::startRecording()
{
    // One recording per sheet: a second tap before the recording state shows, or while one runs,
    // starts nothing.
    if (!bloc_ || !services_.recorder || !services_.clock || !path_.isEmpty() || stopping_)
        return;
    const VoiceEnrollmentState& state = bloc_->state();
    // The state is checked besides path_ because path_ is already empty during an upload.
    if (std::holds_alternative<EnrollmentRecording>(state) || std::holds_alternative<EnrollmentSubmitting>(state))
        return;
    if (!services_.recorder->hasInputDevice()) {
        TransientBar::show(this, texts_->microphoneNotAllowed(), &AppColorsExtension::error,
                           TransientBar::Options{.duration = std::chrono::seconds(4), .clock = services_.clock});
        return;
    }
    QString error;
    if (!services_.tempFiles.ensureDirectory(&error)) {
        qCWarning(lcVoiceEnrollment).noquote() << "[VoiceEnrollment] no private directory for the sample:" << error;
        return;
    }
    const QString path = services_.tempFiles.pathOf(sampleName(*services_.clock));
    if (!services_.recorder->start(path, engine::RecordingFormat{m::kSampleRate, m::kChannels}, &error)) {
        qCWarning(lcVoiceEnrollment).noquote() << "[VoiceEnrollment] the recorder did not start:" << error;
        // A failed start may have created the file already, and path_ is not set yet, so
        // discardRecording would not find it.
        QFile::remove(path);
        return;
    }
    // From here the recording counts as running: a non-empty path_ blocks a second start and makes
    // the destructor clean up.
    path_ = path;
    elapsed_ = 0;
    bloc_->add(EnrollmentStartRecording{});
    timer_ = services_.clock->startTimer(m::kTick, true, [this] { tick(); });
    render();
}

// Counts up to the limit, then stops on the following tick. With a limit of 5, ticks one to five
// show 1 to 5, and the sixth ends the recording, so the full count is visible for one tick.
void OwnerEnrollmentSheet::tick()
{
    if (elapsed_ < m::kRecordingSeconds) {
        ++elapsed_;
        render();
        return;
    }
    // Destroying the timer destroys this callback too: nothing of it is used afterwards.
    OwnerEnrollmentSheet* self = this;
    timer_.reset();
    self->stopAndSubmit();
}

void OwnerEnrollmentSheet::stopAndSubmit()
{
    // Set before the stop call, because the finished signal could arrive while stop is still
    // running and would be ignored without the flag.
    stopping_ = true;
    services_.recorder->stop();
}

void OwnerEnrollmentSheet::onRecorderFinished(const QString& path)
{
    // Accepts the signal only for a stop that this sheet asked for and for its current file. A
    // signal after discardRecording finds stopping_ false and is dropped.
    if (!stopping_ || path != path_ || !bloc_)
        return;
    stopping_ = false;
    // From here on the upload owns the file (and deletes it); a later recording gets a new one.
    bloc_->add(EnrollmentSubmit{std::exchange(path_, QString())});
}

// The result tells the opener whether a voice was enrolled: false from Cancel, true from the
// enrolled state. Outside a bottom sheet the call has no effect. A running recording is not ended
// here but in the destructor.
void OwnerEnrollmentSheet::closeSheet(bool result)
{
    if (BottomSheet* sheet = BottomSheet::of(this))
        sheet->close(QVariant(result));
}

}  // namespace zorva
