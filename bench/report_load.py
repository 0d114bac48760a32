#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How long kvzq's report page takes to open in headless chromium.

  report_load.py --kvzq KVZQ [--data DIR] [--page FILE] [--runs N]

Writes the page of the model in DIR (the built-in model without --data)
with `kvzq report --html`, unless --page names one already written, then
opens it N times (default 5), each in a fresh tab of one headless chromium,
and prints per run the time from the start of navigation until the page's
script has run (the index is there and can be used), until the load event,
and the wall time of the driver's navigation; then the median of each and
the page's size.  Opening one key and one node of its tree is timed too.
Not a test: it measures (bench/CMakeLists.txt: target report-load).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "report"))
import browser  # noqa: E402

TIMING = """
const t = performance.getEntriesByType('navigation')[0];
const paint = performance.getEntriesByName('first-contentful-paint')[0];
return {load: t.loadEventEnd, dom: t.domContentLoadedEventEnd, paint: paint ? paint.startTime : -1};
"""


def main():
    work = tempfile.mkdtemp(prefix="kvzq-report-load-")
    try:
        return measure(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)  # the page it wrote is tens of MB


def measure(work):
    p = argparse.ArgumentParser()
    p.add_argument("--kvzq", required=True)
    p.add_argument("--data")
    p.add_argument("--page")
    p.add_argument("--runs", type=int, default=5)
    a = p.parse_args()
    browser.require_browser()
    page = a.page or os.path.join(work, "report.html")
    if not a.page:
        start = time.time()
        subprocess.run([a.kvzq] + (["--data", a.data] if a.data else []) +
                       ["report", "--html", page], check=True)
        print("written in %.1f s" % (time.time() - start))
    size = os.path.getsize(page)
    rows = []
    with browser.Browser() as b:
        d = b.driver
        for run in range(a.runs):
            d.get("about:blank")
            start = time.time()
            b.open(page, timeout=120)
            wall = time.time() - start
            t = d.execute_script(TIMING)
            keys = d.execute_script("return document.querySelectorAll('div.key').length")
            # The first key with a tree: opened, and its first node unfolded.
            opened = d.execute_script("""
const k = [...document.querySelectorAll('div.key')].find(k => {
  const s = k.querySelector(':scope > script.kd'); return s && s.textContent.indexOf('"c":') >= 0; });
if (!k) return [-1, -1];
const t0 = performance.now();
k.querySelector(':scope > .head').click();
return new Promise(done => setTimeout(() => {
  const n = k.querySelector('.tree svg g.node.inner rect');
  const t1 = performance.now();
  if (n) n.dispatchEvent(new MouseEvent('click', {bubbles: true}));
  setTimeout(() => done([t1 - t0, performance.now() - t1]), 0);
}, 0));""")
            rows.append((t["dom"], t["load"], wall * 1000, t["paint"], opened[0], opened[1]))
            print("run %d: script ran (DOMContentLoaded) %.0f ms, load %.0f ms, navigation "
                  "%.0f ms, first paint %.0f ms, %d keys; a key opened in %.0f ms, a node in %.0f ms"
                  % ((run + 1,) + rows[-1][:4] + (keys,) + rows[-1][4:]))
        errors = b.console_errors()
    print("median: DOMContentLoaded %.0f ms, load %.0f ms, navigation %.0f ms, first paint "
          "%.0f ms; page %d bytes" %
          (statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows),
           statistics.median(r[2] for r in rows), statistics.median(r[3] for r in rows), size))
    if errors:
        print("console errors: %s" % errors)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
