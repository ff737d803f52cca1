/*
 * Hands the process's arguments to run_program, whose result becomes the exit status.
 */
#include "app/pass_loop.h"

int main(int argc, char** argv) {
    return zavlo::run_program(argc, argv);
}
