/*
 * Supplies the fixed parts of an HTML page and its number formatting. A page is written as head,
 * then the caller's own content, then end, all straight to one stream; the head leaves the body
 * open and the end closes it. The end embeds a script made of two constant halves with the table's
 * id between them. That script reads the data-value, data-order and data-type attributes the
 * caller puts into its table, so these names tie the two together.
 */
#include "report/html_page.h"

#include <cmath>
#include <cstdio>
#include <ostream>

namespace velkonar {
namespace {

const char* kStyle = R"(
body{font-family:system-ui,-apple-system,"Segoe UI",Roboto,Helvetica,Arial,sans-serif;margin:1.5rem auto;max-width:75rem;padding:0 1rem;color:#1a1a1a;line-height:1.4}
h1{font-size:1.6rem;margin-bottom:.2rem}h2{font-size:1.25rem;margin-top:2rem;border-bottom:1px solid #ccc}
table{border-collapse:collapse;margin:.5rem 0}th,td{border:1px solid #bbb;padding:.2rem .45rem;text-align:right;white-space:nowrap}
th[scope=row],td.text{text-align:left}thead th{background:#eee;vertical-align:bottom}
thead button{font:inherit;font-weight:bold;background:none;border:0;padding:0;cursor:pointer;color:inherit}
thead button::after{content:" \21C5";color:#888}th[aria-sort=ascending] button::after{content:" \25B2"}th[aria-sort=descending] button::after{content:" \25BC"}
.rank{color:#555;font-size:.8em;margin-left:.3em}.best{background:#fff3c4;font-weight:bold}
.na{color:#777}dl.run{display:grid;grid-template-columns:max-content auto;gap:.1rem 1rem}dl.run dt{font-weight:bold}
.answer{font-size:1.1rem}.charts{display:flex;flex-wrap:wrap;gap:1.5rem}figure{margin:0}figcaption{font-weight:bold}
.heat td{min-width:3.2em;text-align:center}.scroll{overflow-x:auto}
#locus-table tbody th,#locus-table thead th:first-child{position:sticky;left:0;z-index:1;background:#fff;box-shadow:1px 0 0 #bbb}
#locus-table thead th:first-child{background:#eee}
dl.legend{display:grid;grid-template-columns:max-content auto;gap:.1rem 1rem;font-size:.9em}dl.legend dt{font-weight:bold}dl.legend dd{margin:0}
details.more summary{cursor:pointer;color:#0a4f8a;margin:.2rem 0}
rect.bar{stroke:#000;stroke-width:.5px}text.locus{text-anchor:end;font-size:12px}
@media print{thead button::after,.hint{display:none}body{max-width:none}.best{outline:2px solid #000}h2{break-after:avoid}figure{break-inside:avoid}}
)";

const char* kScriptBeforeId = R"(
(function(){
  var table=document.getElementById()";
// A click sorts ascending first and flips when that column is already ascending. Empty cells
// return before the direction is applied, which keeps them last both ways. On a page without the
// table the script ends at once.
const char* kScriptAfterId = R"();if(!table)return;
  var heads=table.tHead.rows[0].cells;
  function key(cell){var v=cell.getAttribute('data-value');return v===null||v===''?null:v;}
  function sortBy(col){
    var th=heads[col];var dir=th.getAttribute('aria-sort')==='ascending'?'descending':'ascending';
    for(var i=0;i<heads.length;i++)heads[i].setAttribute('aria-sort','none');
    th.setAttribute('aria-sort',dir);
    var text=th.getAttribute('data-type')==='text';var body=table.tBodies[0];
    var rows=Array.prototype.slice.call(body.rows);
    rows.sort(function(a,b){
      var x=key(a.cells[col]),y=key(b.cells[col]);
      if(x===null&&y===null)return Number(a.getAttribute('data-order'))-Number(b.getAttribute('data-order'));
      if(x===null)return 1;if(y===null)return -1;
      var c=text?x.localeCompare(y):Number(x)-Number(y);
      if(c===0)c=Number(a.getAttribute('data-order'))-Number(b.getAttribute('data-order'));
      return dir==='ascending'?c:-c;});
    rows.forEach(function(r){body.appendChild(r);});
  }
  for(var i=0;i<heads.length;i++){(function(col){var b=heads[col].querySelector('button');if(b)b.addEventListener('click',function(){sortBy(col);});})(i);}
})();
)";

}  // namespace

// The text is cut at 31 characters, so a format must stay within that to print in full.
std::string printed(double v, const char* format) {
    char text[32];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string pageNumber(double v) {
    const std::string text = printed(v);
    // The test is on the printed text, so just the values that round to 1 go on, and an exact 1
    // stays plain. 1.0004 becomes "1 + 0.0004", which has no exponent to shorten.
    if (text != "1" || v == 1.0) return text;
    std::string distance = printed(std::fabs(1.0 - v), "%.2g");
    // The exponent without its leading zeros, as people write it: 1.2e-6, not 1.2e-06.
    const std::size_t e = distance.find("e-");
    // For 0.9999988 the distance prints as 1.2e-06; one zero is erased and the loop stops at
    // 1.2e-6, because a last digit must remain. An exponent such as e-10 has no leading zero and
    // is left alone.
    if (e != std::string::npos)
        while (distance.size() > e + 3 && distance[e + 2] == '0') distance.erase(e + 2, 1);
    return (v < 1.0 ? "1 \u2212 " : "1 + ") + distance;
}

void writePageHead(std::ostream& out, const std::string& title, std::string_view extraStyle) {
    out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>"
        << title << "</title>\n<style>" << kStyle << extraStyle << "</style>\n</head>\n<body>\n";
}

// The script follows the page's content because it looks the table up as soon as it runs. The id
// goes between single quotes as it is, so it must hold no quote or backslash.
void writePageEnd(std::ostream& out, std::string_view sortedTableId) {
    out << "<script>" << kScriptBeforeId << '\'' << sortedTableId << '\'' << kScriptAfterId
        << "</script>\n</body>\n</html>\n";
}

}  // namespace velkonar
