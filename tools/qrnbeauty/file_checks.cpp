/*
 * Answers questions about paths before any file is opened for work. The two problem functions
 * return a reason as text, or an empty string when there is none, and sameFile compares files by
 * identity where both exist and by resolved name otherwise.
 */
#include "file_checks.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "out/a.png" gives "out", "/a.png" gives "/", and a bare "a.png" gives ".", so the result can
// always go to stat.
std::string folderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The absolute name path would have: its folder resolved, its own name kept.
std::string resolvedName(const std::string& path) {
    // realpath fails for a file that does not exist yet, hence the second try on its folder. If
    // that fails too, the path is returned as given.
    char buf[PATH_MAX];
    if (realpath(path.c_str(), buf) != nullptr) return buf;
    if (realpath(folderOf(path).c_str(), buf) == nullptr) return path;
    std::string folder = buf;
    return (folder == "/" ? "" : folder) + "/" + baseName(path);
}

}  // namespace

std::string inputProblem(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) {
            // ENOENT does not tell a missing file from a missing folder, so the folder is looked
            // up separately.
            struct stat folder;
            if (stat(folderOf(path).c_str(), &folder) != 0) return "no such folder '" + folderOf(path) + "'";
            return "no such file";
        }
        return strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (access(path.c_str(), R_OK) != 0) return strerror(errno);
    return "";
}

std::string outputProblem(const std::string& path) {
    if (path.empty()) return "empty file name";
    struct stat st;
    if (stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return "it is a directory";
        if (access(path.c_str(), W_OK) != 0) return strerror(errno);
        return "";
    }
    // Nothing exists under this name, and a trailing slash cannot name a new file.
    if (path.back() == '/') return "it names a directory";
    const std::string folder = folderOf(path);
    if (stat(folder.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "no such directory '" + folder + "'";
        return strerror(errno);
    }
    if (!S_ISDIR(st.st_mode)) return "'" + folder + "' is not a directory";
    // Creating a file needs both write and search permission on its folder.
    if (access(folder.c_str(), W_OK | X_OK) != 0) return "cannot create files in '" + folder + "': " + strerror(errno);
    return "";
}

bool sameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    // Equal device and inode numbers also catch hard links and symbolic links under different
    // names.
    if (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    return resolvedName(a) == resolvedName(b);
}

std::string fileExtension(const std::string& path) {
    const std::string name = baseName(path);
    size_t dot = name.find_last_of('.');
    // A name that only starts with a dot, such as ".png", has no extension, while "a.tar.GZ" gives
    // ".gz".
    if (dot == std::string::npos || dot == 0) return "";
    std::string ext = name.substr(dot);
    for (char& c : ext) c = (char)tolower((unsigned char)c);
    return ext;
}
