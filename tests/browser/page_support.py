"""What the browser tests of the program's pages share: reading the TSVs, the numbers the
pages show, and headless Chromium opened on a page that must log no error."""
import csv
import shutil
import sys

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

# Tolerances, as in tests/support/compare.h: the pages show 4 significant digits (relative
# half a unit of the fourth), and the floor keeps an expected 0 wanting a 0.
SHOWN_DIGITS = 5e-4
ZERO_FLOOR = 1e-300


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def read_tsv(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f, delimiter="\t"))


def number(text):
    return None if text == "NA" else float(text)


def shown_number(text):
    """The number a page shows; None for a dash. Values that would show as 1 show as
    1 \u2212 d or 1 + d."""
    text = text.strip()
    if text in ("\u2014", "\u2013"):
        return None
    for sign, op in (("\u2212", -1.0), ("+", 1.0)):
        if text.startswith("1 " + sign + " "):
            return 1.0 + op * float(text[len("1 " + sign + " "):])
    return float(text)


def start_chromium(height):
    """Headless Chromium, 1280 pixels wide, keeping the browser's log."""
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1280,%d" % height):
        options.add_argument(argument)
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def open_page(driver, path):
    """Opens the page file; fails when the browser logs an error."""
    driver.get("file://" + path)
    errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
    if errors:
        fail("browser errors: %s" % errors)
