#pragma once

#include <QString>

#include <stdexcept>

namespace zorva {

// A failure of the box store: a box that cannot be opened, a write that cannot be made, or a
// stored value that cannot be read back (damaged, or sealed under another key).
class BoxError : public std::runtime_error {
public:
    explicit BoxError(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
    const QString& message() const { return message_; }

private:
    QString message_;
};

}  // namespace zorva
