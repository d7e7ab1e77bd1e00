/*
 * Checks that writeFileAtomically puts a complete file in place or leaves things as they were. The
 * writer callback fills a stream, and the returned string is empty on success and a reason
 * otherwise. Every test works in its own TempDir, reading the target back for its content and
 * listing the folder so that a leftover temporary file would show.
 */
#include "cli/output_file.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

#include "whole_run_util.h"

namespace velkonar {
namespace {

using namespace wholerun;

TEST(WriteFileAtomically, CompleteFileOrNothing) {
    TempDir dir;
    const std::string target = (dir / "results.out").string();
    EXPECT_EQ(writeFileAtomically(target, [](std::ostream& out) { out << "first\n"; }), "");
    EXPECT_EQ(readFile(target), "first\n");
    // A writer that fails half-way leaves the earlier file as it was and no temporary file.
    EXPECT_THROW(writeFileAtomically(target,
                                     [](std::ostream& out) {
                                         out << "half";
                                         throw std::runtime_error("stopped");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(readFile(target), "first\n");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"results.out"}));
    // A folder that does not exist gives the reason and creates nothing.
    EXPECT_NE(writeFileAtomically((dir / "missing" / "r.out").string(), [](std::ostream&) {}), "");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"results.out"}));
}

TEST(WriteFileAtomically, KeepLeavesAnExistingFileAlone) {
    TempDir dir;
    const std::string target = (dir / "VELKONAR.DAT").string();
    // The inner lambda copies the pointer, not the characters, which is enough because string
    // literals live as long as the program.
    const auto writes = [](const char* text) {
        return [text](std::ostream& out) { out << text; };
    };
    EXPECT_EQ(writeFileAtomically(target, writes("new\n"), ExistingFile::Keep), "");
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_EQ(writeFileAtomically(target, writes("again\n"), ExistingFile::Keep), kFileExists);
    EXPECT_EQ(readFile(target), "new\n");
    EXPECT_EQ(listFolder(dir.path()), (std::vector<std::string>{"VELKONAR.DAT"}));
    // Replace runs on the very file Keep has just left alone, so the mode is all that separates
    // the two results.
    EXPECT_EQ(writeFileAtomically(target, writes("forced\n"), ExistingFile::Replace), "");
    EXPECT_EQ(readFile(target), "forced\n");
}

}  // namespace
}  // namespace velkonar
