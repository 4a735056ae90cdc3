#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <utility>

class QWidget;

namespace zorva {

// What the shell route places above every signed-in screen: the objects its pages and its frame
// share, such as the messenger's state holder. Each comes from a source the app gives (the service
// locator); the source is asked at the first lookup, and every later lookup in this shell gets that
// same instance. The scope only holds the instance: it neither makes it (the source does) nor closes
// it (the source's owner does), so leaving the shell for a full-window route loses nothing and the
// next shell hands out the locator's instance again. After a sign-out the locator has a new
// account's instance, which the next shell gets; the old one lives only as long as this shell.
//
// The router makes one scope per shell before the frame and the shell's pages, and drops it with
// the shell; full-window pages lie outside it. A page factory, which runs before its widget is
// placed, reaches it through AppRouter::shellScope(); a placed widget through of(). UI thread only.
class ShellScope : public QObject {
    Q_OBJECT
public:
    template <typename T> using Source = std::function<std::shared_ptr<T>()>;

    // The scope lives as long as `host`, the widget every page of the shell lies under.
    explicit ShellScope(QWidget* host);
    ~ShellScope() override;

    // The scope of the shell that `widget` lies in, or null for a widget outside every shell.
    static ShellScope* of(const QWidget* widget);

    template <typename T> void provide(Source<T> source, const QString& name = {})
    {
        entries_[key<T>(name)] =
            Entry{[source = std::move(source)]() -> std::shared_ptr<void> { return source(); }, nullptr};
    }

    template <typename T> bool provides(const QString& name = {}) const { return entries_.count(key<T>(name)) != 0; }

    // The shell's instance of T; throws std::logic_error when the shell provides no T, or passes on
    // the source's error (and a later lookup asks the source again).
    template <typename T> std::shared_ptr<T> get(const QString& name = {})
    {
        return std::static_pointer_cast<T>(resolve(key<T>(name), typeid(T).name()));
    }
    template <typename T> T& ref(const QString& name = {}) { return *get<T>(name); }

private:
    using Key = std::pair<std::type_index, QString>;
    struct Entry {
        std::function<std::shared_ptr<void>()> source;
        std::shared_ptr<void> instance;
    };

    template <typename T> static Key key(const QString& name) { return {std::type_index(typeid(T)), name}; }
    std::shared_ptr<void> resolve(const Key& key, const char* typeName);

    std::map<Key, Entry> entries_;
};

}  // namespace zorva
