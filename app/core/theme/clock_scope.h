#pragma once

class QWidget;

namespace zorva {

class Clock;

// The clock of a widget tree, found the way its theme is: attached at a root, read through the
// widget's parents. Kit widgets that time themselves (the transient bar) read it, so a test that
// drives a fake clock through the root drives them too, and no widget reaches for a global clock.
namespace clock_scope {

// `clock` must outlive `root`.
void attach(QWidget* root, Clock& clock);
// The nearest attached clock above `widget` (itself included); null outside every attached tree.
Clock* of(const QWidget* widget);

}  // namespace clock_scope

}  // namespace zorva
