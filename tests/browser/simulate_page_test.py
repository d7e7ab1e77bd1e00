#!/usr/bin/env python3
"""The page of velkonar simulate, opened in headless Chromium as a user would open it.

Usage: simulate_page_test.py VELKONAR_BINARY SOURCE_DIR SCREENSHOT.png

Runs velkonar simulate on examples/cats-dd with a genetic map (so that every relationship
is simulated unlinked and linked) and --html and --tsv, opens the page, and checks that the
browser logs no error, that every relationship has a box in every estimator's box plot
(with its true relatedness marked) and a histogram of log LR with the threshold line (and,
for the test's two relationships, the counts the run's model predicts), and
that every number of the check tables is the TSV's to the precision shown. Saves a
screenshot.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from page_support import SHOWN_DIGITS, ZERO_FLOOR, fail, number, open_page, read_tsv, shown_number, start_chromium


# The cats' loci on two chromosomes, some close enough to be linked.
MAP = """locus chromosome position_cM
fca8 A 0
fca23 A 5
fca43 A 12
fca45 A 40
fca77 B 0
fca78 B 3
fca90 B 60
fca96 C 0
fca37 C 8
"""


def key(row):
    return "|".join(row[c] for c in ("table", "linkage", "relationship", "estimator", "locus", "quantity"))


def main():
    binary, source, screenshot = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="velkonar-simulate-")
    try:
        shutil.copy(os.path.join(source, "examples/cats-dd/VELKONAR.DAT"), work)
        with open(os.path.join(work, "map.txt"), "w") as f:
            f.write(MAP)
        run = subprocess.run([binary, "simulate", "VELKONAR.DAT", "--pairs", "PO=200,FS=300,HS=200,U=400",
                              "--map", "map.txt", "--locus-pairs", "2000", "--html", "sim.html",
                              "--tsv", "check.tsv", "-q"], cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            fail("velkonar simulate failed: " + run.stdout + run.stderr)
        rows = read_tsv(os.path.join(work, "check.tsv"))
        groups = sorted({(r["relationship"], r["linkage"]) for r in rows if r["table"] == "calls"})
        if len(groups) != 8:
            fail("the TSV has the calls of %s" % groups)
        estimators = sorted({r["estimator"] for r in rows if r["table"] == "estimates"})

        driver = start_chromium(2200)
        try:
            open_page(driver, os.path.join(work, "sim.html"))

            # A box plot per estimator, a box with its true value per relationship and linkage.
            plots = driver.find_elements(By.CSS_SELECTOR, "figure.boxplot")
            if sorted(p.get_attribute("data-estimator") for p in plots) != estimators:
                fail("box plots of %s, estimators %s" % ([p.get_attribute("data-estimator") for p in plots],
                                                         estimators))
            for plot in plots:
                boxes = plot.find_elements(By.CSS_SELECTOR, "g.box")
                shown = sorted((b.get_attribute("data-relationship"), b.get_attribute("data-linkage")) for b in boxes)
                if shown != groups:
                    fail("box plot %s shows %s" % (plot.get_attribute("data-estimator"), shown))
                for box in boxes:
                    if len(box.find_elements(By.CSS_SELECTOR, "rect.box")) != 1 or \
                            len(box.find_elements(By.CSS_SELECTOR, "line.truth")) != 1:
                        fail("a box of %s without its box or true value" % plot.get_attribute("data-estimator"))

            # A histogram per relationship and linkage, with every pair in its bins and the threshold.
            histograms = driver.find_elements(By.CSS_SELECTOR, "figure.histogram")
            shown = sorted((h.get_attribute("data-relationship"), h.get_attribute("data-linkage")) for h in histograms)
            if shown != groups:
                fail("histograms of %s" % shown)
            pairs = {(r["relationship"], r["linkage"]): int(r["pairs"]) for r in rows if r["table"] == "calls"}
            for h in histograms:
                group = (h.get_attribute("data-relationship"), h.get_attribute("data-linkage"))
                bins = h.find_elements(By.CSS_SELECTOR, "rect.bin")
                counted = sum(int(b.find_element(By.TAG_NAME, "title").get_attribute("textContent").split()[0])
                              for b in bins)
                if counted != pairs[group]:
                    fail("histogram %s holds %d of %d pairs" % (group, counted, pairs[group]))
                if len(h.find_elements(By.CSS_SELECTOR, "line.threshold")) != 1:
                    fail("histogram %s without its threshold line" % (group,))
                # The model's counts for the test's two relationships (FS and U), none for others.
                steps = len(h.find_elements(By.CSS_SELECTOR, "path.predicted"))
                if steps != (1 if group[0] in ("FS", "U") else 0):
                    fail("histogram %s has %d predicted curves" % (group, steps))

            # Every row of the TSV in the tables, its numbers to the 4 digits shown.
            by_key = {key(r): r for r in rows}
            trs = driver.find_elements(By.CSS_SELECTOR, "table.check tbody tr")
            if len(trs) != len(rows):
                fail("%d table rows for %d TSV rows" % (len(trs), len(rows)))
            for tr in trs:
                row = by_key.get(tr.get_attribute("data-key"))
                if row is None:
                    fail("the page's row %s is not in the TSV" % tr.get_attribute("data-key"))
                for column, css in (("observed", "td.observed"), ("se", "td.se"),
                                    ("predicted", "td.predicted"), ("z", "td.z")):
                    want, got = number(row[column]), shown_number(tr.find_element(By.CSS_SELECTOR, css).text)
                    if (want is None) != (got is None) or (want is not None and not math.isclose(
                            got, want, rel_tol=SHOWN_DIGITS, abs_tol=ZERO_FLOOR)):
                        fail("%s %s: page %s, TSV %s" % (key(row), column, got, row[column]))
                if ("off" in (tr.get_attribute("class") or "")) != (row["off"] == "yes"):
                    fail("%s: marked off on the page %s, in the TSV %s" % (key(row), tr.get_attribute("class"),
                                                                         row["off"]))

            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            if not driver.save_screenshot(screenshot):
                fail("no screenshot")
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the page of velkonar simulate on examples/cats-dd passed in Chromium; screenshot " + screenshot)


if __name__ == "__main__":
    main()
