// qrn_landmark_convert: converts dlib's 68-point shape predictor into the
// engine's embedded landmark model, and fits the box calibration it uses.
#include "calibration.h"
#include "engine_model.h"
#include "source_model.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// These defaults stand in for --model, --cascade and --testdata when the option is absent. The
// test data path is relative, so `fit` without --testdata depends on the directory it is started
// from.
const char* const kDefaultModel = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
const char* const kDefaultCascade = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
const char* const kDefaultTestdata = "../shared/testdata";

// Formats the defaults from the constants themselves, so the help text follows a change to
// kDefaultCalibration without being edited.
void usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  qrn_landmark_convert convert --mapping reference|calibrated --out-dir DIR\n"
               "                               [--model FILE] [--params ax,ay,sx,sy]\n"
               "  qrn_landmark_convert fit [--testdata DIR] [--cascade FILE] [--model FILE]\n"
               "defaults: --model %s\n"
               "          --cascade %s\n"
               "          --testdata %s (the project's shared test data, from the project root)\n"
               "          --params %.6f,%.6f,%.6f,%.6f\n",
               kDefaultModel, kDefaultCascade, kDefaultTestdata, qrn_tool::kDefaultCalibration.ax,
               qrn_tool::kDefaultCalibration.ay, qrn_tool::kDefaultCalibration.sx,
               qrn_tool::kDefaultCalibration.sy);
}

// --name value pairs after the subcommand; only names in `allowed`.
std::map<std::string, std::string> parse_options(int argc, char** argv,
                                                 std::initializer_list<const char*> allowed) {
  std::map<std::string, std::string> opts;
  // argv[0] is the program and argv[1] the subcommand, so pairs start at 2. For `convert --mapping
  // reference --out-dir d`, argc is 6 and i takes 2 and 4. A repeated name overwrites the earlier
  // value.
  for (int i = 2; i < argc; i += 2) {
    const std::string name = argv[i];
    bool ok = false;
    for (const char* a : allowed) ok = ok || name == a;
    if (!ok) throw std::invalid_argument("unknown option " + name);
    // An odd argument count leaves the last name without a partner; this test keeps argv[i + 1]
    // below argc.
    if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
    opts[name] = argv[i + 1];
  }
  return opts;
}

// A null def yields an empty string, which is how run_convert notices a missing --mapping or
// --out-dir.
std::string get(const std::map<std::string, std::string>& o, const char* name, const char* def) {
  const auto it = o.find(name);
  return it == o.end() ? std::string(def ? def : "") : it->second;
}

qrn_tool::Calibration parse_params(const std::string& s) {
  qrn_tool::Calibration c{};
  // Pointers in the order of the command-line list, so the loop fills ax, ay, sx, sy by position.
  double* v[4] = {&c.ax, &c.ay, &c.sx, &c.sy};
  std::stringstream ss(s);
  std::string item;
  for (int i = 0; i < 4; ++i) {
    if (!std::getline(ss, item, ',')) throw std::invalid_argument("--params needs ax,ay,sx,sy");
    // stod stops at the first character it can't use and reports how many it consumed. "0.5abc"
    // gives used 3 against a size of 7 and is rejected instead of being read as 0.5.
    size_t used = 0;
    *v[i] = std::stod(item, &used);
    if (used != item.size()) throw std::invalid_argument("bad number in --params: " + item);
  }
  // Text left after the fourth comma means a fifth item, as in "1,2,3,4,5".
  if (std::getline(ss, item)) throw std::invalid_argument("--params takes four numbers");
  return c;
}

int run_convert(int argc, char** argv) {
  const auto o = parse_options(argc, argv, {"--mapping", "--model", "--out-dir", "--params"});
  const std::string mapping = get(o, "--mapping", nullptr);
  const std::string out_dir = get(o, "--out-dir", nullptr);
  // Checked before the model is loaded, so a usage mistake costs no file reading. An empty
  // --out-dir value counts as missing.
  if (out_dir.empty() || (mapping != "reference" && mapping != "calibrated")) {
    usage();
    return 2;
  }
  qrn_tool::Calibration cal = qrn_tool::kDefaultCalibration;
  if (o.count("--params")) {
    // The reference mapping takes no calibration, so parameters given with it are refused rather
    // than silently ignored.
    if (mapping != "calibrated") throw std::invalid_argument("--params applies to --mapping calibrated");
    cal = parse_params(o.at("--params"));
  }
  const qrn_tool::SourceModel src = qrn_tool::load_source_model(get(o, "--model", kDefaultModel));
  const auto m = mapping == "reference" ? qrn_tool::Mapping::kReference : qrn_tool::Mapping::kCalibrated;
  if (m == qrn_tool::Mapping::kCalibrated)
    std::printf("calibration ax %.6f ay %.6f sx %.6f sy %.6f\n", cal.ax, cal.ay, cal.sx, cal.sy);
  const qrn_tool::EngineModel model = qrn_tool::map_model(src, m, cal);
  qrn_tool::print_summary(model);
  // The directory has to exist before write_blobs puts its files there; verify_blobs then reads
  // them back and throws on a mismatch, which main turns into exit status 1.
  std::filesystem::create_directories(out_dir);
  qrn_tool::write_blobs(model, out_dir);
  qrn_tool::verify_blobs(model, out_dir);
  return 0;
}

// Passes the options or their defaults to fit_calibration and prints the result twice: labelled
// for reading, and as a ready argument for `convert`.
int run_fit(int argc, char** argv) {
  const auto o = parse_options(argc, argv, {"--testdata", "--cascade", "--model"});
  qrn_tool::FitOptions opt;
  opt.testdata = get(o, "--testdata", kDefaultTestdata);
  opt.cascade = get(o, "--cascade", kDefaultCascade);
  opt.model = get(o, "--model", kDefaultModel);
  const qrn_tool::FitResult r = qrn_tool::fit_calibration(opt);
  std::printf("faces used %d of %d\n", r.faces, r.faces_seen);
  std::printf("ax %.6f\nay %.6f\nsx %.6f\nsy %.6f\n", r.cal.ax, r.cal.ay, r.cal.sx, r.cal.sy);
  std::printf("rms residual s %.4f t %.4f (box units)\n", r.rms_s, r.rms_t);
  // Same order and comma form that parse_params reads, so the line can be pasted after `convert
  // --mapping calibrated`.
  std::printf("--params %.6f,%.6f,%.6f,%.6f\n", r.cal.ax, r.cal.ay, r.cal.sx, r.cal.sy);
  return 0;
}

}  // namespace

// Exit status 0 means done, 1 a failure while working, 2 a usage error. An unknown subcommand
// falls past the try block to the final usage text.
int main(int argc, char** argv) {
  if (argc < 2) {
    usage();
    return 2;
  }
  const std::string cmd = argv[1];
  try {
    if (cmd == "convert") return run_convert(argc, argv);
    if (cmd == "fit") return run_fit(argc, argv);
  } catch (const std::invalid_argument& e) {
    // std::invalid_argument derives from std::exception, so its handler must come first; otherwise
    // bad options would end with status 1 and no usage text.
    std::fprintf(stderr, "qrn_landmark_convert: %s\n", e.what());
    usage();
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qrn_landmark_convert: %s\n", e.what());
    return 1;
  }
  usage();
  return 2;
}
