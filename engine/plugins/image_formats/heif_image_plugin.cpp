// The "heic" image-format plugin: Qt finds it under "qtplugins/imageformats" beside the engine
// library (the engine adds that folder) and loads it when a picture first needs it, so libheif and
// its codecs cost nothing at start.

#include "engine/plugins/image_formats/heif_image_handler.h"

#include <QImageIOPlugin>

namespace zorva::engine {

class HeifImagePlugin final : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "heif_image_plugin.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override
    {
        if (format == "heic" || format == "heif")
            return CanRead;
        if (!format.isEmpty() || !device || !device->isOpen())
            return {};
        return HeifImageHandler::canRead(device) ? CanRead : Capabilities();
    }

    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override
    {
        auto* handler = new HeifImageHandler;
        handler->setDevice(device);
        handler->setFormat(format.isEmpty() ? QByteArray("heic") : format);
        return handler;
    }
};

}  // namespace zorva::engine

#include "heif_image_plugin.moc"
