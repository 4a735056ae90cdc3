"""GET /health: the liveness probe the client uses to pick a base URL (200 means usable)."""

from aiohttp import web


async def health(request):
    return web.json_response({"status": "ok"})


def setup(app, state):
    app.router.add_get("/health", health)
