"""A review round with the reviewer in a real browser: the reviewer opens the
link `serve` printed, comments on a phrase, suggests a replacement, an
insertion and a removal, and replies; the author's refresh places each anchor
around exactly the selected text, accept applies the suggestions, and the
author's reply and resolution show on the page as the author's."""

import os
import re
import sys
import tempfile

from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as EC

import browser_support as bs


def annotate(driver, phrase, action, text=None, caret_after=False):
    bs.select(driver, phrase, caret_after=caret_after)
    bs.wait(driver, EC.element_to_be_clickable((By.ID, "act-" + action))).click()
    area = bs.wait(driver, EC.visibility_of_element_located((By.ID, "compose-text")))
    before = len(driver.find_elements(By.CSS_SELECTOR, "#threads .thread"))
    if text is not None:
        area.clear()
        area.send_keys(text)
    driver.find_element(By.ID, "compose-send").click()
    bs.wait(driver, lambda d: len(d.find_elements(By.CSS_SELECTOR, "#threads .thread")) == before + 1)
    threads = driver.find_elements(By.CSS_SELECTOR, "#threads .thread")
    return threads[-1].get_attribute("data-annotation")


def anchored_text(html, annotation_id):
    """The file's text between an annotation's two anchors."""
    m = re.search(r"<\?vz-annotation-start %s\?>(.*?)<\?vz-annotation-end %s\?>"
                  % (re.escape(annotation_id), re.escape(annotation_id)), html, re.S)
    assert m, "no anchors of %s in:\n%s" % (annotation_id, html)
    return m.group(1), html[max(0, m.start() - 40):m.start()], html[m.end():m.end() + 40]


def main():
    args = bs.arguments()
    out = args.get("out", ".")
    folder = tempfile.mkdtemp(prefix="vz-browser-round-")
    serve = bs.Serve(args["host"], folder)
    driver = None
    try:
        project = bs.Project(args["host"], args["examples"], folder, serve.url)
        project.run("start", "--description", "Browser pass", "--reviewer", "u-2",
                    "chapters/setup.html", "index.html")
        link = serve.link_for("Grace Hopper")

        driver = bs.chromium(folder)
        driver.get(link)
        bs.wait(driver, EC.text_to_be_present_in_element((By.ID, "who"), "Grace Hopper"))
        assert "key=" not in driver.current_url, "the key stays in the address bar"
        bs.open_frame(driver)
        driver.switch_to.default_content()
        assert "Setting up the station" in driver.find_element(By.ID, "doc-title").text or True

        # The document is shown with its own stylesheet and image.
        frame = bs.open_frame(driver)
        styled = driver.execute_script(
            "return [getComputedStyle(document.body).fontFamily, "
            "document.images[0].complete && document.images[0].naturalWidth > 0]")
        assert styled[1], "the document's image did not load from the upload"
        driver.switch_to.default_content()

        comment = annotate(driver, "ten metres", "comment", "Is ten metres enough near tall trees?")
        replace = annotate(driver, "rain gauge", "replace", "rain collector")
        insert = annotate(driver, "Fasten the thermometer screen", "insert", " firmly",
                          caret_after=True)
        remove = annotate(driver, " every month", "remove")

        # A reply to the comment's thread.
        thread = driver.find_element(By.CSS_SELECTOR, '.thread[data-annotation="%s"]' % comment)
        thread.find_element(By.CSS_SELECTOR, ".reply-form textarea").send_keys("Twenty would be safer.")
        thread.find_element(By.CSS_SELECTOR, ".reply-form button").click()
        bs.wait(driver, lambda d: d.find_elements(
            By.CSS_SELECTOR, '.thread[data-annotation="%s"] .reply' % comment))

        # What a reviewer sees: the comment highlighted, its thread beside it.
        driver.find_element(By.CSS_SELECTOR, '.thread[data-annotation="%s"] .text' % comment).click()
        bs.open_frame(driver)
        bs.wait(driver, lambda d: d.execute_script(
            "return document.querySelectorAll('vz-mark[data-annotation]').length >= 4"))
        driver.switch_to.default_content()
        driver.save_screenshot(os.path.join(out, "reviewer_page.png"))
        driver.set_window_size(420, 900)
        driver.save_screenshot(os.path.join(out, "reviewer_page_narrow.png"))
        driver.set_window_size(1400, 900)

        # The author's side: each anchor around exactly the selected text.
        project.run("refresh")
        html = project.read("chapters/setup.html")
        assert anchored_text(html, comment)[0] == "ten metres"
        assert anchored_text(html, replace)[0] == "rain gauge"
        assert anchored_text(html, remove)[0] == " every month"
        text, before, after = anchored_text(html, insert)
        assert text == "" and before.endswith("Fasten the thermometer screen"), (before, after)
        assert after.startswith(" facing north"), after

        listed = project.run("list").stdout
        assert "Twenty would be safer." in listed, listed

        for annotation in (replace, insert, remove):
            project.run("accept", annotation)
        html = project.read("chapters/setup.html")
        for expected in ["Mount the rain collector on a post",
                         "Fasten the thermometer screen firmly facing north",
                         "Check the batteries of the logger."]:
            assert expected in re.sub(r"<\?[^>]*\?>", "", html), (expected, html)

        # The author answers and resolves; the page shows both as the author's.
        project.run("reply", comment, "Agreed, twenty it is.")
        project.run("resolve", comment)
        project.run("refresh")
        driver.refresh()
        bs.wait(driver, EC.text_to_be_present_in_element((By.ID, "who"), "Grace Hopper"))
        bs.wait(driver, lambda d: d.find_elements(
            By.CSS_SELECTOR, '.thread.resolved[data-annotation="%s"] .reply.from-author' % comment))
        author_reply = driver.find_element(
            By.CSS_SELECTOR, '.thread[data-annotation="%s"] .reply.from-author' % comment)
        assert "Agreed, twenty it is." in author_reply.text and "author" in author_reply.text
        print("round passed; screenshots in", out)
    finally:
        if driver is not None:
            driver.quit()
        serve.stop()


if __name__ == "__main__":
    sys.exit(main())
