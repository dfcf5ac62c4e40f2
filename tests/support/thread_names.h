// The names of this process's threads as /proc shows them (the names a
// profiler, a debugger and a crash report show).
#ifndef QRN_TEST_THREAD_NAMES_H
#define QRN_TEST_THREAD_NAMES_H

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

// Name -> number of this process's threads carrying it; empty when
// /proc/self/task cannot be read.
inline std::map<std::string, int> threadNames() {
    std::map<std::string, int> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        if (std::getline(comm, name)) ++names[name];
    }
    closedir(dir);
    return names;
}

// Threads of the process, named or not.
inline int threadCount() {
    int n = 0;
    for (const auto& entry : threadNames()) n += entry.second;
    return n;
}

// Threads whose name starts with prefix.
inline int threadsNamed(const std::map<std::string, int>& names, const std::string& prefix) {
    int n = 0;
    for (const auto& entry : names)
        if (entry.first.compare(0, prefix.size(), prefix) == 0) n += entry.second;
    return n;
}

// Threads whose name starts with prefix, read again for up to about a second
// until no more than most are left: a joined thread can still be listed
// for a moment while the kernel finishes its exit.
inline int threadsNamedAfterExit(const std::string& prefix, int most) {
    int n = threadsNamed(threadNames(), prefix);
    for (int i = 0; i < 200 && n > most; ++i) {
        usleep(5000);
        n = threadsNamed(threadNames(), prefix);
    }
    return n;
}

// The calling thread's name.
inline std::string ownThreadName() {
    std::ifstream comm("/proc/thread-self/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

#endif
