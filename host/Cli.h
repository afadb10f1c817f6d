// host/Cli.h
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

}  // namespace tessel
