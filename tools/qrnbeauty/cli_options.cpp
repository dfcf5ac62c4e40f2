#include "cli_options.h"

#include <stdlib.h>

#include <functional>
#include <map>

namespace {

bool parseInt(const std::string& text, int lo, int hi, int& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi) return false;
    out = (int)v;
    return true;
}

}  // namespace

const char* cliUsage() {
    return "usage: qrnbeauty [options] INPUT [OUTPUT]\n"
           "  --smooth N --lighten N --slim N --eyes N   effect levels 0..100\n"
           "  --format nv21|nv12        frame layout handed to the engine (default nv21)\n"
           "  --rotation 0|90|180|270   feed the photo as a sideways sensor frame\n"
           "  --cascade FILE            OpenCV cascade (default haarcascade_frontalface_alt2.xml)\n"
           "  --compare FILE            write before and after side by side\n"
           "  --faces                   print the detected face list as JSON\n"
           "  --faces-in FILE           process with the faces of a JSON face list\n"
           "  --draw-faces FILE         write the photo with the face boxes drawn\n"
           "  --landmarks               print faces with their 68 landmarks as JSON\n"
           "  --draw-landmarks FILE     write the photo with the landmarks drawn\n"
           "  --log                     show the engine's log lines\n";
}

bool parseCli(int argc, char** argv, CliOptions& opts, std::string& error) {
    using Setter = std::function<bool(const std::string&)>;
    auto level = [&](int& field) { return [&field](const std::string& v) { return parseInt(v, 0, 100, field); }; };
    auto text = [](std::string& field) {
        return [&field](const std::string& v) {
            field = v;
            return !v.empty();
        };
    };
    // Options that take a value.
    std::map<std::string, Setter> valued = {
        {"--smooth", level(opts.smooth)},
        {"--lighten", level(opts.lighten)},
        {"--slim", level(opts.slim)},
        {"--eyes", level(opts.eyes)},
        {"--format", [&](const std::string& v) {
             opts.format = v;
             return v == "nv21" || v == "nv12";
         }},
        {"--rotation", [&](const std::string& v) {
             return parseInt(v, 0, 270, opts.rotation) && opts.rotation % 90 == 0;
         }},
        {"--cascade", text(opts.cascade)},
        {"--compare", text(opts.compare)},
        {"--faces-in", text(opts.facesIn)},
        {"--draw-faces", text(opts.drawFaces)},
        {"--draw-landmarks", text(opts.drawLandmarks)},
    };
    std::map<std::string, bool*> flags = {
        {"--log", &opts.log}, {"--faces", &opts.faces}, {"--landmarks", &opts.landmarks},
        {"--help", &opts.help}, {"-h", &opts.help}};

    std::string positional[2];
    int nPositional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (flags.count(arg)) {
            *flags[arg] = true;
        } else if (valued.count(arg)) {
            if (i + 1 >= argc) {
                error = "option " + arg + " needs a value";
                return false;
            }
            std::string value = argv[++i];
            if (!valued[arg](value)) {
                error = "bad value for " + arg + ": '" + value + "'";
                return false;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (nPositional < 2) {
            positional[nPositional++] = arg;
        } else {
            error = "too many arguments: '" + arg + "'";
            return false;
        }
    }
    if (opts.help) return true;
    if (nPositional == 0) {
        error = "missing INPUT";
        return false;
    }
    opts.input = positional[0];
    opts.output = positional[1];
    return true;
}
