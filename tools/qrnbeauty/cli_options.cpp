/*
 * Turns the command line into a filled CliOptions, or into one error message, and builds the text
 * that explains the options. parseCli walks argv once: each argument is either set aside as a
 * positional or looked up in tables whose entries write straight into the caller's opts. Small
 * helpers check numbers, sizes and name endings before a value counts as good. Rules that involve
 * several options wait until the walk is over, so the order in which options were typed does not
 * matter to them. The usage text is written by hand, separately from the tables, so a new or
 * changed option has to be edited in both places.
 */
#include "cli_options.h"

#include <stdlib.h>

#include <functional>
#include <vector>

namespace {

// Accepts a decimal number only when strtol consumes the text to its end, so "12px" fails at the
// 'p' and "1.5" at the dot. A number too large for long comes back as the largest long, which is
// above every hi used here, so the range test rejects it without looking at errno. On failure out
// keeps its old value.
bool parseInt(const std::string& text, int lo, int hi, int& out) {
    // strtol reads an empty string as 0 with end at the terminator, which would pass for a typed 0
    // wherever lo allows it.
    if (text.empty()) return false;
    char* end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    if (*end != '\0' || v < lo || v > hi) return false;
    out = (int)v;
    return true;
}

// "WxH" with both sides 1..32767.
bool parseSize(const std::string& text, int& w, int& h) {
    // Splits at the first x: "640x480" gives "640" and "480". "640x" leaves an empty half and
    // "1x2x3" leaves "2x3"; parseInt refuses both. The width is stored before the height is
    // checked, so w may be changed even when the result is false.
    size_t x = text.find_first_of("xX");
    if (x == std::string::npos) return false;
    return parseInt(text.substr(0, x), 1, 32767, w) && parseInt(text.substr(x + 1), 1, 32767, h);
}

bool endsWith(const std::string& s, const std::string& tail) {
    // The size test comes first so that the subtraction cannot wrap below zero. It is strict, so a
    // name that is nothing but the tail, such as ".json", does not match. Case matters too.
    return s.size() > tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct ValuedOption {
    const char* name;
    const char* expected;  // what a good value looks like, for the error line
    // Checks and stores in one step, false meaning a bad value. Some setters store before they
    // judge, so the field may hold the refused text after a failure.
    std::function<bool(const std::string&)> set;
};

}  // namespace

// Kept apart from the long text so that these lines can be shown alone; cliUsage begins with them.
std::string cliSynopsis() {
    return "usage: qrnbeauty [options] PHOTO [OUTPUT]\n"
           "       qrnbeauty [options] VIDEO [OUTPUT.avi|OUTPUT.mp4]\n";
}

std::string cliUsage(const std::string& defaultCascade) {
    // The chain starts from the std::string that cliSynopsis returns, and the neighbouring
    // literals merge into one before any + is applied. The default cascade path is the only part
    // filled in at run time.
    return cliSynopsis() +
           "\n"
           "Beautifies the faces of a photo, or of every frame of a video, with the QRN\n"
           "face-beauty engine. Each picture is handed to the engine as an NV21 or NV12\n"
           "frame and written back upright; a photo of odd width or height loses its\n"
           "last column or row. Without OUTPUT a run must ask for another output or\n"
           "report below (or --log).\n"
           "\n"
           "Effects (levels 0..100, default 0):\n"
           "  --smooth N               skin smoothing\n"
           "  --lighten N              skin lightening\n"
           "  --slim N                 face slimming\n"
           "  --eyes N                 eye enlargement\n"
           "\n"
           "Engine:\n"
           "  --format nv21|nv12       frame layout handed to the engine (default nv21)\n"
           "  --rotation 0|90|180|270  hand each picture over turned counter-clockwise by\n"
           "                           this angle, as a sideways sensor frame that the\n"
           "                           rotation turns upright; every output is upright\n"
           "  --mode capture|preview   engine mode (default capture for photos, preview\n"
           "                           for videos); in preview mode a photo is fed as a\n"
           "                           still stream until its tracked faces are at full\n"
           "                           strength, and the last frame is kept\n"
           "  --cascade FILE           OpenCV cascade classifier; a bare file name that is\n"
           "                           not in the current folder is looked up in OpenCV's\n"
           "                           cascade folders (default\n"
           "                           " + defaultCascade + ")\n"
           "\n"
           "Outputs (all checked to be writable before any work; none may be the input):\n"
           "  --compare FILE           before and after side by side, labelled; the before\n"
           "                           half passes through the same frame conversion, so\n"
           "                           every difference is the effect (a video for videos)\n"
           "  --faces                  print the faces the engine used as JSON: width and\n"
           "                           height of the frame handed to the engine (with\n"
           "                           --rotation 90 or 270 the sideways frame, the\n"
           "                           photo's height by its width) and each face in the\n"
           "                           engine's face-list form: x, y where the upright\n"
           "                           face's upper-left corner lies in that frame (its\n"
           "                           rectangle's top-left corner at rotation 0,\n"
           "                           bottom-left at 90, bottom-right at 180, top-right\n"
           "                           at 270), w and h along the frame's axes\n"
           "  --faces-in FILE          use the faces of a JSON face list (as --faces or\n"
           "                           --landmarks prints it) instead of detecting them\n"
           "  --draw-faces FILE        the photo with the boxes of the faces used\n"
           "  --landmarks [FILE]       print the faces used with their 68 landmarks as JSON,\n"
           "                           or write them to FILE (a name ending in .json or\n"
           "                           .jsonl, or any name as --landmarks=FILE); a video\n"
           "                           needs FILE and gets one line per frame:\n"
           "                           {\"frame\":i,\"faces\":[{\"rect\":[x,y,w,h],\n"
           "                           \"points\":[[x,y],...]}]}, the faces and points\n"
           "                           the frame call used, in pixels of the upright\n"
           "                           output (the points the warps used when --eyes or\n"
           "                           --slim is set, else a fit of the frame alone)"
           "  --draw-landmarks FILE    the photo with the landmarks of the faces used\n"
           "  --mask FILE              the engine's face/skin mask (QRNFaceBeautyGetFaceMask,\n"
           "                           which searches the faces itself) as a grey image,\n"
           "                           upright over the photo\n"
           "  --mask-size WxH          size of the --mask image (default the photo's size)\n"
           "  --draw-mask FILE         the photo with the mask laid over it in colour\n"
           "  --stats FILE             one JSON line per frame call:\n"
           "                           {\"frame\":i,\"faces\":n,\"ms\":t}, n the faces the\n"
           "                           engine processed, t the call's milliseconds\n"
           "\n"
           "Videos (any file OpenCV's videoio reads):\n"
           "  OUTPUT and --compare name the container by their extension: .avi (MJPG) or\n"
           "  .mp4 (mp4v). The video keeps its size, frame count and frame rate. Sound is\n"
           "  not carried over. A progress bar goes to stderr when it is a terminal, one\n"
           "  closing line otherwise. --faces, --faces-in and the drawings and masks are\n"
           "  for photos.\n"
           "  --frames N               only the first N frames\n"
           "  --pace                   hand the frames over at the video's frame rate, as\n"
           "                           a camera delivers them (each at its time, none\n"
           "                           skipped; a late frame goes at once); without it,\n"
           "                           as fast as the engine takes them\n"
           "\n"
           "Other:\n"
           "  --log                    show the engine's log lines\n"
           "  --version                print the library's version\n"
           "  -h, --help               this text\n"
           "  --opt=value is the same as --opt value; -- ends the options.\n"
           "\n"
           "Examples:\n"
           "  qrnbeauty --smooth 70 --lighten 40 --compare both.png in.jpg out.jpg\n"
           "  qrnbeauty --rotation 90 --faces in.jpg > faces.json\n"
           "  qrnbeauty --rotation 90 --faces-in faces.json --eyes 60 in.jpg out.png\n"
           "  qrnbeauty --mask mask.png --draw-mask over.jpg in.jpg\n"
           "  qrnbeauty --smooth 70 --stats frames.jsonl --compare side.mp4 in.mp4 out.mp4\n"
           "  qrnbeauty --pace --eyes 60 --landmarks points.jsonl in.mp4 out.mp4\n"
           "\n"
           "Exit status: 0 done, 1 a read, write or engine failure, 2 a usage error.\n";
}

// On false, error holds the message and opts may be partly filled, so its fields should not be
// used as a complete set. A repeated option overwrites the earlier one: "--smooth 20 --smooth 70"
// leaves 70.
bool parseCli(int argc, char** argv, CliOptions& opts, std::string& error) {
    // The returned setter refers to the opts field itself, not to a copy, so opts has to outlive
    // the table; both live through this call.
    auto level = [](int& field) { return [&field](const std::string& v) { return parseInt(v, 0, 100, field); }; };
    auto text = [](std::string& field) {
        return [&field](const std::string& v) {
            field = v;
            return !v.empty();
        };
    };
    const std::vector<ValuedOption> valued = {
        {"--smooth", "a level 0..100", level(opts.smooth)},
        {"--lighten", "a level 0..100", level(opts.lighten)},
        {"--slim", "a level 0..100", level(opts.slim)},
        {"--eyes", "a level 0..100", level(opts.eyes)},
        {"--format", "nv21 or nv12",
         [&](const std::string& v) {
             opts.format = v;
             return v == "nv21" || v == "nv12";
         }},
        {"--rotation", "0, 90, 180 or 270",
         [&](const std::string& v) { return parseInt(v, 0, 270, opts.rotation) && opts.rotation % 90 == 0; }},
        {"--mode", "capture or preview",
         [&](const std::string& v) {
             opts.mode = v;
             return v == "capture" || v == "preview";
         }},
        {"--cascade", "a file name", text(opts.cascade)},
        {"--compare", "a file name", text(opts.compare)},
        {"--faces-in", "a file name", text(opts.facesIn)},
        {"--draw-faces", "a file name", text(opts.drawFaces)},
        {"--draw-landmarks", "a file name", text(opts.drawLandmarks)},
        {"--mask", "a file name", text(opts.mask)},
        {"--mask-size", "WxH, e.g. 640x480",
         [&](const std::string& v) { return parseSize(v, opts.maskWidth, opts.maskHeight); }},
        {"--draw-mask", "a file name", text(opts.drawMask)},
        {"--stats", "a file name", text(opts.stats)},
        {"--frames", "a frame count 1..", [&](const std::string& v) { return parseInt(v, 1, 1 << 30, opts.frames); }},
    };
    // These take no value, so a pointer to the bool is enough. Both spellings of help point at the
    // same field.
    const std::vector<std::pair<const char*, bool*>> flags = {
        {"--log", &opts.log},         {"--faces", &opts.faces}, {"--pace", &opts.pace},
        {"--version", &opts.version}, {"--help", &opts.help}, {"-h", &opts.help}};

    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" and an empty argument are too short to be options and count as positionals.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        // The marker itself is dropped. After it, a file name that starts with a dash, such as
        // "-in.jpg", is taken as a positional.
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg, value;
        bool inlineValue = false;
        const size_t eq = arg.find('=');
        // Only the first '=' splits, so "--compare=a=b.png" names the file "a=b.png". Single-dash
        // arguments are not split: "-h=1" stays whole and ends as an unknown option.
        if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            inlineValue = true;
        }
        // Shared by the three lookups below; if none of them recognises the name, the argument is
        // refused.
        bool known = false;
        if (name == "--landmarks") {
            // A flag, or an option with a file: the next argument is the
            // file when its name says it holds JSON.
            known = true;
            opts.landmarks = true;
            // In "--landmarks in.jpg" the photo stays a positional, while in "--landmarks
            // points.jsonl in.mp4" the first name is consumed. Without the name test, the flag
            // form would swallow the input file.
            if (!inlineValue && i + 1 < argc && (endsWith(argv[i + 1], ".json") || endsWith(argv[i + 1], ".jsonl"))) {
                value = argv[++i];
                // From here a file taken from the next argument is handled just like one given
                // after '='.
                inlineValue = true;
            }
            // Only "--landmarks=" gets here with an empty value, because a name taken from the
            // next argument has passed endsWith.
            if (inlineValue && value.empty()) {
                error = "bad value for --landmarks: '' (expected a file name)";
                return false;
            }
            if (inlineValue) opts.landmarksFile = value;
        }
        for (const auto& flag : flags) {
            if (name != flag.first) continue;
            known = true;
            // "--log=1" is refused instead of having its value silently dropped.
            if (inlineValue) {
                error = "option " + name + " takes no value";
                return false;
            }
            *flag.second = true;
        }
        for (const ValuedOption& opt : valued) {
            if (name != opt.name) continue;
            known = true;
            if (!inlineValue) {
                if (i + 1 >= argc) {
                    error = "option " + name + " needs a value (" + opt.expected + ")";
                    return false;
                }
                // The next argument is taken whatever it looks like. "--smooth -5" therefore
                // reports a bad value, not an unknown option, and "--compare --faces" takes
                // "--faces" as the file name.
                value = argv[++i];
            }
            if (!opt.set(value)) {
                error = "bad value for " + name + ": '" + value + "' (expected " + opt.expected + ")";
                return false;
            }
        }
        if (!known) {
            error = "unknown option " + name;
            return false;
        }
    }
    // Help and version need no input, so they return before the positional checks, leaving input
    // and output unset. The whole line has been walked by then, so "--help --bogus" still fails.
    if (opts.help || opts.version) return true;
    if (positional.empty()) {
        error = "missing INPUT";
        return false;
    }
    if (positional.size() > 2) {
        // Names the first argument beyond INPUT and OUTPUT.
        error = "too many arguments: '" + positional[2] + "'";
        return false;
    }
    opts.input = positional[0];
    if (positional.size() > 1) opts.output = positional[1];
    // parseSize accepts sides from 1 up, so a nonzero width means --mask-size was given, as long
    // as the caller passes opts in with a zero width.
    if (opts.maskWidth != 0 && opts.mask.empty()) {
        error = "--mask-size needs --mask";
        return false;
    }
    // Nothing written and nothing printed: a forgotten OUTPUT, not a run.
    const bool writes = !opts.output.empty() || !opts.compare.empty() || opts.faces || opts.landmarks ||
                        !opts.drawFaces.empty() || !opts.drawLandmarks.empty() || !opts.mask.empty() ||
                        !opts.drawMask.empty() || !opts.stats.empty() || opts.log;
    if (!writes) {
        // Of the failures here, only this one sets the flag, which lets the caller tell it from a
        // mistyped option without comparing messages.
        opts.writesNothing = true;
        error = "no OUTPUT: the run would write nothing (name an OUTPUT, or ask for --compare, --faces, "
                "--landmarks, --draw-faces, --draw-landmarks, --mask, --draw-mask, --stats or --log)";
        return false;
    }
    return true;
}
