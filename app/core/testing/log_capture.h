#pragma once

#include <QLoggingCategory>
#include <QStringList>
#include <QtGlobal>

namespace zorva::testing {

// Collects every log line written while it exists (category name, then the text), and passes
// nothing on to the console. One at a time; UI thread only.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return lines_; }
    // Lines that contain `text`.
    QStringList matching(const QString& text) const;
    bool contains(const QString& text) const { return !matching(text).isEmpty(); }
    void clear() { lines_.clear(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& message);

    QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace zorva::testing
