// A recorded picture and a sound recorded beside it, put together into one MP4 file: the picture's
// H.264 copied as it is, the sound encoded to AAC. It lives in the take library, which links the
// sound framework already (see voice_take.h).

#include "engine/plugins/media/voice_take.h"

#include <QFile>
#include <QFileInfo>

#include <gst/gst.h>

#include <initializer_list>

namespace zorva::engine {

namespace {

// A minute's note is written in a second or two; a pipeline that has not ended by then is stuck.
constexpr GstClockTime kJoinTimeout = 60 * GST_SECOND;

const char* firstFactory(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            gst_object_unref(factory);
            return name;
        }
    }
    return nullptr;
}

bool joinFiles(const QString& picture, const QString& sound, const QString& out, QString* error)
{
    if (!gst_init_check(nullptr, nullptr, nullptr)) {
        *error = QStringLiteral("the sound framework does not start");
        return false;
    }
    const char* encoder = firstFactory({"avenc_aac", "voaacenc", "fdkaacenc"});
    if (!encoder) {
        *error = QStringLiteral("no AAC encoder is installed");
        return false;
    }
    // Only the picture's video track is taken: a sound track the camera recorded stays out.
    const QByteArray description =
        QByteArrayLiteral("filesrc name=picture ! qtdemux name=demux demux.video_0 ! queue ! h264parse ! mux. "
                          "filesrc name=sound ! wavparse ! audioconvert ! audioresample ! "
                          "audio/x-raw,rate=48000,channels=1 ! ")
        + encoder + QByteArrayLiteral(" ! queue ! mux. mp4mux name=mux ! filesink name=out");
    GError* parseError = nullptr;
    GstElement* pipeline = gst_parse_launch(description.constData(), &parseError);
    if (parseError) {
        *error = QStringLiteral("the joining pipeline cannot be built: ") + QString::fromUtf8(parseError->message);
        g_error_free(parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        return false;
    }
    const auto setLocation = [pipeline](const char* name, const QString& path) {
        GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), name);
        g_object_set(element, "location", QFile::encodeName(path).constData(), nullptr);
        gst_object_unref(element);
    };
    setLocation("picture", picture);
    setLocation("sound", sound);
    setLocation("out", out);

    bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
    if (!ok)
        *error = QStringLiteral("the joining pipeline does not start");
    GstBus* bus = gst_element_get_bus(pipeline);
    if (ok) {
        GstMessage* message =
            gst_bus_timed_pop_filtered(bus, kJoinTimeout, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!message) {
            ok = false;
            *error = QStringLiteral("joining the picture and the sound did not end in time");
        } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
            ok = false;
            GError* failure = nullptr;
            gst_message_parse_error(message, &failure, nullptr);
            *error = QStringLiteral("joining the picture and the sound failed: ")
                + QString::fromUtf8(failure ? failure->message : "unknown error");
            if (failure)
                g_error_free(failure);
        }
        if (message)
            gst_message_unref(message);
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    if (ok && QFileInfo(out).size() <= 0) {
        ok = false;
        *error = QStringLiteral("joining the picture and the sound wrote nothing");
    }
    return ok;
}

}  // namespace

}  // namespace zorva::engine

extern "C" Q_DECL_EXPORT bool zorva_sound_join(const QString& picture, const QString& sound, const QString& out,
                                               QString* error)
{
    QString why;
    const bool ok = zorva::engine::joinFiles(picture, sound, out, &why);
    if (!ok)
        QFile::remove(out);
    if (error)
        *error = why;
    return ok;
}
