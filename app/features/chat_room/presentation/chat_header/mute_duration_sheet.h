#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace zorva {

// The content of the mute-duration sheet: "Mute notifications", and the rows for 1 hour,
// 8 hours, 2 days and forever. A row answers its minutes (none for forever) through `onChosen`;
// closing the sheet is the presenter's.
class MuteDurationSheet : public QWidget {
    Q_OBJECT
public:
    MuteDurationSheet(std::function<void(std::optional<int> minutes)> onChosen, QWidget* parent = nullptr);
};

}  // namespace zorva
