/*
 * Diverts Qt's process-wide message handler into the one live capture, and puts the earlier
 * handler back when that capture goes.
 */
#include "app/core/testing/log_capture.h"

namespace zorva::testing {

namespace {
// Qt takes a plain function as handler, so it finds the capture through this pointer.
LogCapture* g_capture = nullptr;
}

LogCapture::LogCapture()
{
    Q_ASSERT(!g_capture);
    g_capture = this;
    // Debug lines are what most components write; a test sees them whatever the environment says.
    QLoggingCategory::setFilterRules(QStringLiteral("zorva.*=true"));
    previous_ = qInstallMessageHandler(&LogCapture::handler);
}

LogCapture::~LogCapture()
{
    // The handler goes before the pointer is cleared, the reverse of the constructor's order.
    qInstallMessageHandler(previous_);
    QLoggingCategory::setFilterRules(QString());
    g_capture = nullptr;
}

QStringList LogCapture::matching(const QString& text) const
{
    QStringList out;
    for (const QString& line : lines_)
        if (line.contains(text))
            out.append(line);
    return out;
}

void LogCapture::handler(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    if (g_capture)
        g_capture->lines_.append(QString::fromUtf8(context.category ? context.category : "default") + QLatin1Char(' ')
                                 + message);
}

}  // namespace zorva::testing
