#pragma once

#include "app/core/di/feature_module.h"
#include "app/features/contacts/data/contact_events.h"
#include "app/features/contacts/domain/contact_requests_feed.h"

namespace zorva {

// Contacts of the signed-in account: the offline list over the "contacts_local" box, the repository
// and the replay of offline accepts and rejects (filed with the outbox for each account), and the
// contacts screen. After a sign-in the list of another account is dropped.
class ContactsModule final : public FeatureModule {
public:
    QList<DeclaredBox> boxes() const override;
    void registerAccountServices(ModuleContext& context) override;
    void addAccountSteps(AccountSteps& steps, ServiceLocator& locator) override;
    void registerRoutes(AppRouter& router, RouteContext& context) override;
};

// The contacts' realtime events as the contact-requests holder hears them.
inline void feedContactRequests(ContactEvents& events, ContactRequestsFeed& feed)
{
    QObject::connect(&events, &ContactEvents::contactRequest, &feed, &ContactRequestsFeed::requestReceived);
    QObject::connect(&events, &ContactEvents::contactAccepted, &feed, &ContactRequestsFeed::requestAccepted);
}

}  // namespace zorva
