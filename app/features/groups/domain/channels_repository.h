#pragma once

#include "app/features/messenger/domain/channel_details.h"
#include "app/features/messenger/domain/channel_summary.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <vector>

namespace zorva {

// The channel calls the channel screens make: the first page of the directory, subscribing, and a
// channel's details, change and deletion. Each fails with the REST client's errors.
class ChannelsRepository {
public:
    virtual ~ChannelsRepository() = default;

    virtual QCoro::Task<std::vector<ChannelSummary>> listChannels(QString query) = 0;
    virtual QCoro::Task<> subscribe(QString channelId) = 0;
    virtual QCoro::Task<ChannelDetails> details(QString channelId) = 0;
    virtual QCoro::Task<> update(QString channelId, QString name, QString description) = 0;
    virtual QCoro::Task<> remove(QString channelId) = 0;
};

}  // namespace zorva
