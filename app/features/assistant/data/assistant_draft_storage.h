#pragma once

#include <QString>

#include <optional>

namespace zorva {

class Box;

// The unsent text of the assistant's input bar, one for the whole application, under "draft" of
// the box "assistant_draft". Sign-out leaves it. A write that fails is dropped without a word: a
// draft is a convenience, never worth an error.
class AssistantDraftStorage {
public:
    static constexpr char kBoxName[] = "assistant_draft";

    explicit AssistantDraftStorage(Box& box) : box_(box) {}

    // The stored draft, untrimmed; none when absent or blank.
    std::optional<QString> read() const;
    // Stores `text`, or deletes the draft when it is blank.
    void save(const QString& text);
    void clear();

private:
    Box& box_;
};

}  // namespace zorva
