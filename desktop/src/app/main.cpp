/*
 * Hands the arguments to run() and returns its exit status.
 */
#include "app/shell.h"

int main(int argc, char** argv) { return kestrun::desktop::run(argc, argv); }
