#pragma once

#include <QWidget>

#include <functional>

namespace zorva {

// The content of the delete confirmation: "Delete message", then "Delete for me" and, for own
// messages, "Delete for everyone", both in red. A row answers whether it deletes for everyone.
class DeleteMessageSheet : public QWidget {
    Q_OBJECT
public:
    DeleteMessageSheet(bool isOwn, std::function<void(bool forAll)> onDelete, QWidget* parent = nullptr);
};

}  // namespace zorva
