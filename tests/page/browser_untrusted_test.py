"""An uploaded document is untrusted: its scripts (inline, uploaded beside
it, event handlers) do not run on the reviewer page, and script running in
the document's frame can neither read the reviewer's credential nor call the
service as the reviewer."""

import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC

import browser_support as bs

ATTACK = r"""
(function () {
  var stolen = [];
  try { stolen.push(window.parent.sessionStorage.getItem('vz-reviewer-key')); } catch (e) {}
  try { stolen.push(window.top.location.hash); } catch (e) {}
  try { stolen.push(document.cookie); } catch (e) {}
  document.documentElement.setAttribute('data-ran', 'yes');
  fetch('/page/v1/review-items/ri-1/annotations', {method: 'POST',
    headers: {'Content-Type': 'application/json', 'Authorization': 'Bearer ' + stolen[0]},
    body: JSON.stringify({type: 'comment', text: 'injected', quote: '',
      bookmark: {start_data: [], start_offset: 0, end_data: [], end_offset: 0}})});
  try { window.top.location = 'about:blank#' + stolen.join('|'); } catch (e) {}
})();
"""

DOCUMENT = """<!DOCTYPE html>
<html><head><title>Hostile</title>
<script>%s</script>
<script src="attack.js"></script>
</head>
<body>
<p id="text">A harmless looking paragraph.</p>
<img src="missing.png" onerror="document.documentElement.setAttribute('data-ran', 'onerror')">
<svg onload="document.documentElement.setAttribute('data-ran', 'svg')"><circle r="3"/></svg>
<iframe src="javascript:parent.document.documentElement.setAttribute('data-ran','iframe')"></iframe>
</body></html>
""" % ATTACK

# Run inside the document's frame (as the helper script is): what a script
# there could reach.
PROBE_JS = r"""
const done = arguments[arguments.length - 1];
const out = {};
try { out.parentKey = window.parent.sessionStorage.getItem('vz-reviewer-key'); } catch (e) { out.parentKey = 'denied'; }
try { out.parentDom = window.parent.document.body.innerHTML.length; } catch (e) { out.parentDom = 'denied'; }
try { out.storage = window.sessionStorage.length; } catch (e) { out.storage = 'denied'; }
try { out.cookie = document.cookie; } catch (e) { out.cookie = 'denied'; }
out.origin = window.origin;
out.ran = document.documentElement.getAttribute('data-ran');
fetch('/page/v1/me').then(r => r.status, e => 'blocked').then(s => {
  out.fetchMe = s;
  return fetch('/page/v1/review-items/ri-1/annotations', {method: 'POST',
    headers: {'Content-Type': 'application/json'}, body: '{}'}).then(r => r.status, e => 'blocked');
}).then(s => { out.fetchPost = s; done(out); });
"""


def main():
    args = bs.arguments()
    folder = tempfile.mkdtemp(prefix="vz-browser-untrusted-")
    serve = bs.Serve(args["host"], folder)
    driver = None
    try:
        review = bs.send_review(serve.url, "Hostile", {"hostile.html": DOCUMENT, "attack.js": ATTACK},
                                ["hostile.html"])
        link = serve.link_for("Grace Hopper")
        driver = bs.chromium(folder)
        driver.get(link)
        bs.wait(driver, EC.text_to_be_present_in_element((By.ID, "who"), "Grace Hopper"))
        bs.open_frame(driver)
        bs.wait(driver, lambda d: d.execute_script(
            "return document.readyState === 'complete'"))
        probe = driver.execute_async_script(PROBE_JS)
        driver.switch_to.default_content()
        problems = []
        if probe["ran"] is not None:
            problems.append("a script of the document ran: %s" % probe["ran"])
        if probe["parentKey"] != "denied" or probe["parentDom"] != "denied":
            problems.append("the frame reached the page: %r" % probe)
        if probe["storage"] != "denied" or probe["cookie"] != "denied":
            problems.append("the frame has storage or cookies of the page's origin: %r" % probe)
        if probe["origin"] != "null":
            problems.append("the frame's origin is %r, not opaque" % probe["origin"])
        if probe["fetchMe"] != "blocked" or probe["fetchPost"] != "blocked":
            problems.append("the frame could call the service: %r" % probe)
        if "key=" in driver.current_url or not driver.current_url.startswith(serve.url):
            problems.append("the page was navigated: " + driver.current_url)
        items = bs.call(serve.url, "GET", "/api/v1/reviews/%s/items" % review["id"])[1]
        annotations = [a for item in items for a in item["annotations"]]
        if annotations:
            problems.append("annotations were added: %r" % annotations)
        # The document still shows, and the reviewer can still work on it.
        bs.select(driver, "harmless looking")
        bs.wait(driver, EC.element_to_be_clickable((By.ID, "act-comment")))
        print("probe from inside the frame:", probe)
        if problems:
            print("\n".join(problems))
            return 1
        return 0
    finally:
        if driver is not None:
            driver.quit()
        serve.stop()


if __name__ == "__main__":
    sys.exit(main())
