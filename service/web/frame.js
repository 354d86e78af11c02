// The reviewer page's helper inside a shown document. It reads the
// document's tree once, turns the reader's selection into a bookmark (the
// rules of docs/bookmarks.md: text runs, code points, comments and
// processing instructions not counted), draws the annotations the page sends
// and tells the page what was selected or clicked. It runs in a sandboxed
// frame without the page's origin: it holds no credential and calls nothing;
// it only exchanges messages with the page that embeds it.
(function () {
  'use strict';

  var me = document.currentScript;
  if (me && me.parentNode) me.parentNode.removeChild(me);

  var XHTML = 'http://www.w3.org/1999/xhtml';
  var UNRENDERED = { head: true, script: true, style: true, template: true };

  // Code points in a UTF-16 string (a lone surrogate counts as one).
  function cpLength(s) {
    var n = 0;
    for (var i = 0; i < s.length; i++) {
      var c = s.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
        var d = s.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) i++;
      }
      n++;
    }
    return n;
  }

  // The UTF-16 index of code point `cp` of s (s.length when past the end).
  function utf16Index(s, cp) {
    var i = 0;
    while (cp > 0 && i < s.length) {
      var c = s.charCodeAt(i);
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length) {
        var d = s.charCodeAt(i + 1);
        if (d >= 0xdc00 && d <= 0xdfff) i++;
      }
      i++;
      cp--;
    }
    return i;
  }

  function isUnrendered(el) {
    return el.namespaceURI === XHTML && UNRENDERED[el.localName] === true;
  }

  // The model: every node that counts, with its text positions, and the
  // text nodes of the runs in document order.
  function Model(root) {
    this.pieces = []; // {node, position, length} for each text node
    this.runs = []; // {path, position, length}
    this.rendered = []; // runs with characters
    this.total = 0;
    this.root = root ? this.build(root) : null;
    for (var i = 0; i < this.runs.length; i++) {
      if (this.runs[i].length > 0) this.rendered.push(this.runs[i]);
    }
  }

  Model.prototype.build = function (root) {
    var self = this;
    var top = { run: null, children: [], position: 0, length: 0 };
    // An explicit stack: deeply nested documents must not exhaust the call stack.
    var stack = [{ el: root, child: root.firstChild, info: top, path: [], rendered: !isUnrendered(root), open: null }];
    while (stack.length) {
      var f = stack[stack.length - 1];
      var c = f.child;
      if (!c) {
        f.info.length = self.total - f.info.position;
        stack.pop();
        continue;
      }
      f.child = c.nextSibling;
      if (c.nodeType === 1) {
        f.open = null;
        var info = { run: null, children: [], position: self.total, length: 0 };
        var path = f.path.concat([f.info.children.length]);
        f.info.children.push(info);
        stack.push({ el: c, child: c.firstChild, info: info, path: path, rendered: f.rendered && !isUnrendered(c), open: null });
      } else if (c.nodeType === 3 || c.nodeType === 4) {
        if (!f.open) {
          var run = { path: f.path.concat([f.info.children.length]), position: self.total, length: 0 };
          var node = { run: run, children: [], position: self.total, length: 0 };
          f.info.children.push(node);
          self.runs.push(run);
          f.open = node;
        }
        var n = f.rendered ? cpLength(c.data) : 0;
        self.pieces.push({ node: c, position: self.total, length: n });
        self.total += n;
        f.open.run.length += n;
        f.open.length += n;
      }
      // Comments and processing instructions neither count nor end a run.
    }
    return top;
  };

  Model.prototype.pieceOf = function (node) {
    for (var i = 0; i < this.pieces.length; i++) {
      if (this.pieces[i].node === node) return this.pieces[i];
    }
    return null;
  };

  // The text position of a DOM boundary point.
  Model.prototype.positionOf = function (container, offset) {
    if (container.nodeType === 3 || container.nodeType === 4) {
      var piece = this.pieceOf(container);
      if (piece) return piece.position + (piece.length ? cpLength(container.data.slice(0, offset)) : 0);
    }
    // Between nodes: every character of the text nodes before the point.
    var point = document.createRange();
    point.setStart(container, offset);
    var lo = 0;
    var hi = this.pieces.length;
    while (lo < hi) {
      var mid = (lo + hi) >> 1;
      if (point.comparePoint(this.pieces[mid].node, 0) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo === 0 ? 0 : this.pieces[lo - 1].position + this.pieces[lo - 1].length;
  };

  // A computed bookmark: a start names the run of the character after it,
  // an end the run of the character before it.
  Model.prototype.bookmarkAt = function (position, side) {
    var rr = this.rendered;
    if (!rr.length) return { data: [], offset: 0 };
    var run;
    var target = position;
    if (side === 'end' && position === 0) run = rr[0];
    else if (side === 'start' && position >= this.total) run = rr[rr.length - 1];
    else {
      if (side === 'end') target = position - 1;
      var lo = 0;
      var hi = rr.length;
      while (lo < hi) {
        var mid = (lo + hi) >> 1;
        if (rr[mid].position <= target) lo = mid + 1;
        else hi = mid;
      }
      run = rr[lo === 0 ? 0 : lo - 1];
    }
    return { data: run.path.slice(), offset: position - run.position };
  };

  // The text position a bookmark names; null when it leads nowhere.
  Model.prototype.resolve = function (data, offset) {
    var node = this.root;
    if (!node || typeof offset !== 'number' || offset < 0) return null;
    for (var i = 0; i < data.length; i++) {
      if (node.run || data[i] < 0 || data[i] >= node.children.length) return null;
      node = node.children[data[i]];
    }
    if (offset > node.length) return null;
    return node.position + offset;
  };

  Model.prototype.text = function (start, end) {
    var out = '';
    for (var i = 0; i < this.pieces.length; i++) {
      var p = this.pieces[i];
      if (!p.length || p.position + p.length <= start || p.position >= end) continue;
      var s = utf16Index(p.node.data, Math.max(0, start - p.position));
      var e = utf16Index(p.node.data, Math.min(p.length, end - p.position));
      out += p.node.data.slice(s, e);
    }
    return out;
  };

  // A DOM point for a text position: inside the text node of the character
  // after it (start) or before it (end).
  Model.prototype.domPoint = function (position, side) {
    var best = null;
    for (var i = 0; i < this.pieces.length; i++) {
      var p = this.pieces[i];
      if (!p.length) continue;
      var inside = side === 'start' ? p.position <= position && position < p.position + p.length
                                    : p.position < position && position <= p.position + p.length;
      if (inside) return { node: p.node, offset: utf16Index(p.node.data, position - p.position) };
      if (!best || side === 'start') best = p;
    }
    if (!best) return null;
    return { node: best.node, offset: position <= best.position ? 0 : best.node.data.length };
  };

  Model.prototype.range = function (start, end) {
    var a = this.domPoint(start, 'start');
    var b = this.domPoint(end, end > start ? 'end' : 'start');
    if (!a || !b) return null;
    var r = document.createRange();
    r.setStart(a.node, a.offset);
    r.setEnd(b.node, b.offset);
    return r;
  };

  var model = new Model(document.documentElement);

  function selectionInfo() {
    var sel = window.getSelection();
    if (!sel || sel.rangeCount === 0) return null;
    var r = sel.getRangeAt(0);
    var s = model.positionOf(r.startContainer, r.startOffset);
    var e = model.positionOf(r.endContainer, r.endOffset);
    if (e < s) { var t = s; s = e; e = t; }
    var a = model.bookmarkAt(s, 'start');
    var b = model.bookmarkAt(e, 'end');
    return {
      collapsed: s === e,
      start: s,
      end: e,
      quote: model.text(s, e),
      bookmark: { start_data: a.data, start_offset: a.offset, end_data: b.data, end_offset: b.offset }
    };
  }

  // ---- Drawing ---------------------------------------------------------------

  var layer = null;
  var annotations = [];
  var pending = null;
  var activeId = null;

  function ensureLayer() {
    if (layer && layer.isConnected) return layer;
    // Appended after everything, without text: no bookmark changes.
    layer = document.createElementNS(XHTML, 'vz-layer');
    layer.style.cssText = 'all: initial; position: absolute; left: 0; top: 0; width: 0; height: 0; ' +
      'pointer-events: none; z-index: 2147483647;';
    document.documentElement.appendChild(layer);
    return layer;
  }

  function boxesOf(range) {
    var rects = range.getClientRects();
    if (!rects.length && range.collapsed) rects = [range.getBoundingClientRect()];
    return rects;
  }

  function addBoxes(range, color, caret, id) {
    var rects = boxesOf(range);
    var base = layer.getBoundingClientRect();
    for (var i = 0; i < rects.length; i++) {
      var rc = rects[i];
      if (!caret && rc.width === 0) continue;
      var box = document.createElementNS(XHTML, 'vz-mark');
      var left = rc.left - base.left;
      var width = caret ? 3 : rc.width;
      if (caret) left -= 1.5;
      box.style.cssText = 'all: initial; position: absolute; display: block; pointer-events: none; ' +
        'left: ' + left + 'px; top: ' + (rc.top - base.top) + 'px; width: ' + width + 'px; height: ' +
        Math.max(rc.height, 12) + 'px; background: ' + color + '; mix-blend-mode: multiply; ' +
        'border-radius: 2px;';
      if (id) box.setAttribute('data-annotation', id);
      layer.appendChild(box);
    }
  }

  function rangeOf(a) {
    var s = model.resolve(a.start_data, a.start_offset);
    var e = model.resolve(a.end_data, a.end_offset);
    if (s === null || e === null) return null;
    if (e < s) e = s;
    return { start: s, end: e, range: model.range(s, e) };
  }

  function draw() {
    ensureLayer();
    while (layer.firstChild) layer.removeChild(layer.firstChild);
    for (var i = 0; i < annotations.length; i++) {
      var a = annotations[i];
      var r = rangeOf(a);
      if (!r || !r.range) continue;
      var active = a.id === activeId;
      var color;
      if (a.resolved) color = active ? 'rgba(150,150,150,0.45)' : 'rgba(170,170,170,0.25)';
      else if (a.type === 'remove') color = active ? 'rgba(230,80,80,0.55)' : 'rgba(240,120,120,0.35)';
      else if (a.type === 'replace') color = active ? 'rgba(240,150,40,0.6)' : 'rgba(250,190,90,0.4)';
      else if (a.type === 'insert') color = active ? 'rgba(30,120,220,0.9)' : 'rgba(30,120,220,0.6)';
      else color = active ? 'rgba(250,210,0,0.7)' : 'rgba(255,230,60,0.45)';
      addBoxes(r.range, color, r.start === r.end, a.id);
    }
    if (pending) {
      var p = model.range(pending.start, pending.end);
      if (p) addBoxes(p, 'rgba(80,160,255,0.35)', pending.start === pending.end, null);
    }
  }

  function post(message) {
    message.vz = message.vz || 'frame';
    window.parent.postMessage(message, '*');
  }

  var timer = 0;
  function reportSelection() {
    clearTimeout(timer);
    timer = setTimeout(function () {
      var info = selectionInfo();
      post({ vz: 'selection', selection: info });
    }, 60);
  }

  document.addEventListener('selectionchange', reportSelection);
  document.addEventListener('mouseup', reportSelection);
  document.addEventListener('keyup', reportSelection);

  document.addEventListener('click', function (event) {
    // Links inside the document would leave it; the reader is reviewing.
    var t = event.target;
    while (t && t.nodeType === 1) {
      if (t.localName === 'a' && t.hasAttribute('href')) { event.preventDefault(); break; }
      t = t.parentNode;
    }
    var info = selectionInfo();
    if (!info || !info.collapsed) return;
    var hits = [];
    for (var i = 0; i < annotations.length; i++) {
      var r = rangeOf(annotations[i]);
      if (r && r.start <= info.start && info.start <= r.end) hits.push(annotations[i].id);
    }
    if (hits.length) post({ vz: 'activate', ids: hits });
  });

  document.addEventListener('submit', function (event) { event.preventDefault(); }, true);

  window.addEventListener('message', function (event) {
    if (event.source !== window.parent || !event.data || typeof event.data !== 'object') return;
    var m = event.data;
    if (m.vz === 'annotations' && Array.isArray(m.list)) {
      annotations = m.list;
      activeId = typeof m.active === 'string' ? m.active : null;
      draw();
    } else if (m.vz === 'pending') {
      pending = m.range && typeof m.range.start === 'number' ? m.range : null;
      draw();
    } else if (m.vz === 'focus' && typeof m.id === 'string') {
      activeId = m.id;
      draw();
      for (var i = 0; i < annotations.length; i++) {
        if (annotations[i].id !== m.id) continue;
        var r = rangeOf(annotations[i]);
        if (!r || !r.range) break;
        var rect = r.range.getBoundingClientRect();
        if (rect.top < 0 || rect.bottom > window.innerHeight) {
          window.scrollBy({ top: rect.top - window.innerHeight / 3, behavior: 'smooth' });
        }
        break;
      }
    }
  });

  window.addEventListener('resize', draw);
  window.addEventListener('load', draw);
  if (window.ResizeObserver && document.body) new ResizeObserver(draw).observe(document.body);

  // For tests that drive a browser: the same computations the page uses.
  window.vzFrame = {
    selection: selectionInfo,
    text: function () { return model.text(0, model.total); },
    bookmarkAt: function (p, side) { return model.bookmarkAt(p, side); },
    resolve: function (data, offset) { return model.resolve(data, offset); }
  };

  post({ vz: 'ready', length: model.total });
})();
