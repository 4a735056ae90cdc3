// Times PinHasher.verify of a stored hash in the current form (100000 PBKDF2 iterations), the work
// the PIN entry does 200 ms after the fourth digit, and the same through the asynchronous form that
// leaves the UI thread. Target: well under 150 ms a check, so the unlock feels immediate. Prints
// figures; judges nothing.
#include "app/core/utils/pin_hasher.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    using namespace zorva;
    QCoreApplication app(argc, argv);
    constexpr int kRounds = 10;
    const QString stored = PinHasher::hashBlocking(QStringLiteral("1234"));

    const auto report = [](const char* what, std::vector<double> ms) {
        std::sort(ms.begin(), ms.end());
        double sum = 0;
        for (double v : ms)
            sum += v;
        std::printf("%-34s median %7.1f ms  mean %7.1f ms  max %7.1f ms  (target < 150 ms)\n", what, ms[ms.size() / 2],
                    sum / ms.size(), ms.back());
    };

    std::vector<double> blocking;
    std::vector<double> async;
    QElapsedTimer timer;
    bool allMatched = true;
    for (int i = 0; i < kRounds; ++i) {
        timer.start();
        allMatched &= PinHasher::verifyBlocking(QStringLiteral("1234"), stored);
        blocking.push_back(timer.nsecsElapsed() / 1e6);

        timer.start();
        allMatched &= QCoro::waitFor(PinHasher::verify(QStringLiteral("1234"), stored));
        async.push_back(timer.nsecsElapsed() / 1e6);
    }
    report("verify (blocking)", blocking);
    report("verify (off the UI thread)", async);
    std::printf("all checks matched: %s\n", allMatched ? "yes" : "NO");
    return allMatched ? 0 : 1;
}
