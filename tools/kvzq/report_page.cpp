// SPDX-License-Identifier: MIT
// report_page.cpp - the pieces every report page shares: escaping, the
// sheets drawn to scale, the style and the script that builds a key's
// details when it is opened.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report.h"

namespace kvzq::report {

namespace {

// The style: a readable index, the sheets in a row per size, trees as
// indented folds.
const char* const kStyle = R"css(
:root { --ink:#1d2430; --muted:#5b6575; --line:#c9d0da; --paper:#fbfbf8; --area:#dcebff;
        --areaLine:#2f6fd0; --margin:#f1e6c8; --old:#c0392b; --new:#1e6fd9; --bg:#ffffff; }
* { box-sizing: border-box; }
html { scroll-padding-top: 3.5em; }
body { font: 14px/1.45 system-ui, sans-serif; color: var(--ink); background: var(--bg);
       margin: 0; }
header { position: sticky; top: 0; background: #f4f6f9; border-bottom: 1px solid var(--line);
         padding: .5em 1em; z-index: 2; display: flex; gap: 1.5em; align-items: baseline;
         flex-wrap: wrap; }
header h1 { font-size: 1.15em; margin: 0; }
header nav a { margin-right: 1em; }
main { padding: 0 1em 2em; }
h2 { font-size: 1.1em; margin: 1.4em 0 .4em; border-bottom: 1px solid var(--line); }
code, pre, .mono { font-family: ui-monospace, monospace; font-size: 12.5px; }
.note { color: var(--muted); }
input[type=search] { font: inherit; padding: .15em .4em; min-width: 18em; }
/* A run of 200 rows of about 25 px, laid out when it comes into view. */
.chunk { content-visibility: auto; contain-intrinsic-size: auto 5100px; }
.key { border-bottom: 1px solid #eef0f3; }
.key > .head { cursor: pointer; padding: .15em 0; }
.key > .head::before { content: "\25B8"; display: inline-block; width: 1.1em; color: var(--muted); }
.key.open > .head::before { content: "\25BE"; }
.key > .head:focus-visible { outline: 2px solid var(--areaLine); }
.key > .head .name { font-weight: 600; margin: 0 .5em; }
.key > .head .meaning { color: var(--muted); }
.key > .head .unit { color: var(--muted); font-size: .9em; margin-left: .4em; }
.key > .body { padding: .3em 0 .8em 1.2em; }
table.answers { border-collapse: collapse; margin: .3em 0 .8em; }
table.answers td, table.answers th { border: 1px solid var(--line); padding: .2em .5em;
                                      vertical-align: top; text-align: left;
                                      overflow-wrap: anywhere; max-width: 48em; }
table.answers th { background: #f4f6f9; font-weight: 600; }
table.answers pre { margin: .2em 0 0; white-space: pre-wrap; }
.tree { margin: .3em 0; }
.tree details.node { margin-left: 1.1em; }
.tree details.node > summary { cursor: pointer; }
.tree .children { border-left: 1px dotted var(--line); margin-left: .3em; padding-left: .2em; }
.tree .leaf { margin-left: 2.2em; }
.tree .leaf.this { font-weight: 600; }
.tree .edge { color: #7a4b00; }
.tree .shared { color: var(--muted); font-style: italic; }
.tools button { font: inherit; font-size: .85em; margin-right: .4em; }
.sizes { display: flex; flex-wrap: wrap; gap: 1.2em 2em; align-items: flex-start; }
figure.size { margin: 0; padding: .5em; border: 1px solid #eef0f3; border-radius: 4px; }
figure.size figcaption { font-weight: 600; margin-bottom: .3em; }
figure.size .modes { display: flex; gap: 1em; align-items: flex-start; }
figure.size .mode { text-align: center; }
figure.size .mode .label { color: var(--muted); font-size: .85em; }
svg.sheet { display: block; margin: .2em auto; overflow: visible; }
svg.sheet .paper { fill: var(--paper); stroke: #444; stroke-width: 1px;
                   vector-effect: non-scaling-stroke; }
svg.sheet .margin { fill: var(--margin); }
svg.sheet .area { fill: var(--area); stroke: var(--areaLine); stroke-width: 1px;
                  vector-effect: non-scaling-stroke; fill-opacity: .85; }
svg.sheet .old { fill: none; stroke: var(--old); stroke-width: 1.5px; stroke-dasharray: 4 3;
                 vector-effect: non-scaling-stroke; }
svg.sheet rect:hover { stroke-width: 2px; }
.sides { display: grid; grid-template-columns: 1fr 1fr; gap: 1em; }
.sides > div { min-width: 0; }
.sides h4 { margin: .2em 0; }
.old-side { color: var(--old); }
.new-side { color: var(--new); }
.legend span { margin-right: 1em; }
)css";

// The script: opens and folds a key (the index's rows are plain elements,
// not <details>: a model of many thousand keys lays out several times
// faster so), builds a key's answers and tree from its embedded JSON the
// first time it is opened, a tree node's children the first time that node
// is opened, and filters the index.  Model text reaches the page only
// through textContent.
const char* const kScript = R"js(
(function () {
  'use strict';
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function dataOf(holder) {
    var s = holder.querySelector(':scope > script.kd');
    if (!s) return null;
    if (!s.parsed) s.parsed = JSON.parse(s.textContent);
    return s.parsed;
  }
  // A tree node: a fold that builds its children when first opened.
  function buildChildren(d) {
    if (d.built) return;
    d.built = true;
    var box = el('div', 'children');
    d.tree.c.forEach(function (c) { box.appendChild(treeNode(c)); });
    d.appendChild(box);
  }
  function label(n, into) {
    if (n.e) { into.appendChild(el('span', 'edge', n.e)); into.appendChild(document.createTextNode(' \u2192 ')); }
    into.appendChild(document.createTextNode(n.s));
    if (n.h) into.appendChild(el('span', 'shared', ' (shown in full where it first appears)'));
  }
  function treeNode(n) {
    if (!n.c || n.c.length === 0) {
      var leaf = el('div', 'leaf' + (n.t ? ' this' : ''));
      label(n, leaf);
      return leaf;
    }
    var d = el('details', 'node');
    d.tree = n;
    var s = el('summary');
    label(n, s);
    s.appendChild(el('span', 'note', ' (' + n.c.length + ')'));
    d.appendChild(s);
    d.addEventListener('toggle', function () { if (d.open) buildChildren(d); });
    return d;
  }
  // Opens (or closes) every node of a tree, at most limit of them.
  function unfold(box, open) {
    var limit = 3000, queue = Array.prototype.slice.call(box.querySelectorAll(':scope > details.node'));
    while (queue.length && limit-- > 0) {
      var d = queue.shift();
      if (open) { buildChildren(d); d.open = true; } else { d.open = false; }
      var kids = d.querySelector(':scope > .children');
      if (kids) queue = queue.concat(Array.prototype.slice.call(kids.querySelectorAll(':scope > details.node')));
    }
  }
  function tree(roots) {
    var wrap = el('div');
    if (!roots || roots.length === 0) { wrap.appendChild(el('p', 'note', 'not in the image')); return wrap; }
    var tools = el('div', 'tools'), box = el('div', 'tree');
    var all = el('button', null, 'open all'), none = el('button', null, 'fold all');
    all.type = none.type = 'button';
    all.addEventListener('click', function () { unfold(box, true); });
    none.addEventListener('click', function () { unfold(box, false); });
    tools.appendChild(all); tools.appendChild(none);
    roots.forEach(function (r) { box.appendChild(treeNode(r)); });
    wrap.appendChild(tools); wrap.appendChild(box);
    return wrap;
  }
  function answers(a) {
    var wrap = el('div');
    if (!a) { wrap.appendChild(el('p', 'note', 'an internal key: no export answers it')); return wrap; }
    var p = el('p', 'note', a.contexts + (a.contexts === 1 ? ' context' : ' contexts') + ' asked' +
        (a.settings.length ? ', telling apart ' + a.settings.join(', ') : '') +
        (a.truncated ? '; stopped there: the key tells more apart' : '') + '.');
    wrap.appendChild(p);
    var t = el('table', 'answers'), head = el('tr');
    head.appendChild(el('th', null, 'where'));
    head.appendChild(el('th', null, 'answer'));
    t.appendChild(head);
    a.answers.forEach(function (r) {
      var tr = el('tr'), where = el('td'), ans = el('td');
      var shown = r.where.slice(0, 12);
      shown.forEach(function (w, i) { if (i) where.appendChild(el('br')); where.appendChild(document.createTextNode(w)); });
      if (r.where.length > shown.length) where.appendChild(el('div', 'note', 'or ' + (r.where.length - shown.length) + ' more'));
      ans.appendChild(el('div', 'mono', r.brief));
      var more = el('details'), pre = el('pre', null, r.text);
      more.appendChild(el('summary', 'note', 'as kvzq prints it'));
      more.appendChild(pre);
      ans.appendChild(more);
      tr.appendChild(where); tr.appendChild(ans);
      t.appendChild(tr);
    });
    wrap.appendChild(t);
    return wrap;
  }
  function renderKey(k) {
    var d = dataOf(k), body = k.querySelector(':scope > .body');
    if (!d || !body) return;
    if ('answers' in d) { body.appendChild(el('h4', null, 'Answers')); body.appendChild(answers(d.answers)); }
    if (d.tree) { body.appendChild(el('h4', null, 'Decision tree')); body.appendChild(tree(d.tree)); }
    if (d.trees) {
      body.appendChild(el('h4', null, 'Decision trees'));
      var sides = el('div', 'sides');
      ['old', 'new'].forEach(function (w) {
        var col = el('div');
        col.appendChild(el('h4', w + '-side', w + ': ' + d.trees[w].name));
        col.appendChild(tree(d.trees[w].tree));
        sides.appendChild(col);
      });
      body.appendChild(sides);
    }
  }
  function setOpen(k, open) {
    var head = k.querySelector(':scope > .head'), body = k.querySelector(':scope > .body');
    if (open && !k.rendered) { k.rendered = true; renderKey(k); }
    k.classList.toggle('open', open);
    if (body) body.hidden = !open;
    if (head) head.setAttribute('aria-expanded', open ? 'true' : 'false');
  }
  function headOf(e) {
    var h = e.target.closest ? e.target.closest('.head') : null;
    return h && h.parentNode.classList.contains('key') ? h : null;
  }
  document.addEventListener('click', function (e) {
    var h = headOf(e);
    if (h) setOpen(h.parentNode, !h.parentNode.classList.contains('open'));
  });
  document.addEventListener('keydown', function (e) {
    var h = headOf(e);
    if (h && (e.key === 'Enter' || e.key === ' ')) {
      e.preventDefault();
      setOpen(h.parentNode, !h.parentNode.classList.contains('open'));
    }
  });
  var filter = document.getElementById('filter');
  if (filter) {
    var keys = null;
    filter.addEventListener('input', function () {
      if (!keys) keys = Array.prototype.slice.call(document.querySelectorAll('.key'));
      var q = filter.value.trim().toLowerCase();
      keys.forEach(function (k) { k.hidden = q !== '' && k.dataset.search.indexOf(q) < 0; });
    });
  }
  // Keys that the page opens from the start (a diff's) are built now.
  Array.prototype.forEach.call(document.querySelectorAll('.key.open'), function (k) {
    setOpen(k, true);
  });
  document.documentElement.dataset.ready = '1';
})();
)js";

std::string Number(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string Rect(const char* cls, int64_t x, int64_t y, int64_t w, int64_t h,
                 const std::string& title, const std::string& extra = "") {
    return "<rect class=\"" + std::string(cls) + "\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\"" + extra + "><title>" + Escape(title) + "</title></rect>";
}

std::string Size(int32_t w, int32_t l) {
    return Number(w / 100.0, 2) + " × " + Number(l / 100.0, 2) + " mm (" + Number(w / 2540.0, 2) +
           " × " + Number(l / 2540.0, 2) + " in)";
}

}  // namespace

std::string Escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string ScriptJson(const Json& doc) {
    // '<' only appears inside strings of a JSON text, where \u003c means it.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

std::string Length(int32_t v) {
    return Number(v / 100.0, 2) + " mm (" + Number(v / 2540.0, 3) + " in)";
}

double ScaleFor(const std::vector<const Sheet*>& sheets) {
    int32_t longest = 0;
    for (const Sheet* s : sheets) longest = std::max({longest, s->width, s->length});
    const double mm = longest / 100.0;
    return mm > 0 ? std::min(1.0, 400.0 / mm) : 1.0;
}

std::string SheetSvg(const Sheet& s, double scale, const Sheet* over) {
    // The picture covers the sheet and its area (and the old sheet's), in
    // the model's own unit; its size in pixels is the scale's.
    int64_t x0 = std::min<int64_t>(0, s.areaLeft), y0 = std::min<int64_t>(0, s.areaTop);
    int64_t x1 = std::max<int64_t>(s.width, int64_t{s.areaLeft} + s.areaWidth);
    int64_t y1 = std::max<int64_t>(s.length, int64_t{s.areaTop} + s.areaLength);
    if (over != nullptr) {
        x0 = std::min<int64_t>({x0, over->areaLeft});
        y0 = std::min<int64_t>({y0, over->areaTop});
        x1 = std::max<int64_t>({x1, over->width, int64_t{over->areaLeft} + over->areaWidth});
        y1 = std::max<int64_t>({y1, over->length, int64_t{over->areaTop} + over->areaLength});
    }
    const double px = scale / 100.0;  // pixels per hundredth of a millimetre
    std::string svg = "<svg class=\"sheet\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(static_cast<double>(x1 - x0) * px, 2) + "\" height=\"" +
                      Number(static_cast<double>(y1 - y0) * px, 2) + "\" viewBox=\"" +
                      std::to_string(x0) + " " + std::to_string(y0) + " " +
                      std::to_string(x1 - x0) + " " + std::to_string(y1 - y0) + "\" data-width=\"" +
                      std::to_string(s.width) + "\" data-length=\"" + std::to_string(s.length) +
                      "\" data-area=\"" + std::to_string(s.areaLeft) + " " +
                      std::to_string(s.areaTop) + " " + std::to_string(s.areaWidth) + " " +
                      std::to_string(s.areaLength) + "\" role=\"img\">";
    const std::string mode = s.modeLabel.empty() ? "normal" : s.modeLabel;
    svg += Rect("paper", 0, 0, s.width, s.length,
                "Sheet " + s.sizeName + " (" + mode + "): " + Size(s.width, s.length));
    const Margins& m = s.margins;
    const int64_t areaBottom = int64_t{s.areaTop} + s.areaLength;
    const int64_t areaRight = int64_t{s.areaLeft} + s.areaWidth;
    if (m.top > 0) svg += Rect("margin", 0, 0, s.width, s.areaTop, "Top margin " + Length(m.top));
    if (m.bottom > 0)
        svg += Rect("margin", 0, areaBottom, s.width, s.length - areaBottom,
                    "Bottom margin " + Length(m.bottom));
    if (m.left > 0)
        svg +=
            Rect("margin", 0, s.areaTop, s.areaLeft, s.areaLength, "Left margin " + Length(m.left));
    if (m.right > 0)
        svg += Rect("margin", areaRight, s.areaTop, s.width - areaRight, s.areaLength,
                    "Right margin " + Length(m.right));
    svg += Rect("area", s.areaLeft, s.areaTop, s.areaWidth, s.areaLength,
                "Printable area " + Size(s.areaWidth, s.areaLength) + "; margins left " +
                    Length(m.left) + ", right " + Length(m.right) + ", top " + Length(m.top) +
                    ", bottom " + Length(m.bottom));
    if (over != nullptr) {
        svg += Rect("old old-paper", 0, 0, over->width, over->length,
                    "Old sheet: " + Size(over->width, over->length));
        svg += Rect(
            "old old-area", over->areaLeft, over->areaTop, over->areaWidth, over->areaLength,
            "Old printable area " + Size(over->areaWidth, over->areaLength) + "; margins left " +
                Length(over->margins.left) + ", right " + Length(over->margins.right) + ", top " +
                Length(over->margins.top) + ", bottom " + Length(over->margins.bottom));
    }
    return svg + "</svg>";
}

std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<link rel=\"icon\" href=\"data:,\">\n<title>" +
           Escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" + body +
           "\n<script>" + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace kvzq::report
