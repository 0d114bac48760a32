# SPDX-License-Identifier: MIT
"""Headless chromium driven by selenium, for the report page tests.

A Browser starts its own chromedriver (selenium's Service, on a free port
that it picks) and, through it, one chromium with a user-data-dir of its
own in a temporary directory.  Leaving the with-block stops both, also when
a check failed: the browser through the driver, then the driver, then any
process of the two that is still alive, each by its pid.
"""
import os
import shutil
import signal
import sys
import tempfile
import time

SKIP = 77  # CTest's SKIP_RETURN_CODE for these tests


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def find_driver():
    for path in (shutil.which("chromedriver"), "/usr/bin/chromedriver"):
        if path and os.access(path, os.X_OK):
            return path
    return None


def require_browser():
    """The browser and its driver, or a clean skip when chromium is absent."""
    chromium = find_chromium()
    if chromium is None:
        print("SKIP: chromium is not installed (scripts/install-deps installs it)")
        sys.exit(SKIP)
    driver = find_driver()
    if driver is None:
        sys.exit("chromium is installed but chromedriver is not (package chromium-driver)")
    try:
        import selenium  # noqa: F401
    except ImportError:
        sys.exit("chromium is installed but selenium is not (package python3-selenium)")
    return chromium, driver


def _children(pid):
    """The pids of pid's descendants, from /proc."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
            # The command name is in parentheses and may hold spaces.
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        parents.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        for child in parents.get(todo.pop(), []):
            out.append(child)
            todo.append(child)
    return out


def _alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(")")[-1].split()[0] != "Z"
    except OSError:
        return False


class Browser:
    def __init__(self, width=1400, height=1000):
        self.chromium, self.driver_path = require_browser()
        self.width, self.height = width, height
        self.driver = None
        self.service = None
        self.pids = []

    def __enter__(self):
        from selenium import webdriver

        # A TERM (a timeout, Ctrl-C's kin) leaves through the with-block, so
        # that the browser and its driver are stopped too.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit("stopped by SIGTERM"))
        from selenium.webdriver.chrome.service import Service

        self.profile = tempfile.mkdtemp(prefix="kvzq-report-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = self.chromium
        for argument in ("--headless=new", "--disable-gpu", "--disable-dev-shm-usage",
                         "--no-first-run", "--no-default-browser-check",
                         "--disable-extensions", "--disable-background-networking",
                         "--user-data-dir=" + self.profile,
                         "--window-size=%d,%d" % (self.width, self.height)):
            options.add_argument(argument)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")  # chromium refuses root without it
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.service = Service(executable_path=self.driver_path)
        try:
            self.driver = webdriver.Chrome(service=self.service, options=options)
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _stop(self):
        driver_pid = None
        if self.service is not None and getattr(self.service, "process", None) is not None:
            driver_pid = self.service.process.pid
            self.pids = [driver_pid] + _children(driver_pid)
        if self.driver is not None:
            try:
                self.driver.quit()
            except Exception as e:  # the browser may be gone already
                print("note: quitting the browser: %s" % e)
        if self.service is not None:
            try:
                self.service.stop()
            except Exception as e:
                print("note: stopping chromedriver: %s" % e)
        # Whatever of ours outlived the two: by pid, TERM and then KILL.
        deadline = time.time() + 5
        for sig in (signal.SIGTERM, signal.SIGKILL):
            left = [p for p in self.pids if _alive(p)]
            for p in left:
                try:
                    os.kill(p, sig)
                except OSError:
                    pass
            while left and time.time() < deadline:
                left = [p for p in left if _alive(p)]
                time.sleep(0.05)
            deadline = time.time() + 2
        shutil.rmtree(getattr(self, "profile", ""), ignore_errors=True)

    # --- the page ---------------------------------------------------------

    def open(self, path, timeout=30):
        """Opens a file and waits until the page's script has run."""
        self.driver.get("file://" + os.path.abspath(path))
        end = time.time() + timeout
        while self.driver.execute_script(
                "return document.documentElement.dataset.ready || ''") != "1":
            if time.time() > end:
                raise AssertionError("the page's script did not finish within %d s" % timeout)
            time.sleep(0.02)

    def console_errors(self):
        """Browser log entries of level SEVERE (console errors, failed loads)."""
        return [e for e in self.driver.get_log("browser") if e.get("level") == "SEVERE"]

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)
