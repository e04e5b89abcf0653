"""The page in a real browser: Debian's chromium headless, driven through its DevTools
protocol over a websocket, the site served from 127.0.0.1 by a static server on a free port.

Chromium runs with a profile folder of its own and is killed at the end whatever happens
(with the test's process too: it gets SIGKILL when its parent dies). Every exception the
page throws, every error the browser logs and every console.error is kept, for the tests
to fail on."""

import base64
import ctypes
import functools
import http.server
import json
import os
import shutil
import signal
import subprocess
import tempfile
import threading
import time

import websocket  # python3-websocket

WAIT = 30.0  # seconds: a bound on every wait, never a measure


class BrowserError(Exception):
    pass


class Site:
    """The site folder served on a free port of 127.0.0.1 while the block runs."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.server.shutdown()
        self.server.server_close()


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}

    def log_message(self, *args):
        pass


# An exception thrown while a document goes away (pagehide, unload) reaches no DevTools
# session: each document of the site keeps its own in the origin's storage, which the next
# one hands over (kept_errors).
KEPT = "qel-browser-test-errors"
KEEP_ERRORS = """(() => {
    const keep = (what) => {
        try {
            const kept = JSON.parse(localStorage.getItem('%s') || '[]');
            kept.push(String(what));
            localStorage.setItem('%s', JSON.stringify(kept));
        } catch (e) {}
    };
    addEventListener('error', (e) => keep(e.error && e.error.stack || e.message));
    addEventListener('unhandledrejection', (e) => keep(e.reason && e.reason.stack || e.reason));
})();""" % (KEPT, KEPT)


def _die_with_parent():
    # PR_SET_PDEATHSIG: a test killed by its runner's timeout takes chromium with it.
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)


def chromium_path():
    """Debian's browser itself, not its launcher script, which would start it as a child of
    its own (out of reach of the parent's death signal); another system's chromium as found."""
    found = shutil.which("chromium")
    if found and os.path.realpath(found) == "/usr/bin/chromium" and os.access("/usr/lib/chromium/chromium", os.X_OK):
        return "/usr/lib/chromium/chromium"
    return found


class Browser:
    """One headless chromium and one page in it, attached in flat session mode."""

    def __init__(self, width=1400, height=1000):
        self.profile = tempfile.mkdtemp(prefix="qelchromium.")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(
            [chromium_path(), "--headless=new", "--no-sandbox", "--user-data-dir=" + self.profile,
             "--remote-debugging-port=0", "--remote-allow-origins=*", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--mute-audio",
             "--disable-features=BackForwardCache",  # a page left is unloaded, not kept
             "--disable-crash-reporter", "--disable-breakpad",
             "--window-size=%d,%d" % (width, height), "about:blank"],
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log,
            start_new_session=True, preexec_fn=_die_with_parent)
        self.next_id = 0
        self.events = []     # every event of the page, in order
        self.errors = []     # what the page threw and the browser logged as an error
        self.session = None
        try:
            self.socket = websocket.create_connection(self._browser_url(), timeout=WAIT,
                                                      suppress_origin=True)
            self.open_page()
        except BaseException:
            self.close()
            raise

    def _browser_url(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise BrowserError("chromium ended with status %d at start; its log: %s"
                                   % (self.process.returncode, self.log.name))
            try:
                with open(port_file) as f:
                    port, path = f.read().split()[:2]
                return "ws://127.0.0.1:%s%s" % (port, path)
            except (OSError, ValueError):
                time.sleep(0.05)
        raise BrowserError("chromium gave no DevTools port within %d s" % WAIT)

    def close(self):
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # The protocol: one command at a time, events kept while its answer is awaited.

    def call(self, method, session=True, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if session and self.session:
            message["sessionId"] = self.session
        self.socket.send(json.dumps(message))
        while True:
            reply = self._receive(WAIT)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise BrowserError("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})

    def _receive(self, timeout):
        self.socket.settimeout(timeout)
        try:
            message = json.loads(self.socket.recv())
        except websocket.WebSocketTimeoutException:
            raise BrowserError("chromium did not answer within %d s" % timeout)
        if "method" in message:
            self._event(message)
        return message

    def _event(self, message):
        method, params = message["method"], message.get("params", {})
        if message.get("sessionId") not in (None, self.session):
            return
        self.events.append(message)
        if method == "Runtime.exceptionThrown":
            details = params["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            self.errors.append("uncaught: %s" % text)
        elif method == "Log.entryAdded" and params["entry"]["level"] == "error":
            entry = params["entry"]
            self.errors.append("logged: %s %s" % (entry.get("text"), entry.get("url", "")))
        elif method == "Runtime.consoleAPICalled" and params["type"] in ("error", "assert"):
            self.errors.append("console.%s: %s" % (params["type"], " ".join(
                str(a.get("value", a.get("description", ""))) for a in params.get("args", []))))
        elif method == "Inspector.detached" or method == "Target.targetCrashed":
            self.errors.append("the page went away: %s" % method)

    def pump(self, seconds):
        """Takes the events that come within the time."""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            try:
                self._receive(left)
            except BrowserError:
                return

    def open_page(self, url="about:blank"):
        target = self.call("Target.createTarget", session=False, url=url)["targetId"]
        self.session = self.call("Target.attachToTarget", session=False, targetId=target,
                                 flatten=True)["sessionId"]
        self.target = target
        for domain in ("Page", "Runtime", "Log", "DOM"):
            self.call(domain + ".enable")
        self.call("Page.addScriptToEvaluateOnNewDocument", source=KEEP_ERRORS)

    def kept_errors(self):
        """What the documents before this one of its origin threw while they went away."""
        kept = self.eval("(() => { const k = localStorage.getItem('%s'); localStorage.removeItem('%s');"
                         " return JSON.parse(k || '[]'); })()" % (KEPT, KEPT))
        self.errors += ["uncaught while the page went away: %s" % e for e in kept]

    def close_page(self):
        self.call("Target.closeTarget", session=False, targetId=self.target)
        self.session = None

    def navigate(self, url):
        self.call("Page.navigate", url=url)

    # The page's script.

    def eval(self, expression, awaited=False):
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=awaited,
                           returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise BrowserError("%s: %s" % (expression, details.get("exception", {}).get("description")
                                           or details.get("text")))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=WAIT, what=None):
        """Polls the expression until it is true; its value."""
        end = time.monotonic() + timeout
        while True:
            value = self.eval(expression)
            if value:
                return value
            if time.monotonic() > end:
                raise BrowserError("waited %d s for %s" % (timeout, what or expression))
            self.pump(0.01)

    def element(self, selector):
        result = self.call("Runtime.evaluate", expression="document.querySelector(%s)" % json.dumps(selector))
        if result["result"].get("subtype") == "null":
            raise BrowserError("no element %s on the page" % selector)
        return result["result"]["objectId"]

    # Real input.

    KEYS = {  # key: (code, virtual key code, text)
        "Enter": ("Enter", 13, "\r"),
        "Escape": ("Escape", 27, ""),
        "Backspace": ("Backspace", 8, ""),
        "ArrowDown": ("ArrowDown", 40, ""),
        "F1": ("F1", 112, ""),
    }

    def key(self, key, modifiers=0):
        """One key pressed and let go: a name of KEYS or one printable character."""
        if key in self.KEYS:
            code, vk, text = self.KEYS[key]
        else:
            code = ("Key" + key.upper()) if key.isalpha() else ("Digit" + key) if key.isdigit() else ""
            vk, text = ord(key.upper()) if key.isalnum() else 0, key
        if modifiers:
            text = ""  # Ctrl with a letter types nothing
        down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
                "windowsVirtualKeyCode": vk, "nativeVirtualKeyCode": vk, "modifiers": modifiers}
        if text:
            down.update(text=text, unmodifiedText=text)
        self.call("Input.dispatchKeyEvent", **down)
        self.call("Input.dispatchKeyEvent", type="keyUp", key=key, code=code,
                  windowsVirtualKeyCode=vk, nativeVirtualKeyCode=vk, modifiers=modifiers)

    def type(self, text):
        """Characters as keys; a line feed is Enter, an Escape byte the Escape key."""
        for c in text:
            self.key({"\n": "Enter", "\x1b": "Escape", "\b": "Backspace"}.get(c, c))

    def set_files(self, selector, paths):
        self.call("DOM.setFileInputFiles", files=[os.path.abspath(p) for p in paths],
                  objectId=self.element(selector))

    def drop(self, name, data):
        """A drop on the document carrying one File, as a file manager's drag ends."""
        self.eval("""(() => {
            const bytes = Uint8Array.from(atob(%s), c => c.charCodeAt(0));
            const transfer = new DataTransfer();
            transfer.items.add(new File([bytes], %s));
            const at = document.body || document.documentElement;
            for (const type of ["dragenter", "dragover", "drop"])
                at.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
        })()""" % (json.dumps(base64.b64encode(data).decode()), json.dumps(name)))

    # The screen.

    def canvas_png(self, selector="#screen"):
        """The canvas's backing store as PNG bytes, exactly as drawn."""
        url = self.eval("document.querySelector(%s).toDataURL('image/png')" % json.dumps(selector))
        return base64.b64decode(url.split(",", 1)[1])

    def screenshot(self):
        return base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])
