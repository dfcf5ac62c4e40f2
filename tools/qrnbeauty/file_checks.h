// Questions put to the file system before any work: can an input be read,
// can an output be written, do two names mean one file.
#ifndef QRNBEAUTY_FILE_CHECKS_H
#define QRNBEAUTY_FILE_CHECKS_H

#include <string>

// Why path cannot be read as an input file ("no such file", "is a
// directory", ...); empty when it can.
std::string inputProblem(const std::string& path);

// Why path cannot be created or overwritten as a file; empty when it can.
// Nothing is created.
std::string outputProblem(const std::string& path);

// True when both names lead to the same file, existing or not (an output
// that does not exist yet is compared by its folder and name).
bool sameFile(const std::string& a, const std::string& b);

// The lower-case extension with its dot (".png"), or empty.
std::string fileExtension(const std::string& path);

#endif
