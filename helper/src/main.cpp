/*
 * Entry point: passes the arguments to run_cli and returns its status.
 */
#include "cli.h"

int main(int argc, char** argv) { return kestrun::helper::run_cli(argc, argv); }
