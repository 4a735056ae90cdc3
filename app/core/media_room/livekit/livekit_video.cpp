#include "app/core/media_room/livekit/livekit_video.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gst/rtp/rtp.h>
#include <gst/video/video.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>
#pragma pop_macro("signals")

namespace zorva {

Q_LOGGING_CATEGORY(lcLiveKitVideo, "zorva.livekit.video")

namespace {

constexpr int kVp8PayloadType = 96;
// The local preview is drawn small: it is made at this size at most.
constexpr QSize kPreviewSize{640, 360};
// libvpx's speed for real time, its fastest: measured at 720p, 30 frames/s and 1.7 Mbit/s, 16
// costs the encoder 30-50 % less than 12 (12 a third less than 8) at the same bitrate, each frame
// within 0.15 dB of PSNR; a picture too busy for the bitrate (scrolling bars) keeps about 25 frames
// a second where 12 kept 26-27.
constexpr int kEncoderSpeed = 16;
// Above this many pixels a second the encoder takes a second thread. Below, one thread keeps up and
// more only spin waiting for each other: measured at 1080p and 15 frames/s, two threads took two to
// three times the CPU of one, and on a busy machine fell behind where one did not.
constexpr qint64 kOneThreadPixelsPerSecond = qint64(1920) * 1080 * 30;
// Between two key-frame requests of a receiver waiting for one.
constexpr qint64 kKeyFrameRequestGapMs = 500;

qint64 steadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

GstElement* videoElement(const char* factory, const char* name = nullptr)
{
    return gst_element_factory_make(factory, name);
}

void unrefAll(std::initializer_list<GstElement*> elements)
{
    for (GstElement* element : elements)
        if (element)
            gst_object_unref(element);
}

struct MappedSample {
    GstSample* sample = nullptr;
    GstVideoFrame frame;
};

void releaseMappedSample(void* data)
{
    auto* mapped = static_cast<MappedSample*>(data);
    gst_video_frame_unmap(&mapped->frame);
    gst_sample_unref(mapped->sample);
    delete mapped;
}

// A BGRx picture of an appsink's sample (taken over) as an image over the sample's own memory: no
// copy is made; the sample is given back when the last copy of the image is gone, on whichever
// thread that is.
QImage imageOf(GstSample* sample)
{
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstVideoInfo info;
    auto* mapped = new MappedSample{sample, {}};
    if (!buffer || !caps || !gst_video_info_from_caps(&info, caps)
        || GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx
        || !gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ)) {
        gst_sample_unref(sample);
        delete mapped;
        return {};
    }
    return QImage(static_cast<const uchar*>(GST_VIDEO_FRAME_PLANE_DATA(&mapped->frame, 0)), GST_VIDEO_INFO_WIDTH(&info),
                  GST_VIDEO_INFO_HEIGHT(&info), GST_VIDEO_FRAME_PLANE_STRIDE(&mapped->frame, 0), QImage::Format_RGB32,
                  releaseMappedSample, mapped);
}

bool isCaptureNode(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    v4l2_capability caps{};
    const bool capture = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0
        && ((caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities) & V4L2_CAP_VIDEO_CAPTURE;
    ::close(fd);
    return capture;
}

}  // namespace

// ---- the cameras ----------------------------------------------------------------------------

QList<CameraDevice> availableCameras(const VideoDevices& devices)
{
    if (devices.listCameras)
        return devices.listCameras();
    QList<CameraDevice> cameras;
    const QStringList nodes = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
    for (const QString& node : nodes) {
        const QString path = QStringLiteral("/dev/") + node;
        if (isCaptureNode(path))
            cameras.append({path, node, CameraDevice::Position::Unspecified});
    }
    return cameras;
}

CameraAccess checkCameraAccess(const VideoDevices& devices)
{
    if (!devices.testPattern.isEmpty())
        return CameraAccess::Granted;
    const QList<CameraDevice> cameras = availableCameras(devices);
    if (cameras.isEmpty())
        return CameraAccess::Missing;
    bool refused = false;
    for (const CameraDevice& camera : cameras) {
        if (!camera.id.startsWith(QLatin1String("/dev/")))
            return CameraAccess::Granted;  // a source the capture pipeline will try for itself
        const int fd = ::open(QFile::encodeName(camera.id).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            return CameraAccess::Granted;
        }
        refused = refused || errno == EACCES || errno == EPERM;
    }
    return refused ? CameraAccess::Refused : CameraAccess::Missing;
}

std::optional<CameraDevice> pickCamera(const QList<CameraDevice>& cameras, bool front,
                                       const std::optional<CameraDevice>& current)
{
    if (cameras.isEmpty())
        return std::nullopt;
    const auto wanted = front ? CameraDevice::Position::Front : CameraDevice::Position::Back;
    for (const CameraDevice& camera : cameras)
        if (camera.position == wanted)
            return camera;
    if (current) {
        // No side named: a change of side is the next camera, if there is another.
        const bool change = front != (current->position != CameraDevice::Position::Back);
        const qsizetype at = cameras.indexOf(*current);
        if (at >= 0)
            return change ? cameras[(at + 1) % cameras.size()] : cameras[at];
    }
    return cameras.first();
}

// ---- frames ---------------------------------------------------------------------------------

QImage VideoFrameSlot::frame(QSize size)
{
    askedAt_ = steadyNowMs();
    std::lock_guard lock(mutex_);
    asked_ = size;
    return latest_;
}

QSize VideoFrameSlot::askedSize() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

QSize VideoFrameSlot::sourceSize() const
{
    std::lock_guard lock(mutex_);
    return source_;
}

bool VideoFrameSlot::wanted() const { return steadyNowMs() - askedAt_ < kWantedForMs; }

void VideoFrameSlot::clear()
{
    std::lock_guard lock(mutex_);
    latest_ = QImage();
}

void VideoFrameSlot::setSourceSize(QSize size)
{
    std::lock_guard lock(mutex_);
    source_ = size;
}

void VideoFrameSlot::put(QImage picture)
{
    std::lock_guard lock(mutex_);
    latest_ = std::move(picture);
    ++frames_;
}

QSize VideoFrameSlot::madeSize(QSize asked, QSize source, QSize limit)
{
    if (source.isEmpty())
        return {};
    QSize made = source;
    if (!limit.isEmpty() && (made.width() > limit.width() || made.height() > limit.height()))
        made = source.scaled(limit, Qt::KeepAspectRatio);
    // Never above the source's size (nor the limit): a larger tile draws the picture scaled up.
    if (!asked.isEmpty() && asked.width() <= made.width() && asked.height() <= made.height())
        made = asked;
    return made.expandedTo(QSize(1, 1));
}

// ---- pictures for the screens -----------------------------------------------------------------

namespace {

// The end of a branch that makes pictures for a slot: scaled to the size the slot is asked for
// (never above the source's, nor above `limit`) before the colours are converted, so a small tile
// costs a small conversion, and handed to the slot without a copy.
struct FrameOutput {
    std::shared_ptr<VideoFrameSlot> slot;
    GstElement* sizeFilter = nullptr;  // in the same bin as the sink that owns this
    QSize limit;
    QSize made;    // streaming thread only
    QSize source;  // streaming thread only: the caps that last reached the scaler
};

void freeFrameOutput(gpointer data) { delete static_cast<FrameOutput*>(data); }

void setMadeSize(FrameOutput& output, QSize size)
{
    output.made = size;
    GstCaps* caps = size.isEmpty() ? gst_caps_new_empty_simple("video/x-raw")
                                   : gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, size.width(), "height",
                                                         G_TYPE_INT, size.height(), nullptr);
    g_object_set(output.sizeFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

GstFlowReturn onFrameOutputSample(GstAppSink* sink, gpointer data)
{
    auto* output = static_cast<FrameOutput*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    QImage picture = imageOf(sample);
    if (!picture.isNull()) {
        // The source's size is told with its first picture: a decoder may announce its caps with
        // no picture to follow (a gap in a stream none of whose frames could be opened).
        output->slot->setSourceSize(output->source);
        output->slot->put(std::move(picture));
    }
    // A new drawn size takes effect from the next picture: the scaler's caps change under it.
    const QSize wanted = VideoFrameSlot::madeSize(output->slot->askedSize(), output->slot->sourceSize(), output->limit);
    if (wanted != output->made)
        setMadeSize(*output, wanted);
    return GST_FLOW_OK;
}

// The source's picture size, from the caps that reach the scaler; the slot is told it with the next
// picture.
GstPadProbeReturn watchSourceSize(GstPad*, GstPadProbeInfo* info, gpointer data)
{
    auto* output = static_cast<FrameOutput*>(data);
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    GstVideoInfo video;
    if (caps && gst_video_info_from_caps(&video, caps))
        output->source = QSize(GST_VIDEO_INFO_WIDTH(&video), GST_VIDEO_INFO_HEIGHT(&video));
    return GST_PAD_PROBE_OK;
}

// Adds scaler, size filter, converter, format filter and sink to `bin`, linked; the first of them,
// to link raw pictures into, or null when GStreamer lacks one.
GstElement* addFrameOutput(GstElement* bin, std::shared_ptr<VideoFrameSlot> slot, QSize limit,
                           std::vector<GstElement*>* added)
{
    GstElement* scale = videoElement("videoscale");
    GstElement* sizeFilter = videoElement("capsfilter");
    GstElement* convert = videoElement("videoconvert");
    GstElement* format = videoElement("capsfilter");
    GstElement* sink = videoElement("appsink");
    if (!scale || !sizeFilter || !convert || !format || !sink) {
        unrefAll({scale, sizeFilter, convert, format, sink});
        return nullptr;
    }
    // The drawn size keeps the picture's proportions; the scaler stretches to it, never adds bars.
    g_object_set(scale, "add-borders", FALSE, nullptr);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRx", "pixel-aspect-ratio",
                                        GST_TYPE_FRACTION, 1, 1, nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    g_object_set(sink, "emit-signals", FALSE, "sync", FALSE, "async", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    auto* output = new FrameOutput{std::move(slot), sizeFilter, limit, {}};
    setMadeSize(*output, VideoFrameSlot::madeSize(output->slot->askedSize(), output->slot->sourceSize(), limit));
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = onFrameOutputSample;
    // The sink owns the output; the probe below lives no longer than the sink.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, output, freeFrameOutput);
    GstPad* in = gst_element_get_static_pad(scale, "sink");
    gst_pad_add_probe(in, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, watchSourceSize, output, nullptr);
    gst_object_unref(in);
    gst_bin_add_many(GST_BIN(bin), scale, sizeFilter, convert, format, sink, nullptr);
    gst_element_link_many(scale, sizeFilter, convert, format, sink, nullptr);
    added->insert(added->end(), {sink, format, convert, sizeFilter, scale});
    return scale;
}

}  // namespace

QSize VideoStrainRelief::ask(QSize size, int strains, int frames, qint64 nowMs)
{
    looks_.push_back({nowMs, strains, frames});
    while (looks_.size() > 1 && nowMs - looks_[1].atMs >= kWindowMs)
        looks_.pop_front();
    const Look& first = looks_.front();
    const int dropped = strains - first.strains;
    const int decoded = frames - first.frames;
    // Over a whole window, a quarter of the frames let go: the decoder does not keep up. (A layer
    // switch or a busy moment lets a few go at once; that costs a key frame, not a step.)
    if (nowMs - first.atMs >= kWindowMs && dropped * 3 > decoded) {
        steps_ = std::min(steps_ + 1, kMostSteps);
        since_ = nowMs;
        looks_.clear();
        looks_.push_back({nowMs, strains, frames});
    } else if (dropped > 0) {
        since_ = nowMs;
    } else if (steps_ > 0 && nowMs - since_ >= kCalmForMs) {
        --steps_;
        since_ = nowMs;
    }
    return QSize(size.width() >> steps_, size.height() >> steps_);
}

// ---- the camera -----------------------------------------------------------------------------

struct CameraCapture::Shared {
    GstElement* pipeline = nullptr;
    std::mutex mutex;
    GstElement* target = nullptr;  // guarded by mutex, owns a reference
    Events events;
    std::atomic<bool> heard{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> stopping{false};
    std::shared_ptr<VideoFrameSlot> preview;
};

namespace {

using CaptureShared = CameraCapture::Shared;

GstFlowReturn onCameraSample(GstAppSink* sink, gpointer data)
{
    auto* shared = static_cast<CaptureShared*>(data);
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_EOS;
    if (!shared->stopping && !shared->heard.exchange(true) && shared->events.firstFrame)
        shared->events.firstFrame();
    GstElement* target = nullptr;
    {
        std::lock_guard lock(shared->mutex);
        if (shared->target)
            target = GST_ELEMENT(gst_object_ref(shared->target));
    }
    if (GstBuffer* buffer = gst_sample_get_buffer(sample); buffer && target && !shared->stopping) {
        // The picture's memory is shared, not copied; the media pipeline stamps it on arrival.
        GstBuffer* copy = gst_buffer_copy(buffer);
        GST_BUFFER_PTS(copy) = GST_CLOCK_TIME_NONE;
        GST_BUFFER_DTS(copy) = GST_CLOCK_TIME_NONE;
        gst_app_src_push_buffer(GST_APP_SRC(target), copy);
    }
    if (target)
        gst_object_unref(target);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// The preview costs a conversion per picture: only while somebody looks at it.
GstPadProbeReturn gatePreview(GstPad*, GstPadProbeInfo*, gpointer data)
{
    auto* shared = static_cast<CaptureShared*>(data);
    return shared->preview->wanted() ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

GstBusSyncReply onCameraBus(GstBus*, GstMessage* message, gpointer data)
{
    auto* shared = static_cast<CaptureShared*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gchar* debug = nullptr;
        gst_message_parse_error(message, &error, &debug);
        const QString reason = QString::fromUtf8(error ? error->message : "camera error");
        qCDebug(lcLiveKitVideo) << "camera:" << reason << (debug ? debug : "");
        if (error)
            g_error_free(error);
        g_free(debug);
        if (!shared->stopping && !shared->failed.exchange(true) && shared->events.failed)
            shared->events.failed(reason);
    }
    // Dropped, the message is this handler's to free: left alive it keeps the pipeline.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

int encoderThreads(QSize size, int framerate)
{
    const qint64 pixelsPerSecond = qint64(size.width()) * size.height() * std::max(1, framerate);
    return pixelsPerSecond > kOneThreadPixelsPerSecond ? 2 : 1;
}

GstCaps* rawCaps(const char* format, int width, int height)
{
    return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, format, "width", G_TYPE_INT, width, "height",
                               G_TYPE_INT, height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr);
}

// A test source from its description: the pattern's name, then settings of the source.
GstElement* makeTestSource(const QStringList& words, QString* error)
{
    GstElement* source = videoElement("videotestsrc");
    if (!source) {
        *error = QStringLiteral("GStreamer lacks videotestsrc");
        return nullptr;
    }
    gst_util_set_object_arg(G_OBJECT(source), "pattern", words.first().toUtf8().constData());
    for (const QString& setting : words.mid(1)) {
        const QByteArray name = setting.section(QLatin1Char('='), 0, 0).toUtf8();
        if (!g_object_class_find_property(G_OBJECT_GET_CLASS(source), name.constData())) {
            gst_object_unref(source);
            *error = QStringLiteral("no such test picture setting");
            return nullptr;
        }
        gst_util_set_object_arg(G_OBJECT(source), name.constData(),
                                setting.section(QLatin1Char('='), 1).toUtf8().constData());
    }
    return source;
}

constexpr int kMostRecordedFrames = 300;

// The "frames=N" word of a test picture's description, taken out of it: N, or 0 without one; -1
// with `error` set for a count out of range.
int takeRecordedFrames(QStringList* words, QString* error)
{
    for (qsizetype i = 1; i < words->size(); ++i) {
        if (!(*words)[i].startsWith(QLatin1String("frames=")))
            continue;
        bool number = false;
        const int frames = (*words)[i].section(QLatin1Char('='), 1).toInt(&number);
        if (!number || frames < 1 || frames > kMostRecordedFrames) {
            *error = QStringLiteral("no such test picture setting");
            return -1;
        }
        words->removeAt(i);
        return frames;
    }
    return 0;
}

// A test picture whose first frames are drawn once and then played from memory, forward and back
// so the movement never jumps, at the capture's frame rate: a camera hands over pictures it did not
// have to draw, and so the test camera then costs the process what a camera driver does. The
// frames are drawn by a pipeline of their own, taken over on the first request and let go with
// it.
struct RecordedPicture {
    GstElement* render = nullptr;
    GstElement* renderSink = nullptr;  // in `render`
    int count = 0;
    int framerate = 1;
    std::vector<GstBuffer*> frames;
    int position = 0;  // in the cycle forward and back
    GstClockTime due = GST_CLOCK_TIME_NONE;

    static std::unique_ptr<RecordedPicture> start(const QStringList& words, int count,
                                                  const CameraCaptureSettings& settings, QString* error)
    {
        GstElement* source = makeTestSource(words, error);
        if (!source)
            return nullptr;
        auto recorded = std::make_unique<RecordedPicture>();
        recorded->count = count;
        recorded->framerate = std::max(1, settings.maxFramerate);
        recorded->render = gst_pipeline_new("test-picture");
        GstElement* format = videoElement("capsfilter");
        recorded->renderSink = videoElement("appsink");
        if (!format || !recorded->renderSink) {
            unrefAll({source, format, recorded->renderSink});
            recorded->renderSink = nullptr;
            *error = QStringLiteral("GStreamer lacks a video element (capsfilter, appsink)");
            return nullptr;
        }
        g_object_set(source, "num-buffers", count, nullptr);
        GstCaps* caps = rawCaps("I420", settings.width, settings.height);
        gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, recorded->framerate, 1, nullptr);
        g_object_set(format, "caps", caps, nullptr);
        gst_caps_unref(caps);
        g_object_set(recorded->renderSink, "sync", FALSE, "emit-signals", FALSE, nullptr);
        gst_bin_add_many(GST_BIN(recorded->render), source, format, recorded->renderSink, nullptr);
        if (!gst_element_link_many(source, format, recorded->renderSink, nullptr)
            || gst_element_set_state(recorded->render, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            *error = QStringLiteral("the test picture cannot be drawn");
            return nullptr;
        }
        return recorded;
    }

    ~RecordedPicture()
    {
        letRenderGo();
        for (GstBuffer* frame : frames)
            gst_buffer_unref(frame);
    }

    void letRenderGo()
    {
        if (!render)
            return;
        gst_element_set_state(render, GST_STATE_NULL);
        gst_object_unref(std::exchange(render, nullptr));
        renderSink = nullptr;
    }

    // Takes the drawn frames over; false when the drawing failed.
    bool take()
    {
        while (int(frames.size()) < count) {
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(renderSink), 10 * GST_SECOND);
            GstBuffer* buffer = sample ? gst_sample_get_buffer(sample) : nullptr;
            // A copy of its own: the drawing source's buffers go back to its pool.
            if (buffer)
                frames.push_back(gst_buffer_copy_deep(buffer));
            if (sample)
                gst_sample_unref(sample);
            if (!buffer)
                break;
        }
        letRenderGo();
        return int(frames.size()) == count;
    }

    GstBuffer* next()
    {
        const int cycle = std::max(1, 2 * count - 2);
        const int at = position < count ? position : cycle - position;
        position = (position + 1) % cycle;
        return frames[std::size_t(at)];
    }
};

void freeRecordedPicture(gpointer data) { delete static_cast<RecordedPicture*>(data); }

// The recorded picture's source asks for its next frame: handed over when its time comes, as a
// live camera's would be.
void onRecordedPictureWanted(GstAppSrc* source, guint, gpointer data)
{
    auto* recorded = static_cast<RecordedPicture*>(data);
    if (recorded->frames.empty() && !recorded->take()) {
        GST_ELEMENT_ERROR(source, RESOURCE, FAILED, ("the test picture cannot be drawn"), (nullptr));
        gst_app_src_end_of_stream(source);
        return;
    }
    if (GstClock* clock = gst_element_get_clock(GST_ELEMENT(source))) {
        const GstClockTime interval = GST_SECOND / guint64(recorded->framerate);
        const GstClockTime now = gst_clock_get_time(clock);
        // Behind by more than a frame (the process was held up): start again from now, no burst.
        if (!GST_CLOCK_TIME_IS_VALID(recorded->due) || recorded->due + interval < now)
            recorded->due = now;
        GstClockID wait = gst_clock_new_single_shot_id(clock, recorded->due);
        gst_clock_id_wait(wait, nullptr);
        gst_clock_id_unref(wait);
        gst_object_unref(clock);
        recorded->due += interval;
    }
    gst_app_src_push_buffer(source, gst_buffer_ref(recorded->next()));
}

}  // namespace

CameraCapture::CameraCapture() : preview_(std::make_shared<VideoFrameSlot>()) {}

CameraCapture::~CameraCapture() { stop(); }

bool CameraCapture::running() const { return shared_ != nullptr; }

bool CameraCapture::start(const QString& device, const QString& testPattern, const CameraCaptureSettings& settings,
                          Events events, QString* error)
{
    stop();
    static const QRegularExpression patternName(QStringLiteral("^[a-z0-9-]+( [a-z-]+=[a-z0-9.-]+)*$"));
    const bool test = device.isEmpty();
    if (test && !patternName.match(testPattern).hasMatch()) {
        *error = QStringLiteral("no camera");
        return false;
    }
    GstElement* source = nullptr;
    std::unique_ptr<RecordedPicture> recorded;
    if (!test) {
        source = videoElement("v4l2src");
        if (source)
            g_object_set(source, "device", device.toUtf8().constData(), nullptr);
    } else {
        QStringList words = testPattern.split(QLatin1Char(' '));
        const int frames = takeRecordedFrames(&words, error);
        if (frames < 0)
            return false;
        if (frames == 0) {
            source = makeTestSource(words, error);
            if (!source)
                return false;
            g_object_set(source, "is-live", TRUE, nullptr);
        } else {
            recorded = RecordedPicture::start(words, frames, settings, error);
            if (!recorded)
                return false;
            source = videoElement("appsrc");
            if (source) {
                GstCaps* caps = rawCaps("I420", settings.width, settings.height);
                gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, recorded->framerate, 1, nullptr);
                g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE,
                             nullptr);
                gst_caps_unref(caps);
            }
        }
    }
    GstElement* convert = videoElement("videoconvert");
    GstElement* scale = videoElement("videoscale");
    GstElement* format = videoElement("capsfilter");
    GstElement* tee = videoElement("tee");
    GstElement* encodeQueue = videoElement("queue");
    GstElement* encodeSink = videoElement("appsink");
    GstElement* previewQueue = videoElement("queue");
    GstElement* pipeline = gst_pipeline_new("camera");
    if (!source || !convert || !scale || !format || !tee || !encodeQueue || !encodeSink || !previewQueue || !pipeline) {
        unrefAll({source, convert, scale, format, tee, encodeQueue, encodeSink, previewQueue, pipeline});
        *error = QStringLiteral("GStreamer lacks a video element (v4l2src, videoconvert, videoscale)");
        return false;
    }
    if (recorded) {
        GstAppSrcCallbacks callbacks{};
        callbacks.need_data = onRecordedPictureWanted;
        // The source owns the recording from here on.
        gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, recorded.release(), freeRecordedPicture);
    }
    // The frame rate is the source's own, at most the settings' (the scaling between keeps it).
    GstCaps* caps = rawCaps("I420", settings.width, settings.height);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION_RANGE, 1, 1, std::max(1, settings.maxFramerate), 1,
                        nullptr);
    g_object_set(format, "caps", caps, nullptr);
    gst_caps_unref(caps);
    for (GstElement* queue : {encodeQueue, previewQueue})
        g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 2, "max-size-time", guint64(0),
                     "max-size-bytes", 0u, nullptr);
    g_object_set(encodeSink, "emit-signals", FALSE, "sync", FALSE, "async", FALSE, "max-buffers", 2, "drop", TRUE,
                 nullptr);

    auto shared = std::make_shared<Shared>();
    shared->pipeline = pipeline;
    shared->events = std::move(events);
    shared->preview = preview_;
    preview_->clear();
    GstAppSinkCallbacks encodeCallbacks{};
    encodeCallbacks.new_sample = onCameraSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(encodeSink), &encodeCallbacks, shared.get(), nullptr);

    gst_bin_add_many(GST_BIN(pipeline), source, convert, scale, format, tee, encodeQueue, encodeSink, previewQueue,
                     nullptr);
    std::vector<GstElement*> previewOutput;
    GstElement* previewIn = addFrameOutput(pipeline, preview_, kPreviewSize, &previewOutput);
    const bool linked = previewIn && gst_element_link_many(source, convert, scale, format, tee, nullptr)
        && gst_element_link_many(tee, encodeQueue, encodeSink, nullptr)
        && gst_element_link_many(tee, previewQueue, previewIn, nullptr);
    if (!linked) {
        gst_object_unref(pipeline);
        *error = QStringLiteral("the camera pipeline cannot be built");
        return false;
    }
    GstPad* previewGate = gst_element_get_static_pad(previewQueue, "sink");
    gst_pad_add_probe(previewGate, GST_PAD_PROBE_TYPE_BUFFER, gatePreview, shared.get(), nullptr);
    gst_object_unref(previewGate);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(pipeline));
    gst_bus_set_sync_handler(bus, onCameraBus, shared.get(), nullptr);
    gst_object_unref(bus);
    shared_ = shared;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        stop();
        *error = QStringLiteral("the camera cannot be opened");
        return false;
    }
    return true;
}

void CameraCapture::stop()
{
    auto shared = std::move(shared_);
    if (!shared)
        return;
    shared->stopping = true;
    gst_element_set_state(shared->pipeline, GST_STATE_NULL);
    gst_object_unref(shared->pipeline);
    shared->pipeline = nullptr;
    setTarget(nullptr);
    std::lock_guard lock(shared->mutex);
    if (shared->target)
        gst_object_unref(std::exchange(shared->target, nullptr));
    preview_->clear();
}

void CameraCapture::setTarget(GstElement* appsrc)
{
    if (!shared_)
        return;
    std::lock_guard lock(shared_->mutex);
    if (shared_->target)
        gst_object_unref(shared_->target);
    shared_->target = appsrc ? GST_ELEMENT(gst_object_ref(appsrc)) : nullptr;
}

// ---- sending --------------------------------------------------------------------------------

namespace {

// The RID header extension's id in the publisher's offer (the audio level has 1).
constexpr int kStreamIdExtension = 4;
constexpr const char* kStreamIdUri = "urn:ietf:params:rtp-hdrext:sdes:rtp-stream-id";

// The encoder of one layer, set for real time: each picture encoded at once, at a steady bitrate,
// in one token partition. Key frames only when a receiver asks for one (a picture-loss or full-intra
// request for the layer's SSRC, or the layer coming back): a key frame nobody asked for costs every
// receiver of the layer a burst of bytes.
void configureLayerEncoder(GstElement* encoder, const VideoLayerPlan& plan)
{
    g_object_set(encoder, "deadline", gint64(1), "cpu-used", kEncoderSpeed, "end-usage", 1 /* cbr */, "target-bitrate",
                 plan.bitrate, "lag-in-frames", 0, "threads", encoderThreads(plan.size, plan.framerate), "undershoot",
                 95, "buffer-size", 1000, "buffer-initial-size", 500, "buffer-optimal-size", 600, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "keyframe-mode", "disabled");
    // A picture too busy for the bitrate (noise, a low-light camera) drops frames instead: without
    // this, 720p noise at 1.7 Mbit/s came out at 24 Mbit/s, which no receiver gets through.
    g_object_set(encoder, "dropframe-threshold", 30, nullptr);
    gst_util_set_object_arg(G_OBJECT(encoder), "error-resilient", "default");
}

// Asks a layer's encoder for a key frame (a picture its receivers can start from).
void forceKeyFrame(GstElement* encoder)
{
    GstPad* out = gst_element_get_static_pad(encoder, "src");
    gst_pad_send_event(out, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    gst_object_unref(out);
}

// One layer's branch from the camera's tee to the funnel: brought to the layer's size and rate,
// encoded, packetised with its RID on every packet. The valve stops the layer when nobody receives it.
std::optional<VideoSendLayer> addSimulcastLayer(GstElement* pipeline, GstElement* tee, GstElement* funnel,
                                                const VideoLayerPlan& plan, const QString& trackSid,
                                                const EncodedFrameHook& hook)
{
    GstElement* queue = videoElement("queue");
    GstElement* valve = videoElement("valve");
    GstElement* rate = videoElement("videorate");
    GstElement* scale = videoElement("videoscale");
    GstElement* size = videoElement("capsfilter");
    GstElement* encoder = videoElement("vp8enc");
    GstElement* payloader = videoElement("rtpvp8pay");
    GstRTPHeaderExtension* streamId = gst_rtp_header_extension_create_from_uri(kStreamIdUri);
    if (!queue || !valve || !rate || !scale || !size || !encoder || !payloader || !streamId) {
        unrefAll({queue, valve, rate, scale, size, encoder, payloader});
        if (streamId)
            gst_object_unref(streamId);
        qCWarning(lcLiveKitVideo) << "GStreamer lacks a part of a simulcast layer";
        return std::nullopt;
    }
    g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 2, "max-size-time", guint64(0),
                 "max-size-bytes", 0u, nullptr);
    g_object_set(valve, "drop", FALSE, nullptr);
    g_object_set(rate, "drop-only", TRUE, "max-rate", std::max(1, plan.framerate), nullptr);
    GstCaps* caps = rawCaps("I420", plan.size.width(), plan.size.height());
    g_object_set(size, "caps", caps, nullptr);
    gst_caps_unref(caps);
    configureLayerEncoder(encoder, plan);
    // Its own SSRC, known here: the receivers' key-frame requests name the layer by it.
    const guint ssrc = g_random_int();
    g_object_set(payloader, "pt", kVp8PayloadType, "mtu", 1200u, "ssrc", ssrc, nullptr);
    gst_util_set_object_arg(G_OBJECT(payloader), "picture-id-mode", "15-bit");
    gst_rtp_header_extension_set_id(streamId, kStreamIdExtension);
    g_object_set(streamId, "rid", plan.rid.toUtf8().constData(), nullptr);
    g_signal_emit_by_name(payloader, "add-extension", streamId);
    gst_object_unref(streamId);

    gst_bin_add_many(GST_BIN(pipeline), queue, valve, rate, scale, size, encoder, payloader, nullptr);
    if (!gst_element_link_many(tee, queue, valve, rate, scale, size, encoder, payloader, nullptr)
        || !gst_element_link(payloader, funnel)) {
        qCWarning(lcLiveKitVideo) << "a simulcast layer cannot be linked";
        return std::nullopt;
    }
    if (hook) {
        GstPad* frames = gst_element_get_static_pad(payloader, "sink");
        hook(frames, trackSid, true);
        gst_object_unref(frames);
    }
    for (GstElement* element : {payloader, encoder, size, scale, rate, valve, queue})
        gst_element_sync_state_with_parent(element);
    return VideoSendLayer{plan.quality, valve, encoder, ssrc, size};
}

}  // namespace

QList<VideoLayerPlan> simulcastLayers(const CameraCaptureSettings& settings)
{
    // LiveKit's clients send a 16:9 camera as itself plus the presets h360 (450 kbit/s, 20 frames/s)
    // and h180 (160 kbit/s, 15 frames/s); a layer no smaller than the one above it is left out.
    const QSize full(settings.width, settings.height);
    QList<VideoLayerPlan> layers;
    if (full.height() > 180)
        layers.append({kVideoQualityLow, QStringLiteral("q"), full.scaled(QSize(320, 180), Qt::KeepAspectRatio),
                       std::min(160'000, settings.maxBitrate), std::min(15, settings.maxFramerate)});
    if (full.height() > 360)
        layers.append({kVideoQualityMedium, QStringLiteral("h"), full.scaled(QSize(640, 360), Qt::KeepAspectRatio),
                       std::min(450'000, settings.maxBitrate), std::min(20, settings.maxFramerate)});
    layers.append({kVideoQualityHigh, QStringLiteral("f"), full, settings.maxBitrate, settings.maxFramerate});
    for (VideoLayerPlan& layer : layers)
        layer.size = QSize(layer.size.width() & ~1, layer.size.height() & ~1);
    return layers;
}

VideoSendBranch addVideoSendBranch(GstElement* pipeline, GstElement* publisher, const CameraCaptureSettings& settings,
                                   const QString& trackSid, const EncodedFrameHook& hook)
{
    GstElement* source = videoElement("appsrc");
    GstElement* queue = videoElement("queue");
    GstElement* tee = videoElement("tee");
    GstElement* funnel = videoElement("rtpfunnel");
    GstElement* rtpFormat = videoElement("capsfilter");
    if (!source || !queue || !tee || !funnel || !rtpFormat) {
        unrefAll({source, queue, tee, funnel, rtpFormat});
        qCWarning(lcLiveKitVideo) << "GStreamer lacks appsrc, tee or rtpfunnel";
        return {};
    }
    GstCaps* caps = rawCaps("I420", settings.width, settings.height);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, std::max(1, settings.maxFramerate), 1, nullptr);
    g_object_set(source, "caps", caps, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", TRUE, "max-buffers",
                 guint64(2), "leaky-type", 2 /* downstream */, nullptr);
    gst_caps_unref(caps);
    g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 2, "max-size-time", guint64(0),
                 "max-size-bytes", 0u, nullptr);
    g_object_set(tee, "allow-not-linked", TRUE, nullptr);
    const QList<VideoLayerPlan> plans = simulcastLayers(settings);
    // Every layer's RID is offered, and the order of the simulcast line is LiveKit's (smallest first).
    QString rids;
    QStringList order;
    for (const VideoLayerPlan& plan : plans) {
        rids += QStringLiteral(",rid-%1=(string)send").arg(plan.rid);
        order << plan.rid;
    }
    GstCaps* rtp = gst_caps_from_string(
        QStringLiteral("application/x-rtp,media=video,encoding-name=VP8,clock-rate=90000,payload=96,"
                       "rtcp-fb-nack=(boolean)true,rtcp-fb-nack-pli=(boolean)true,rtcp-fb-ccm-fir=(boolean)true,"
                       "extmap-%1=(string)%2%3,a-simulcast=(string)\"send %4\"")
            .arg(kStreamIdExtension)
            .arg(QLatin1String(kStreamIdUri), rids, order.join(QLatin1Char(';')))
            .toUtf8()
            .constData());
    g_object_set(rtpFormat, "caps", rtp, nullptr);

    gst_bin_add_many(GST_BIN(pipeline), source, queue, tee, funnel, rtpFormat, nullptr);
    if (!gst_element_link_many(source, queue, tee, nullptr) || !gst_element_link(funnel, rtpFormat)) {
        gst_caps_unref(rtp);
        qCWarning(lcLiveKitVideo) << "the video send branch cannot be linked";
        return {};
    }
    VideoSendBranch branch{source, nullptr, {}};
    for (const VideoLayerPlan& plan : plans) {
        auto layer = addSimulcastLayer(pipeline, tee, funnel, plan, trackSid, hook);
        if (!layer) {
            gst_caps_unref(rtp);
            return {};
        }
        branch.layers.push_back(*layer);
    }
    branch.encoder = branch.layers.back().encoder;
    GstPad* out = gst_element_get_static_pad(rtpFormat, "src");
    GstPad* webrtcIn = gst_element_request_pad_simple(publisher, "sink_%u");
    gst_pad_link(out, webrtcIn);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    g_object_get(webrtcIn, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        // The codec is named at once: an offer made before the first picture is encoded carries
        // the track already.
        g_object_set(transceiver, "direction", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY, "codec-preferences", rtp,
                     nullptr);
        gst_object_unref(transceiver);
    }
    gst_caps_unref(rtp);
    gst_object_unref(out);
    gst_object_unref(webrtcIn);
    for (GstElement* element : {rtpFormat, funnel, tee, queue, source})
        gst_element_sync_state_with_parent(element);
    return branch;
}

void updateVideoSendBranch(const VideoSendBranch& branch, const CameraCaptureSettings& settings)
{
    if (!branch.source || !branch.encoder)
        return;
    GstCaps* caps = rawCaps("I420", settings.width, settings.height);
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, std::max(1, settings.maxFramerate), 1, nullptr);
    g_object_set(branch.source, "caps", caps, nullptr);
    gst_caps_unref(caps);
    // Each layer takes its size and bitrate for the new capture; one the capture is now too small
    // for keeps its own, never above the capture's.
    const QList<VideoLayerPlan> plans = simulcastLayers(settings);
    for (const VideoSendLayer& layer : branch.layers) {
        const auto plan = std::find_if(plans.begin(), plans.end(),
                                       [&](const VideoLayerPlan& s) { return s.quality == layer.quality; });
        GstCaps* current = nullptr;
        g_object_get(layer.size, "caps", &current, nullptr);
        int width = settings.width;
        int height = settings.height;
        if (plan != plans.end()) {
            width = plan->size.width();
            height = plan->size.height();
            g_object_set(layer.encoder, "target-bitrate", plan->bitrate, nullptr);
        } else if (current && gst_caps_get_size(current) > 0) {
            const GstStructure* structure = gst_caps_get_structure(current, 0);
            gst_structure_get_int(structure, "width", &width);
            gst_structure_get_int(structure, "height", &height);
            width = std::min(width, settings.width);
            height = std::min(height, settings.height);
        }
        if (current)
            gst_caps_unref(current);
        const int framerate = plan != plans.end() ? plan->framerate : settings.maxFramerate;
        g_object_set(layer.encoder, "threads", encoderThreads(QSize(width, height), framerate), nullptr);
        GstCaps* size = rawCaps("I420", width, height);
        g_object_set(layer.size, "caps", size, nullptr);
        gst_caps_unref(size);
    }
}

void requestKeyFrame(const VideoSendBranch& branch)
{
    for (const VideoSendLayer& layer : branch.layers)
        forceKeyFrame(layer.encoder);
}

void requestLayerKeyFrame(const VideoSendBranch& branch, quint32 ssrc)
{
    for (const VideoSendLayer& layer : branch.layers)
        if (layer.ssrc == ssrc)
            forceKeyFrame(layer.encoder);
}

std::vector<std::pair<quint32, quint32>> keyFrameRequestsOf(const GstStructure* stats)
{
    std::vector<std::pair<quint32, quint32>> counts;
    if (!stats)
        return counts;
    const int fields = gst_structure_n_fields(stats);
    for (int i = 0; i < fields; ++i) {
        const GValue* value = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
        if (!GST_VALUE_HOLDS_STRUCTURE(value))
            continue;
        const GstStructure* stream = gst_value_get_structure(value);
        GstWebRTCStatsType type{};
        guint ssrc = 0;
        if (!gst_structure_get(stream, "type", GST_TYPE_WEBRTC_STATS_TYPE, &type, "ssrc", G_TYPE_UINT, &ssrc, nullptr)
            || type != GST_WEBRTC_STATS_OUTBOUND_RTP)
            continue;
        guint pli = 0;
        guint fir = 0;
        gst_structure_get_uint(stream, "pli-count", &pli);
        gst_structure_get_uint(stream, "fir-count", &fir);
        counts.emplace_back(ssrc, pli + fir);
    }
    return counts;
}

void setVideoLayersReceived(const VideoSendBranch& branch, const QSet<int>& qualities)
{
    for (const VideoSendLayer& layer : branch.layers) {
        const bool drop = !qualities.contains(layer.quality);
        gboolean dropping = FALSE;
        g_object_get(layer.valve, "drop", &dropping, nullptr);
        if (bool(dropping) == drop)
            continue;
        g_object_set(layer.valve, "drop", gboolean(drop), nullptr);
        // A layer that comes back starts with a picture its new receivers can decode.
        if (!drop)
            forceKeyFrame(layer.encoder);
    }
}

// ---- receiving ------------------------------------------------------------------------------

namespace {

struct ReceiveState {
    std::shared_ptr<VideoFrameSlot> slot;
    std::atomic<bool> needKeyFrame{true};
    std::atomic<qint64> askedKeyFrameAt{0};
};

void freeReceiveState(gpointer data) { delete static_cast<ReceiveState*>(data); }

// Only the frames of a stream somebody looks at reach the decoder; after a pause it starts again
// at a key frame, which it asks the sender for.
GstPadProbeReturn gateDecoding(GstPad* pad, GstPadProbeInfo* info, gpointer data)
{
    auto* state = static_cast<ReceiveState*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    if (!state->slot->wanted()) {
        state->needKeyFrame = true;
        return GST_PAD_PROBE_DROP;
    }
    if (!state->needKeyFrame)
        return GST_PAD_PROBE_OK;
    if (!GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT)) {
        state->needKeyFrame = false;
        return GST_PAD_PROBE_OK;
    }
    const qint64 now = steadyNowMs();
    if (now - state->askedKeyFrameAt >= kKeyFrameRequestGapMs) {
        state->askedKeyFrameAt = now;
        gst_pad_push_event(pad, gst_video_event_new_upstream_force_key_unit(GST_CLOCK_TIME_NONE, TRUE, 0));
    }
    return GST_PAD_PROBE_DROP;
}

// The decoder fell behind and the queue before it let a frame go: the next frames cannot be decoded
// without it, so decoding waits for a key frame (and asks for one), and the slot notes the strain,
// for which the stream is asked for in a smaller layer.
void onDecoderBehind(GstElement*, gpointer data)
{
    auto* state = static_cast<ReceiveState*>(data);
    state->needKeyFrame = true;
    state->slot->noteStrain();
}

}  // namespace

bool addVideoReceiveBranch(GstElement* pipeline, GstPad* pad, std::shared_ptr<VideoFrameSlot> slot,
                           const QString& trackSid, const EncodedFrameHook& hook)
{
    GstElement* depayloader = videoElement("rtpvp8depay");
    GstElement* queue = videoElement("queue");
    GstElement* decoder = videoElement("vp8dec");
    if (!depayloader || !queue || !decoder) {
        unrefAll({depayloader, queue, decoder});
        qCWarning(lcLiveKitVideo) << "GStreamer lacks rtpvp8depay or vp8dec";
        return false;
    }
    g_object_set(depayloader, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
    g_object_set(queue, "leaky", 2 /* downstream */, "max-size-buffers", 4, "max-size-time", guint64(0),
                 "max-size-bytes", 0u, nullptr);
    // Frames come in one token partition, which a second decoder thread cannot share.
    g_object_set(decoder, "threads", 1, nullptr);
    gst_bin_add_many(GST_BIN(pipeline), depayloader, queue, decoder, nullptr);
    std::vector<GstElement*> output;
    GstElement* outputIn = addFrameOutput(pipeline, slot, {}, &output);
    if (!outputIn || !gst_element_link_many(depayloader, queue, decoder, outputIn, nullptr)) {
        qCWarning(lcLiveKitVideo) << "the video receive branch cannot be built";
        for (GstElement* element : output)
            gst_bin_remove(GST_BIN(pipeline), element);
        for (GstElement* element : {decoder, queue, depayloader})
            gst_bin_remove(GST_BIN(pipeline), element);
        return false;
    }
    if (hook) {
        GstPad* frames = gst_element_get_static_pad(depayloader, "src");
        hook(frames, trackSid, false);
        gst_object_unref(frames);
    }
    auto* state = new ReceiveState;
    state->slot = std::move(slot);
    // The state lives as long as the queue's pad (the probe below frees it), longer than the queue
    // streams.
    g_signal_connect(queue, "overrun", G_CALLBACK(onDecoderBehind), state);
    GstPad* gate = gst_element_get_static_pad(queue, "sink");
    gst_pad_add_probe(gate, GST_PAD_PROBE_TYPE_BUFFER, gateDecoding, state, freeReceiveState);
    gst_object_unref(gate);
    output.insert(output.end(), {decoder, queue, depayloader});
    for (GstElement* element : output)
        gst_element_sync_state_with_parent(element);
    GstPad* in = gst_element_get_static_pad(depayloader, "sink");
    const bool linked = gst_pad_link(pad, in) == GST_PAD_LINK_OK;
    gst_object_unref(in);
    return linked;
}

}  // namespace zorva
