// The qrnbeauty command line, run as a user runs it: options, file checks,
// face lists in and out, compare images, masks and videos.
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <random>
#include <sstream>

#include "support/test_support.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    int errLines() const {
        int n = 0;
        for (char c : err) n += c == '\n';
        return n;
    }
};

std::string shellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A folder of its own for each test and process (builds for two
// architectures may run the same test at once), emptied first.
std::string testDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string dir = testing::TempDir() + "qrn_cli_" + info->test_suite_name() + "_" + info->name() + "_" +
                      std::to_string(getpid()) + "/";
    std::string cmd = "rm -rf " + shellQuoted(dir) + " && mkdir -p " + shellQuoted(dir);
    EXPECT_EQ(system(cmd.c_str()), 0);
    return dir;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buf;
    buf << in.rdbuf();
    return buf.str();
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Runs the tool once per argument string, up to 8 runs at a time (start-up
// dominates a run that stops at a check), and collects each run.  prefix is
// put before the tool on the shell line (e.g. "cd DIR &&").
std::vector<ToolRun> runTools(const std::vector<std::string>& argLists, const std::string& prefix = "") {
    static int serial = 0;
    const size_t kAtOnce = 8;
    std::vector<ToolRun> runs(argLists.size());
    for (size_t first = 0; first < argLists.size(); first += kAtOnce) {
        const size_t last = std::min(argLists.size(), first + kAtOnce);
        std::vector<FILE*> pipes;
        std::vector<std::string> errFiles;
        for (size_t i = first; i < last; ++i) {
            errFiles.push_back(testing::TempDir() + "qrn_cli_err_" + std::to_string(getpid()) + "_" +
                               std::to_string(serial++) + ".txt");
            std::string cmd =
                prefix + " " + QRN_CLI + " " + argLists[i] + " 2>" + shellQuoted(errFiles.back()) + " </dev/null";
            pipes.push_back(popen(cmd.c_str(), "r"));
        }
        for (size_t k = 0; k < pipes.size(); ++k) {
            ToolRun& run = runs[first + k];
            if (!pipes[k]) continue;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, pipes[k])) > 0) run.out.append(buf, n);
            int st = pclose(pipes[k]);
            run.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            run.err = readText(errFiles[k]);
            unlink(errFiles[k].c_str());
        }
    }
    return runs;
}

ToolRun runTool(const std::string& args, const std::string& prefix = "") { return runTools({args}, prefix)[0]; }

struct Expectation {
    std::string args;
    int status;
    std::string message;  // a part of the single stderr line
    std::string also = "";  // another part
};

// Runs every case and checks status and its one-line message.
void expectAll(const std::vector<Expectation>& cases, const std::string& prefix = "") {
    std::vector<std::string> args;
    for (const Expectation& c : cases) args.push_back(c.args);
    std::vector<ToolRun> runs = runTools(args, prefix);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("qrnbeauty " + cases[i].args);
        EXPECT_EQ(runs[i].status, cases[i].status);
        EXPECT_NE(runs[i].err.find(cases[i].message), std::string::npos) << runs[i].err;
        EXPECT_NE(runs[i].err.find(cases[i].also), std::string::npos) << runs[i].err;
        EXPECT_EQ(runs[i].errLines(), 1) << runs[i].err;
        EXPECT_EQ(runs[i].err.rfind("qrnbeauty: ", 0), 0u) << runs[i].err;
    }
}

// {"x":..,"y":..,"w":..,"h":..} entries of a --faces line.
std::vector<cv::Rect> facesOfJson(const std::string& json) {
    std::vector<cv::Rect> faces;
    for (size_t p = json.find("{\"x\":"); p != std::string::npos; p = json.find("{\"x\":", p + 1)) {
        cv::Rect r;
        int end = 0;
        if (sscanf(json.c_str() + p, "{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d}%n", &r.x, &r.y, &r.width, &r.height,
                   &end) == 4 && end > 0)
            faces.push_back(r);
    }
    return faces;
}

// A --stats line {"frame":i,"faces":n,"ms":t} with t given to 3 decimals.
bool statsLine(const std::string& line, int& frame, int& faces) {
    double ms = 0;
    int end = 0;
    if (sscanf(line.c_str(), "{\"frame\":%d,\"faces\":%d,\"ms\":%lf}%n", &frame, &faces, &ms, &end) != 3 ||
        end != (int)line.size())
        return false;
    const size_t dot = line.rfind('.');
    return dot != std::string::npos && line.size() - dot == 5 && ms >= 0;  // ".ddd}"
}

// The lines of a text, without their newlines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

struct VideoInfo {
    int frames = 0;
    cv::Size size;
    double fps = 0;
};

// Frames counted by decoding them all.
VideoInfo videoInfo(const std::string& path) {
    VideoInfo info;
    cv::VideoCapture cap(path);
    if (!cap.isOpened()) return info;
    info.fps = cap.get(cv::CAP_PROP_FPS);
    cv::Mat f;
    while (cap.read(f)) {
        info.size = f.size();
        ++info.frames;
    }
    return info;
}

const char* kTwoPeople = "faces/misc/two_people.jpg";  // 1126 x 661, two faces
const char* kClip = "video/short_hamilton_clip.mp4";    // 640 x 360, 29.97 fps

}  // namespace

TEST(CliTest, BadOptionsGiveOneLineAndTryHelp) {
    const std::string tryHelp = "; try 'qrnbeauty --help'";
    expectAll({
        {"", 2, "missing INPUT" + tryHelp},
        {"--smooth 101 in.jpg", 2, "bad value for --smooth: '101' (expected a level 0..100)" + tryHelp},
        {"--smooth=-1 in.jpg", 2, "bad value for --smooth: '-1'"},
        {"--rotation 45 in.jpg", 2, "bad value for --rotation: '45'"},
        {"--format yuv in.jpg", 2, "bad value for --format: 'yuv'"},
        {"--mode fast in.jpg", 2, "bad value for --mode: 'fast'"},
        {"--mask-size 640 --mask m.png in.jpg", 2, "bad value for --mask-size: '640'"},
        {"--mask-size 0x5 --mask m.png in.jpg", 2, "bad value for --mask-size: '0x5'"},
        {"--mask-size 64x48 in.jpg", 2, "--mask-size needs --mask"},
        {"--frames 0 in.mp4", 2, "bad value for --frames: '0'"},
        {"--bogus in.jpg", 2, "unknown option --bogus" + tryHelp},
        {"--eyes", 2, "option --eyes needs a value (a level 0..100)" + tryHelp},
        {"--faces=yes in.jpg", 2, "option --faces takes no value"},
        {"--pace=yes in.mp4", 2, "option --pace takes no value"},
        {"--landmarks= in.jpg", 2, "bad value for --landmarks: '' (expected a file name)"},
        {"a.jpg b.png c.png", 2, "too many arguments: 'c.png'"},
    });
}

// A run that would write nothing and print nothing (OUTPUT forgotten) is a
// usage error: the command forms, one line saying why, status 2, before any
// file is looked at.  Any output or report, or --log, makes it a run.
TEST(CliTest, NoOutputPrintsTheUsage) {
    const std::vector<std::string> refused = {"--smooth 70 photo.jpg", "photo.jpg", "--rotation 90 --eyes 5 -- photo.jpg"};
    std::vector<ToolRun> runs = runTools(refused);
    for (size_t i = 0; i < refused.size(); ++i) {
        SCOPED_TRACE("qrnbeauty " + refused[i]);
        EXPECT_EQ(runs[i].status, 2);
        EXPECT_EQ(runs[i].out, "");
        EXPECT_TRUE(startsWith(runs[i].err, "usage: qrnbeauty [options] PHOTO [OUTPUT]\n"
                                            "       qrnbeauty [options] VIDEO [OUTPUT.avi|OUTPUT.mp4]\n"
                                            "qrnbeauty: no OUTPUT: the run would write nothing"))
            << runs[i].err;
        EXPECT_TRUE(endsWith(runs[i].err, "; try 'qrnbeauty --help'\n")) << runs[i].err;
        EXPECT_EQ(runs[i].errLines(), 3) << runs[i].err;
    }
    // With any of these the options pass, and the run stops at the missing
    // photo instead (status 1).
    const std::vector<std::string> runsAnyway = {"--faces photo.jpg", "--landmarks photo.jpg", "--log photo.jpg",
                                                 "--stats s.jsonl photo.jpg", "--mask m.png photo.jpg",
                                                 "--compare c.png photo.jpg", "photo.jpg out.png"};
    runs = runTools(runsAnyway);
    for (size_t i = 0; i < runsAnyway.size(); ++i) {
        EXPECT_EQ(runs[i].status, 1) << runsAnyway[i] << ": " << runs[i].err;
        EXPECT_EQ(runs[i].err.find("no OUTPUT"), std::string::npos) << runsAnyway[i] << ": " << runs[i].err;
    }
}

TEST(CliTest, HelpAndVersion) {
    std::vector<ToolRun> runs = runTools({"--help", "-h", "--version", "--version --smooth=5"});
    for (const ToolRun& r : runs) EXPECT_EQ(r.status, 0);
    const std::string& help = runs[0].out;
    EXPECT_EQ(help, runs[1].out);
    EXPECT_NE(help.find("(default\n                           " + defaultCascade() + ")"), std::string::npos) << help;
    for (const char* option : {"--smooth", "--lighten", "--slim", "--eyes", "--format", "--rotation", "--mode",
                               "--cascade", "--compare", "--faces", "--faces-in", "--draw-faces", "--landmarks",
                               "--draw-landmarks", "--mask", "--mask-size", "--draw-mask", "--stats", "--frames",
                               "--pace", "--landmarks [FILE]", "\"points\":[[x,y],...]}]}", "--log", "--version", "--help", ".avi (MJPG)", ".mp4 (mp4v)", "Sound is\n  not carried over"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // --faces says which frame and which corner its rectangles give.
    EXPECT_NE(help.find("--rotation 90 or 270 the sideways frame"), std::string::npos) << help;
    EXPECT_NE(help.find("top-left corner at rotation 0,\n                           bottom-left at 90, bottom-right at 180, top-right\n                           at 270"),
              std::string::npos)
        << help;
    const std::string prefix = "qrnbeauty, QRN face-beauty library ";
    ASSERT_TRUE(startsWith(runs[2].out, prefix) && endsWith(runs[2].out, "\n")) << runs[2].out;
    const std::string version = runs[2].out.substr(prefix.size(), runs[2].out.size() - prefix.size() - 1);
    int major = -1, minor = -1, patch = -1, end = 0;
    EXPECT_EQ(sscanf(version.c_str(), "%d.%d.%d%n", &major, &minor, &patch, &end), 3) << version;
    EXPECT_EQ(end, (int)version.size()) << version;
    EXPECT_EQ(runs[2].out, runs[3].out);
}

// Every case stops at a check before any work: one line saying why, and
// nothing written.
TEST(CliTest, ReadAndWriteProblemsAreNamedBeforeAnyWork) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    const std::string photo = dir + "photo.jpg";
    ASSERT_EQ(system(("cp " + shellQuoted(testPhoto(kTwoPeople)) + " " + shellQuoted(photo)).c_str()), 0);
    const std::string photoBytes = readText(photo);
    writeText(dir + "notes.txt", "not an image\n");
    // Named as a photo: FFmpeg takes such a name for an image sequence and
    // opens it, but no frame comes out.
    writeText(dir + "x.jpg", "not an image\n");
    std::string noise(4096, '\0');
    std::mt19937 rng(18);
    for (char& c : noise) c = (char)rng();
    writeText(dir + "noise.jpg", noise);
    writeText(dir + "noise.mp4", noise);
    std::string jpeg = readText(testPhoto("faces/misc/obama-480p.jpg"));
    writeText(dir + "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
    const std::string clip = testPhoto(kClip);
    const std::string out = dir + "out.png";

    expectAll({
        {dir + "missing.jpg " + out, 1, "cannot read '" + dir + "missing.jpg': no such file"},
        {dir + "nofolder/a.jpg " + out, 1, "no such folder '" + dir + "nofolder'"},
        {dir + " " + out, 1, "it is a directory"},
        {dir + "notes.txt " + out, 1, "not an image or a video OpenCV can read"},
        {dir + "x.jpg " + out, 1, "cannot read '" + dir + "x.jpg': not an image or a video OpenCV can read"},
        {dir + "x.jpg " + dir + "out.avi", 1, "cannot read '" + dir + "x.jpg': not an image or a video OpenCV can read"},
        {dir + "noise.jpg " + out, 1, "cannot read '" + dir + "noise.jpg': not an image or a video OpenCV can read"},
        {dir + "noise.mp4 " + dir + "out.mp4", 1, "cannot read '" + dir + "noise.mp4': not an image or a video"},
        {dir + "cut.jpg " + out, 1, "cannot read '" + dir + "cut.jpg': the image data is damaged or cut short"},
        {photo + " " + dir + "nofolder/out.png", 1, "no such directory '" + dir + "nofolder'"},
        {photo + " " + dir, 1, "cannot write '" + dir + "': it is a directory"},
        {photo + " " + photo, 1, "refusing to write OUTPUT '" + photo + "': it is the INPUT file"},
        {photo + " " + dir + "./photo.jpg", 1, "it is the INPUT file"},
        {"--compare " + photo + " " + photo, 1, "refusing to write --compare"},
        {"--mask " + dir + "../" + dir.substr(dir.find_last_of('/', dir.size() - 2) + 1) + "photo.jpg " + photo, 1,
         "refusing to write --mask"},
        {"--compare " + out + " " + photo + " " + out, 1, "OUTPUT and --compare name the same file"},
        {photo + " " + dir + "out.xyz", 1, "OpenCV writes no image format with the extension '.xyz'"},
        {photo + " " + dir + "out", 1, "no extension to name the image format"},
        {photo + " " + dir + "out.mp4", 1, "'.mp4'"},
        {"--stats " + dir + "nofolder/s.json " + photo, 1, "no such directory"},
        {"--faces-in " + dir + "nofaces.json " + photo + " " + out, 1, "cannot read face list '" + dir + "nofaces.json': no such file"},
        {"--cascade no_such_cascade.xml " + photo + " " + out, 1, "not in the current folder nor in"},
        {"--cascade " + dir + "nocascade.xml " + photo + " " + out, 1, "no such file"},
        {clip + " " + dir + "out.mkv", 1, "a video is written as .avi (MJPG) or .mp4 (mp4v), not '.mkv'"},
        {"--compare " + dir + "c.png " + clip + " " + dir + "o.mp4", 1, "not '.png'"},
        {"--mask " + dir + "m.png " + clip, 2, "--mask is for photos"},
        {"--faces " + clip, 2, "--faces is for photos"},
        {"--frames 3 " + photo + " " + out, 2, "--frames is for videos"},
        {"--pace " + photo + " " + out, 2, "--pace is for videos"},
        {"--landmarks " + clip, 2, "--landmarks needs a FILE for a video"},
        {"--landmarks " + dir + "nofolder/l.jsonl " + clip, 1, "no such directory"},
        {"--landmarks=" + clip + " " + clip, 1, "refusing to write --landmarks"},
    });
    EXPECT_EQ(readText(photo), photoBytes);
    for (const char* name : {"out.png", "out.xyz", "out", "out.mp4", "out.avi", "out.mkv", "o.mp4", "c.png", "m.png"})
        EXPECT_FALSE(exists(dir + name)) << name;
}

TEST(CliTest, MalformedFaceListsAreRejected) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    const std::string photo = testPhoto(kTwoPeople);
    std::string many = "{\"faces\":[";
    for (int i = 0; i < 33; ++i) many += std::string(i ? "," : "") + "{\"x\":1,\"y\":1,\"w\":9,\"h\":9}";
    many += "]}";
    const struct {
        const char* name;
        std::string text;
        const char* message;
    } cases[] = {
        {"truncated", "{\"faces\":[{\"x\":1,\"y\":2", "malformed JSON at line 1, column 23: the text ends inside an object"},
        {"garbage", "{\"faces\":[]} trailing", "unexpected text after the end of the JSON value"},
        {"nocomma", "{\"faces\":[{\"x\":1 \"y\":2,\"w\":3,\"h\":4}]}", "column 18: expected ',' or '}'"},
        {"nocomma2", "{\"faces\":[{\"x\":1,\"y\":2,\"w\":3,\"h\":4} {\"x\":1}]}", "expected ',' or ']'"},
        {"lines", "{\n  \"faces\": [\n    {\"x\": 1,, \"y\": 2}\n  ]\n}\n", "line 3, column 13: expected a member name"},
        {"empty", "", "the text ends where a value should start"},
        {"notobject", "[1, 2]", "not an object with a \"faces\" array"},
        {"nofaces", "{\"face\":[]}", "no \"faces\" array"},
        {"missingh", "{\"faces\":[{\"x\":1,\"y\":2,\"w\":3}]}", "face 1 needs integer \"x\", \"y\", \"w\" and \"h\""},
        {"fraction", "{\"faces\":[{\"x\":1.5,\"y\":2,\"w\":3,\"h\":4}]}", "face 1 needs integer"},
        {"string", "{\"faces\":[{\"x\":\"1\",\"y\":2,\"w\":3,\"h\":4}]}", "face 1 needs integer"},
        {"shortrect", "{\"faces\":[{\"rect\":[1,2,3],\"points\":[]}]}", "face 1 needs integer \"x\", \"y\", \"w\" and \"h\", or a \"rect\" of four integers"},
        {"rectstring", "{\"faces\":[{\"rect\":[1,2,\"3\",4]}]}", "or a \"rect\" of four integers"},
        {"flatrect", "{\"faces\":[{\"rect\":[1,2,3,0]}]}", "face 1 has a width or height below 1"},
        {"hugerect", "{\"faces\":[{\"rect\":[2147483000,2,1000,4]}]}", "face 1 has a \"rect\" that reaches past 2147483647"},
        {"zerowidth", "{\"faces\":[{\"x\":1,\"y\":2,\"w\":30,\"h\":40},{\"x\":1,\"y\":2,\"w\":0,\"h\":4}]}",
         "face 2 has a width or height below 1"},
        {"toomany", many, "more than 32 faces"},
        {"othersize", "{\"width\":640,\"height\":480,\"rotation\":0,\"faces\":[]}",
         "is for a 640x480 frame at rotation 0, this frame is 1126x660 at rotation 0"},
        {"otherrotation", "{\"width\":1126,\"height\":660,\"rotation\":90,\"faces\":[]}", "at rotation 90, this frame"},
    };
    std::vector<Expectation> runs;
    for (const auto& c : cases) {
        const std::string file = dir + c.name + ".json";
        writeText(file, c.text);
        runs.push_back({"--faces-in " + file + " " + photo + " " + dir + c.name + ".png", 1, c.message,
                        "face list '" + file + "'"});
    }
    expectAll(runs);
    for (const auto& c : cases) EXPECT_FALSE(exists(dir + c.name + ".png")) << c.name;
}

// --opt=value, "--" before a name that starts with '-', a bare cascade name
// from OpenCV's folders, and --stats for a photo.
TEST(CliTest, OptionFormsAndBareCascadeNames) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    ASSERT_EQ(system(("cp " + shellQuoted(testPhoto("faces/misc/obama-480p.jpg")) + " " + shellQuoted(dir + "-photo.jpg")).c_str()),
              0);
    std::vector<ToolRun> runs = runTools(
        {"--smooth=40 --rotation=90 --cascade=haarcascade_frontalface_alt.xml --faces --stats=s.json -- -photo.jpg "
         "out.png",
         "--cascade lbpcascade_frontalface_improved.xml --faces -- -photo.jpg"},
        "cd " + shellQuoted(dir) + " &&");
    ASSERT_EQ(runs[0].status, 0) << runs[0].err;
    EXPECT_EQ(runs[0].err, "");
    EXPECT_EQ(facesOfJson(runs[0].out).size(), 1u) << runs[0].out;
    cv::Mat out = cv::imread(dir + "out.png");
    EXPECT_EQ(out.size(), cv::Size(852, 480));
    std::vector<std::string> stats = linesOf(readText(dir + "s.json"));
    ASSERT_EQ(stats.size(), 1u);
    int frame = -1, faces = -1;
    EXPECT_TRUE(statsLine(stats[0], frame, faces)) << stats[0];
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(faces, 1);
    EXPECT_EQ(runs[1].status, 0) << runs[1].err;
    EXPECT_EQ(runs[1].err, "");  // levels 0 but only faces asked for: no note
    EXPECT_EQ(runs[1].out.rfind("{\"width\":852,", 0), 0u) << runs[1].out;
}

// With every level 0 the engine changes nothing, so the halves of --compare
// are equal below their labels: the before half went through the same frame
// conversion.  The run says, in one note, that no effect was asked for.
TEST(CliTest, CompareHalvesDifferOnlyByTheEffect) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    const char* rotations[] = {"0", "270"};
    std::vector<std::string> args;
    for (const char* rotation : rotations)
        args.push_back(std::string("--rotation ") + rotation + " --format nv12 --compare " + dir + rotation + "c.png " +
                       testPhoto("faces/misc/obama-480p.jpg") + " " + dir + rotation + "o.png");
    std::vector<ToolRun> runs = runTools(args);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(args[i]);
        ASSERT_EQ(runs[i].status, 0) << runs[i].err;
        EXPECT_EQ(runs[i].err, "qrnbeauty: no effect level set\n");
        cv::Mat both = cv::imread(dir + rotations[i] + "c.png"), after = cv::imread(dir + rotations[i] + "o.png");
        ASSERT_EQ(both.size(), cv::Size(2 * 852, 480));
        ASSERT_EQ(after.size(), cv::Size(852, 480));
        const int band = 40;  // below the labels
        const cv::Rect below(0, band, 852, 480 - band);
        cv::Mat left = both(cv::Rect(0, 0, 852, 480)), right = both(cv::Rect(852, 0, 852, 480));
        EXPECT_EQ(cv::norm(left(below), right(below), cv::NORM_INF), 0.0);
        EXPECT_EQ(cv::norm(right(below), after(below), cv::NORM_INF), 0.0);
        // Labels: light text on a dark band in both upper-left corners, and
        // different words.
        const cv::Rect corner(0, 0, 60, 20);
        EXPECT_GT(cv::norm(left(corner), after(corner), cv::NORM_L1), 0.0);
        EXPECT_GT(cv::norm(left(corner), right(corner), cv::NORM_L1), 0.0);
    }
}

// --faces, --landmarks and the drawings report the faces the frame call
// used: with --faces-in those are the given faces, not the detector's.
TEST(CliTest, FacesReportedAreTheFacesUsed) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    const std::string photo = testPhoto(kTwoPeople);
    ToolRun found = runTool("--rotation 90 --faces " + photo);
    ASSERT_EQ(found.status, 0) << found.err;
    EXPECT_EQ(found.out.rfind("{\"width\":660,\"height\":1126,\"rotation\":90,\"faces\":[{\"x\":", 0), 0u) << found.out;
    std::vector<cv::Rect> detected = facesOfJson(found.out);
    ASSERT_EQ(detected.size(), 2u) << found.out;

    // One face only, moved off the detection by 20 pixels.
    cv::Rect given = detected[1] + cv::Point(20, -20);
    writeText(dir + "one.json", "{\"width\":660,\"height\":1126,\"rotation\":90,\"faces\":[{\"x\":" +
                                    std::to_string(given.x) + ",\"y\":" + std::to_string(given.y) + ",\"w\":" +
                                    std::to_string(given.width) + ",\"h\":" + std::to_string(given.height) + "}]}");
    // The detector's own list handed back unchanged.
    writeText(dir + "found.json", found.out);
    std::vector<ToolRun> runs = runTools({
        "--rotation 90 --faces-in " + dir + "one.json --faces --landmarks --draw-faces " + dir + "f.png " + photo,
        "--rotation 90 --faces-in " + dir + "found.json --faces --eyes 50 --landmarks " + photo + " " + dir + "o.png",
    });
    ASSERT_EQ(runs[0].status, 0) << runs[0].err;
    std::vector<cv::Rect> used = facesOfJson(runs[0].out);
    ASSERT_EQ(used.size(), 1u) << runs[0].out;
    EXPECT_LE(std::abs(used[0].x - given.x) + std::abs(used[0].y - given.y), 4) << runs[0].out;
    EXPECT_LE(std::abs(used[0].width - given.width) + std::abs(used[0].height - given.height), 4) << runs[0].out;
    EXPECT_EQ(std::count(runs[0].out.begin(), runs[0].out.end(), '\n'), 2);  // faces and landmarks lines
    EXPECT_NE(runs[0].out.find("\"faces\":[{\"rect\":["), std::string::npos);
    EXPECT_EQ(runs[0].out.find("]},{\"rect\""), std::string::npos) << "one face with landmarks";
    EXPECT_EQ(cv::imread(dir + "f.png").size(), cv::Size(1126, 660));

    ASSERT_EQ(runs[1].status, 0) << runs[1].err;
    std::vector<cv::Rect> back = facesOfJson(runs[1].out);
    ASSERT_EQ(back.size(), 2u) << runs[1].out;
    for (int i = 0; i < 2; ++i)
        EXPECT_LE(std::abs(back[i].x - detected[i].x) + std::abs(back[i].y - detected[i].y), 4) << runs[1].out;
    EXPECT_NE(runs[1].out.find("]},{\"rect\":["), std::string::npos) << "two faces with landmarks";
}

// The JSON that --landmarks prints is a face list too: its rectangles (top-
// left frame form) describe the same faces as the entries --faces prints, so
// at every rotation both lists give byte-identical pictures.
TEST(CliTest, FacesInTakesTheRectanglesOfLandmarks) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    const std::string photo = testPhoto(kTwoPeople);
    const char* rotations[] = {"0", "90", "180", "270"};
    std::vector<std::string> listArgs;
    for (const char* r : rotations) {
        listArgs.push_back(std::string("--rotation ") + r + " --faces " + photo);
        listArgs.push_back(std::string("--rotation ") + r + " --landmarks " + photo);
    }
    std::vector<ToolRun> lists = runTools(listArgs);
    std::vector<std::string> runArgs;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(lists[2 * i].status, 0) << lists[2 * i].err;
        ASSERT_EQ(lists[2 * i + 1].status, 0) << lists[2 * i + 1].err;
        ASSERT_EQ(facesOfJson(lists[2 * i].out).size(), 2u) << lists[2 * i].out;
        ASSERT_NE(lists[2 * i + 1].out.find("{\"rect\":["), std::string::npos) << lists[2 * i + 1].out;
        const std::string r = rotations[i];
        writeText(dir + "f" + r + ".json", lists[2 * i].out);
        writeText(dir + "l" + r + ".json", lists[2 * i + 1].out);
        for (const char* kind : {"f", "l"})
            runArgs.push_back("--rotation " + r + " --eyes 60 --slim 60 --lighten 50 --faces-in " + dir + kind + r +
                              ".json " + photo + " " + dir + kind + r + ".png");
    }
    std::vector<ToolRun> runs = runTools(runArgs);
    const cv::Mat original = cv::imread(photo);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(std::string("rotation ") + rotations[i]);
        ASSERT_EQ(runs[2 * i].status, 0) << runs[2 * i].err;
        ASSERT_EQ(runs[2 * i + 1].status, 0) << runs[2 * i + 1].err;
        EXPECT_EQ(runs[2 * i + 1].err, "");
        const cv::Mat fromFaces = cv::imread(dir + "f" + rotations[i] + ".png");
        const cv::Mat fromLandmarks = cv::imread(dir + "l" + rotations[i] + ".png");
        ASSERT_EQ(fromLandmarks.size(), fromFaces.size());
        EXPECT_EQ(cv::norm(fromFaces, fromLandmarks, cv::NORM_INF), 0.0);
        EXPECT_GT(cv::norm(fromLandmarks, original(cv::Rect(0, 0, 1126, 660)), cv::NORM_INF), 0.0);
    }
}

// The mask file lies over the upright photo: its size is the photo's (or
// --mask-size) at every rotation, it is the same mask whatever the rotation,
// high over the face and dark on the black borders; --draw-mask is the
// photo's size in colour.
TEST(CliTest, MaskFilesLieOverTheUprightPhoto) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    const std::string photo = testPhoto("faces/misc/obama-480p.jpg");  // 852 x 480 after the even crop, black borders
    const struct {
        int rotation;
        const char* size;
        cv::Size expected;
    } cases[] = {{0, "", {852, 480}},         {90, "", {852, 480}},          {180, "", {852, 480}},
                 {270, "", {852, 480}},       {90, "320x200", {320, 200}},   {180, "320x200", {320, 200}}};
    std::vector<std::string> args;
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const std::string tag = dir + std::to_string(i);
        args.push_back("--faces --rotation " + std::to_string(cases[i].rotation) +
                       (*cases[i].size ? std::string(" --mask-size ") + cases[i].size : "") + " --mask " + tag +
                       "_mask.png --draw-mask " + tag + "_drawn.png " + photo);
    }
    std::vector<ToolRun> runs = runTools(args);
    std::vector<cv::Mat> masks;
    for (size_t i = 0; i < args.size(); ++i) {
        SCOPED_TRACE(args[i]);
        ASSERT_EQ(runs[i].status, 0) << runs[i].err;
        const std::string tag = dir + std::to_string(i);
        masks.push_back(cv::imread(tag + "_mask.png", cv::IMREAD_UNCHANGED));
        EXPECT_EQ(masks[i].type(), CV_8UC1);
        ASSERT_EQ(masks[i].size(), cases[i].expected);
        cv::Mat drawn = cv::imread(tag + "_drawn.png", cv::IMREAD_UNCHANGED);
        EXPECT_EQ(drawn.type(), CV_8UC3);
        EXPECT_EQ(drawn.size(), cv::Size(852, 480));
    }
    std::vector<cv::Rect> faces = facesOfJson(runs[0].out);
    ASSERT_EQ(faces.size(), 1u) << runs[0].out;
    const cv::Rect face = faces[0];
    const cv::Rect inner(face.x + face.width / 4, face.y + face.height / 4, face.width / 2, face.height / 2);
    const cv::Rect border(0, 0, 852 / 8, 480);  // the black bar on the left
    for (size_t i = 0; i < masks.size(); ++i) {
        SCOPED_TRACE(args[i]);
        cv::Mat mask = masks[i];
        if (mask.size() != masks[0].size()) cv::resize(mask, mask, masks[0].size(), 0, 0, cv::INTER_LINEAR);
        EXPECT_GT(cv::mean(mask(inner))[0], 150.0);
        EXPECT_LT(cv::mean(mask(border))[0], 10.0);
        cv::Mat diff;
        cv::absdiff(mask, masks[0], diff);
        EXPECT_LT(cv::mean(diff)[0], 8.0);
    }
}

// A video keeps its size, frame count and frame rate; --compare writes the
// side-by-side video; --stats one line per frame; a closing line on stderr
// when it is not a terminal.
TEST(CliTest, VideoKeepsSizeFramesAndRate) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    // A short clip of its own: 9 frames at 12 fps, made from a photo.
    {
        cv::Mat photo = cv::imread(testPhoto("faces/misc/obama-240p.jpg"));
        cv::VideoWriter w(dir + "in.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 12.0, cv::Size(320, 240));
        ASSERT_TRUE(w.isOpened());
        for (int i = 0; i < 9; ++i) w.write(photo(cv::Rect(4 * i, 0, 320, 240)).clone());
    }
    const std::string clip = readText(dir + "in.avi");
    writeText(dir + "cut.avi", clip.substr(0, clip.size() / 2));
    std::vector<ToolRun> runs = runTools({
        "--smooth 60 --stats " + dir + "s.json --compare " + dir + "c.avi " + dir + "in.avi " + dir + "o.mp4",
        "--mode capture --rotation 90 --format nv12 " + dir + "in.avi " + dir + "r.avi",
        "--frames 5 --stats " + dir + "clip.json " + testPhoto(kClip) + " " + dir + "clip.mp4",
        dir + "cut.avi " + dir + "cut_out.avi",
    });
    // The closing line; the two runs without an effect level add one note.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[i].status, 0) << runs[i].err;
        EXPECT_EQ(runs[i].errLines(), i == 0 ? 1 : 2) << runs[i].err;
        EXPECT_EQ(endsWith(runs[i].err, "\nqrnbeauty: no effect level set\n"), i != 0) << runs[i].err;
    }
    // A stream that breaks off: what was decoded is written, and the run
    // fails with its own line after the closing line, without FFmpeg's.
    EXPECT_EQ(runs[3].status, 1);
    EXPECT_EQ(runs[3].errLines(), 2) << runs[3].err;
    EXPECT_NE(runs[3].err.find("frames: the file is damaged or cut short\n"), std::string::npos) << runs[3].err;
    EXPECT_TRUE(startsWith(runs[0].err, "qrnbeauty: 9 frames in ")) << runs[0].err;
    EXPECT_TRUE(endsWith(runs[0].err, " fps) -> " + dir + "o.mp4, " + dir + "c.avi\n")) << runs[0].err;
    const struct {
        const char* file;
        int frames;
        cv::Size size;
        double fps;
    } videos[] = {{"o.mp4", 9, {320, 240}, 12.0},
                  {"c.avi", 9, {640, 240}, 12.0},
                  {"r.avi", 9, {320, 240}, 12.0},
                  {"clip.mp4", 5, {640, 360}, 30000.0 / 1001}};
    for (const auto& v : videos) {
        SCOPED_TRACE(v.file);
        VideoInfo info = videoInfo(dir + v.file);
        EXPECT_EQ(info.frames, v.frames);
        EXPECT_EQ(info.size, v.size);
        EXPECT_NEAR(info.fps, v.fps, 0.01);
    }
    for (const auto& stats : {std::make_pair("s.json", 9), std::make_pair("clip.json", 5)}) {
        int i = 0;
        for (const std::string& line : linesOf(readText(dir + stats.first))) {
            int frame = -1, faces = -1;
            EXPECT_TRUE(statsLine(line, frame, faces)) << line;
            EXPECT_EQ(frame, i);
            ++i;
        }
        EXPECT_EQ(i, stats.second) << stats.first;
    }
}

// In capture mode every frame of the real clip gets a full search: some of
// its first frames show faces.
TEST(CliTest, VideoStatsCountTheFacesProcessed) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    ToolRun r = runTool("--mode capture --frames 8 --stats " + dir + "s.json " + testPhoto(kClip));
    ASSERT_EQ(r.status, 0) << r.err;
    int frames = 0, withFaces = 0;
    for (const std::string& line : linesOf(readText(dir + "s.json"))) {
        int frame = -1, n = -1;
        EXPECT_TRUE(statsLine(line, frame, n)) << line;
        EXPECT_EQ(frame, frames);
        EXPECT_LE(n, 2);  // capture mode keeps at most two
        withFaces += n > 0;
        ++frames;
    }
    EXPECT_EQ(frames, 8);
    EXPECT_GT(withFaces, 0) << readText(dir + "s.json");
}

// --landmarks FILE with a video: one line per frame, the faces the frame call
// used with their points, in pixels of the upright output, so a sideways
// hand-over gives the faces of the upright one; --pace hands frame i over at
// i / fps; a photo's FILE gets the line it would print.
TEST(CliTest, VideoLandmarksOneLinePerFrameUprightAndPaced) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    // 16 frames at 30 fps of a photo moving 4 pixels a frame.
    {
        cv::Mat photo = cv::imread(testPhoto("faces/misc/obama-480p.jpg"));
        cv::VideoWriter w(dir + "in.avi", cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 30.0, cv::Size(640, 360));
        ASSERT_TRUE(w.isOpened());
        for (int i = 0; i < 16; ++i) w.write(photo(cv::Rect(100 + 4 * i, 0, 640, 360)).clone());
    }
    const char* rotations[] = {"0", "90", "270"};
    std::vector<std::string> args;
    for (const char* r : rotations)
        args.push_back(std::string("--mode capture --frames 6 --eyes 50 --rotation ") + r + " --landmarks=" + dir +
                       "l" + r + ".txt " + dir + "in.avi");
    args.push_back("--pace " + dir + "in.avi " + dir + "paced.avi");
    args.push_back("--rotation 90 --landmarks " + testPhoto(kTwoPeople));
    args.push_back("--rotation 90 --landmarks " + dir + "photo.json " + testPhoto(kTwoPeople));
    const auto start = std::chrono::steady_clock::now();
    std::vector<ToolRun> runs = runTools(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const ToolRun& r : runs) ASSERT_EQ(r.status, 0) << r.err;
    // Frame 15 goes at 15 / 30 s after the first.
    EXPECT_GE(seconds, 0.5);
    EXPECT_EQ(readText(dir + "photo.json"), runs[4].out);
    EXPECT_EQ(runs[5].out, "");

    std::vector<std::vector<int>> numbers[3];  // per rotation, per frame: every number of the line
    for (int k = 0; k < 3; ++k) {
        const std::vector<std::string> lines = linesOf(readText(dir + "l" + rotations[k] + ".txt"));
        ASSERT_EQ(lines.size(), 6u);
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string head = "{\"frame\":" + std::to_string(i) + ",\"faces\":[";
            ASSERT_TRUE(startsWith(lines[i], head)) << lines[i];
            EXPECT_TRUE(endsWith(lines[i], "]}")) << lines[i];
            std::vector<int> v;
            for (const char* c = lines[i].c_str() + head.size(); *c != '\0';) {
                if (*c == '-' || (*c >= '0' && *c <= '9')) {
                    char* end = nullptr;
                    v.push_back((int)strtol(c, &end, 10));
                    c = end;
                } else {
                    ++c;
                }
            }
            EXPECT_EQ(v.size() % (4 + 2 * 68), 0u) << lines[i];
            numbers[k].push_back(v);
        }
    }
    int withFaces = 0;
    for (size_t i = 0; i < 6; ++i) {
        withFaces += !numbers[0][i].empty();
        for (int k = 1; k < 3; ++k) {
            SCOPED_TRACE(std::string("frame ") + std::to_string(i) + ", rotation " + rotations[k]);
            ASSERT_EQ(numbers[k][i].size(), numbers[0][i].size());
            // The sideways working image is scaled from other rows: within a
            // few pixels of the upright run.
            for (size_t j = 0; j < numbers[0][i].size(); ++j) EXPECT_NEAR(numbers[k][i][j], numbers[0][i][j], 4);
        }
    }
    EXPECT_EQ(withFaces, 6);
}

// On a terminal the progress bar is redrawn in place: frames done of the
// total, frames per second and time left.
TEST(CliTest, ProgressBarOnATerminal) {
    REQUIRE_TESTDATA();
    if (system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no 'script' to give the tool a terminal";
    const std::string dir = testDir();
    const std::string cmd = "script -qec " +
                            shellQuoted(std::string(QRN_CLI) + " --frames 12 " + testPhoto(kClip) + " " + dir + "o.mp4") +
                            " /dev/null </dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string terminal;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) terminal.append(buf, n);
    const int st = pclose(p);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << terminal;
    EXPECT_NE(terminal.find("\r[##############################] 12/12 frames  "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find(" fps  0:00 left"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("qrnbeauty: 12 frames in "), std::string::npos) << terminal;
    EXPECT_EQ(videoInfo(dir + "o.mp4").frames, 12);
}

// A photo in preview mode is a still stream: fed until the background search
// has found the face and the tracking holds it at full strength, well before
// the 100-frame bound.
TEST(CliTest, PhotoInPreviewModeIsFedUntilItsFaceIsTracked) {
    REQUIRE_TESTDATA();
    const std::string dir = testDir();
    ToolRun r = runTool("--mode preview --faces --stats " + dir + "s.json " + testPhoto("faces/misc/obama-480p.jpg"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(facesOfJson(r.out).size(), 1u) << r.out;
    std::vector<std::string> lines = linesOf(readText(dir + "s.json"));
    ASSERT_GE(lines.size(), 10u);  // a new track needs ten frames to reach full strength
    EXPECT_LT(lines.size(), 100u);
    int frame = -1, faces = -1;
    EXPECT_TRUE(statsLine(lines.back(), frame, faces)) << lines.back();
    EXPECT_EQ(frame, (int)lines.size() - 1);
    EXPECT_EQ(faces, 1);
}
