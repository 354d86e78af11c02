// The reviewer page: lists the reviews sent to the reviewer, shows a
// document in a sandboxed frame (its helper, frame.js, reports selections as
// bookmarks), and adds the reviewer's annotations and replies through the
// service. The credential comes from the link's fragment, is kept for this
// tab only and is sent in the Authorization header, never in a URL. Every
// text from the service is shown as text (textContent), never as markup.
(function () {
  'use strict';

  var KEY_SLOT = 'vz-reviewer-key';
  var POLL_MS = 15000;
  var KINDS = {
    comment: { label: 'Comment', action: 'Comment', placeholder: 'Your comment' },
    replace: { label: 'Replacement', action: 'Replace with', placeholder: 'The new text' },
    remove: { label: 'Removal', action: 'Reason (optional)', placeholder: 'Why remove it (optional)' },
    insert: { label: 'Insertion', action: 'Insert', placeholder: 'The text to insert' }
  };

  var key = null;
  var data = null; // the answer of /page/v1/me
  var current = { reviewId: null, itemId: null };
  var selection = null; // the frame's last selection
  var composing = null; // {kind, selection} while the compose form is open
  var activeId = null;
  var frameReady = false;

  function $(id) { return document.getElementById(id); }

  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) e.className = cls;
    if (text !== undefined && text !== null) e.textContent = String(text);
    return e;
  }

  function status(text, isError) {
    var s = $('status');
    s.textContent = text || '';
    s.className = isError ? 'error' : '';
    if (text && !isError) setTimeout(function () { if (s.textContent === text) s.textContent = ''; }, 4000);
  }

  function nameOf(user) {
    if (!user) return 'Someone';
    var n = ((user.first_name || '') + ' ' + (user.last_name || '')).trim();
    return n || user.email || user.id || 'Someone';
  }

  function timeOf(text) {
    var d = new Date(text);
    return isNaN(d.getTime()) ? '' : d.toLocaleString();
  }

  // ---- Credential ---------------------------------------------------------------

  function parseFragment(hash) {
    var out = {};
    (hash || '').replace(/^#/, '').split('&').forEach(function (pair) {
      var i = pair.indexOf('=');
      if (i > 0) {
        try { out[decodeURIComponent(pair.slice(0, i))] = decodeURIComponent(pair.slice(i + 1)); } catch (e) { /* ignored */ }
      }
    });
    return out;
  }

  function takeKeyFromLocation() {
    var f = parseFragment(location.hash);
    if (f.key) {
      try { sessionStorage.setItem(KEY_SLOT, f.key); } catch (e) { /* private mode: keep in memory */ }
      key = f.key;
    } else {
      try { key = sessionStorage.getItem(KEY_SLOT); } catch (e) { key = null; }
    }
    if (f.review) current.reviewId = f.review;
    // The key leaves the address bar (and the history) at once.
    history.replaceState(null, '', location.pathname + (current.reviewId ? '#review=' + encodeURIComponent(current.reviewId) : ''));
  }

  function api(method, path, body) {
    var init = {
      method: method,
      headers: { 'Authorization': 'Bearer ' + key },
      credentials: 'omit',
      cache: 'no-store',
      referrerPolicy: 'no-referrer'
    };
    if (body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(body);
    }
    return fetch(path, init).then(function (res) {
      return res.text().then(function (text) {
        var json = null;
        try { json = text ? JSON.parse(text) : null; } catch (e) { json = null; }
        if (!res.ok) {
          var err = new Error((json && json.message) || ('the service answered ' + res.status));
          err.status = res.status;
          throw err;
        }
        return json;
      });
    });
  }

  function seg(text) { return encodeURIComponent(text); }

  // ---- Sign-in ----------------------------------------------------------------------

  function showSignIn(message) {
    $('app').hidden = true;
    $('signin').hidden = false;
    $('signin-error').textContent = message || '';
    $('who').textContent = '';
  }

  $('signin-form').addEventListener('submit', function (event) {
    event.preventDefault();
    var text = $('signin-key').value.trim();
    var i = text.indexOf('#');
    var f = parseFragment(i >= 0 ? text.slice(i) : '#key=' + encodeURIComponent(text));
    if (!f.key) { $('signin-error').textContent = 'That link holds no key.'; return; }
    key = f.key;
    if (f.review) current.reviewId = f.review;
    try { sessionStorage.setItem(KEY_SLOT, key); } catch (e) { /* kept in memory */ }
    $('signin-key').value = '';
    start();
  });

  // ---- Data ------------------------------------------------------------------------

  function findReview(id) {
    if (!data) return null;
    for (var i = 0; i < data.reviews.length; i++) if (data.reviews[i].id === id) return data.reviews[i];
    return null;
  }

  function findItem(id) {
    if (!data) return null;
    for (var i = 0; i < data.reviews.length; i++) {
      var items = data.reviews[i].items || [];
      for (var j = 0; j < items.length; j++) if (items[j].id === id) return { review: data.reviews[i], item: items[j] };
    }
    return null;
  }

  function load() {
    return api('GET', '/page/v1/me').then(function (me) {
      data = me;
      $('who').textContent = 'Reviewing as ' + nameOf(me.user);
      renderNav();
      if (!current.itemId) {
        var review = findReview(current.reviewId) || data.reviews[0];
        if (review && review.items && review.items.length) openItem(review.items[0].id);
      } else {
        renderThreads();
        sendAnnotations();
      }
    });
  }

  function start() {
    if (!key) { showSignIn(''); return; }
    $('signin').hidden = true;
    $('app').hidden = false;
    load().catch(function (err) {
      if (err.status === 401) {
        try { sessionStorage.removeItem(KEY_SLOT); } catch (e) { /* nothing kept */ }
        key = null;
        showSignIn('This link is not (or no longer) valid. Ask the author for a new one.');
      } else {
        status('Could not load the reviews: ' + err.message, true);
      }
    });
  }

  // ---- Navigation ------------------------------------------------------------------

  function openCount(item) {
    var n = 0;
    (item.annotations || []).forEach(function (a) { if (!a.resolved) n++; });
    return n;
  }

  function renderNav() {
    var list = $('reviews');
    list.textContent = '';
    if (!data.reviews.length) list.appendChild(el('li', 'empty', 'No review has been sent to you.'));
    data.reviews.forEach(function (review) {
      var li = el('li', 'review');
      var head = el('div', 'review-head');
      head.appendChild(el('span', 'review-name', review.description || review.id));
      if (review.completed) head.appendChild(el('span', 'badge done', 'completed'));
      li.appendChild(head);
      li.appendChild(el('div', 'meta', 'from ' + nameOf(review.created_by)));
      var docs = el('ul', 'docs');
      (review.items || []).forEach(function (item) {
        var d = el('li');
        var b = el('button', 'doc' + (item.id === current.itemId ? ' current' : ''));
        b.type = 'button';
        b.appendChild(el('span', 'doc-name', (item.data && item.data.file_label) || item.path));
        var n = openCount(item);
        if (n) b.appendChild(el('span', 'count', String(n)));
        b.title = item.path;
        b.setAttribute('data-item', item.id);
        b.addEventListener('click', function () { openItem(item.id); });
        d.appendChild(b);
        docs.appendChild(d);
      });
      li.appendChild(docs);
      list.appendChild(li);
    });
  }

  function openItem(itemId) {
    var found = findItem(itemId);
    if (!found) return;
    current.itemId = itemId;
    current.reviewId = found.review.id;
    history.replaceState(null, '', location.pathname + '#review=' + encodeURIComponent(found.review.id));
    activeId = null;
    selection = null;
    closeCompose();
    frameReady = false;
    $('doc-title').textContent = (found.item.data && found.item.data.file_label) || found.item.path;
    $('doc-version').textContent = 'version ' + found.item.latest_version;
    renderNav();
    renderThreads();
    updateActions();
    api('POST', '/page/v1/review-items/' + seg(itemId) + '/view', {}).then(function (view) {
      $('doc').src = view.url;
    }).catch(function (err) { status('Could not open the document: ' + err.message, true); });
  }

  // ---- Threads ---------------------------------------------------------------------

  function currentItem() {
    var f = current.itemId ? findItem(current.itemId) : null;
    return f ? f.item : null;
  }

  function currentReview() {
    var f = current.itemId ? findItem(current.itemId) : null;
    return f ? f.review : null;
  }

  function describe(a, box) {
    var quote = a.data && typeof a.data.quote === 'string' ? a.data.quote : '';
    if (a.type === 'replace') {
      var p = el('p', 'change');
      p.appendChild(el('del', null, quote));
      p.appendChild(el('span', 'arrow', ' \u2192 '));
      p.appendChild(el('ins', null, a.text));
      box.appendChild(p);
    } else if (a.type === 'remove') {
      var r = el('p', 'change');
      r.appendChild(el('span', 'verb', 'Remove '));
      r.appendChild(el('del', null, quote));
      box.appendChild(r);
      if (a.text && a.text !== quote) box.appendChild(el('p', 'text', a.text));
    } else if (a.type === 'insert') {
      var n = el('p', 'change');
      n.appendChild(el('span', 'verb', 'Insert '));
      n.appendChild(el('ins', null, a.text));
      box.appendChild(n);
    } else {
      if (quote) box.appendChild(el('blockquote', 'quote', quote));
      box.appendChild(el('p', 'text', a.text));
    }
  }

  function renderThreads() {
    var list = $('threads');
    list.textContent = '';
    var item = currentItem();
    var review = currentReview();
    if (!item) return;
    var annotations = item.annotations || [];
    $('threads-title').textContent = annotations.length ? 'Annotations (' + annotations.length + ')' : 'No annotations yet';
    var authorId = review && review.created_by ? review.created_by.id : null;
    annotations.forEach(function (a) {
      var li = el('li', 'thread kind-' + a.type + (a.resolved ? ' resolved' : '') + (a.id === activeId ? ' active' : ''));
      li.setAttribute('data-annotation', a.id);
      li.tabIndex = 0;
      var head = el('div', 'thread-head');
      head.appendChild(el('span', 'kind', KINDS[a.type] ? KINDS[a.type].label : a.type));
      head.appendChild(el('span', 'by', nameOf(a.created_by)));
      if (a.resolved) head.appendChild(el('span', 'badge resolved', 'resolved by the author'));
      li.appendChild(head);
      describe(a, li);
      li.appendChild(el('div', 'meta', timeOf(a.created_time)));
      var replies = el('ol', 'replies');
      (a.comments || []).forEach(function (c) {
        var fromAuthor = authorId && c.created_by && c.created_by.id === authorId;
        var r = el('li', 'reply' + (fromAuthor ? ' from-author' : ''));
        r.setAttribute('data-comment', c.id);
        var rh = el('div', 'thread-head');
        rh.appendChild(el('span', 'by', nameOf(c.created_by)));
        if (fromAuthor) rh.appendChild(el('span', 'badge author', 'author'));
        r.appendChild(rh);
        r.appendChild(el('p', 'text', c.text));
        replies.appendChild(r);
      });
      li.appendChild(replies);
      if (!review.completed) li.appendChild(replyForm(a));
      li.addEventListener('click', function (event) {
        if (event.target.closest('form')) return;
        activate(a.id, true);
      });
      list.appendChild(li);
    });
  }

  function replyForm(a) {
    var form = el('form', 'reply-form');
    var area = el('textarea');
    area.rows = 1;
    area.placeholder = 'Reply';
    area.setAttribute('aria-label', 'Reply');
    var send = el('button', null, 'Reply');
    send.type = 'submit';
    form.appendChild(area);
    form.appendChild(send);
    form.addEventListener('submit', function (event) {
      event.preventDefault();
      var text = area.value.trim();
      if (!text) return;
      send.disabled = true;
      api('POST', '/page/v1/annotations/' + seg(a.id) + '/comments', { text: text }).then(function () {
        status('Reply added.');
        activeId = a.id;
        return load();
      }).catch(function (err) {
        send.disabled = false;
        status('The reply was not added: ' + err.message, true);
      });
    });
    return form;
  }

  function activate(id, scroll) {
    activeId = id;
    var nodes = $('threads').querySelectorAll('.thread');
    for (var i = 0; i < nodes.length; i++) {
      var on = nodes[i].getAttribute('data-annotation') === id;
      nodes[i].classList.toggle('active', on);
      if (on && !scroll) nodes[i].scrollIntoView({ block: 'nearest' });
    }
    toFrame({ vz: 'focus', id: id });
  }

  // ---- Frame -----------------------------------------------------------------------

  function toFrame(message) {
    var w = $('doc').contentWindow;
    // The frame has an opaque origin: no target origin can name it. Nothing
    // sent to it is secret from the document it shows.
    if (w && frameReady) w.postMessage(message, '*');
  }

  function sendAnnotations() {
    var item = currentItem();
    if (!item) return;
    var list = (item.annotations || []).map(function (a) {
      var b = (a.data && a.data.bookmark) || {};
      return {
        id: a.id, type: a.type, resolved: !!a.resolved,
        start_data: b.start_data || [], start_offset: b.start_offset,
        end_data: b.end_data || [], end_offset: b.end_offset
      };
    });
    toFrame({ vz: 'annotations', list: list, active: activeId });
    toFrame({ vz: 'pending', range: composing ? { start: composing.selection.start, end: composing.selection.end } : null });
  }

  function validSelection(s) {
    return s && typeof s === 'object' && typeof s.start === 'number' && typeof s.end === 'number' &&
      typeof s.quote === 'string' && s.bookmark && Array.isArray(s.bookmark.start_data) &&
      Array.isArray(s.bookmark.end_data);
  }

  window.addEventListener('message', function (event) {
    // Only the frame showing the document may speak, and it can only ask
    // for what the reviewer then confirms with a click here.
    if (event.source !== $('doc').contentWindow || !event.data || typeof event.data !== 'object') return;
    var m = event.data;
    if (m.vz === 'ready') {
      frameReady = true;
      sendAnnotations();
      if (activeId) toFrame({ vz: 'focus', id: activeId });
    } else if (m.vz === 'selection') {
      selection = validSelection(m.selection) ? m.selection : null;
      if (!composing) updateActions();
    } else if (m.vz === 'activate' && Array.isArray(m.ids) && m.ids.length) {
      var id = String(m.ids[m.ids.length - 1]);
      activate(id, false);
    }
  });

  // ---- Composing -------------------------------------------------------------------

  function updateActions() {
    var review = currentReview();
    var can = !!(review && !review.completed && selection);
    $('actions').hidden = !can;
    $('hint').hidden = can;
    if (review && review.completed) $('hint').textContent = 'This review is completed; it can be read but not changed.';
    if (!can) return;
    var ranged = !selection.collapsed;
    var q = $('sel-quote');
    q.textContent = ranged ? selection.quote : 'Insertion point';
    q.className = ranged ? '' : 'caret';
    $('act-comment').hidden = !ranged;
    $('act-replace').hidden = !ranged;
    $('act-remove').hidden = !ranged;
    $('act-insert').hidden = ranged;
  }

  function openCompose(kind) {
    if (!selection) return;
    composing = { kind: kind, selection: selection };
    $('actions').hidden = true;
    $('hint').hidden = true;
    $('compose').hidden = false;
    $('compose-label').textContent = KINDS[kind].action;
    var area = $('compose-text');
    area.value = kind === 'replace' ? selection.quote : '';
    area.placeholder = KINDS[kind].placeholder;
    area.focus();
    if (kind === 'replace') area.select();
    sendAnnotations();
  }

  function closeCompose() {
    composing = null;
    $('compose').hidden = true;
    $('compose-text').value = '';
    updateActions();
    sendAnnotations();
  }

  ['comment', 'replace', 'remove', 'insert'].forEach(function (kind) {
    $('act-' + kind).addEventListener('click', function () { openCompose(kind); });
  });

  $('compose-cancel').addEventListener('click', closeCompose);

  $('compose').addEventListener('submit', function (event) {
    event.preventDefault();
    if (!composing || !current.itemId) return;
    var text = $('compose-text').value;
    var kind = composing.kind;
    if (kind !== 'remove' && !text.trim()) { status('Write the text first.', true); return; }
    var s = composing.selection;
    var body = {
      type: kind,
      text: kind === 'remove' && !text.trim() ? '' : text,
      quote: kind === 'insert' ? '' : s.quote,
      bookmark: s.bookmark
    };
    $('compose-send').disabled = true;
    api('POST', '/page/v1/review-items/' + seg(current.itemId) + '/annotations', body).then(function (a) {
      $('compose-send').disabled = false;
      status(KINDS[kind].label + ' added.');
      activeId = a && a.id;
      selection = null;
      closeCompose();
      return load();
    }).catch(function (err) {
      $('compose-send').disabled = false;
      status('Not added: ' + err.message, true);
    });
  });

  setInterval(function () {
    var typing = document.activeElement && document.activeElement.tagName === 'TEXTAREA';
    if (key && data && !composing && !typing && !document.hidden) load().catch(function () { /* next time */ });
  }, POLL_MS);

  takeKeyFromLocation();
  start();
})();
