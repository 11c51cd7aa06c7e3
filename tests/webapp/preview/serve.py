#!/usr/bin/env python3
"""Serves webapp/ for looking at the pages in an ordinary browser, with a
stand-in for the host bridge (stub-host.js) added to every page. Test-only:
nothing here is shipped.

    python3 tests/webapp/preview/serve.py [port]
    open http://localhost:8765/<scenario>/connections.html

The first path segment names the scenario the stub plays (see stub-host.js).
"""
import http.server
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[3]
WEBAPP = ROOT / "webapp"
STUB = pathlib.Path(__file__).with_name("stub-host.js")


class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(WEBAPP), **kwargs)

    def translate_path(self, path):
        parts = path.split("?")[0].split("#")[0].lstrip("/").split("/", 1)
        rest = parts[1] if len(parts) > 1 else ""
        return super().translate_path("/" + rest)

    def do_GET(self):
        if self.path.endswith("/stub-host.js"):
            return self._send(STUB.read_bytes(), "text/javascript")
        # Scenarios starting "de-" show the German texts as the selected language.
        if self.path.startswith("/de-") and self.path.endswith("/languages/lang.jsonp"):
            return self._send((WEBAPP / "languages" / "de.jsonp").read_bytes(), "text/javascript")
        local = pathlib.Path(self.translate_path(self.path))
        if local.suffix == ".html" and local.is_file():
            html = local.read_text(encoding="utf-8")
            html = html.replace("<head>", '<head>\n  <script src="stub-host.js"></script>', 1)
            return self._send(html.encode(), "text/html")
        return super().do_GET()

    def _send(self, body, mime):
        self.send_response(200)
        self.send_header("Content-Type", mime)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


if __name__ == "__main__":
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 8765
    http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler).serve_forever()
