#!/usr/bin/env python3
"""The HTML page of a run, opened in headless Chromium as a user would open it.

Usage: html_report_test.py VELKONAR_BINARY SOURCE_DIR SCREENSHOT.png

Runs the program on examples/cats-dd with --html and --tsv, opens the page, and checks that
the browser logs no error, that every number in the table is the TSV's to the printed
precision, that sorting by a column orders the rows as the TSV's values do (undetermined
values last), and that every chart has one bar per locus with a value. Saves a screenshot.
Then opens the page of a generated panel of many SNPs: each chart shows its best loci and
the rest on request, and the locus column stays in view when the table scrolls sideways.
"""
import math
import os
import shutil
import subprocess
import sys
import tempfile

from selenium.webdriver.common.by import By

from page_support import SHOWN_DIGITS, ZERO_FLOOR, fail, number, open_page, read_tsv, shown_number, start_chromium



CHART_TOP_LOCI = 30  # kChartTopLoci of the page


def write_snp_panel(path, loci):
    """An input file of `loci` biallelic loci of spread frequencies, no simulation."""
    lines = ["snp.out", "4", "2", "0.5 0.25", "0 0", "1 1 1", "0.05", "0.0001", "1000000", "0",
             "12345", str(loci), "2"]
    for i in range(loci):
        p = 0.05 + 0.9 * ((i * 37) % loci) / loci
        lines += ["snp%03d" % i, "1", "0.01", "2", "%.6f %.6f" % (p, 1 - p)]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def check_many_loci(driver, work, binary):
    """The page of many loci: each chart shows its best CHART_TOP_LOCI bars and the rest
    when its control is opened, and the locus column stays put when the table scrolls."""
    loci = 45
    write_snp_panel(os.path.join(work, "snp.dat"), loci)
    run = subprocess.run([binary, "--batch", "-q", "--extra-measures", "--html", "snp.html", "snp.dat"],
                         cwd=work, capture_output=True, text=True)
    if run.returncode != 0:
        fail("velkonar failed on the SNP panel: " + run.stdout + run.stderr)
    open_page(driver, os.path.join(work, "snp.html"))
    figures = driver.find_elements(By.CSS_SELECTOR, "#charts figure")
    if not figures:
        fail("no charts on the SNP page")
    # A bar is seen when the browser finds it visible (the content of a closed <details> is
    # laid out but hidden).
    drawn = lambda figure: driver.execute_script(
        "return Array.prototype.filter.call(arguments[0].querySelectorAll('rect.bar'),"
        " function(b){return b.checkVisibility();}).length", figure)
    for figure in figures:
        name = figure.get_attribute("data-measure")
        bars = len(figure.find_elements(By.CSS_SELECTOR, "rect.bar"))
        if drawn(figure) != min(bars, CHART_TOP_LOCI):
            fail("chart %s shows %d of %d bars before its control is opened" % (name, drawn(figure), bars))
        if bars > CHART_TOP_LOCI:
            summary = figure.find_element(By.CSS_SELECTOR, "details summary")
            driver.execute_script("arguments[0].scrollIntoView()", summary)
            summary.click()
            if drawn(figure) != bars:
                fail("chart %s shows %d of %d bars once opened" % (name, drawn(figure), bars))
    # Scrolled sideways, the locus names stay at the left edge and the values move.
    scroller = driver.find_element(By.CSS_SELECTOR, "#loci .scroll")
    name = driver.find_element(By.CSS_SELECTOR, "#locus-table tbody tr th")
    value = driver.find_element(By.CSS_SELECTOR, "#locus-table tbody tr td:nth-of-type(3)")
    driver.execute_script("arguments[0].scrollIntoView()", scroller)
    left = lambda e: driver.execute_script("return arguments[0].getBoundingClientRect().left", e)
    edge, before = left(scroller), left(value)
    driver.execute_script("arguments[0].scrollLeft = 400", scroller)
    scrolled = driver.execute_script("return arguments[0].scrollLeft", scroller)
    if scrolled < 100:
        fail("the locus table of %d measures does not scroll sideways (%s)" % (len(figures), scrolled))
    if abs(left(name) - edge) > 1.5:
        fail("the locus column left view: at %s, the table's edge at %s" % (left(name), edge))
    if abs(before - left(value) - scrolled) > 1.5:
        fail("the values did not scroll: %s then %s" % (before, left(value)))


def main():
    binary, source, screenshot = sys.argv[1:4]
    work = tempfile.mkdtemp(prefix="velkonar-html-")
    try:
        shutil.copy(os.path.join(source, "examples/cats-dd/VELKONAR.DAT"), work)
        run = subprocess.run([binary, "--batch", "-q", "--extra-measures", "--html", "report.html",
                              "--tsv", "cats.tsv", "--panel", "panel.tsv", "--target-power", "0.9"],
                             cwd=work, capture_output=True, text=True)
        if run.returncode != 0:
            fail("velkonar failed: " + run.stdout + run.stderr)
        rows = read_tsv(os.path.join(work, "cats.tsv"))
        targets = {r["strategy"][len("target:"):]: r["k"]
                   for r in read_tsv(os.path.join(work, "panel.tsv")) if r["strategy"].startswith("target:")}

        driver = start_chromium(2600)
        try:
            open_page(driver, os.path.join(work, "report.html"))

            table = driver.find_element(By.ID, "locus-table")
            heads = table.find_elements(By.CSS_SELECTOR, "thead th")
            measures = {h.get_attribute("data-measure"): i for i, h in enumerate(heads)
                        if h.get_attribute("data-measure")}
            if "Power" not in measures or "R_Infor" not in measures:
                fail("measure columns missing: %s" % sorted(measures))

            def table_rows():
                return table.find_elements(By.CSS_SELECTOR, "tbody tr")

            # Every number as the TSV has it, to the 4 significant digits shown.
            body = table_rows()
            if len(body) != len(rows):
                fail("%d table rows for %d loci" % (len(body), len(rows)))
            for tr, row in zip(body, rows):
                cells = tr.find_elements(By.CSS_SELECTOR, "th, td")
                if cells[0].text != row["locus"]:
                    fail("row %s shows %s" % (row["locus"], cells[0].text))
                for name, column in measures.items():
                    want, got = number(row[name]), shown_number(cells[column].text.split("(")[0])
                    if (want is None) != (got is None):
                        fail("%s %s: page %s, TSV %s" % (row["locus"], name, got, row[name]))
                    if want is not None and not math.isclose(
                            got, want, rel_tol=SHOWN_DIGITS, abs_tol=ZERO_FLOOR):
                        fail("%s %s: page %s, TSV %s" % (row["locus"], name, got, want))

            # Sorting by Power: ascending, then descending, undetermined values last.
            column = measures["Power"]
            button = heads[column].find_element(By.TAG_NAME, "button")
            valued = [r for r in rows if number(r["Power"]) is not None]
            missing = [r["locus"] for r in rows if number(r["Power"]) is None]
            for descending in (False, True):
                button.click()
                order = [tr.find_elements(By.CSS_SELECTOR, "th")[0].text for tr in table_rows()]
                want = [r["locus"] for r in sorted(valued, key=lambda r: number(r["Power"]),
                                                   reverse=descending)] + missing
                if order != want:
                    fail("sorted %s: %s, expected %s" % ("down" if descending else "up", order, want))
                state = heads[column].get_attribute("aria-sort")
                if state != ("descending" if descending else "ascending"):
                    fail("aria-sort is %s" % state)

            # One bar per locus with a value, in every chart.
            figures = driver.find_elements(By.CSS_SELECTOR, "#charts figure")
            if not figures:
                fail("no charts")
            for figure in figures:
                name = figure.get_attribute("data-measure")
                bars = figure.find_elements(By.CSS_SELECTOR, "rect.bar")
                want = sum(1 for r in rows if number(r[name]) is not None)
                if len(bars) != want:
                    fail("chart %s has %d bars for %d loci with a value" % (name, len(bars), want))

            os.makedirs(os.path.dirname(os.path.abspath(screenshot)), exist_ok=True)
            # The panel: one curve per strategy, the target line, and the sizes needed.
            paths = driver.find_elements(By.CSS_SELECTOR, "#panel-size path.strategy")
            drawn = [p.get_attribute("data-strategy") for p in paths]
            if sorted(drawn) != sorted(targets) or drawn[-1] != "greedy":
                fail("panel curves %s, strategies %s" % (drawn, sorted(targets)))
            if len(driver.find_elements(By.CSS_SELECTOR, "#panel-size line.target")) != 1:
                fail("no target line")
            needed = {li.get_attribute("data-strategy"): li.get_attribute("data-size")
                      for li in driver.find_elements(By.CSS_SELECTOR, "#panel li")}
            if needed != {s: (k if k != "NA" else "") for s, k in targets.items()}:
                fail("sizes needed %s, panel TSV %s" % (needed, targets))

            driver.get("file://" + os.path.join(work, "report.html"))
            if not driver.save_screenshot(screenshot):
                fail("no screenshot")
            check_many_loci(driver, work, binary)
        finally:
            driver.quit()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("the pages of examples/cats-dd and of a SNP panel passed in Chromium; screenshot " + screenshot)


if __name__ == "__main__":
    main()
