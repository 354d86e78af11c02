// Where the sample host finds the files that ship with it. An installed
// program finds them beside itself (<prefix>/share/vuvuzazedod/ for
// <prefix>/bin/), wherever the prefix was copied to; a program still in the
// build tree uses the source tree's.
#ifndef VZ_SAMPLE_HOST_INSTALL_LAYOUT_H_
#define VZ_SAMPLE_HOST_INSTALL_LAYOUT_H_

#include <filesystem>

namespace vzhost {

// The folder of the running program, or empty when it cannot be told.
std::filesystem::path ProgramFolder();

// The examples folder the demo copies its sample project from when none is
// named: the installed one when it is there, else (for a program in the
// build tree) the source tree's. The installed place is returned, though
// missing, for a program that is neither.
std::filesystem::path DefaultExamplesFolder();

}  // namespace vzhost

#endif  // VZ_SAMPLE_HOST_INSTALL_LAYOUT_H_
