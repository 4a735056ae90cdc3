// A process-wide object behind a static accessor: refused under either name, over lines too.
// clang-format off
class Registry { public: static Registry& instance();
    static Registry*
        current ( void );
    // What is answered for a given anchor, a call of Qt's own accessor, a static local set from it,
    // an instance() that is not static, and static instance() in a comment: fine.
    static Registry* current(const Anchor* anchor);
    void start() { static auto* app = QCoreApplication::instance(); QCoreApplication::instance(); }
    Registry& instance() const;
};
// clang-format on
