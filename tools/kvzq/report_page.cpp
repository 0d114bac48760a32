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
// pictures of boxes and their edges.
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
.tree { margin: .3em 0; overflow-x: auto; }
svg.tree-svg { display: block; font: 13px system-ui, sans-serif; }
svg.tree-svg path.link { fill: none; stroke: #9aa6b6; stroke-width: 1px; }
svg.tree-svg g.node rect { fill: #fff; stroke: var(--line); stroke-width: 1px; }
svg.tree-svg g.node.inner { cursor: pointer; }
svg.tree-svg g.node.inner rect { fill: #f4f6f9; stroke: #9aa6b6; }
svg.tree-svg g.node.inner:hover rect { stroke: var(--areaLine); }
svg.tree-svg g.node:focus { outline: none; }
svg.tree-svg g.node:focus-visible rect { stroke: var(--areaLine); stroke-width: 2px; }
svg.tree-svg g.node.this rect { fill: #fff3cc; stroke: #b8860b; }
svg.tree-svg g.node.this text.label { font-weight: 600; }
/* A click on a node's text is one on its box. */
svg.tree-svg text { fill: var(--ink); white-space: pre; pointer-events: none; }
svg.tree-svg text.case { fill: #7a4b00; font-size: 12px; stroke: var(--bg); stroke-width: 4px;
                         paint-order: stroke; stroke-linejoin: round; }
svg.tree-svg text.mark, svg.tree-svg tspan.count { fill: var(--muted); }
svg.tree-svg tspan.shared { fill: var(--muted); font-style: italic; }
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
// first time it is opened, draws its trees as SVG (a node's children made
// the first time that node is opened), and filters the index.  Model text
// reaches the page only through textContent.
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
  // A decision tree drawn as SVG: one row per node shown, each a box with
  // what the node does, indented under its parent by the edge (with the
  // case it hangs on) that leads to it.  A node's picture is made the first
  // time it is shown, which is when its parent is first opened; each fold
  // lays the rows out again and resizes the picture.
  var SVG = 'http://www.w3.org/2000/svg', ROW = 24, BOX = 20, OPEN_LIMIT = 3000;
  var pending = [];
  function sv(tag, cls, text) {
    var e = document.createElementNS(SVG, tag);
    if (cls) e.setAttribute('class', cls);
    if (text !== undefined && text !== null) e.textContent = text;
    return e;
  }
  function textWidth(t) {
    // Text not laid out (its key folded meanwhile) measures 0: an estimate.
    var w = t.getComputedTextLength();
    return w > 0 ? w : t.textContent.length * 7.5;
  }
  function nodeGroup(n) {
    var inner = !!(n.c && n.c.length);
    var g = sv('g', 'node ' + (inner ? 'inner' : 'leaf') + (n.t ? ' this' : '') + (n.h ? ' shared' : ''));
    g.tree = n;
    var title = (n.e ? n.e + ' \u2192 ' : '') + n.s +
        (n.h ? ' (shown in full where it first appears)' : '') +
        (inner ? '; ' + n.c.length + (n.c.length === 1 ? ' branch' : ' branches') : '') +
        (n.t ? '; the answer of this key' : '');
    g.appendChild(sv('title', null, title));
    if (n.e) { g.caseText = sv('text', 'case', n.e); g.appendChild(g.caseText); }
    g.box = sv('rect');
    g.box.setAttribute('y', 2); g.box.setAttribute('height', BOX); g.box.setAttribute('rx', 3);
    g.appendChild(g.box);
    if (inner) {
      g.setAttribute('tabindex', '0');
      g.setAttribute('role', 'button');
      g.setAttribute('aria-expanded', 'false');
      g.mark = sv('text', 'mark', '\u25B8');
      g.appendChild(g.mark);
    }
    g.label = sv('text', 'label');
    g.label.appendChild(sv('tspan', null, n.s));
    if (inner) g.label.appendChild(sv('tspan', 'count', ' (' + n.c.length + ')'));
    if (n.h) g.label.appendChild(sv('tspan', 'shared', ' (shown in full where it first appears)'));
    g.appendChild(g.label);
    return g;
  }
  // Measures new nodes' texts, once they are in the page: all read before
  // any is changed, so that the page is laid out once, not once a node.
  function measure(fresh) {
    fresh.forEach(function (g) {
      g.caseWidth = g.caseText ? textWidth(g.caseText) : 0;
      g.boxWidth = (g.mark ? 17 : 6) + textWidth(g.label) + 7;
    });
    fresh.forEach(function (g) {
      g.box.setAttribute('width', g.boxWidth);
      g.label.setAttribute('y', 16);
      if (g.mark) g.mark.setAttribute('y', 16);
      if (g.caseText) {
        g.caseText.setAttribute('y', 16);
        g.caseText.setAttribute('text-anchor', 'end');
      }
    });
  }
  // Places a node's parts from the line that comes down from its parent:
  // the case it hangs on, then its box, in a column shared by its siblings.
  function place(g, x) {
    if (g.boxX === x) return;
    g.boxX = x;
    g.box.setAttribute('x', x);
    if (g.caseText) g.caseText.setAttribute('x', x - 5);
    if (g.mark) g.mark.setAttribute('x', x + 4);
    g.label.setAttribute('x', x + (g.mark ? 17 : 6));
  }
  // The rows shown, depth first: each with the index of its parent's row.
  function rowsOf(roots) {
    var rows = [], stack = [];
    for (var i = roots.length - 1; i >= 0; i--) stack.push([roots[i], -1]);
    while (stack.length) {
      var top = stack.pop(), n = top[0], at = rows.length;
      rows.push({n: n, p: top[1]});
      if (n.open) for (var j = n.c.length - 1; j >= 0; j--) stack.push([n.c[j], at]);
    }
    return rows;
  }
  function draw(view) {
    var rows = rowsOf(view.roots), nodes = document.createDocumentFragment(), fresh = [];
    var focused = document.activeElement;
    rows.forEach(function (r) {
      if (!r.n.g) { r.n.g = nodeGroup(r.n); fresh.push(r.n.g); }
      nodes.appendChild(r.n.g);
    });
    view.nodes.replaceChildren(nodes);
    measure(fresh);
    // The widest case among a node's children sets where their boxes start.
    var rootCase = 0;
    rows.forEach(function (r) {
      var w = r.n.g.caseWidth;
      if (r.p < 0) rootCase = Math.max(rootCase, w);
      else rows[r.p].kidCase = Math.max(rows[r.p].kidCase || 0, w);
    });
    var links = document.createDocumentFragment(), width = 0;
    rows.forEach(function (r, i) {
      var g = r.n.g, y = i * ROW, x = rootCase ? -6 : -10, slot = rootCase;
      if (r.p >= 0) {
        var up = rows[r.p];
        x = up.left + 10;
        slot = up.kidCase;
      }
      place(g, slot ? slot + 12 : 12);
      if (r.p >= 0) {
        var line = sv('path', 'link');
        line.setAttribute('d', 'M' + x + ' ' + (r.p * ROW + 2 + BOX) + 'V' + (y + ROW / 2) +
                          'H' + (x + g.boxX));
        links.appendChild(line);
      }
      r.left = x + g.boxX;
      width = Math.max(width, r.left + g.boxWidth);
      g.setAttribute('transform', 'translate(' + x + ',' + y + ')');
      if (g.mark) {
        var want = r.n.open ? '\u25BE' : '\u25B8';
        if (g.mark.textContent !== want) g.mark.textContent = want;
        g.setAttribute('aria-expanded', r.n.open ? 'true' : 'false');
      }
    });
    view.links.replaceChildren(links);
    width = Math.ceil(width + 4);
    var height = rows.length * ROW + 2;
    view.svg.setAttribute('width', width);
    view.svg.setAttribute('height', height);
    view.svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    // A node moved in the page loses the focus: the one that had it keeps it.
    if (focused && focused !== document.activeElement && view.svg.contains(focused))
      focused.focus({preventScroll: true});
  }
  function toggle(view, n) {
    if (!n.c || !n.c.length) return;
    n.open = !n.open;
    draw(view);
  }
  // Opens every node of a tree, breadth first, at most OPEN_LIMIT of them;
  // or folds every node that was ever opened.
  function unfold(view, open) {
    var queue = view.roots.slice(), head = 0, limit = OPEN_LIMIT;
    while (head < queue.length && (!open || limit > 0)) {
      var n = queue[head++];
      if (!n.c || !n.c.length) continue;
      if (open) { n.open = true; limit--; } else { n.open = false; if (!n.c[0].g) continue; }
      for (var i = 0; i < n.c.length; i++) queue.push(n.c[i]);
    }
    draw(view);
  }
  function tree(roots) {
    var wrap = el('div');
    if (!roots || roots.length === 0) { wrap.appendChild(el('p', 'note', 'not in the image')); return wrap; }
    var tools = el('div', 'tools'), box = el('div', 'tree');
    var svg = sv('svg', 'tree-svg');
    svg.setAttribute('role', 'group');
    svg.setAttribute('aria-label', 'decision tree');
    var view = {svg: svg, links: sv('g', 'links'), nodes: sv('g', 'nodes'), roots: roots};
    svg.appendChild(view.links); svg.appendChild(view.nodes);
    var all = el('button', null, 'open all'), none = el('button', null, 'fold all');
    all.type = none.type = 'button';
    all.title = 'opens up to ' + OPEN_LIMIT + ' nodes';
    all.addEventListener('click', function () { unfold(view, true); });
    none.addEventListener('click', function () { unfold(view, false); });
    function nodeOf(e) {
      var g = e.target.closest ? e.target.closest('g.node') : null;
      return g && g.tree.c && g.tree.c.length ? g.tree : null;
    }
    svg.addEventListener('click', function (e) {
      var n = nodeOf(e);
      if (n) toggle(view, n);
    });
    svg.addEventListener('keydown', function (e) {
      var n = (e.key === 'Enter' || e.key === ' ') ? nodeOf(e) : null;
      if (n) { e.preventDefault(); toggle(view, n); }
    });
    tools.appendChild(all); tools.appendChild(none);
    box.appendChild(svg);
    wrap.appendChild(tools); wrap.appendChild(box);
    pending.push(view);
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
    k.classList.toggle('open', open);
    if (body) body.hidden = !open;
    // Built once shown, so that the trees' texts can be measured.
    if (open && !k.rendered) {
      k.rendered = true;
      renderKey(k);
      pending.splice(0).forEach(draw);
    }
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

// Fixed-point text with the given number of decimals, rounded by printf: Number(8.2677, 2) gives
// "8.27". SheetSvg puts the result into width and height attributes as well as tooltips, so the
// decimal separator has to be a point; it is one as long as the process stays in the "C" numeric
// locale.
std::string Number(double v, int decimals) {
    // Room for 31 characters and the terminator. The largest int32_t length divided by 100 is
    // 21474836.47, 11 characters, so the lengths formatted here fit; snprintf would cut a longer
    // number short, not write past the array.
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// One SVG rectangle in the units of the surrounding viewBox, with a title child that browsers show
// as a tooltip. Coordinates are 64-bit because SheetSvg passes sums and differences of 32-bit
// fields. A negative w or h makes no valid rectangle, so callers have to rule that out.
std::string Rect(const char* cls, int64_t x, int64_t y, int64_t w, int64_t h,
                 const std::string& title, const std::string& extra = "") {
    // Only title is escaped here, so callers pass it as plain text; escaping it first would show
    // entities in the tooltip. cls and extra go in verbatim: cls may hold several class names
    // separated by spaces, and extra has to be finished attribute markup with its own leading
    // space.
    return "<rect class=\"" + std::string(cls) + "\" x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(y) + "\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\"" + extra + "><title>" + Escape(title) + "</title></rect>";
}

// Takes hundredths of a millimetre; an inch is 2540 of them. A sheet of 21000 by 29700 gives
// "210.00 × 297.00 mm (8.27 × 11.69 in)".
std::string Size(int32_t w, int32_t l) {
    // The multiplication sign is not ASCII, so this text reads correctly only in a page served as
    // UTF-8, which Page declares. Dividing by 100.0 and not 100 keeps the fraction: 21590 has to
    // give 215.90, not 215.
    return Number(w / 100.0, 2) + " × " + Number(l / 100.0, 2) + " mm (" + Number(w / 2540.0, 2) +
           " × " + Number(l / 2540.0, 2) + " in)";
}

}  // namespace

// Makes plain text fit for HTML or SVG, both between tags and inside an attribute in either kind
// of quotes. Apply it exactly once, where the text enters the markup: a second pass would turn
// "&amp;" into "&amp;amp;" and the reader would see the entity. Empty text gives an empty string.
std::string Escape(std::string_view text) {
    std::string out;
    // A lower bound only: each replacement is longer than the one character it stands for, so the
    // string may still grow.
    out.reserve(text.size());
    // Works on bytes. The five characters replaced are ASCII and never occur inside a multi-byte
    // UTF-8 sequence, so other scripts and signs pass through unchanged, as does malformed input.
    for (char c : text) {
        switch (c) {
            // Input is read once and output never rescanned, so the ampersands added by the other
            // cases are not escaped again and the order of the cases does not matter. "R&D"
            // becomes "R&amp;D".
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            // The two quote cases matter for attribute values, where a bare quote of the same kind
            // would end the value early.
            case '"':
                out += "&quot;";
                break;
            // The numeric form is known to every HTML version, while the named entity for the
            // apostrophe came to HTML later than to XML.
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Serialises a document for embedding in a script element, where kScript's dataOf reads it back
// with textContent and JSON.parse. Escape would not do here: the HTML parser decodes no entities
// inside a script element, so JSON.parse would meet "&quot;" in place of its quotes and fail. The
// dump is compact and leaves non-ASCII text as UTF-8; bytes that are not valid UTF-8 become
// U+FFFD, where the default handler would throw.
std::string ScriptJson(const Json& doc) {
    // '<' only appears inside strings of a JSON text, where \u003c means it.
    const std::string text = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    // A byte loop is enough, since the byte for '<' is never part of a longer UTF-8 sequence.
    for (char c : text) {
        // With no '<' left, a string that contains a closing script tag cannot end the element
        // early, nor can a comment opener change how the parser reads what follows. JSON.parse
        // turns the escape back into the same character, so the script sees the text unaltered.
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}

// One length in hundredths of a millimetre, used for margins. Inches get three decimals, one more
// than in Size, because margins are small: 423 gives "4.23 mm (0.167 in)". The sign is kept, so an
// area reaching 1 mm past the edge reads "-1.00 mm (-0.039 in)".
std::string Length(int32_t v) {
    return Number(v / 100.0, 2) + " mm (" + Number(v / 2540.0, 3) + " in)";
}

// Pixels per millimetre for a group of sheets, to be passed to SheetSvg for each of them so that
// their pictures compare in size. The longest side in the group is held to 400 pixels, and nothing
// is drawn larger than one pixel per millimetre. The pointers must not be null.
double ScaleFor(const std::vector<const Sheet*>& sheets) {
    // Starting from zero covers an empty list and sheets without a size: longest stays 0 and the
    // function returns 1.0.
    int32_t longest = 0;
    // Only the paper counts, not the printable area. A picture whose area hangs over the edge can
    // therefore come out somewhat longer than 400 pixels.
    for (const Sheet* s : sheets) longest = std::max({longest, s->width, s->length});
    const double mm = longest / 100.0;
    // Two cases: a longest side of 29700 is 297 mm, and 400 / 297 is about 1.35, so the cap gives
    // 1.0 and a side of 297 pixels; 42000 is 420 mm, which gives about 0.952 and a side of 400
    // pixels. The test on mm avoids dividing by zero.
    return mm > 0 ? std::min(1.0, 400.0 / mm) : 1.0;
}

// Draws one sheet as a self-contained svg element: paper, margin bands, printable area, then the
// outlines of an older sheet if over is not null. The origin is the top left corner of the paper,
// for both sheets, so a change of size shows at the right and bottom edges. Neither sheet is
// changed or kept.
std::string SheetSvg(const Sheet& s, double scale, const Sheet* over) {
    // The picture covers the sheet and its area (and the old sheet's), in
    // the model's own unit; its size in pixels is the scale's.
    int64_t x0 = std::min<int64_t>(0, s.areaLeft), y0 = std::min<int64_t>(0, s.areaTop);
    // The right and bottom ends are widened before adding, since the sum of two 32-bit fields
    // could overflow. For a borderless sheet 10200 wide with an area from -100 and 10400 wide, x0
    // is -100 and x1 is 10300, so the overhang on both sides stays in the picture.
    int64_t x1 = std::max<int64_t>(s.width, int64_t{s.areaLeft} + s.areaWidth);
    int64_t y1 = std::max<int64_t>(s.length, int64_t{s.areaTop} + s.areaLength);
    // Grows the frame to hold the old sheet too, before the viewBox is written; otherwise an old
    // sheet larger than the new one would fall outside the space the picture reserves. The old
    // paper starts at 0,0, which x0 and y0 already include, so only its area can move them.
    if (over != nullptr) {
        x0 = std::min<int64_t>({x0, over->areaLeft});
        y0 = std::min<int64_t>({y0, over->areaTop});
        x1 = std::max<int64_t>({x1, over->width, int64_t{over->areaLeft} + over->areaWidth});
        y1 = std::max<int64_t>({y1, over->length, int64_t{over->areaTop} + over->areaLength});
    }
    // One factor serves both axes, so the pixel size has the same proportions as the viewBox and
    // the drawing fills it without distortion. At scale 1.0 a width of 21000 becomes 210.00
    // pixels.
    const double px = scale / 100.0;  // pixels per hundredth of a millimetre
    // The viewBox stays in whole hundredths of a millimetre, and the rectangles below use the
    // model's integers directly; only the outer width and height are scaled and rounded. At this
    // scale a stroke of one unit would be about a hundredth of a pixel wide, which is why the
    // sheet rules in kStyle set non-scaling-stroke. The data attributes carry the exact values of
    // s, not of over, and need no escaping as they are all numbers.
    std::string svg = "<svg class=\"sheet\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                      Number(static_cast<double>(x1 - x0) * px, 2) + "\" height=\"" +
                      Number(static_cast<double>(y1 - y0) * px, 2) + "\" viewBox=\"" +
                      std::to_string(x0) + " " + std::to_string(y0) + " " +
                      std::to_string(x1 - x0) + " " + std::to_string(y1 - y0) + "\" data-width=\"" +
                      std::to_string(s.width) + "\" data-length=\"" + std::to_string(s.length) +
                      "\" data-area=\"" + std::to_string(s.areaLeft) + " " +
                      std::to_string(s.areaTop) + " " + std::to_string(s.areaWidth) + " " +
                      std::to_string(s.areaLength) + "\" role=\"img\">";
    // Used only in the paper's tooltip. It stays unescaped here, like sizeName, because Rect
    // escapes the whole title.
    const std::string mode = s.modeLabel.empty() ? "normal" : s.modeLabel;
    // SVG paints in document order, so the paper has to come first: drawn later, its fill would
    // cover the bands and the area.
    svg += Rect("paper", 0, 0, s.width, s.length,
                "Sheet " + s.sizeName + " (" + mode + "): " + Size(s.width, s.length));
    const Margins& m = s.margins;
    // Edges of the area measured from the paper's origin, in 64 bits so that the sums, and the
    // differences taken from them below, cannot overflow.
    const int64_t areaBottom = int64_t{s.areaTop} + s.areaLength;
    const int64_t areaRight = int64_t{s.areaLeft} + s.areaWidth;
    // The bands take their place from the area and only their condition and tooltip from the
    // margins, so the two have to describe the same geometry for the label to match the picture. A
    // margin of zero or less gets no band: there is no strip of paper to fill, and a negative one
    // would ask for a negative size.
    if (m.top > 0) svg += Rect("margin", 0, 0, s.width, s.areaTop, "Top margin " + Length(m.top));
    // For a sheet 29700 long with an area from 423 and 28854 long, areaBottom is 29277 and the
    // band is the remaining 423 units. Like the top band it spans the full width of the paper,
    // corners included.
    if (m.bottom > 0)
        svg += Rect("margin", 0, areaBottom, s.width, s.length - areaBottom,
                    "Bottom margin " + Length(m.bottom));
    // The side bands are only as tall as the area, since the top and bottom bands already cover
    // the corners. Each point of the margin then has one tooltip and no overlap.
    if (m.left > 0)
        svg +=
            Rect("margin", 0, s.areaTop, s.areaLeft, s.areaLength, "Left margin " + Length(m.left));
    // With a width of 21000 and an area from 423 and 20154 wide, areaRight is 20577, which leaves
    // a band of 423.
    if (m.right > 0)
        svg += Rect("margin", areaRight, s.areaTop, s.width - areaRight, s.areaLength,
                    "Right margin " + Length(m.right));
    // Drawn over the paper and the bands; kStyle makes its fill slightly transparent, so paper or
    // band beneath an overlapping area still shows through. The tooltip names all four margins,
    // including zero and negative ones, which have no band of their own to hover over.
    svg += Rect("area", s.areaLeft, s.areaTop, s.areaWidth, s.areaLength,
                "Printable area " + Size(s.areaWidth, s.areaLength) + "; margins left " +
                    Length(m.left) + ", right " + Length(m.right) + ", top " + Length(m.top) +
                    ", bottom " + Length(m.bottom));
    // The old sheet goes last so that its dashed outlines lie on top. Their style has no fill, so
    // the new sheet stays visible inside them, and its tooltips still answer there: by default an
    // unfilled shape reacts to the pointer only on its stroke.
    if (over != nullptr) {
        // Two classes: "old" is the one kStyle gives the dashed outline, while the second tells
        // the paper's outline from the area's.
        svg += Rect("old old-paper", 0, 0, over->width, over->length,
                    "Old sheet: " + Size(over->width, over->length));
        // The old margins appear only in this tooltip; no bands are drawn for them, which would
        // hide the new ones.
        svg += Rect(
            "old old-area", over->areaLeft, over->areaTop, over->areaWidth, over->areaLength,
            "Old printable area " + Size(over->areaWidth, over->areaLength) + "; margins left " +
                Length(over->margins.left) + ", right " + Length(over->margins.right) + ", top " +
                Length(over->margins.top) + ", bottom " + Length(over->margins.bottom));
    }
    return svg + "</svg>";
}

// Wraps a finished body into a complete HTML document. title is plain text and is escaped here;
// body is inserted as markup, so any text in it must already have gone through Escape, and any
// embedded JSON through ScriptJson.
std::string Page(const std::string& title, const std::string& body) {
    // The policy lets the page load nothing but data: images, so styles and scripts have to be
    // inline, and a link to an outside font or image would not load. The icon is an empty data:
    // address, which keeps browsers from asking for a default one. kStyle and kScript go in
    // verbatim, so neither may contain the closing tag of its own element. The script comes after
    // the body because it looks up the filter box and the open keys as soon as it runs.
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
           "style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src data:\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<link rel=\"icon\" href=\"data:,\">\n<title>" +
           Escape(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n" + body +
           "\n<script>" + kScript + "</script>\n</body>\n</html>\n";
}

}  // namespace kvzq::report
