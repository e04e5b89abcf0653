"""The page in a real browser: Debian's chromium headless, driven through its DevTools
protocol over a websocket, or Debian's firefox-esr headless, driven through WebDriver BiDi
over its remote port; the site served from 127.0.0.1 by a static server on a free port.

Each browser runs with a profile folder of its own, which is also its TMPDIR, is asked to
close and then killed at the end whatever happens (with the test's process too: it gets
SIGKILL when its parent dies), and leaves nothing behind. Every exception the page throws,
every error the browser logs and every console.error is kept, for the tests to fail on.
Both classes give the tests the same calls."""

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
    """The site folder served on a free port of 127.0.0.1 while the block runs. A file of
    slow (a name: seconds) comes in two halves, the second after that time; a name of
    missing is not found."""

    def __init__(self, folder, slow=None, missing=()):
        handler = functools.partial(_QuietHandler, directory=folder, slow=slow or {}, missing=set(missing))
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

    def __init__(self, *args, slow, missing, **kwargs):
        self.slow, self.missing = slow, missing
        super().__init__(*args, **kwargs)

    def _name(self):
        return self.path.split("?")[0].lstrip("/")

    def send_head(self):
        if self._name() in self.missing:
            self.send_error(404)
            return None
        return super().send_head()

    def copyfile(self, source, outputfile):
        delay = self.slow.get(self._name())
        if not delay:
            return super().copyfile(source, outputfile)
        data = source.read()
        outputfile.write(data[:len(data) // 2])
        outputfile.flush()
        time.sleep(delay)
        outputfile.write(data[len(data) // 2:])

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


def firefox_path():
    return shutil.which("firefox-esr") or shutil.which("firefox")


def _start(command, profile, log):
    # The browser's own temporary files go into its profile, removed with it.
    return subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True,
                            preexec_fn=_die_with_parent, env={**os.environ, "TMPDIR": profile})


def _stop(browser, ask):
    """Asks the browser to close, waits a moment, then kills what is left of it."""
    try:
        ask()
        browser.process.wait(timeout=5)
    except Exception:
        pass
    try:
        os.killpg(browser.process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    browser.process.wait()
    browser.log.close()
    # Its other processes may still be going away, and writing meanwhile.
    end = time.monotonic() + WAIT
    while time.monotonic() < end:
        try:
            os.killpg(browser.process.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.02)
    shutil.rmtree(browser.profile, ignore_errors=True)


class _Driven:
    """What the tests ask of either browser, in the terms of the page's own script."""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # The protocol: one command at a time, events kept while its answer is awaited.

    def _send(self, message):
        self.next_id += 1
        message["id"] = self.next_id
        self.socket.send(json.dumps(message))
        while True:
            reply = self._receive(WAIT)
            if reply.get("id") == self.next_id:
                return reply

    def _receive(self, timeout):
        self.socket.settimeout(timeout)
        try:
            message = json.loads(self.socket.recv())
        except websocket.WebSocketTimeoutException:
            raise BrowserError("%s did not answer within %d s" % (self.name, timeout))
        if self._is_event(message):
            self._event(message)
        return message

    def _listening(self, name, read, what):
        """What read makes of the file the browser writes into its profile once it listens."""
        port_file = os.path.join(self.profile, name)
        end = time.monotonic() + WAIT
        while time.monotonic() < end:
            if self.process.poll() is not None:
                raise BrowserError("%s ended with status %d at start; its log: %s"
                                   % (self.name, self.process.returncode, self.log.name))
            try:
                with open(port_file) as f:
                    return read(f)
            except (OSError, ValueError, KeyError):
                time.sleep(0.05)
        raise BrowserError("%s gave no %s within %d s" % (self.name, what, WAIT))

    def pump(self, seconds):
        """Takes the events that come within the time."""
        end = time.monotonic() + seconds
        while (left := end - time.monotonic()) > 0:
            try:
                self._receive(left)
            except BrowserError:
                return

    def kept_errors(self):
        """What the documents before this one of its origin threw while they went away."""
        kept = self.eval("(() => { const k = localStorage.getItem('%s'); localStorage.removeItem('%s');"
                         " return JSON.parse(k || '[]'); })()" % (KEPT, KEPT))
        self.errors += ["uncaught while the page went away: %s" % e for e in kept]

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

    def type(self, text):
        """Characters as keys; a line feed is Enter, an Escape byte the Escape key."""
        for c in text:
            self.key({"\n": "Enter", "\x1b": "Escape", "\b": "Backspace"}.get(c, c))

    def drop(self, files):
        """A drop on the document carrying Files, (name, bytes) each, as a file manager's drag
        ends."""
        given = [[name, base64.b64encode(data).decode()] for name, data in files]
        self.eval("""(() => {
            const transfer = new DataTransfer();
            for (const [name, data] of %s)
                transfer.items.add(new File([Uint8Array.from(atob(data), c => c.charCodeAt(0))], name));
            const at = document.body || document.documentElement;
            for (const type of ["dragenter", "dragover", "drop"])
                at.dispatchEvent(new DragEvent(type, {dataTransfer: transfer, bubbles: true, cancelable: true}));
        })()""" % json.dumps(given))

    def canvas_png(self, selector="#screen"):
        """The canvas's backing store as PNG bytes, exactly as drawn."""
        url = self.eval("document.querySelector(%s).toDataURL('image/png')" % json.dumps(selector))
        return base64.b64decode(url.split(",", 1)[1])

    def settled(self):
        """Two frames of the browser's drawing later."""
        self.eval("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(r)))", awaited=True)


class Browser(_Driven):
    """One headless chromium and one page in it, attached in flat session mode."""

    name = "chromium"

    def __init__(self, width=1400, height=1000):
        self.profile = tempfile.mkdtemp(prefix="qelchromium.")
        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = _start(
            [chromium_path(), "--headless=new", "--no-sandbox", "--user-data-dir=" + self.profile,
             "--remote-debugging-port=0", "--remote-allow-origins=*", "--no-first-run",
             "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--mute-audio",
             "--disable-features=BackForwardCache",  # a page left is unloaded, not kept
             "--disable-crash-reporter", "--disable-breakpad",
             "--window-size=%d,%d" % (width, height), "about:blank"], self.profile, self.log)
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
        def read(f):
            port, path = f.read().split()[:2]
            return "ws://127.0.0.1:%s%s" % (port, path)
        return self._listening("DevToolsActivePort", read, "DevTools port")

    def close(self):
        def ask():
            if getattr(self, "socket", None):
                self.socket.send(json.dumps({"id": 0, "method": "Browser.close"}))
        _stop(self, ask)

    def call(self, method, session=True, **params):
        self.next_id += 1
        message = {"method": method, "params": params}
        if session and self.session:
            message["sessionId"] = self.session
        reply = self._send(message)
        if "error" in reply:
            raise BrowserError("%s: %s" % (method, reply["error"].get("message")))
        return reply.get("result", {})

    @staticmethod
    def _is_event(message):
        return "method" in message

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

    def open_page(self, url="about:blank"):
        target = self.call("Target.createTarget", session=False, url=url)["targetId"]
        self.session = self.call("Target.attachToTarget", session=False, targetId=target,
                                 flatten=True)["sessionId"]
        self.target = target
        for domain in ("Page", "Runtime", "Log", "DOM"):
            self.call(domain + ".enable")
        self.call("Page.addScriptToEvaluateOnNewDocument", source=KEEP_ERRORS)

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
        "Tab": ("Tab", 9, ""),
        "ArrowDown": ("ArrowDown", 40, ""),
        "ArrowUp": ("ArrowUp", 38, ""),
        "PageDown": ("PageDown", 34, ""),
        "Home": ("Home", 36, ""),
        "F1": ("F1", 112, ""),
        "F5": ("F5", 116, ""),
        "F11": ("F11", 122, ""),
        "=": ("Equal", 187, "="),
        "+": ("Equal", 187, "+"),
        "-": ("Minus", 189, "-"),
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

    def set_files(self, selector, paths):
        self.call("DOM.setFileInputFiles", files=[os.path.abspath(p) for p in paths],
                  objectId=self.element(selector))

    # The screen.

    def screenshot(self):
        """The page as the screen shows it, in device pixels."""
        return base64.b64decode(self.call("Page.captureScreenshot", format="png")["data"])

    def set_viewport(self, width, height, ratio=1):
        self.call("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=ratio,
                  mobile=False)

    def add_script(self, source):
        """A script run in every document before its own."""
        self.call("Page.addScriptToEvaluateOnNewDocument", source=source)

    def touch(self, selector):
        """A finger on the element and off it."""
        x, y = self.eval("(() => { const r = document.querySelector(%s).getBoundingClientRect();"
                         " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        self.call("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.call("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])


# WebDriver's names of the keys that are not characters.
_WEBDRIVER_KEYS = {
    "Enter": "\ue007", "Escape": "\ue00c", "Backspace": "\ue003", "Tab": "\ue004",
    "ArrowDown": "\ue015", "ArrowUp": "\ue013", "PageDown": "\ue00f", "Home": "\ue011",
    "F1": "\ue031", "F5": "\ue035", "F11": "\ue03b",
}
_WEBDRIVER_MODIFIERS = ((2, "\ue009"), (8, "\ue008"), (1, "\ue00a"))  # Ctrl, Shift, Alt

# A quiet profile: no first run, no updates, no reports.
_FIREFOX_PREFS = """
user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("app.update.disabledForTesting", true);
user_pref("browser.tabs.warnOnClose", false);
user_pref("dom.disable_beforeunload", true);
user_pref("devtools.console.stdout.content", false);
"""


class Firefox(_Driven):
    """One headless firefox and one page in it, driven through WebDriver BiDi over its
    remote port (no driver program)."""

    name = "firefox"

    def __init__(self, width=1400, height=1000):
        self.profile = tempfile.mkdtemp(prefix="qelfirefox.")
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            f.write(_FIREFOX_PREFS)
        self.log = open(os.path.join(self.profile, "firefox.log"), "wb")
        self.process = _start([firefox_path(), "--headless", "--no-remote", "--profile", self.profile,
                               "--remote-debugging-port=0", "--window-size=%d,%d" % (width, height),
                               "about:blank"], self.profile, self.log)
        self.next_id = 0
        self.events = []
        self.errors = []
        self.context = None
        self.socket = None
        try:
            self.socket = websocket.create_connection(self._session_url(), timeout=WAIT, suppress_origin=True)
            self.call("session.new", capabilities={"alwaysMatch": {"unhandledPromptBehavior": {"default": "ignore"}}})
            self.call("session.subscribe", events=["log.entryAdded", "browsingContext.contextDestroyed"])
            self.call("script.addPreloadScript", functionDeclaration="() => { %s }" % KEEP_ERRORS)
            self.context = self.call("browsingContext.getTree")["contexts"][0]["context"]
            self.call("browsingContext.activate", context=self.context)
        except BaseException:
            self.close()
            raise

    def _session_url(self):
        return self._listening("WebDriverBiDiServer.json",
                               lambda f: "ws://127.0.0.1:%d/session" % json.load(f)["ws_port"], "WebDriver BiDi port")

    def close(self):
        def ask():
            if self.socket:
                self.socket.send(json.dumps({"id": 0, "method": "browser.close", "params": {}}))
        _stop(self, ask)

    def call(self, method, **params):
        reply = self._send({"method": method, "params": params})
        if reply.get("type") == "error":
            raise BrowserError("%s: %s: %s" % (method, reply.get("error"), reply.get("message")))
        return reply.get("result", {})

    @staticmethod
    def _is_event(message):
        return message.get("type") == "event"

    def _event(self, message):
        self.events.append(message)
        params = message.get("params", {})
        if message["method"] == "log.entryAdded" and params.get("level") == "error":
            if params.get("source", {}).get("context") not in (None, self.context):
                return
            what = "uncaught" if params.get("type") == "javascript" else "console.error"
            self.errors.append("%s: %s %s" % (what, params.get("text"), params.get("stackTrace", "") and ""))

    def open_page(self, url="about:blank"):
        self.context = self.call("browsingContext.create", type="tab")["context"]
        self.call("browsingContext.activate", context=self.context)
        if url != "about:blank":
            self.navigate(url)

    def close_page(self):
        self.call("browsingContext.close", context=self.context)
        self.context = None

    def navigate(self, url):
        self.call("browsingContext.navigate", context=self.context, url=url, wait="interactive")
        self.call("browsingContext.activate", context=self.context)

    def _evaluate(self, expression, awaited, ownership="none"):
        result = self.call("script.evaluate", expression=expression, target={"context": self.context},
                           awaitPromise=awaited, resultOwnership=ownership)
        if result.get("type") == "exception":
            details = result["exceptionDetails"]
            raise BrowserError("%s: %s" % (expression, details.get("text")))
        return result["result"]

    def eval(self, expression, awaited=False):
        # The value as JSON, as chromium gives it by value.
        wrapped = ("(async () => JSON.stringify(await (%s)))()" if awaited else "JSON.stringify((%s))") % expression
        value = self._evaluate(wrapped, True)
        return json.loads(value["value"]) if value.get("type") == "string" else None

    def key(self, key, modifiers=0):
        value = _WEBDRIVER_KEYS.get(key, key)
        held = [name for bit, name in _WEBDRIVER_MODIFIERS if modifiers & bit]
        actions = [{"type": "keyDown", "value": m} for m in held]
        actions += [{"type": "keyDown", "value": value}, {"type": "keyUp", "value": value}]
        actions += [{"type": "keyUp", "value": m} for m in reversed(held)]
        self.call("input.performActions", context=self.context,
                  actions=[{"type": "key", "id": "keyboard", "actions": actions}])

    def set_files(self, selector, paths):
        node = self._evaluate("document.querySelector(%s)" % json.dumps(selector), False, "root")
        if node.get("type") != "node":
            raise BrowserError("no element %s on the page" % selector)
        self.call("input.setFiles", context=self.context, element={"sharedId": node["sharedId"]},
                  files=[os.path.abspath(p) for p in paths])

    def screenshot(self):
        return base64.b64decode(self.call("browsingContext.captureScreenshot", context=self.context)["data"])

    def set_viewport(self, width, height, ratio=1):
        self.call("browsingContext.setViewport", context=self.context, viewport={"width": width, "height": height},
                  devicePixelRatio=ratio)

    def add_script(self, source):
        self.call("script.addPreloadScript", functionDeclaration="() => { %s }" % source)

    def touch(self, selector):
        node = self._evaluate("document.querySelector(%s)" % json.dumps(selector), False, "root")
        self.call("input.performActions", context=self.context, actions=[{
            "type": "pointer", "id": "finger", "parameters": {"pointerType": "touch"},
            "actions": [{"type": "pointerMove", "x": 0, "y": 0, "origin": {"type": "element",
                                                                          "element": {"sharedId": node["sharedId"]}}},
                        {"type": "pointerDown", "button": 0}, {"type": "pointerUp", "button": 0}]}])


def browsers():
    """The browsers of this machine by name, each its class."""
    found = {}
    if chromium_path():
        found["chromium"] = Browser
    if firefox_path():
        found["firefox"] = Firefox
    return found
