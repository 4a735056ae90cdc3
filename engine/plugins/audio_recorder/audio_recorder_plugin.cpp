#include "engine/plugins/audio_recorder/audio_recorder_plugin.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QUrl>

#include <memory>

namespace zorva::engine {

namespace {

QMediaFormat formatFor(const QString& filePath)
{
    const QString suffix = QFileInfo(filePath).suffix().toLower();
    QMediaFormat format;
    if (suffix == QLatin1String("ogg") || suffix == QLatin1String("opus")) {
        format.setFileFormat(QMediaFormat::Ogg);
        format.setAudioCodec(QMediaFormat::AudioCodec::Opus);
    } else if (suffix == QLatin1String("wav")) {
        format.setFileFormat(QMediaFormat::Wave);
        format.setAudioCodec(QMediaFormat::AudioCodec::Wave);
    } else {
        format.setFileFormat(QMediaFormat::Mpeg4Audio);
        format.setAudioCodec(QMediaFormat::AudioCodec::AAC);
    }
    return format;
}

class QtAudioRecorder final : public AudioRecorderPlugin {
public:
    bool hasInputDevice() const override { return !QMediaDevices::defaultAudioInput().isNull(); }

    bool start(const QString& filePath, QString* error) override
    {
        if (isRecording())
            return fail(error, QStringLiteral("a recording is already running"));
        if (!hasInputDevice())
            return fail(error, QStringLiteral("no microphone"));
        session_ = std::make_unique<QMediaCaptureSession>();
        input_ = std::make_unique<QAudioInput>(QMediaDevices::defaultAudioInput());
        recorder_ = std::make_unique<QMediaRecorder>();
        session_->setAudioInput(input_.get());
        session_->setRecorder(recorder_.get());
        recorder_->setMediaFormat(formatFor(filePath));
        recorder_->setOutputLocation(QUrl::fromLocalFile(filePath));
        path_ = filePath;
        cancelled_ = false;
        connect(recorder_.get(), &QMediaRecorder::errorOccurred, this,
                [this](QMediaRecorder::Error, const QString& message) { emit errorOccurred(message); });
        connect(recorder_.get(), &QMediaRecorder::recorderStateChanged, this,
                [this](QMediaRecorder::RecorderState state) {
                    if (state != QMediaRecorder::StoppedState)
                        return;
                    if (cancelled_)
                        QFile::remove(path_);
                    else
                        emit finished(path_);
                });
        recorder_->record();
        return true;
    }

    void stop() override
    {
        if (recorder_)
            recorder_->stop();
    }

    void cancel() override
    {
        cancelled_ = true;
        if (recorder_ && recorder_->recorderState() != QMediaRecorder::StoppedState)
            recorder_->stop();
        else if (!path_.isEmpty())
            QFile::remove(path_);
    }

    bool isRecording() const override
    {
        return recorder_ && recorder_->recorderState() == QMediaRecorder::RecordingState;
    }

private:
    static bool fail(QString* error, const QString& reason)
    {
        if (error)
            *error = reason;
        return false;
    }

    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QAudioInput> input_;
    std::unique_ptr<QMediaRecorder> recorder_;
    QString path_;
    bool cancelled_ = false;
};

}  // namespace

void registerAudioRecorderPlugin(PluginRegistrar* registrar)
{
    registrar->addPlugin(std::make_unique<QtAudioRecorder>());
}

}  // namespace zorva::engine
