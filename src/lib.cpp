#include "lib.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include "mcp/server.h"
#include "util/log.h"
#include "util/open_files.h"

namespace korvanta {

void prepare_process() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    // open() returns the lowest free descriptor, which is this one while the lower ones are open.
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened != -1 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
  signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();
}

void setup_app(shell::Shell&, Process& process) {
  // The MCP server: a failure to bind is logged by the server and set-up goes on.
  process.mcp_server = mcp::run_mcp_server(process.http_runtime, process.state);
  log::debug("korvanta_lib", "Set-up ran");
}

}  // namespace korvanta
