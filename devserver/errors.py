"""Error answers in the shape the client reads: "error" (a code), "message" and "error_description"."""

import json

from aiohttp import web

_REASONS = {
    400: "bad_request", 401: "unauthorized", 402: "payment_required", 403: "forbidden", 404: "not_found",
    405: "method_not_allowed", 409: "conflict", 413: "payload_too_large", 422: "unprocessable_entity",
    429: "too_many_requests", 500: "internal_server_error", 502: "bad_gateway", 503: "service_unavailable",
}


def error_body(status, error=None, message=None, description=None):
    error = error or _REASONS.get(status, "error")
    message = message if message is not None else error.replace("_", " ").capitalize()
    return {"error": error, "message": message, "error_description": description if description is not None else message}


def json_error(status, error=None, message=None, description=None):
    """An error answer; return it from a handler or raise it (it is an HTTPException)."""
    return JsonError(status, error_body(status, error, message, description))


class JsonError(web.HTTPException):
    """An HTTP error with a JSON body, usable for any status code."""

    def __init__(self, status, body):
        self.status_code = status
        super().__init__(text=json.dumps(body), content_type="application/json")


def bad_request(message, error="invalid_request"):
    return json_error(400, error, message)


async def read_json(request, *, required=()):
    """The request's JSON object body ({} when empty); 400 when it is not an object or a required
    key is missing."""
    raw = await request.read()
    try:
        body = json.loads(raw) if raw.strip() else {}
    except ValueError:
        raise bad_request("Body must be JSON")
    if not isinstance(body, dict):
        raise bad_request("Body must be a JSON object")
    missing = [key for key in required if body.get(key) in (None, "")]
    if missing:
        raise bad_request("Missing field: " + ", ".join(missing))
    return body


def query_int(request, key, default, low, high):
    """The whole number in query parameter `key` (`default` when absent); 400 when it is not a
    number or lies outside low..high."""
    raw = request.query.get(key)
    if raw is None:
        return default
    try:
        value = int(raw)
    except ValueError:
        raise bad_request(f"{key} must be an integer")
    if not low <= value <= high:
        raise bad_request(f"{key} must be between {low} and {high}")
    return value
