// The qrnbeauty command line: errors, face lists in and out.
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>

#include "support/test_support.h"

namespace {

// Runs the command-line tool as a child process and judges it by its exit status and standard
// output alone. runTool builds a shell command, reads the output to its end and returns both in a
// ToolRun. One test checks the exit status of bad and good command lines, the other feeds the face
// list one run prints into the next.
struct ToolRun {
    int status;
    std::string out;
};

ToolRun runTool(const std::string& args) {
    // The shell splits args at spaces, so a path that contains one must come quoted. Error text is
    // dropped and never reaches out.
    std::string cmd = std::string(QRN_CLI) + " " + args + " 2>/dev/null";
    ToolRun r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = pclose(p);
    // A tool killed by a signal yields -1, which matches none of the expected statuses.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

}  // namespace

TEST(CliTest, BadOptionsAndUnreadableInput) {
    // Malformed command lines give 2, an input that cannot be read gives 1.
    EXPECT_EQ(runTool("").status, 2);
    EXPECT_EQ(runTool("--smooth 101 in.jpg").status, 2);
    EXPECT_EQ(runTool("--rotation 45 in.jpg").status, 2);
    EXPECT_EQ(runTool("--format yuv in.jpg").status, 2);
    EXPECT_EQ(runTool("--bogus in.jpg").status, 2);
    EXPECT_EQ(runTool("--eyes").status, 2);
    EXPECT_EQ(runTool("/nonexistent/photo.jpg").status, 1);
    EXPECT_EQ(runTool("--help").status, 0);
}

TEST(CliTest, FaceListJsonRoundTrips) {
    REQUIRE_TESTDATA();
    const std::string photo = testPhoto("faces/misc/two_people.jpg");
    ToolRun faces = runTool("--rotation 90 --faces " + photo);
    ASSERT_EQ(faces.status, 0);
    // Searching backwards from position 0 makes this a prefix test.
    EXPECT_EQ(faces.out.rfind("{\"width\":660,\"height\":1126,\"rotation\":90,\"faces\":[{\"x\":", 0), 0u) << faces.out;
    const std::string listFile = testing::TempDir() + "qrn_cli_faces.json";
    // The temporary stream closes at the end of this statement, so the list is on disk before the
    // next run reads it.
    std::ofstream(listFile) << faces.out;
    const std::string result = testing::TempDir() + "qrn_cli_out.png";
    ToolRun with = runTool("--rotation 90 --smooth 50 --faces-in " + listFile + " " + photo + " " + result);
    EXPECT_EQ(with.status, 0);
    EXPECT_TRUE(std::ifstream(result).good());
    ToolRun landmarks = runTool("--landmarks " + photo);
    ASSERT_EQ(landmarks.status, 0);
    EXPECT_NE(landmarks.out.find("\"points\":[["), std::string::npos);
    EXPECT_EQ(runTool("--faces-in /nonexistent.json " + photo).status, 1);
}
