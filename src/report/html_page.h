// What the program's pages share: the style sheet, the head and end of the document with
// the small script that sorts a table by a clicked column header, and numbers as the pages
// show them.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

namespace velkonar {

// A number through printf's `format`.
std::string printed(double v, const char* format = "%.4g");

// A value as the page shows it: 4 significant digits, except that a value which would show
// as 1 without being 1 shows its distance from 1 ("1 − 1.2e-6" for 0.9999988), so that a
// power or exclusion probability just short of certain does not read as certain.
std::string pageNumber(double v);

// From the doctype to the opening <body>: `title` is markup (escape what it quotes); the
// page's own style rules follow the shared ones.
void writePageHead(std::ostream& out, const std::string& title, std::string_view extraStyle = {});

// The sorting script of the table with this id, then the end of the document. A header
// cell with a <button> sorts by its column (up, then down); rows compare by their cells'
// data-value (numbers, or text where the header has data-type="text"), empty values last,
// ties and empties in the order of the rows' data-order.
void writePageEnd(std::ostream& out, std::string_view sortedTableId);

}  // namespace velkonar
