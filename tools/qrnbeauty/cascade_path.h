// Where the cascade classifier named on the command line is.
#ifndef QRNBEAUTY_CASCADE_PATH_H
#define QRNBEAUTY_CASCADE_PATH_H

#include <string>

// OpenCV's folder of Haar cascades, as found when the tool was built.
std::string opencvCascadeFolder();
// The full path of the cascade used when --cascade is not given.
std::string defaultCascadePath();

// The file --cascade names: empty means the default; a name with a slash is
// taken as it is; a bare name is taken from the current folder when it is
// there, else from OpenCV's Haar or LBP cascade folder.  False (and why)
// when there is no such readable file.
bool resolveCascade(const std::string& name, std::string& path, std::string& error);

#endif
