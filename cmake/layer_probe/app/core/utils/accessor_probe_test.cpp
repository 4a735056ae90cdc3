// A test's own fixture may keep one.
struct Fixture {
    static Fixture& instance();
};
