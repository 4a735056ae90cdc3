"""More of the room hub's puppets, for the call screen: speaking with audio levels and taking
tracks back (a camera or a shared screen that ends).

Control API (under ``/__test__/``):
- ``POST /rooms/puppets/levels`` {"room", "levels": {identity: level 0..1}}: the participants with a
  level above 0 speak, loudest first; every client of the room gets {"type": "speakers",
  "identities", "levels"} (the hub's active-speaker event). An empty map silences everyone.
- ``POST /rooms/puppets/unpublish`` {"room", "identity", "sid"}: the puppet takes its track back;
  the other participants get {"type": "track_unpublished", "identity", "sid"} and their
  subscriptions to it end. 404 for an unknown puppet or track.
"""

from . import rooms


@rooms._control
async def control_puppet_levels(request, hub, body):
    room = rooms._text(body, "room")
    levels = body.get("levels")
    if not isinstance(levels, dict) or not all(
            isinstance(k, str) and isinstance(v, (int, float)) and not isinstance(v, bool) and 0 <= v <= 1
            for k, v in levels.items()):
        raise ValueError("levels must map identities to numbers from 0 to 1")
    speaking = sorted((k for k, v in levels.items() if v > 0), key=lambda k: -levels[k])
    await hub.broadcast(room, {"type": "speakers", "identities": speaking,
                               "levels": {k: float(levels[k]) for k in speaking}})
    return {"speaking": speaking}


@rooms._control
async def control_puppet_unpublish(request, hub, body):
    room = rooms._text(body, "room")
    puppet = rooms._puppet(request, body)
    sid = rooms._text(body, "sid")
    track = next((t for t in puppet.tracks if t["sid"] == sid), None)
    if track is None:
        raise rooms.json_error(404, "not_found", "No such track")
    puppet.tracks.remove(track)
    for other in hub.members(room).values():
        other.subscriptions.pop((puppet.identity, sid), None)
    await hub.broadcast(room, {"type": "track_unpublished", "identity": puppet.identity, "sid": sid},
                        except_identity=puppet.identity)


def setup(app, state):
    r = app.router
    r.add_post("/__test__/rooms/puppets/levels", control_puppet_levels)
    r.add_post("/__test__/rooms/puppets/unpublish", control_puppet_unpublish)
