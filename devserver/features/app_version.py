"""GET /app/version?flavor=<f>: the current client build per platform and the release notes.
Tests change the answer through ``state.data["app_version"]`` or a scripted answer."""

from aiohttp import web

from ..auth import state_of


def _seed(state):
    state.data["app_version"] = {
        "android": {"build": 225, "version": "1.1.24", "required": False},
        "updateUrl": {"android": "https://example.invalid/zorva-id.apk"},
        "releases": [
            {"version": "1.1.24", "build": 225, "date": "2026-11-30", "flavor": "dev",
             "notes_ru": "Исправления ошибок", "notes_en": "Bug fixes"},
        ],
    }


async def app_version(request):
    state = state_of(request)
    answer = dict(state.data["app_version"])
    flavor = request.query.get("flavor")
    if flavor:
        answer["releases"] = [r for r in answer.get("releases", [])
                              if not isinstance(r, dict) or r.get("flavor") in (None, flavor)]
    return web.json_response(answer)


def setup(app, state):
    state.on_reset(_seed)
    app.router.add_get("/app/version", app_version)
