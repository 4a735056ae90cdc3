/*
 * Turns one confirmation into the strings and avatar a question dialog shows. The name, the
 * context and the detail are prepared first, then a switch on the kind picks the sentence and the
 * body lines, and the price lines of a charged tool come last. It keeps no state: the result
 * depends only on the localizations and the confirmation passed in.
 */
#include "app/features/assistant/presentation/screen/assistant_question_texts.h"

#include "app/core/utils/bidi_text.h"
#include "app/features/billing/domain/billing_display.h"
#include "app/l10n/app_localizations.h"

namespace zorva {

namespace {

// A text from outside as the question shows it: sanitised, and cut so that the dialog keeps its
// buttons on screen.
constexpr qsizetype kShownTextMax = 300;

// The length is measured after sanitising and trimming, in UTF-16 units: 300 units pass whole, 301
// become the first 300 plus the ellipsis.
QString shown(const QString& text)
{
    const QString clean = isolatedName(text).trimmed();
    return clean.size() > kShownTextMax ? clean.left(kShownTextMax) + QStringLiteral("…") : clean;
}

// The match is exact and case-sensitive: "SKILLS" gives the translated label, while "skills" or an
// unlisted type falls through and is shown as it came, sanitised.
QString sectionName(const AppLocalizations& t, const QString& type)
{
    struct Section {
        const char* wire;
        QString (AppLocalizations::*label)() const;
    };
    // The table holds pointers to member functions, not strings. It can be static because each
    // label is looked up in the localizations of the current call, so a changed language takes
    // effect.
    static const Section kSections[] = {
        {"VALUES", &AppLocalizations::aboutMeCoreValues}, {"WORLDVIEW", &AppLocalizations::aboutMeWorldview},
        {"SKILLS", &AppLocalizations::aboutMeSkills},     {"INTERESTS", &AppLocalizations::aboutMeInterests},
        {"DESIRES", &AppLocalizations::aboutMeDesires},   {"BACKGROUND", &AppLocalizations::aboutMeBackground},
        {"LIKES", &AppLocalizations::aboutMeLikes},       {"DISLIKES", &AppLocalizations::aboutMeDislikes},
    };
    for (const Section& section : kSections)
        if (type == QLatin1String(section.wire))
            return (t.*section.label)();
    return shown(type);
}

// Keys without a label of their own go through shown() too, since they are outside text like the
// values.
QString fieldName(const AppLocalizations& t, const QString& key)
{
    if (key == QLatin1String("firstName"))
        return t.firstName();
    if (key == QLatin1String("lastName"))
        return t.lastName();
    if (key == QLatin1String("phone"))
        return t.phone();
    return shown(key);
}

}  // namespace

AssistantQuestionTexts AssistantQuestionTexts::of(const AppLocalizations& t, const AssistantConfirmation& q)
{
    AssistantQuestionTexts out;
    out.confirmLabel = t.assistantActionConfirm();
    QString name = q.toSelf ? t.savedTitle() : shown(q.subject);
    // The fallback is set before the switch, so every title built from the name has something to
    // say in its place.
    if (name.isEmpty())
        name = t.callHistoryUnknown();
    const QString context = shown(q.context);
    const QString detail = shown(q.detail);
    // Dropping empty lines here lets the kinds below pass the detail unchecked. A text wrapped in
    // a sentence needs its own check first, because the finished sentence is not empty even when
    // its argument is.
    auto addLine = [&out](const QString& line) {
        if (!line.isEmpty())
            out.lines << line;
    };
    // Who the question is about, where it is a person or a conversation.
    auto withAvatar = [&out, &q, &name] {
        // Takes the name after the fallback, so a kind with an avatar never leaves avatarName
        // empty, which would mean no avatar.
        out.avatarName = name;
        out.avatarUrl = q.avatarUrl;
    };

    using K = AssistantConfirmKind;
    // There is no default branch: a new kind needs a case here, or its question would have an
    // empty title.
    switch (q.kind) {
    case K::call:
        out.title = t.assistantGateCall(name);
        // Replaces the general confirm label set above; the other kinds keep that one.
        out.confirmLabel = t.chatCall();
        out.isCall = true;
        withAvatar();
        break;
    case K::sendMessage:
        out.title = t.assistantGateSendMessage(name);
        withAvatar();
        addLine(detail);
        break;
    case K::forwardMessage:
        out.title = t.assistantGateForwardMessage(name);
        withAvatar();
        addLine(detail);
        break;
    case K::react:
        out.title = t.assistantGateReact(name);
        withAvatar();
        addLine(detail);
        break;
    case K::deleteMessage:
        out.title = t.assistantGateDeleteMessage(name);
        withAvatar();
        addLine(detail);
        break;
    case K::contactRequest:
        out.title = t.assistantGateContactRequest(name);
        withAvatar();
        break;
    case K::acceptContact:
        out.title = t.assistantGateAcceptContact(name);
        withAvatar();
        break;
    case K::rejectContact:
        out.title = t.assistantGateRejectContact(name);
        withAvatar();
        break;
    case K::removeContact:
        out.title = t.assistantGateRemoveContact(name);
        withAvatar();
        break;
    case K::blockContact:
        out.title = t.assistantGateBlock(name);
        withAvatar();
        break;
    case K::unblockContact:
        out.title = t.assistantGateUnblock(name);
        withAvatar();
        break;
    case K::createGroup:
        out.title = t.assistantGateCreateGroup(name);
        if (!context.isEmpty())
            addLine(t.assistantGatePeople(context));
        break;
    case K::addMember:
        out.title = t.assistantGateAddMember(name, context);
        withAvatar();
        break;
    case K::removeMember:
        out.title = t.assistantGateRemoveMember(name, context);
        withAvatar();
        break;
    case K::sendMail:
        out.title = t.assistantGateSendMail(name);
        if (!context.isEmpty())
            addLine(t.assistantGateMailSubject(context));
        addLine(detail);
        break;
    case K::mailAppPassword: out.title = t.assistantGateMailAppPassword(name); break;
    case K::deleteNote:
        out.title = t.assistantGateDeleteNote(name);
        addLine(detail);
        break;
    case K::inviteToEvent:
        out.title = t.assistantGateInviteToEvent(name);
        if (!context.isEmpty())
            addLine(t.assistantGatePeople(context));
        break;
    case K::deleteEvent: out.title = t.assistantGateDeleteEvent(); break;
    case K::updateProfile:
        out.title = t.assistantGateUpdateProfile();
        // One line for each change, such as the first name's label, ": " and the new value. A
        // change to an empty value still gets its line, because the label and the colon are always
        // there.
        for (const auto& [key, value] : q.changes)
            addLine(fieldName(t, key) + QStringLiteral(": ") + shown(value));
        break;
    case K::changeSection:
        // The raw subject is passed, not the name: the table compares exact types, and the name is
        // already sanitised and may be the fallback.
        out.title = t.assistantGateChangeSection(sectionName(t, q.subject));
        addLine(detail);
        break;
    case K::deleteSection: out.title = t.assistantGateDeleteSection(sectionName(t, q.subject)); break;
    case K::endDeviceSession:
        // The raw subject is tested because the name can no longer be empty here; testing the name
        // would show the unknown caller's text instead of the unknown device's.
        out.title = t.assistantGateEndSession(q.subject.trimmed().isEmpty() ? t.unknownDevice() : name);
        addLine(context);
        break;
    case K::biometricsOff: out.title = t.assistantGateBiometricsOff(); break;
    case K::askAnalyst:
        out.title = t.assistantGateAskAnalyst();
        addLine(detail);
        break;
    case K::agentTask:
        out.title = t.assistantGateAgentTask();
        addLine(detail);
        break;
    case K::featureOn: out.title = t.assistantGateFeatureOn(featureLabelLong(t, q.subject)); break;
    case K::featureOff: out.title = t.assistantGateFeatureOff(featureLabelLong(t, q.subject)); break;
    case K::replyNotification:
        out.title = t.assistantGateReplyNotification();
        addLine(detail);
        break;
    case K::webSearch:
        out.title = t.assistantGateWebSearch();
        addLine(detail);
        break;
    }
    // Placed after the switch so that price and balance end the list for any kind that carries a
    // charge.
    if (q.charge) {
        // The figures stay as the server wrote them.
        addLine(t.assistantGatePrice(unitPriceText(t, shown(q.charge->costUsdPerUnit),
                                                   shown(q.charge->markupMultiplier), shown(q.charge->unit))));
        addLine(t.assistantGateBalance(shown(q.charge->balanceMicroZrv)));
    }
    return out;
}

}  // namespace zorva
