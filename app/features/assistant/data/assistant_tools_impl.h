#pragma once

// The executor's tools, shared by the files that implement them (one per family).

#include "app/core/utils/ordered_json.h"
#include "app/features/assistant/data/assistant_recipients.h"
#include "app/features/assistant/data/assistant_tools_executor.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>

namespace zorva {

class AssistantToolsExecutor::Impl {
public:
    using Tool = QCoro::Task<OrderedJson> (Impl::*)(const ToolArguments&);

    Impl(AssistantToolServices services, AssistantSessionHooks hooks, OnAction onAction, AssistantConfirm confirm)
        : services_(std::move(services)), hooks_(std::move(hooks)), onAction_(std::move(onAction)),
          confirm_(std::move(confirm))
    {
    }

    static Tool find(const QString& name);

    // ---- shared helpers (assistant_tools_executor.cpp) ----
    static OrderedJson okAnswer();
    static OrderedJson errorAnswer(const QString& text);
    static OrderedJson declined();
    static OrderedJson notConnected();
    // {"ok": false, "error": code}: the id names nothing the user has.
    static OrderedJson unknown(const char* code);
    // The failure's text form: "ApiException(<status>): <message>" for a server failure.
    static QString failureText(const std::exception& failure);
    // The first `length` characters of a text longer than that.
    static QString cut(const QString& text, int length);
    // Whether the user agreed to what a tool is about to do; no prompt counts as a no.
    QCoro::Task<bool> confirmed(AssistantConfirmation question);
    // The conversation or user an id names, as the server knows them; none when there is none.
    QCoro::Task<std::optional<AssistantRecipient>> conversationOf(QString id);
    QCoro::Task<std::optional<AssistantRecipient>> userOf(QString id);
    // The question about the conversation `id`, or none when the user has no such conversation.
    QCoro::Task<std::optional<AssistantConfirmation>> aboutConversation(AssistantConfirmKind kind, QString id,
                                                                        QString detail);
    // The question about the user `id`, or none when the server knows no such user.
    QCoro::Task<std::optional<AssistantConfirmation>> aboutUser(AssistantConfirmKind kind, QString id);
    static AssistantConfirmation questionAbout(AssistantConfirmKind kind, const AssistantRecipient& recipient);
    // The names of the users `ids` names, in order; none when one is no id of a user the server
    // knows.
    QCoro::Task<std::optional<QStringList>> userNames(QJsonArray ids);
    // The price book's price of `featureKey` and the wallet's balance; none when the price book
    // does not list the feature. Fails when either cannot be read.
    QCoro::Task<std::optional<AssistantCharge>> chargeFor(QString featureKey);
    void report(AssistantAction action) const;
    DioClient& dio() const;
    AssistantMessengerPort& messenger() const;

    // ---- session, messenger, contacts, groups (assistant_tools_executor.cpp) ----
    QCoro::Task<OrderedJson> endSession(const ToolArguments& a);
    QCoro::Task<OrderedJson> setPreferredName(const ToolArguments& a);
    QCoro::Task<OrderedJson> searchContacts(const ToolArguments& a);
    QCoro::Task<OrderedJson> getConversations(const ToolArguments& a);
    QCoro::Task<OrderedJson> getMessages(const ToolArguments& a);
    QCoro::Task<OrderedJson> sendMessage(const ToolArguments& a);
    QCoro::Task<OrderedJson> deleteLastOwnMessage(const ToolArguments& a);
    QCoro::Task<OrderedJson> getContacts(const ToolArguments& a);
    QCoro::Task<OrderedJson> sendContactRequest(const ToolArguments& a);
    QCoro::Task<OrderedJson> getContactRequests(const ToolArguments& a);
    QCoro::Task<OrderedJson> respondContactRequest(const ToolArguments& a);
    QCoro::Task<OrderedJson> deleteContact(const ToolArguments& a);
    QCoro::Task<OrderedJson> blockContact(const ToolArguments& a);
    QCoro::Task<OrderedJson> createGroup(const ToolArguments& a);
    QCoro::Task<OrderedJson> manageGroupMembers(const ToolArguments& a);
    QCoro::Task<OrderedJson> reactToMessage(const ToolArguments& a);
    QCoro::Task<OrderedJson> forwardMessage(const ToolArguments& a);

    // ---- mail, notes, calendar (assistant_tools_mail_calendar.cpp) ----
    QCoro::Task<OrderedJson> getNotes(const ToolArguments& a);
    QCoro::Task<OrderedJson> createNote(const ToolArguments& a);
    QCoro::Task<OrderedJson> deleteNote(const ToolArguments& a);
    QCoro::Task<OrderedJson> getEvents(const ToolArguments& a);
    QCoro::Task<OrderedJson> createEvent(const ToolArguments& a);
    QCoro::Task<OrderedJson> deleteEvent(const ToolArguments& a);
    QCoro::Task<OrderedJson> checkMail(const ToolArguments& a);
    QCoro::Task<OrderedJson> readMail(const ToolArguments& a);
    QCoro::Task<OrderedJson> sendMail(const ToolArguments& a);
    QCoro::Task<OrderedJson> createMailAppPassword(const ToolArguments& a);

    // ---- profile, settings, account (assistant_tools_account.cpp) ----
    QCoro::Task<OrderedJson> getProfile(const ToolArguments& a);
    QCoro::Task<OrderedJson> updateProfile(const ToolArguments& a);
    QCoro::Task<OrderedJson> getSections(const ToolArguments& a);
    QCoro::Task<OrderedJson> upsertSection(const ToolArguments& a);
    QCoro::Task<OrderedJson> deleteSection(const ToolArguments& a);
    QCoro::Task<OrderedJson> getCallHistory(const ToolArguments& a);
    QCoro::Task<OrderedJson> getSessions(const ToolArguments& a);
    QCoro::Task<OrderedJson> terminateSession(const ToolArguments& a);
    QCoro::Task<OrderedJson> getTenants(const ToolArguments& a);
    QCoro::Task<OrderedJson> getKycStatus(const ToolArguments& a);
    QCoro::Task<OrderedJson> getSettings(const ToolArguments& a);
    QCoro::Task<OrderedJson> setTheme(const ToolArguments& a);
    QCoro::Task<OrderedJson> setLanguage(const ToolArguments& a);
    QCoro::Task<OrderedJson> setBiometric(const ToolArguments& a);
    QCoro::Task<OrderedJson> disablePin(const ToolArguments& a);

    // ---- wallet, updates, research, agent, notifications (assistant_tools_services.cpp) ----
    QCoro::Task<OrderedJson> webSearch(const ToolArguments& a);
    QCoro::Task<OrderedJson> askAnalyst(const ToolArguments& a);
    QCoro::Task<OrderedJson> getAnalystResult(const ToolArguments& a);
    QCoro::Task<OrderedJson> getBalance(const ToolArguments& a);
    QCoro::Task<OrderedJson> getPackages(const ToolArguments& a);
    QCoro::Task<OrderedJson> listRecentTransactions(const ToolArguments& a);
    QCoro::Task<OrderedJson> toggleFeature(const ToolArguments& a);
    QCoro::Task<OrderedJson> getReleaseNotes(const ToolArguments& a);
    QCoro::Task<OrderedJson> agentTask(const ToolArguments& a);
    QCoro::Task<OrderedJson> messengerReadRecent(const ToolArguments& a);
    QCoro::Task<OrderedJson> messengerReply(const ToolArguments& a);

    AssistantToolServices services_;
    AssistantSessionHooks hooks_;
    OnAction onAction_;
    AssistantConfirm confirm_;
};

}  // namespace zorva
