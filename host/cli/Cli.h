// host/cli/Cli.h
// The tessel-host command line: global options, the market subcommands, commands, analysis and
// export. Runs on the calling thread, which becomes the host's user-interface thread.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace tessel {

// args without the program name. Exit status: 0 done, 1 the run reported a failure, 2 usage or
// input error (with a message on err).
int RunHostCommandLine(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Called first in main: standard input, output and error that were closed are opened again, so
// that no file of the run takes their place. A closed standard output gets a device on which
// every write fails (POSIX), so that a line written to it counts as lost. SIGXFSZ is ignored: a
// file beyond the size limit fails to be written like one on a full disk.
void GuardStandardStreams();

// The exit status once standard output is flushed: when a line could not be written, a message
// on standard error and status 1 (a status that already tells of a failure stays).
int CheckedExitStatus(int status);

}  // namespace tessel
