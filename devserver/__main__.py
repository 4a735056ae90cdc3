"""Command line: ``python3 -m devserver --port P [--host H] [--seed demo] [--watch-stdin]``."""

import argparse
import asyncio
import logging
import signal
import sys

from aiohttp import web

from .app import create_app


async def _serve(args):
    app = create_app(seed=args.seed)
    runner = web.AppRunner(app, access_log=logging.getLogger("devserver.access") if args.verbose else None)
    await runner.setup()
    site = web.TCPSite(runner, args.host, args.port)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    print(f"DEVSERVER_PORT={port}", flush=True)
    print(f"[devserver] listening on http://{args.host}:{port} (seed: {args.seed or 'none'})",
          file=sys.stderr, flush=True)

    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for sig in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(sig, stop.set)
    if args.watch_stdin:
        # The process that started us holds our stdin open; when it dies, so do we.
        loop.add_reader(sys.stdin.fileno(), lambda: stop.set() if not sys.stdin.buffer.read1(4096) else None)
    await stop.wait()
    await runner.cleanup()


def main(argv=None):
    parser = argparse.ArgumentParser(prog="devserver", description="Zorva ID dev server")
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=8765, help="0 picks a free port")
    parser.add_argument("--seed", default=None, help="'demo' adds a demo user and tokens")
    parser.add_argument("--watch-stdin", action="store_true", help="exit when stdin reaches end of file")
    parser.add_argument("--verbose", action="store_true", help="log every request")
    args = parser.parse_args(argv)
    logging.basicConfig(level=logging.INFO if args.verbose else logging.WARNING,
                        format="[devserver] %(message)s", stream=sys.stderr)
    try:
        asyncio.run(_serve(args))
    except OSError as error:
        print(f"[devserver] cannot listen on {args.host}:{args.port}: {error}", file=sys.stderr, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
