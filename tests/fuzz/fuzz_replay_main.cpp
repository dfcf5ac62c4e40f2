// A fuzz target without libFuzzer: replays the inputs named on the command
// line (files, or folders of files), or writes the target's seed inputs.
//   <target>_replay CORPUS_DIR...        replay every input
//   <target>_replay --write-seeds DIR    write the seed inputs into DIR
// A broken property aborts, as under libFuzzer.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) __attribute__((weak));
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

bool isDir(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int replay(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(data.data(), data.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "--write-seeds") == 0) {
        for (const auto& s : fuzzSeeds()) {
            std::ofstream(std::string(argv[2]) + "/" + s.first, std::ios::binary)
                .write((const char*)s.second.data(), (std::streamsize)s.second.size());
        }
        return 0;
    }
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!isDir(arg)) {
            inputs += replay(arg);
            continue;
        }
        DIR* d = opendir(arg.c_str());
        std::vector<std::string> names;
        while (dirent* e = d ? readdir(d) : nullptr)
            if (e->d_name[0] != '.') names.push_back(arg + "/" + e->d_name);
        if (d) closedir(d);
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) inputs += replay(n);
    }
    printf("replayed %d inputs, no finding\n", inputs);
    return 0;
}
