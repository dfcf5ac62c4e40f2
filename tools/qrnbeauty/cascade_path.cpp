/*
 * Turns a cascade name into a path that inputProblem accepts, or into an error text. An empty
 * string from inputProblem means the file is usable.
 */
#include "cascade_path.h"

#include "file_checks.h"

std::string opencvCascadeFolder() { return QRN_OPENCV_CASCADE_DIR; }

std::string defaultCascadePath() { return opencvCascadeFolder() + "/haarcascade_frontalface_alt2.xml"; }

bool resolveCascade(const std::string& name, std::string& path, std::string& error) {
    if (name.empty()) {
        path = defaultCascadePath();
    } else if (name.find('/') != std::string::npos || inputProblem(name).empty()) {
        path = name;
    } else {
        const std::string folders[2] = {opencvCascadeFolder(), opencvCascadeFolder() + "/../lbpcascades"};
        for (const std::string& folder : folders) {
            if (inputProblem(folder + "/" + name).empty()) {
                path = folder + "/" + name;
                return true;
            }
        }
        error = "cannot read cascade '" + name + "': not in the current folder nor in " + opencvCascadeFolder();
        return false;
    }
    // The default and names with a slash get their first check here; path is already set even if
    // it fails.
    const std::string problem = inputProblem(path);
    if (!problem.empty()) {
        error = "cannot read cascade '" + path + "': " + problem;
        return false;
    }
    return true;
}
