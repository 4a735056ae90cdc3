#pragma once

class QWidget;

namespace zorva {

// The theme and the language are scopes of the widget tree, found through a widget's parents. A
// widget built before it has its place (a route's page, a sheet's content) finds neither, so
// whoever places it calls this once it is in the tree: the widget and everything below it are told
// what a switch of either would tell them, a language change (they set their texts again) and a
// palette change (they read their colours again). A widget may rebuild its children when told;
// the ones it drops are skipped.
void tellJoinedTree(QWidget* widget);

}  // namespace zorva
