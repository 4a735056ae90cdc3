"""The demo chat's media files, served by the dev server itself at its own address.

- GET /__files__/demo/{name}: one of the files in devserver/demo_media/files (pictures in JPEG,
  WebP and HEIC, a voice note, a video note, a call recording, a PDF), without a token, as a storage
  host serves them, with byte ranges for the players. Any other name answers 404.

`demo_file_base(request)` is the address the chat seed puts before a file's name: the server's own
scheme, host and port as the client reached it, so the seeded messages' files load wherever the
server runs. The files are made by demo_media/make.sh and kept small in the tree.
"""

import os
import re

from aiohttp import web

from ..errors import json_error

FILES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "demo_media", "files")
PATH = "/__files__/demo/"
_TYPES = {".jpg": "image/jpeg", ".webp": "image/webp", ".heic": "image/heic", ".m4a": "audio/mp4",
          ".mp3": "audio/mpeg", ".mp4": "video/mp4", ".pdf": "application/pdf"}
_NAME = re.compile(r"^[A-Za-z0-9_-]+\.[a-z0-9]+$")


def demo_file_base(request):
    return f"{request.url.origin()}{PATH}"


async def serve_demo_file(request):
    name = request.match_info["name"]
    # Only plain names of the folder: nothing that climbs out of it.
    extension = os.path.splitext(name)[1]
    path = os.path.join(FILES, name)
    if not _NAME.match(name) or extension not in _TYPES or not os.path.isfile(path):
        raise json_error(404, "not_found", "File not found")
    return web.FileResponse(path, headers={"Content-Type": _TYPES[extension]})


def setup(app, state):
    app.router.add_get(PATH + "{name}", serve_demo_file)
