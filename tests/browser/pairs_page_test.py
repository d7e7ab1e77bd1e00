#!/usr/bin/env python3
"""The HTML page of velkonar pairs, opened in headless Chromium as a user would open it.

Usage: pairs_page_test.py VELKONAR_BINARY SOURCE_DIR SCREENSHOT.png

Runs velkonar pairs on the Nancy cats (tests/genotypes/data/nancycats.gen, --number-ids) with
--html, opens the page, and checks that the browser logs no error, that the histogram's bars
count the TSV's pairs typed at a common locus, that the called table's rows are the TSV's
called rows to the precision shown, that sorting by a column orders the rows as the TSV's
values do, and that the scatter shows every called pair. Saves a screenshot.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from page_support import SHOWN_DIGITS, ZERO_FLOOR, fail, open_page, read_tsv, shown_number, start_chromium

COLUMNS = ["id1", "id2", "loci", "log_lr", "log_threshold", "threshold_method", "ml",
           "r_LL", "r_QG", "r_R", "r_LR", "r_W"]
TEXT_COLUMNS = {"id1", "id2", "threshold_method", "ml"}


def page_rows(driver):
    """Every row of the called table as (cells' text, cells' data-value), in page order."""
    return driver.execute_script(
        "return Array.prototype.map.call(document.querySelectorAll('#pairs-table tbody tr'),"
        " function(tr){return Array.prototype.map.call(tr.cells, function(c){"
        "return [c.textContent, c.getAttribute('data-value')];});});")


def check_rows(rows, called):
    """The page's rows are the TSV's called rows: the same pairs, each value as the TSV has
    it in data-value and to the 4 significant digits shown."""
    by_pair = {(r["id1"], r["id2"]): r for r in called}
    if len(rows) != len(called):
        fail("%d rows in the called table, %d called rows in the TSV" % (len(rows), len(called)))
    seen = set()
    for cells in rows:
        key = (cells[0][0], cells[1][0])
        if key not in by_pair or key in seen:
            fail("the table's pair %s is not a called pair of the TSV, or is there twice" % (key,))
        seen.add(key)
        row = by_pair[key]
        for column, (text, value) in zip(COLUMNS, cells):
            want = row[column]
            if column in TEXT_COLUMNS or column == "loci":
                if text != want or value != want:
                    fail("%s %s: page %r, TSV %r" % (key, column, text, want))
                continue
            if want == "NA":
                if shown_number(text) is not None or value != "":
                    fail("%s %s: page %r for NA" % (key, column, text))
                continue
            if value != want:
                fail("%s %s: data-value %s, TSV %s" % (key, column, value, want))
            if not math.isclose(shown_number(text), float(want), rel_tol=SHOWN_DIGITS, abs_tol=ZERO_FLOOR):
                fail("%s %s: page shows %s, TSV %s" % (key, column, text, want))


def check_sorting(driver, called):
    """Each click sorts by the column, up then down, as the TSV's values sort (ties in pair
    order, the TSV's order; undetermined values last)."""
    heads = driver.find_elements(By.CSS_SELECTOR, "#pairs-table thead th")
    names = [h.text for h in heads]
    position = {(r["id1"], r["id2"]): i for i, r in enumerate(called)}
    for column, clicks in (("log_lr", ("ascending", "descending")), ("r_QG", ("ascending", "descending")),
                           ("loci", ("ascending",))):
        at = names.index(column)
        for direction in clicks:
            heads[at].find_element(By.TAG_NAME, "button").click()
            if heads[at].get_attribute("aria-sort") != direction:
                fail("%s: aria-sort %s after a click, expected %s"
                     % (column, heads[at].get_attribute("aria-sort"), direction))
            order = [(cells[0][0], cells[1][0]) for cells in page_rows(driver)]
            valued = [r for r in called if r[column] != "NA"]
            missing = [(r["id1"], r["id2"]) for r in called if r[column] == "NA"]
            down = direction == "descending"
            # Python's sort is stable: sorting by pair order first, then by value, keeps pair
            # order among equals (reversed when down, as the page's sort reverses them).
            want = sorted(valued, key=lambda r: position[(r["id1"], r["id2"])], reverse=down)
            want = sorted(want, key=lambda r: float(r[column]), reverse=down)
            want = [(r["id1"], r["id2"]) for r in want] + missing
            if order != want:
                first = next(i for i, (a, b) in enumerate(zip(order, want)) if a != b)
                fail("sorted by %s %s: row %d is %s, expected %s" % (column, direction, first,
                                                                    order[first], want[first]))


def main():
    binary, source, screenshot = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="velkonar-pairs-html-")
    try:
        # A copy beside the page, so that the page (and its screenshot) names the file
        # without the source tree's folders.
        shutil.copy(os.path.join(source, "tests/genotypes/data/nancycats.gen"), work)
        run = subprocess.run([binary, "pairs", "nancycats.gen", "--number-ids", "-q", "-o", "pairs.tsv",
                              "--html", "pairs.html"], cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            fail("velkonar pairs failed: " + run.stdout + run.stderr)
        rows = read_tsv(os.path.join(work, "pairs.tsv"))
        typed = [r for r in rows if r["loci"] != "0"]
        called_label = "FS"
        called = [r for r in rows if r["call"] == called_label]
        if not called:
            fail("no called pairs in the TSV")

        driver = start_chromium(2000)
        try:
            open_page(driver, os.path.join(work, "pairs.html"))

            # The bars count every pair typed at a common locus, once.
            counts = [int(b.get_attribute("data-count"))
                      for b in driver.find_elements(By.CSS_SELECTOR, "#histogram rect.bar")]
            if sum(counts) != len(typed):
                fail("the histogram's bars count %d pairs, the TSV has %d typed at a common locus"
                     % (sum(counts), len(typed)))
            curves = {p.get_attribute("data-relationship")
                      for p in driver.find_elements(By.CSS_SELECTOR, "#histogram path.expected")}
            if curves != {"FS", "U"}:
                fail("analytical curves for %s" % sorted(curves))
            if len(driver.find_elements(By.CSS_SELECTOR, "#histogram line.threshold")) != 1:
                fail("no threshold line on the histogram")
            note = driver.execute_script("return document.querySelector('#called p').textContent")
            if note.find("All %d pairs called" % len(called)) < 0:
                fail("the called table does not say it holds all %d called pairs" % len(called))

            # Every called pair in the scatter (fewer than its cap), in the colour of its call.
            dots = len(driver.find_elements(By.CSS_SELECTOR, "#scatter g[data-call=FS] circle.point"))
            if dots != len(called):
                fail("%d called pairs in the scatter, %d in the TSV" % (dots, len(called)))

            check_rows(page_rows(driver), called)
            check_sorting(driver, called)

            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            driver.get("file://" + os.path.join(work, "pairs.html"))
            if not driver.save_screenshot(screenshot):
                fail("no screenshot")
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the pairs page of the Nancy cats passed in Chromium; screenshot " + screenshot)


if __name__ == "__main__":
    main()
