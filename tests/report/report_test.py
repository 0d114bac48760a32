#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""kvzq's report pages in a real browser (headless chromium via selenium).

  report_test.py report --kvzq KVZQ --screenshot PNG
      the page of the built-in model: it loads without a console error, it
      lists every key that `kvzq keys` lists for every data base, a key's
      answers and tree are built when it is opened, the tree is drawn as
      SVG, one box per node shown, and folding a node (by a click, by Enter
      and Space) draws its children below and right of it with an edge to
      each and takes them away again, open all and fold all draw and fold
      the whole tree, and the A4 sheets (normal and
      borderless) have the model's proportions as chromium lays them out;
      the paper-layout view is written to PNG.
  report_test.py diff --kvzq KVZQ --data DATA
      the page of `kvzq diff DATA COPY --html`, where the copy of DATA has
      A4's printable length shortened and a label with markup in it: it
      lists exactly the keys that differ, draws both trees of a changed key
      side by side, each folding node by node, overlays A4's old layout on
      the new one, and shows the label as text.

  report_test.py cli --kvzq KVZQ --data DATA
      the command line without a browser: a page that cannot be written
      is a one-line reason, status 1 (diff: 2, as 1 says that the answers
      differ) and no file; report takes no request options, data base or
      key and needs --html; the page written is whole and holds no network
      address.

Exit status 77 (skipped) when chromium is not installed (not for cli).
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402

DATA_BASES = ("root", "drv", "lm", "mnt", "pa", "sm")
FAILURES = []


def check(condition, message):
    if not condition:
        FAILURES.append(message)
        print("FAIL: " + message)
    return condition


def kvzq(args, expect=(0,)):
    run = subprocess.run([ARGS.kvzq] + args, capture_output=True, text=True)
    if run.returncode not in expect:
        raise AssertionError("kvzq %s: status %d\n%s" % (" ".join(args), run.returncode, run.stderr))
    return run.stdout


def model_keys():
    """(db, key) of every key `kvzq keys DB` lists, and the internal ones."""
    keys = set()
    for db in DATA_BASES:
        for row in json.loads(kvzq(["keys", db, "--json"]))["keys"]:
            keys.add((row["db"], row["key"]))
    for row in json.loads(kvzq(["keys", "--json"]))["keys"]:
        if row["db"] == "internal":
            keys.add(("internal", row["key"]))
    return keys


def numbers(db, key, settings, model=None):
    args = (["--data", model] if model else []) + [db, key, "-s", settings, "--json"]
    return json.loads(kvzq(args))["answer"]["numbers"]


def a4_geometry(margins, model=None):
    """A4's sheet and printable area in one margin mode, as the model answers."""
    settings = "paper_size=A4" + (",margins=" + margins if margins != "normal" else "")
    width, length = numbers("drv", "sheet_size", settings, model)
    top, left = numbers("drv", "printable_offset", settings, model)
    area_width, area_length = numbers("drv", "printable_area", settings, model)
    return {"width": width, "length": length, "left": left, "top": top,
            "areaWidth": area_width, "areaLength": area_length}


RECTS = """
const svg = document.querySelector(arguments[0]);
if (!svg) return null;
const box = r => { const b = r.getBoundingClientRect();
                   return {x: b.left, y: b.top, w: b.width, h: b.height}; };
const one = s => { const r = svg.querySelector(s); return r ? box(r) : null; };
return {paper: one('rect.paper'), area: one('rect.area'), oldPaper: one('rect.old-paper'),
        oldArea: one('rect.old-area'),
        areaTitle: (svg.querySelector('rect.area > title') || {}).textContent || '',
        paperTitle: (svg.querySelector('rect.paper > title') || {}).textContent || ''};
"""


def click(b, element):
    """Clicks element in the middle of the window, clear of the page's header."""
    # The index is laid out a run of rows at a time as it comes into view,
    # which moves what follows: scrolled there until it stays.
    for _ in range(5):
        b.js("arguments[0].scrollIntoView({block: 'center'})", element)
        b.driver.execute_async_script(
            "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done))")
        if b.js("const r = arguments[0].getBoundingClientRect();"
                "return Math.abs(r.top + r.height / 2 - innerHeight / 2) < 2", element):
            break
    element.click()


def wait_for(b, script, *args, timeout=10):
    """Polls script until it returns a true value: a fold's toggle event, which
    builds what the fold shows, runs after the click that opened it."""
    end = time.time() + timeout
    while True:
        value = b.js(script, *args)
        if value or time.time() > end:
            return value
        time.sleep(0.02)


def check_proportions(name, rects, g, paper="paper", area="area"):
    """The rendered rectangles against the model's numbers, within a pixel."""
    p, a = rects[paper], rects[area]
    if not check(p is not None and a is not None, name + ": sheet and area rectangles drawn"):
        return
    per_unit = p["w"] / g["width"]  # pixels per hundredth of a millimetre
    expected = {
        "sheet length": (p["h"], g["length"] * per_unit),
        "area width": (a["w"], g["areaWidth"] * per_unit),
        "area length": (a["h"], g["areaLength"] * per_unit),
        "area left": (a["x"] - p["x"], g["left"] * per_unit),
        "area top": (a["y"] - p["y"], g["top"] * per_unit),
    }
    for what, (got, want) in expected.items():
        check(abs(got - want) <= 1.0,
              "%s: %s is %.2f px, the model's proportion gives %.2f px" % (name, what, got, want))
    print("%s: sheet %.1f x %.1f px, area %.1f x %.1f px at %.1f,%.1f" %
          (name, p["w"], p["h"], a["w"], a["h"], a["x"] - p["x"], a["y"] - p["y"]))


# The nodes of a tree's picture: per g.node its box, whether it folds, is
# open, is the answer of the key, its hover title; and the edges' ends.
TREE = """
const svg = arguments[0].querySelector('svg.tree-svg');
if (!svg) return null;
const box = e => { const b = e.getBoundingClientRect();
                   return {x: b.left, y: b.top, w: b.width, h: b.height}; };
const s = box(svg);
return {svg: s, width: +svg.getAttribute('width'), height: +svg.getAttribute('height'),
        nodes: [...svg.querySelectorAll('g.node')].map(g => ({
          box: box(g.querySelector(':scope > rect')), inner: g.classList.contains('inner'),
          open: g.getAttribute('aria-expanded') === 'true', tab: g.getAttribute('tabindex'),
          title: (g.querySelector(':scope > title') || {}).textContent || '',
          label: g.querySelector(':scope > text.label').textContent,
          kids: g.tree.c ? g.tree.c.length : 0})),
        links: [...svg.querySelectorAll('path.link')].map(box)};
"""


def tree_of(b, holder):
    return b.js(TREE, holder)


def check_drawing(b, holder, name):
    """Every node drawn inside the picture, one row each; every node below a
    root has an edge that comes down from the row above it and ends at its box."""
    t = tree_of(b, holder)
    if not check(t is not None and t["nodes"], name + ": the tree is drawn as SVG"):
        return
    svg, nodes = t["svg"], t["nodes"]
    inside = all(n["box"]["w"] > 0 and n["box"]["x"] >= svg["x"] - 0.5 and
                 n["box"]["x"] + n["box"]["w"] <= svg["x"] + svg["w"] + 0.5 and
                 n["box"]["y"] + n["box"]["h"] <= svg["y"] + svg["h"] + 0.5 for n in nodes)
    check(inside, "%s: the picture (%d x %d) holds each of its %d boxes" %
          (name, t["width"], t["height"], len(nodes)))
    tops = [n["box"]["y"] for n in nodes]
    check(all(b2 - a2 >= nodes[0]["box"]["h"] for a2, b2 in zip(tops, tops[1:])),
          "%s: one row per node, in order" % name)
    ends = [(round(l["x"] + l["w"]), round(l["y"] + l["h"])) for l in t["links"]]
    unmet = [n["label"] for n in nodes[1:] if n["box"]["x"] > nodes[0]["box"]["x"] + 0.5 and not any(
        abs(x - n["box"]["x"]) <= 1 and abs(y - (n["box"]["y"] + n["box"]["h"] / 2)) <= 1.5
        for x, y in ends)]
    check(not unmet, "%s: an edge ends at each node below a root; none at %s" % (name, unmet[:3]))


def check_tree_folds(b, holder, name):
    """Folding a node of the picture, by the mouse and by the keyboard."""
    t = wait_for(b, "return arguments[0].querySelector('svg.tree-svg g.node') !== null", holder)
    if not check(t, name + ": the tree is drawn as SVG nodes"):
        return
    before = tree_of(b, holder)
    at = next((i for i, n in enumerate(before["nodes"]) if n["inner"]), None)
    if not check(at is not None, name + ": a node that has children"):
        return
    node = holder.find_elements("css selector", "svg.tree-svg g.node")[at]
    parent = before["nodes"][at]
    count = parent["kids"]
    check(not parent["open"] and parent["tab"] == "0" and str(count) in parent["title"],
          "%s: a node starts folded, can be reached by Tab and has a title (%r)" %
          (name, parent["title"]))
    check(all(n["title"] for n in before["nodes"]), name + ": every node has a title")

    click(b, node.find_element("css selector", ":scope > rect"))
    wait_for(b, "return arguments[0].querySelectorAll('svg.tree-svg g.node').length > arguments[1]",
             holder, len(before["nodes"]))
    after = tree_of(b, holder)
    kids = after["nodes"][at + 1:at + 1 + count]
    check(len(after["nodes"]) == len(before["nodes"]) + count and count > 0,
          "%s: opening a node draws its %d children (%d nodes, %d before)" %
          (name, count, len(after["nodes"]), len(before["nodes"])))
    p = after["nodes"][at]["box"]
    check(after["nodes"][at]["open"] and
          all(k["box"]["y"] >= p["y"] + p["h"] and k["box"]["x"] > p["x"] for k in kids),
          "%s: the children are drawn below and right of their parent" % name)
    check(not any(k["open"] for k in kids), name + ": the children stay folded")
    check(after["height"] > before["height"], "%s: the picture grows (%d to %d px high)" %
          (name, before["height"], after["height"]))
    check(len(after["links"]) >= len(before["links"]) + count,
          "%s: an edge to each child (%d edges, %d before)" %
          (name, len(after["links"]), len(before["links"])))
    check_drawing(b, holder, name)

    click(b, node.find_element("css selector", ":scope > rect"))
    wait_for(b, "return arguments[0].querySelectorAll('svg.tree-svg g.node').length === arguments[1]",
             holder, len(before["nodes"]))
    again = tree_of(b, holder)
    check(len(again["nodes"]) == len(before["nodes"]) and not again["nodes"][at]["open"] and
          again["height"] == before["height"],
          "%s: folding the node again takes its children away (%d nodes)" %
          (name, len(again["nodes"])))

    # The keyboard: Enter opens the focused node, Space folds it; it keeps
    # the focus while the picture is laid out again.
    from selenium.webdriver.common.keys import Keys
    b.js("arguments[0].focus()", node)
    node.send_keys(Keys.ENTER)
    opened = wait_for(b, "return arguments[0].querySelectorAll('svg.tree-svg g.node').length",
                      holder)
    check(opened == len(before["nodes"]) + count and b.js("return document.activeElement === arguments[0]", node),
          "%s: Enter opens the focused node (%d nodes), which keeps the focus" % (name, opened))
    node.send_keys(" ")
    closed = wait_for(b, "const n = arguments[0].querySelectorAll('svg.tree-svg g.node').length;"
                      "return n === arguments[1] ? n : 0", holder, len(before["nodes"]))
    check(closed == len(before["nodes"]), "%s: Space folds it again (%d nodes)" % (name, closed))


def test_report(b, page):
    b.open(page)
    errors = b.console_errors()
    check(not errors, "no console errors: %s" % errors)

    listed = set(tuple(k) for k in b.js(
        "return [...document.querySelectorAll('div.key')].map(k => [k.dataset.db, k.dataset.key])"))
    keys = model_keys()
    missing = sorted(keys - listed)
    check(not missing, "every key of `kvzq keys` is listed; missing: %s" % missing[:10])
    check(len(listed) == b.js("return document.querySelectorAll('div.key').length"),
          "each key listed once")
    print("%d keys listed, %d of them from `kvzq keys`" % (len(listed), len(keys)))

    # A key is built when opened: its answers and its tree.
    key = b.driver.find_element("css selector", "div#key-drv-0x1001")
    check(b.js("return arguments[0].querySelector('table.answers') === null", key),
          "a closed key is not built yet")
    click(b, key.find_element("css selector", ":scope > .head"))
    wait_for(b, "return arguments[0].querySelector('.tree g.node')", key)
    rows = b.js("return [...arguments[0].querySelectorAll('table.answers tr')].slice(1)"
                ".map(r => r.cells[0].textContent + ' | ' + r.cells[1].textContent)", key)
    check(len(rows) >= 2, "printable_area answers under several classes: %s" % rows[:3])
    a4 = a4_geometry("normal")
    want = "%.2f" % (a4["areaWidth"] / 100.0)
    check(any("paper_size=A4" in r and want in r and "mm" in r for r in rows),
          "an answer row names A4 and gives its printable width in mm (%s)" % want)

    check(key.find_element("css selector", ":scope > .body").is_displayed(),
          "an opened key shows its details")

    check_tree_folds(b, key, "the built-in model's printable_area")

    # Open all draws the nodes below (the answered leaves among them, marked),
    # fold all leaves the roots.
    roots = b.js("return arguments[0].querySelectorAll('svg.tree-svg g.node').length", key)
    buttons = key.find_elements("css selector", ".tools button")
    click(b, buttons[0])
    opened = wait_for(b, "const n = arguments[0].querySelectorAll('svg.tree-svg g.node').length;"
                      "return n > arguments[1] ? n : 0", key, roots)
    marked = b.js("return [...arguments[0].querySelectorAll('svg.tree-svg g.node.this')]"
                  ".map(g => getComputedStyle(g.querySelector('text.label')).fontWeight)", key)
    check(opened > roots and marked and all(int(w) >= 600 for w in marked),
          "open all draws the tree (%d nodes) with its answered leaves in bold (%s)" %
          (opened, marked[:3]))
    check_drawing(b, key, "the opened tree")
    click(b, buttons[1])
    folded = wait_for(b, "const n = arguments[0].querySelectorAll('svg.tree-svg g.node').length;"
                      "return n === arguments[1] ? n : 0", key, roots)
    check(folded == roots, "fold all leaves the %d roots (%d drawn)" % (roots, folded))

    # A4 in both margin modes, against the model's numbers.
    for mode in ("normal", "borderless"):
        selector = "figure[data-size='A4'] .mode[data-mode='%s'] svg.sheet" % mode
        rects = b.js(RECTS, selector)
        if not check(rects is not None, "A4 %s is drawn" % mode):
            continue
        g = a4_geometry(mode)
        check_proportions("A4 " + mode, rects, g)
        check("%.2f × %.2f mm" % (g["width"] / 100, g["length"] / 100) in rects["paperTitle"] and
              " in)" in rects["paperTitle"],
              "A4 %s sheet's title gives mm and inches: %r" % (mode, rects["paperTitle"]))
        check("%.2f × %.2f mm" % (g["areaWidth"] / 100, g["areaLength"] / 100) in rects["areaTitle"],
              "A4 %s area's title gives its size: %r" % (mode, rects["areaTitle"]))

    # The filter hides what does not match.
    box = b.driver.find_element("id", "filter")
    box.send_keys("printable_area")
    visible = b.js("return [...document.querySelectorAll('div.key')].filter(k => !k.hidden)"
                   ".map(k => k.dataset.key)")
    check("0x1001" in visible and len(visible) < len(listed),
          "filtering by a name keeps that key and hides others (%d shown)" % len(visible))
    box.clear()
    b.js("const f = document.getElementById('filter'); f.value = '';"
         "f.dispatchEvent(new Event('input'))")

    check(not b.console_errors(), "no console errors after the interactions")

    if ARGS.screenshot:
        b.driver.set_window_size(1400, 3200)
        # The header stays at the top of the page, not over the picture.
        b.js("document.querySelector('header').style.position = 'static';"
             "document.getElementById('paper').scrollIntoView()")
        paper = b.driver.find_element("id", "paper")
        os.makedirs(os.path.dirname(os.path.abspath(ARGS.screenshot)), exist_ok=True)
        check(paper.screenshot(ARGS.screenshot), "screenshot of the paper layouts written")
        print("screenshot: " + ARGS.screenshot)


LABEL = 'A4 <img src=x onerror=document.title=1> & <b>'
MEANING = "the printable width and length <script>document.title=2</script> &amp; <i>"


def edited_copy(data, into):
    copy = os.path.join(into, "edited")
    shutil.copytree(data, copy)
    path = os.path.join(copy, "drv.kvz")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    edits = [("                printable_area = 203.2mm, 289mm",
              "                printable_area = 203.2mm, 280mm"),
             ('A4               = 9   "A4 (210 × 297 mm)"',
              'A4               = 9   "%s"' % LABEL),
             ('printable_area    "the printable width and length"',
              'printable_area    "%s"' % MEANING)]
    for old, new in edits:
        if text.count(old) != 1:
            raise AssertionError("drv.kvz holds %r %d times, not once" % (old, text.count(old)))
        text = text.replace(old, new)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)
    return copy


def test_diff(b, work):
    copy = edited_copy(ARGS.data, work)
    page = os.path.join(work, "diff.html")
    kvzq(["diff", ARGS.data, copy, "--html", page], expect=(1,))
    differing = set((d["db"], d["key"]) for d in
                    json.loads(kvzq(["diff", ARGS.data, copy, "--json"], expect=(1,)))["differences"])
    b.open(page)
    errors = b.console_errors()
    check(not errors, "no console errors: %s" % errors)
    listed = set(tuple(k) for k in b.js(
        "return [...document.querySelectorAll('div.key')].map(k => [k.dataset.db, k.dataset.key])"))
    check(("drv", "0x1001") in listed, "the page lists printable_area, whose answer changed")
    check(listed == differing, "the page lists exactly the keys that differ: %s, diff says %s" %
          (sorted(listed), sorted(differing)))
    old = b.js("return document.querySelector('#key-drv-0x1001 td.old-answer').textContent")
    new = b.js("return document.querySelector('#key-drv-0x1001 td.new-answer').textContent")
    check("289" in old and "280" in new, "old and new answers side by side: %r | %r" % (old, new))
    check(wait_for(b, "return document.querySelectorAll('#key-drv-0x1001 .sides .tree').length") == 2,
          "both models' trees of the changed key side by side")
    sides = b.driver.find_elements("css selector", "#key-drv-0x1001 .sides > div")
    for side, which in zip(sides, ("old", "new")):
        check_drawing(b, side, "the %s tree" % which)
        check_tree_folds(b, side, "the %s tree" % which)
    if len(sides) == 2:
        a, z = (b.js("return arguments[0].querySelector('svg.tree-svg').getBoundingClientRect().left",
                     s) for s in sides)
        check(z > a, "the new tree is drawn right of the old one")

    figures = b.js("return [...document.querySelectorAll('#paper figure.size')].map(f => f.dataset.size)")
    check(figures == ["A4"], "only A4's layout changed: %s" % figures)
    rects = b.js(RECTS, "figure[data-size='A4'] .mode[data-mode='normal'] svg.sheet")
    if check(rects is not None and rects["oldArea"] is not None, "A4's old area is drawn over the new"):
        check_proportions("A4 new", rects, a4_geometry("normal", copy))
        check_proportions("A4 old", rects, a4_geometry("normal", ARGS.data), "oldPaper", "oldArea")
    # Model text is text: the label's markup is shown, never made.
    caption = b.js("return document.querySelector(\"figure[data-size='A4'] figcaption\").textContent")
    check(LABEL in caption, "the label is shown as written: %r" % caption)
    meaning = b.js("return document.querySelector('#key-drv-0x1001 .meaning').textContent")
    check(meaning == MEANING, "the key's meaning is shown as declared: %r" % meaning)
    check(b.js("return document.querySelectorAll('img, b, i, main script:not(.kd)').length") == 0,
          "no element comes from the markup in the label and the meaning")
    check(b.js("return document.title").startswith("Changes"), "no script of the model's text ran")


def test_cli(work):
    def run(args):
        return subprocess.run([ARGS.kvzq] + args, capture_output=True, text=True)

    missing = os.path.join(work, "no such folder", "page.html")
    cases = [  # arguments, status, what standard error says
        (["report", "--html", missing], 1, "cannot write"),
        (["report", "--html", work], 1, "cannot write"),
        (["diff", "builtin", "builtin", "--html", missing], 2, "cannot write"),
        (["report"], 2, "--html"),
        (["report", "--html", os.path.join(work, "x.html"), "-s", "28=9"], 2, "report takes no -s"),
        (["report", "--html", os.path.join(work, "x.html"), "--json"], 2, "report takes no --json"),
        (["drv", "0x1001", "report", "--html", os.path.join(work, "x.html")], 2,
         "report takes no data base"),
    ]
    for args, status, says in cases:
        r = run(args)
        # Under --json a usage error is a JSON object on standard output.
        said = json.loads(r.stdout)["error"] if "--json" in args else r.stderr
        check(r.returncode == status and says in said,
              "kvzq %s: status %d (want %d), says %r (want %r)" %
              (" ".join(args), r.returncode, status, said.strip(), says))
        check(r.returncode == 2 or len(r.stderr.strip().splitlines()) == 1,
              "kvzq %s: one line of reason" % " ".join(args))
    check(not os.path.exists(os.path.dirname(missing)), "nothing written where it cannot be")
    check(sorted(os.listdir(work)) == [], "no page and no temporary file left: %s" % os.listdir(work))

    page = os.path.join(work, "model.html")
    r = run(["--data", ARGS.data, "report", "--html", page])
    check(r.returncode == 0 and r.stdout == "", "report --html writes the page and prints nothing")
    with open(page, encoding="utf-8") as f:
        html = f.read()
    check(html.startswith("<!DOCTYPE html>") and html.rstrip().endswith("</html>"), "a whole page")
    for address in ("http://", "https://", "//cdn", " src=\"", "@import"):
        found = [i for i in range(len(html)) if html.startswith(address, i)][:3]
        allowed = address == "http://" and all(
            html.startswith("http://www.w3.org/2000/svg", i) for i in found)
        check(not found or allowed, "the page refers to nothing outside it (%r at %s)" %
              (address, found))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("kind", choices=("report", "diff", "cli"))
    parser.add_argument("--kvzq", required=True)
    parser.add_argument("--data", help="the model's description folder (diff)")
    parser.add_argument("--screenshot", help="where to write the paper layouts' picture (report)")
    ARGS = parser.parse_args()
    work = tempfile.mkdtemp(prefix="kvzq-report-test-")
    if ARGS.kind == "cli":
        try:
            test_cli(work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        print("%d checks failed" % len(FAILURES) if FAILURES else "all checks hold")
        return 1 if FAILURES else 0
    browser.require_browser()
    try:
        with browser.Browser() as b:
            if ARGS.kind == "report":
                page = os.path.join(work, "report.html")
                kvzq(["report", "--html", page])
                test_report(b, page)
            else:
                test_diff(b, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if FAILURES:
        print("%d checks failed" % len(FAILURES))
        return 1
    print("all checks hold")
    return 0


if __name__ == "__main__":
    sys.exit(main())
