"""Support for the reviewer page's browser tests: a local review service run
by the sample host's `serve` in a fresh folder, the reviewer links it prints,
and a headless Chromium driven through chromedriver."""

import base64
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import WebDriverWait

TOKEN = "browser-test-token-5d1e"


def arguments():
    """--host EXE --examples DIR --out DIR from the command line."""
    args = {}
    argv = sys.argv[1:]
    for i in range(0, len(argv) - 1, 2):
        args[argv[i].lstrip("-")] = argv[i + 1]
    for name in ("host", "examples", "corpus", "out"):
        if name in args:
            args[name] = os.path.abspath(args[name])
    return args


class Serve:
    """`vuvuzazedod-host serve` in its own folder; reads its output."""

    def __init__(self, host_exe, folder):
        self.host_exe = host_exe
        self.folder = folder
        self.env = dict(os.environ)
        self.env["VUVUZA_TOKEN"] = TOKEN
        self.env["HOME"] = folder
        self.lines = queue.Queue()
        self.output = []
        self.proc = subprocess.Popen(
            [host_exe, "serve", "--data", os.path.join(folder, "service.json")],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=self.env)
        threading.Thread(target=self._read, daemon=True).start()
        line = self.wait_for(r"listening on (http://\S+)")
        self.url = re.search(r"listening on (http://\S+)", line).group(1)

    def _read(self):
        for line in self.proc.stdout:
            self.output.append(line)
            self.lines.put(line)

    def wait_for(self, pattern, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            try:
                line = self.lines.get(timeout=0.2)
            except queue.Empty:
                if self.proc.poll() is not None:
                    break
                continue
            if re.search(pattern, line):
                return line
        raise AssertionError("serve never printed %r; it printed:\n%s" % (pattern, "".join(self.output)))

    def link_for(self, reviewer_name, timeout=20):
        line = self.wait_for(re.escape(reviewer_name) + r" \(u-\d+\): http://", timeout)
        return line.split(": ", 1)[1].strip()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()


class Project:
    """A copy of the sample project and the host commands run in it."""

    def __init__(self, host_exe, examples, folder, service_url):
        self.host_exe = host_exe
        self.dir = os.path.join(folder, "project")
        shutil.copytree(os.path.join(examples, "handbook"), self.dir)
        settings = os.path.join(folder, "vuvuza.ini")
        with open(settings, "w") as f:
            f.write("[Common]\nWendrelPath=%s\nEnableWendrelServices=1\n" % service_url)
        self.env = dict(os.environ)
        self.env.update({"VUVUZA_TOKEN": TOKEN, "VUVUZA_SETTINGS": settings, "HOME": folder})

    def run(self, *args, env=None, check=True):
        e = dict(self.env)
        e.update(env or {})
        done = subprocess.run([self.host_exe] + list(args), cwd=self.dir, env=e,
                              capture_output=True, text=True, timeout=120)
        if check and done.returncode != 0:
            raise AssertionError("host %s failed (%d):\n%s%s" % (
                " ".join(args), done.returncode, done.stdout, done.stderr))
        return done

    def read(self, relative):
        with open(os.path.join(self.dir, relative), encoding="utf-8") as f:
            return f.read()


def chromium(folder, width=1400, height=900):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-dev-shm-usage",
                 "--window-size=%d,%d" % (width, height),
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="chromium-", dir=folder)]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium refuses its sandbox as root
    driver_path = shutil.which("chromedriver") or "/usr/bin/chromedriver"
    driver = webdriver.Chrome(service=Service(driver_path), options=options)
    driver.set_script_timeout(20)
    return driver


def wait(driver, condition, timeout=20):
    return WebDriverWait(driver, timeout).until(condition)


def open_frame(driver):
    """Waits until the document's frame has its helper, and enters it."""
    driver.switch_to.default_content()
    frame = wait(driver, EC.presence_of_element_located((By.ID, "doc")))
    wait(driver, lambda d: (frame.get_attribute("src") or "").find("/frame/") >= 0)
    driver.switch_to.frame(frame)
    wait(driver, lambda d: d.execute_script("return !!window.vzFrame"))
    return frame


# Selects text in the frame with the browser's own Selection API: the phrase
# by its occurrence in the text nodes, independently of the page's code.
SELECT_JS = r"""
const [phrase, nth, caretAfter] = arguments;
const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
let seen = 0, node;
while ((node = walker.nextNode())) {
  let at = -1;
  while ((at = node.data.indexOf(phrase, at + 1)) >= 0) {
    if (seen++ === nth) {
      const sel = window.getSelection();
      sel.removeAllRanges();
      const r = document.createRange();
      if (caretAfter) { r.setStart(node, at + phrase.length); r.collapse(true); }
      else { r.setStart(node, at); r.setEnd(node, at + phrase.length); }
      sel.addRange(r);
      document.dispatchEvent(new MouseEvent('mouseup', {bubbles: true}));
      return true;
    }
  }
}
return false;
"""


def select(driver, phrase, nth=0, caret_after=False):
    open_frame(driver)
    assert driver.execute_script(SELECT_JS, phrase, nth, caret_after), "no %r in the document" % phrase
    driver.switch_to.default_content()


def call(url, method, path, body=None, token=TOKEN, headers=None):
    """One request to the service; (status, parsed JSON or None)."""
    h = {"Content-Type": "application/json"}
    if token:
        h["Authorization"] = "Bearer " + token
    h.update(headers or {})
    data = json.dumps(body).encode() if body is not None else None
    request = urllib.request.Request(url.rstrip("/") + path, method=method, data=data, headers=h)
    try:
        with urllib.request.urlopen(request, timeout=20) as reply:
            text = reply.read().decode()
            return reply.status, json.loads(text) if text else None
    except urllib.error.HTTPError as error:
        text = error.read().decode()
        try:
            return error.code, json.loads(text)
        except ValueError:
            return error.code, None


def send_review(url, description, files, documents, reviewers=("u-2",)):
    """Uploads files ({path: text or bytes}) as the author and sends the
    documents among them for review; returns the new Review."""
    cart = "cart-" + description.replace(" ", "-")
    encoded = [{"path": p, "content": base64.b64encode(
        c.encode("utf-8") if isinstance(c, str) else c).decode()} for p, c in files.items()]
    status, _ = call(url, "POST", "/api/v1/carts/%s/uploads" % cart,
                     {"name": "upload_" + cart, "content_type": "text/html", "flag": True,
                      "files": encoded})
    assert status == 201, status
    items = [{"subject_type": "document", "subject_key": "upload_%s/%s" % (cart, p), "count": "1",
              "meta_data": {"text": "", "local_path": p, "file_label": p}, "list": []}
             for p in documents]
    status, review = call(url, "POST", "/api/v1/carts/%s/send" % cart,
                          {"text": description, "reviewers": list(reviewers), "items": items,
                           "project_path": ""})
    assert status == 200, (status, review)
    return review
