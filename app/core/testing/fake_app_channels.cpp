/*
 * Answers channel calls from the test's script. A call is recorded first; then a scripted failure,
 * a scripted answer, the null default and the missing-plugin failure are tried in that order.
 */
#include "app/core/testing/fake_app_channels.h"

#include <stdexcept>

namespace zorva::testing {

QCoro::Task<QVariant> FakeMethodChannel::invokeMethod(const QString& method, const QVariant& arguments)
{
    calls_.append({method, arguments});
    // A failure wins over an answer for the same method. Neither is used up, so later calls end
    // the same way.
    if (const auto failure = failures_.find(method); failure != failures_.end())
        throw std::runtime_error(failure->toStdString());
    if (const auto answer = answers_.find(method); answer != answers_.end())
        co_return *answer;
    if (!nullByDefault_)
        throw MissingPluginException(method, name_);
    co_return QVariant();
}

QStringList FakeMethodChannel::methodsCalled() const
{
    QStringList methods;
    for (const auto& [method, arguments] : calls_)
        methods << method;
    return methods;
}

}  // namespace zorva::testing
