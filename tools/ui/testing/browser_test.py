#!/usr/bin/python3
"""orv ui in a real browser: headless Chromium through Selenium against
`orv ui` over a temporary root with a printer that has answered a
configuration query and a job kept in the spool.

A person's path: the printers page shows the rolls and firmware; the document
defaults sheet takes new copies and paper and stores them with OK (seen in
`orv printer show`); a message box of the sheet is answered; the device sheet
opens; a job is previewed and cancelled. Requests without the token, and a
change without the token header, are refused. Every page is pictured into
--out.
"""
import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.error
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import StaleElementReferenceException, TimeoutException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support import expected_conditions as EC
from selenium.webdriver.support.ui import Select, WebDriverWait

MODEL = "Lumeno Print System T50"
PRINTER = "Plotter"
ARGS = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class OrvUi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.bin = ARGS.bin
        cls.out = ARGS.out
        os.makedirs(cls.out, exist_ok=True)
        cls.root = tempfile.mkdtemp(prefix="orv-ui-test-")
        cls.orv("install", "--from", cls.bin)
        cls.orv("port", "add", "127.0.0.1")
        cls.orv("printer", "add", PRINTER, "--driver", MODEL, "--port", "127.0.0.1")
        cls.configure_from_simulator()
        # Nothing listens on the port now: a job printed stays in the spool.
        cls.orv("port", "set", "127.0.0.1", "--tcp-port", str(free_port()))
        cls.orv("print", "--printer", PRINTER, "--test-page", "--user-id", "drafter", "--account-id", "A1",
                check=False)
        jobs = cls.orv("job", "list").stdout
        assert jobs.strip(), "the test job was not kept in the spool"
        cls.job = jobs.split("\t", 1)[0]

        cls.ui = subprocess.Popen([os.path.join(cls.bin, "orv"), "--root", cls.root, "ui", "--listen", "127.0.0.1:0"],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = cls.ui.stdout.readline()
        match = re.search(r"open (http://127\.0\.0\.1:\d+)/\?token=([0-9a-f]{64})$", line.strip())
        assert match, "orv ui printed no URL: " + repr(line)
        cls.base, cls.token = match.group(1), match.group(2)

        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,900"):
            options.add_argument(flag)
        cls.browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        cls.browser.set_page_load_timeout(60)

    @classmethod
    def tearDownClass(cls):
        try:
            cls.browser.quit()
        finally:
            cls.ui.send_signal(signal.SIGTERM)
            try:
                cls.rc = cls.ui.wait(timeout=30)
            except subprocess.TimeoutExpired:
                cls.ui.kill()
                cls.rc = cls.ui.wait()
            stderr = cls.ui.stderr.read()
            shutil.rmtree(cls.root, ignore_errors=True)
            if cls.rc != 0:
                raise AssertionError("orv ui ended with %d: %s" % (cls.rc, stderr))

    @classmethod
    def orv(cls, *args, check=True):
        done = subprocess.run([os.path.join(cls.bin, "orv"), "--root", cls.root] + list(args),
                              capture_output=True, text=True, timeout=120)
        if check and done.returncode != 0:
            raise AssertionError("orv %s: %s" % (" ".join(args), done.stderr))
        return done

    @classmethod
    def configure_from_simulator(cls):
        config = os.path.join(os.environ.get("ORV_SOURCE_DIR", ""), "tools/printer-sim/testdata/printer.json")
        sim = subprocess.Popen([os.path.join(cls.bin, "printer-sim"), "--port", "0", "--config", config],
                               stdout=subprocess.PIPE, text=True)
        try:
            port = re.search(r":(\d+)$", sim.stdout.readline().strip()).group(1)
            cls.orv("port", "set", "127.0.0.1", "--tcp-port", port)
            cls.orv("printer", "refresh", PRINTER)
        finally:
            sim.terminate()
            sim.wait(timeout=30)

    # ---- helpers ------------------------------------------------------------------
    def shot(self, name):
        self.browser.save_screenshot(os.path.join(self.out, name + ".png"))

    def wait(self, condition, timeout=30):
        return WebDriverWait(self.browser, timeout).until(condition)

    def version(self):
        return int(self.browser.execute_script('return document.querySelector("#sheet .view").dataset.version'))

    def pending(self):
        return self.browser.execute_script("return document.body.dataset.pending || '0'")

    def after(self, action):
        """Runs the action and waits for the window tree the server answers with."""
        before = self.version()
        try:
            action()
        except StaleElementReferenceException:
            # The answer came so fast that it replaced the control while the
            # browser was still reporting the click on it.
            pass
        try:
            self.wait(lambda b: self.version() > before and self.pending() == "0")
        except TimeoutException:
            self.shot("timeout")
            raise AssertionError("no answer: actions %s, version %d, pending %s" % (
                self.browser.execute_script("return window.orvActions"), self.version(),
                self.pending()))

    def type_into(self, selector, text):
        """Selects the field's text and types over it; leaving the field sends it."""
        field = self.control(selector)
        self.after(lambda: field.send_keys(Keys.CONTROL, "a", Keys.NULL, text, Keys.TAB))

    def control(self, selector):
        return self.browser.find_element(By.CSS_SELECTOR, "#sheet " + selector)

    def open_sheet(self, kind):
        self.browser.get(self.base + "/printers")
        self.browser.find_element(By.CSS_SELECTOR, '[data-open-sheet="%s"][data-printer="%s"]' % (kind, PRINTER)).click()
        self.wait(EC.url_to_be(self.base + "/sheet"))
        self.wait(EC.presence_of_element_located((By.CSS_SELECTOR, "#sheet .window")))

    def request(self, path, method="GET", headers=None, data=None):
        req = urllib.request.Request(self.base + path, method=method, headers=headers or {}, data=data)
        try:
            with urllib.request.urlopen(req, timeout=30) as response:
                return response.status
        except urllib.error.HTTPError as error:
            return error.code

    def show(self):
        """The printer's stored devmode fields, by name, as orv printer show --json gives them."""
        return json.loads(self.orv("printer", "show", PRINTER, "--json").stdout)["devmode"]

    # ---- the tests, in the order a person would go ----------------------------------------
    def test_1_requests_without_the_token_are_refused(self):
        cookie = {"Cookie": "orv_token=" + self.token}
        self.assertEqual(self.request("/printers"), 403)
        self.assertEqual(self.request("/printers?token=" + "0" * 64), 403)
        self.assertEqual(self.request("/assets/ui.js"), 403)
        self.assertEqual(self.request("/printers", headers=cookie), 200)
        body = ("id=" + self.job).encode()
        form = {"Content-Type": "application/x-www-form-urlencoded"}
        # A form of another site could bring the cookie, never the header.
        self.assertEqual(self.request("/api/jobs/cancel", "POST", dict(cookie, **form), body), 403)
        self.assertEqual(self.request("/api/jobs/cancel?token=" + self.token, "POST", form, body), 403)
        self.assertIn(self.job + "\t", self.orv("job", "list").stdout, "a refused request cancelled the job")

    def test_2_the_printers_page_shows_what_the_printer_reported(self):
        self.browser.get(self.base + "/?token=" + self.token)
        self.wait(EC.url_to_be(self.base + "/printers"))
        row = self.browser.find_element(By.CSS_SELECTOR, 'tr[data-printer="%s"]' % PRINTER)
        self.assertIn(MODEL, row.text)
        self.assertIn("7.5", row.text)
        self.assertIn("Roll A0", row.text)
        self.assertIn("1 job waiting", row.text)
        self.shot("printers")
        self.browser.find_element(By.LINK_TEXT, PRINTER).click()
        self.wait(EC.title_contains(PRINTER))
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, ".firmware").text, "7.5")
        rolls = self.browser.find_element(By.CSS_SELECTOR, "table.rolls").text
        self.assertIn("Roll 880mm", rolls)
        self.assertIn("empty", rolls)
        self.shot("printer")

    def test_3_document_defaults_are_set_and_stored_with_ok(self):
        self.open_sheet("document")
        self.shot("sheet-paper")
        # The up arrow goes through the up-down control to the edit beside it.
        self.after(lambda: self.control('button[data-act="spin"][data-steps="1"][data-id="1102"]').click())
        self.assertEqual(self.control('input[data-id="1044"]').get_attribute("value"), "2")
        self.type_into('input[data-id="1044"]', "5")
        self.assertEqual(self.control('input[data-id="1044"]').get_attribute("value"), "5")
        self.after(lambda: Select(self.control('select[data-id="1009"]')).select_by_visible_text("ISO A1 (594x841 mm)"))
        self.assertEqual(Select(self.control('select[data-id="1009"]')).first_selected_option.text, "ISO A1 (594x841 mm)")
        self.shot("sheet-paper-changed")

        # The Graphics page refuses a fixed scale outside its range with a message box.
        self.after(lambda: self.browser.find_element(By.XPATH, '//button[@data-act="page"][text()="Graphics"]').click())
        self.after(lambda: self.control('input[data-id="1099"]').click())
        self.assertTrue(self.control('input[data-id="1069"]').is_enabled())
        self.type_into('input[data-id="1069"]', "5")
        self.after(lambda: self.control('button[data-id="1"]').click())
        box = self.wait(EC.visibility_of_element_located((By.CSS_SELECTOR, "#sheet .box")))
        self.assertIn("invalid", box.text)
        self.shot("sheet-message-box")
        self.after(lambda: box.find_element(By.CSS_SELECTOR, '[data-act="answer"]').click())
        self.assertFalse(self.browser.find_elements(By.CSS_SELECTOR, "#sheet .box"))
        # The refused value keeps the sheet open on its page.
        self.assertTrue(self.browser.find_elements(By.CSS_SELECTOR, '#sheet .tab.current'))
        self.assertEqual(self.control(".tab.current").text, "Graphics")

        self.after(lambda: self.control('input[data-id="1097"]').click())
        self.shot("sheet-graphics")
        self.after(lambda: self.control('button[data-id="1"]').click())
        self.assertIn("Stored as the default settings", self.browser.find_element(By.CSS_SELECTOR, "#sheet .outcome").text)
        stored = self.show()
        self.assertEqual(stored["dmCopies"], 5)
        self.assertEqual(stored["dmFormName"], "ISO A1 (594x841 mm)")
        self.browser.get(self.base + "/printer?name=" + PRINTER)
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, ".copies").text, "5")

    def test_4_the_device_sheet_opens_and_cancels(self):
        self.open_sheet("device")
        self.assertTrue(self.browser.find_elements(By.CSS_SELECTOR, "#sheet .tab.current"))
        self.shot("sheet-device")
        self.after(lambda: self.control('button[data-id="2"]').click())
        self.assertFalse(self.browser.find_elements(By.CSS_SELECTOR, "#sheet .window"))

    def test_5_a_job_is_previewed_and_cancelled(self):
        self.browser.get(self.base + "/jobs")
        row = self.browser.find_element(By.CSS_SELECTOR, 'tr[data-job="%s"]' % self.job)
        self.assertIn(PRINTER, row.text)
        self.shot("jobs")
        row.find_element(By.LINK_TEXT, "Preview").click()
        image = self.wait(EC.visibility_of_element_located((By.CSS_SELECTOR, ".preview img")))
        self.wait(lambda b: b.execute_script("return arguments[0].complete && arguments[0].naturalWidth > 0", image))
        self.shot("job-preview")
        self.browser.get(self.base + "/jobs")
        self.browser.find_element(By.CSS_SELECTOR, '[data-job-act="cancel"][data-job-id="%s"]' % self.job).click()
        self.wait(EC.text_to_be_present_in_element((By.ID, "status"), "cancelled"))
        ended = self.wait(EC.presence_of_element_located((By.CSS_SELECTOR, 'tr[data-ended-job="%s"]' % self.job)))
        self.assertIn("cancelled", ended.text)
        self.shot("jobs-after-cancel")
        self.assertNotIn(self.job + "\t", self.orv("job", "list").stdout)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--out", required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
