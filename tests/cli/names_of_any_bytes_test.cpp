// Locus and file names are byte strings: a run whose names are not UTF-8 still writes a page
// and a JSON document that are.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cli/program_run.h"
#include "cli/whole_run_util.h"
#include "common/text.h"

namespace velkonar {
namespace {

using namespace wholerun;

TEST(NamesOfAnyBytes, ARunWithThePageAndJsonExitsZeroAndWritesValidUtf8) {
    // Bytes that are no UTF-8 at all, a character cut short, and a name the input reader
    // cuts at 10 bytes, inside its last character.
    const std::string names[] = {"\xff\xfe", "\xce\xb1\xce\xb2\xce", "x\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5"};
    std::string input =
        "r.out\n4\n2\n0.5 0.25\n0 0\n1 1 1\n0.05\n0.0001\n1000000\n0\n1\n3\n3\n";
    for (const std::string& name : names) input += "\"" + name + "\"\n1\n0.01\n3\n0.2 0.3 0.5\n";
    TempDir dir;
    const std::string file = "in\xff.dat";
    writeFile(dir / file, input);
    const ProgramRun r = runProgram(dir.path(), {"--batch", "-q", file, "--json", "r.json", "--html", "r.html"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const char* written : {"r.json", "r.html"}) {
        const std::string text = readFile(dir / written);
        EXPECT_EQ(validUtf8(text), text) << written;
    }
    const nlohmann::json doc = nlohmann::json::parse(readFile(dir / "r.json"));
    ASSERT_EQ(doc.at("loci").size(), 3u);
    EXPECT_EQ(doc.at("loci").at(0).at("name"), "\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(doc.at("loci").at(1).at("name"), "\xce\xb1\xce\xb2\xef\xbf\xbd");
    EXPECT_EQ(doc.at("loci").at(2).at("name"), "x\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xef\xbf\xbd");
    EXPECT_NE(readFile(dir / "r.html").find("in\xef\xbf\xbd.dat"), std::string::npos);
}

}  // namespace
}  // namespace velkonar
