"""Local identity server for tests and local runs of Zorva Desk.

Run from the repository root with Debian's interpreter:

    /usr/bin/python3 -m devserver --port 0 --seed demo

It prints ``DEVSERVER_PORT=<n>`` once it listens. Data lives in memory. Feature modules live in
``devserver/features/`` and are listed in ``devserver/features/__init__.py``.
"""
