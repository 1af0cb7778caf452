/*
 * Program entry: hands the arguments to runQuiva and returns its exit status.
 */
#include "main/Quiva.h"

int main(int argc, char** argv) { return quiva::runQuiva(argc, argv); }
