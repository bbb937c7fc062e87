/*
 * Process entry: all the work happens in run, whose result is the exit code.
 */
#include "lib/app.h"

int main(int argc, char** argv) { return quillora::run(argc, argv); }
