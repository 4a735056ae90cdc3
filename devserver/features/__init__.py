"""Feature modules of the dev server. Each has ``setup(app, state)``, which adds its routes (and
Socket.IO handlers through ``state.sio``) and may register a reset hook with ``state.on_reset``.
Add a module by importing it here and appending it to FEATURES."""

from . import account, app_version, chat_room, chat_room_services, contacts, device_approval, health, mail_account, messenger_home, messenger_rest, messenger_road, messenger_socket, oauth_consent, profile, sessions_devices, token_refresh
from . import message_burst, messenger_crowd, messenger_events
from . import call_ended
from . import assistant_instructions
from . import billing
from . import billing_sessions
from . import voice_proxy
from . import device_keys
from . import voice_gate
from . import rooms
from . import notes
from . import profile_sections
from . import call_history
from . import call_records
from . import tenant, kyc
from . import tenant_invitation
from . import calendar
from . import polls
from . import peer_profile
from . import groups
from . import assistant
from . import voice_dictation
from . import mail_big
from . import demo_media
from .. import livekit

FEATURES = [
    health,
    token_refresh,
    account,
    device_approval,
    app_version,
    messenger_rest,
    contacts,
    messenger_socket,
    messenger_road,
    message_burst,
    messenger_crowd,
    messenger_home,
    messenger_events,
    mail_account,
    oauth_consent,
    sessions_devices,
    profile,
    chat_room,
    chat_room_services,
    call_ended,
    assistant_instructions,
    billing,
    billing_sessions,
    voice_proxy,
    device_keys,
    voice_gate,
    rooms,
    livekit,
    notes,
    profile_sections,
    call_history,
    call_records,
    tenant,
    tenant_invitation,
    kyc,
    calendar,
    polls,
    peer_profile,
    groups,
    assistant,
    voice_dictation,
    mail_big,
    demo_media,
]
