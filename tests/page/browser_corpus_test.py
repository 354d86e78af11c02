"""The shared bookmark corpus in the browser: each document of
bookmark_corpus.json is uploaded and sent for review, shown on the reviewer
page, each selection is made in the live document with the browser's own
Selection API, and the page's bookmark must be the one the corpus records
(which the C++ side is checked against too)."""

import json
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC

import browser_support as bs

# Makes the selection a corpus entry describes, from the document's text
# nodes alone (not the page's code): the nth occurrence of the quote, or a
# caret before or after a text; "elements" puts boundaries at node edges
# between nodes instead of inside text nodes.
SELECT_JS = r"""
const sel = arguments[0];
const hidden = new Set(['head', 'script', 'style', 'template']);
const nodes = [];
let text = '';
(function walk(n, shown) {
  for (let c = n.firstChild; c; c = c.nextSibling) {
    if (c.nodeType === 1) walk(c, shown && !(c.namespaceURI === 'http://www.w3.org/1999/xhtml' && hidden.has(c.localName)));
    else if ((c.nodeType === 3 || c.nodeType === 4) && shown) { nodes.push({node: c, start: text.length}); text += c.data; }
  }
})(document.documentElement, true);
const key = 'quote' in sel ? 'quote' : ('caret_before' in sel ? 'caret_before' : 'caret_after');
let at = text.indexOf(sel[key]);
for (let i = 0; i < (sel.nth || 0) && at >= 0; i++) at = text.indexOf(sel[key], at + 1);
if (at < 0) return 'not found';
const s = key === 'caret_after' ? at + sel[key].length : at;
const e = key === 'quote' ? at + sel[key].length : s;
function point(i, after) {
  for (const p of nodes) {
    const end = p.start + p.node.data.length;
    if (after ? (p.start < i && i <= end) : (p.start <= i && i < end)) return {node: p.node, offset: i - p.start};
  }
  const last = nodes[nodes.length - 1];
  return {node: last.node, offset: last.node.data.length};
}
const a = point(s, false), b = point(e, e > s);
const r = document.createRange();
if (sel.boundary === 'elements' && a.offset === 0) r.setStartBefore(a.node); else r.setStart(a.node, a.offset);
if (e === s) r.collapse(true);
else if (sel.boundary === 'elements' && b.offset === b.node.data.length) r.setEndAfter(b.node); else r.setEnd(b.node, b.offset);
const ws = window.getSelection();
ws.removeAllRanges();
ws.addRange(r);
return window.vzFrame.selection();
"""


def main():
    args = bs.arguments()
    with open(args["corpus"], encoding="utf-8") as f:
        corpus = json.load(f)["documents"]
    folder = tempfile.mkdtemp(prefix="vz-browser-corpus-")
    serve = bs.Serve(args["host"], folder)
    driver = None
    failures = []
    try:
        bs.send_review(serve.url, "Corpus", {d["name"] + ".html": d["html"] for d in corpus},
                       [d["name"] + ".html" for d in corpus])
        link = serve.link_for("Grace Hopper")
        driver = bs.chromium(folder)
        driver.get(link)
        bs.wait(driver, EC.text_to_be_present_in_element((By.ID, "who"), "Grace Hopper"))
        checked = 0
        for doc in corpus:
            driver.switch_to.default_content()
            old = driver.find_element(By.ID, "doc").get_attribute("src")
            button = driver.find_element(By.CSS_SELECTOR, 'button.doc[title="%s.html"]' % doc["name"])
            button.click()
            if doc is not corpus[0]:
                bs.wait(driver, lambda d: d.find_element(By.ID, "doc").get_attribute("src") != old)
            bs.open_frame(driver)
            for sel in doc["selections"]:
                got = driver.execute_script(SELECT_JS, sel)
                want = {"start": sel["start"], "end": sel["end"], "bookmark": sel["bookmark"]}
                quote = sel.get("quote", "")
                if not isinstance(got, dict) or got.get("quote") != quote or \
                        {k: got.get(k) for k in want} != want:
                    failures.append("%s %s:\n  page   %s\n  corpus %s" % (
                        doc["name"], json.dumps(sel, ensure_ascii=False)[:80],
                        json.dumps(got, ensure_ascii=False), json.dumps(want)))
                checked += 1
        print("checked %d selections in %d documents" % (checked, len(corpus)))
    finally:
        if driver is not None:
            driver.quit()
        serve.stop()
    if failures:
        print("\n".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
