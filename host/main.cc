/*
 * Passes the arguments and the kCommands table to dispatch; its result is the exit status.
 */
#include "host/commands.h"

int main(int argc, char** argv) {
  return audit::host::dispatch(argc, argv, audit::host::kCommands);
}
