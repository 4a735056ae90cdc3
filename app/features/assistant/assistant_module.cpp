#include "app/features/assistant/assistant_module.h"

namespace zorva {

QList<FeatureModule::DeclaredBox> AssistantModule::boxes() const
{
    BoxOptions texts;
    texts.values = BoxValues::Text;
    return {{QStringLiteral("assistant_draft"), texts, true}, {QStringLiteral("assistant_instructions"), texts, true}};
}

}  // namespace zorva
