/*
 * Passes the arguments to run; its result is the exit code.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return zelvik::run(argc, argv); }
